// The five built-in keymaps and their default bindings, held as rows of
// key ranges; keys without a row stay unbound.

#include "lineedit/keymaps.h"

// Each table is indexed by key value, and a slot holds either a command or a further keymap. The
// rows below are plain constants that default_bindings expands into these tables through fill,
// once, during static initialisation. The standard map leads to the meta map by ESC and to the C-x
// map by C-x, while neither vi table has a row that leads to another map. The tables themselves
// are writable globals, so a binding changed later replaces the default in place and the rows are
// not consulted again.
keymap_table kelvo_standard_keymap;
keymap_table kelvo_meta_keymap;
keymap_table kelvo_ctlx_keymap;
keymap_table vi_move_keymap;
keymap_table vi_insert_keymap;

namespace {

// Gives the code a control key sends by keeping the low five bits: 'a' is 97, so C('a') is 1, and
// ']' is 93, so C(']') is 29. Being constexpr, it lets the row tables be constants that exist
// before any initialiser runs. C('i') is 9, the TAB key, and C('m') is 13, the carriage return, so
// those rows bind these keys too.
constexpr int C(char ch)
{
  return tq_control(ch);
}

// Keys FIRST..LAST run COMMAND, or lead to KEYMAP.
struct binding_row {
  // Both ends are included, so {'0', '9'} covers ten keys and a single key is written twice. They
  // are ints rather than chars so that 128..255 can be named without a sign problem and a loop up
  // to 255 can end.
  int first;
  int last;
  // Ignored when keymap is set; rows that lead to a keymap put nullptr here.
  bindable_command_fn command;
  // The null default lets ordinary rows stop after the command; fill tells the two kinds of row
  // apart by this pointer alone.
  keymap_table *keymap = nullptr;
};

// Space to '~' is 32..126, RUBOUT is 127 and the last row takes 128..255, so the three meet
// without overlapping and bytes above ASCII insert themselves. Some control keys, such as C-c, C-o
// and C-z, have no row and stay unbound.
const binding_row kelvo_standard_rows[] = {
    {0, 0, tq_cmd_set_mark},
    {C('a'), C('a'), tq_cmd_beginning_of_line},
    {C('b'), C('b'), tq_cmd_backward_char},
    {C('d'), C('d'), tq_cmd_delete_char},
    {C('e'), C('e'), tq_cmd_end_of_line},
    {C('f'), C('f'), tq_cmd_forward_char},
    {C('g'), C('g'), tq_cmd_abort},
    {C('h'), C('h'), tq_cmd_backward_delete_char},
    {C('i'), C('i'), tq_cmd_complete},
    {C('j'), C('j'), tq_cmd_accept_line},
    {C('k'), C('k'), tq_cmd_kill_line},
    {C('l'), C('l'), tq_cmd_clear_screen},
    {C('m'), C('m'), tq_cmd_accept_line},
    {C('n'), C('n'), tq_cmd_next_history},
    {C('p'), C('p'), tq_cmd_previous_history},
    {C('q'), C('q'), tq_cmd_quoted_insert},
    {C('r'), C('r'), tq_cmd_reverse_search_history},
    {C('s'), C('s'), tq_cmd_forward_search_history},
    {C('t'), C('t'), tq_cmd_transpose_chars},
    {C('u'), C('u'), tq_cmd_unix_line_discard},
    {C('v'), C('v'), tq_cmd_quoted_insert},
    {C('w'), C('w'), tq_cmd_unix_word_rubout},
    {C('x'), C('x'), nullptr, &kelvo_ctlx_keymap},
    {C('y'), C('y'), tq_cmd_yank},
    {ESC, ESC, nullptr, &kelvo_meta_keymap},
    {C(']'), C(']'), tq_cmd_character_search},
    {C('_'), C('_'), tq_cmd_undo},
    {' ', '~', tq_cmd_self_insert},
    {RUBOUT, RUBOUT, tq_cmd_backward_delete_char},
    {128, 255, tq_cmd_self_insert},
};

// The keys that follow ESC. Both C-j and C-m are listed because Enter may arrive as either code.
// '-' shares tq_cmd_digit_argument with the digits, so a count can begin with its sign.
const binding_row kelvo_meta_rows[] = {
    {C('g'), C('g'), tq_cmd_abort},
    {C('h'), C('h'), tq_cmd_backward_kill_word},
    {C('i'), C('i'), tq_cmd_tab_insert},
    {C('j'), C('j'), tq_cmd_vi_editing_mode},
    {C('m'), C('m'), tq_cmd_vi_editing_mode},
    {C('r'), C('r'), tq_cmd_revert_line},
    {C('y'), C('y'), tq_cmd_yank_nth_arg},
    {ESC, ESC, tq_cmd_complete},
    {C(']'), C(']'), tq_cmd_character_search_backward},
    {' ', ' ', tq_cmd_set_mark},
    {'#', '#', tq_cmd_insert_comment},
    {'&', '&', tq_cmd_tilde_expand},
    {'*', '*', tq_cmd_insert_completions},
    {'-', '-', tq_cmd_digit_argument},
    {'.', '.', tq_cmd_yank_last_arg},
    {'0', '9', tq_cmd_digit_argument},
    {'<', '<', tq_cmd_beginning_of_history},
    {'=', '=', tq_cmd_possible_completions},
    {'>', '>', tq_cmd_end_of_history},
    {'?', '?', tq_cmd_possible_completions},
    {'A', 'Z', tq_cmd_do_lowercase_version},
    {'\\', '\\', tq_cmd_delete_horizontal_space},
    {'_', '_', tq_cmd_yank_last_arg},
    {'b', 'b', tq_cmd_backward_word},
    {'c', 'c', tq_cmd_capitalize_word},
    {'d', 'd', tq_cmd_kill_word},
    {'f', 'f', tq_cmd_forward_word},
    {'l', 'l', tq_cmd_downcase_word},
    {'n', 'n', tq_cmd_non_incremental_forward_search_history},
    {'p', 'p', tq_cmd_non_incremental_reverse_search_history},
    {'r', 'r', tq_cmd_revert_line},
    {'t', 't', tq_cmd_transpose_words},
    {'u', 'u', tq_cmd_upcase_word},
    {'y', 'y', tq_cmd_yank_pop},
    {'~', '~', tq_cmd_tilde_expand},
    {RUBOUT, RUBOUT, tq_cmd_backward_kill_word},
};

// The keys that follow C-x. The 'A'..'Z' range also takes in 'E', so only the lowercase 'e' row
// names the macro command directly.
const binding_row kelvo_ctlx_rows[] = {
    {C('g'), C('g'), tq_cmd_abort},
    {C('r'), C('r'), tq_cmd_re_read_init_file},
    {C('u'), C('u'), tq_cmd_undo},
    {C('x'), C('x'), tq_cmd_exchange_point_and_mark},
    {'(', '(', tq_cmd_start_kbd_macro},
    {')', ')', tq_cmd_end_kbd_macro},
    {'A', 'Z', tq_cmd_do_lowercase_version},
    {'e', 'e', tq_cmd_call_last_kbd_macro},
    {RUBOUT, RUBOUT, tq_cmd_backward_kill_line},
};

// Printable keys are commands here, so nothing inserts itself and a key without a row stays
// unbound. '0' is kept out of the digit range because it moves to the start of the line; only
// '1'..'9' begin a count. Some commands serve several keys, as tq_cmd_vi_char_search does for f,
// F, t, T, ';' and ',', and receive the key as their second argument.
const binding_row vi_move_rows[] = {
    {C('d'), C('d'), tq_cmd_vi_eof_maybe},
    {C('e'), C('e'), tq_cmd_kelvo_editing_mode},
    {C('g'), C('g'), tq_cmd_abort},
    {C('h'), C('h'), tq_cmd_backward_char},
    {C('j'), C('j'), tq_cmd_accept_line},
    {C('k'), C('k'), tq_cmd_kill_line},
    {C('l'), C('l'), tq_cmd_clear_screen},
    {C('m'), C('m'), tq_cmd_accept_line},
    {C('n'), C('n'), tq_cmd_next_history},
    {C('p'), C('p'), tq_cmd_previous_history},
    {C('q'), C('q'), tq_cmd_quoted_insert},
    {C('r'), C('r'), tq_cmd_reverse_search_history},
    {C('s'), C('s'), tq_cmd_forward_search_history},
    {C('t'), C('t'), tq_cmd_transpose_chars},
    {C('u'), C('u'), tq_cmd_unix_line_discard},
    {C('v'), C('v'), tq_cmd_quoted_insert},
    {C('w'), C('w'), tq_cmd_unix_word_rubout},
    {C('y'), C('y'), tq_cmd_yank},
    {C('_'), C('_'), tq_cmd_vi_undo},
    {' ', ' ', tq_cmd_forward_char},
    {'#', '#', tq_cmd_insert_comment},
    {'$', '$', tq_cmd_end_of_line},
    {'%', '%', tq_cmd_vi_match},
    {'&', '&', tq_cmd_vi_tilde_expand},
    {'*', '*', tq_cmd_vi_complete},
    {'+', '+', tq_cmd_next_history},
    {',', ',', tq_cmd_vi_char_search},
    {'-', '-', tq_cmd_previous_history},
    {'.', '.', tq_cmd_vi_redo},
    {'/', '/', tq_cmd_vi_search},
    {'0', '0', tq_cmd_beginning_of_line},
    {'1', '9', tq_cmd_vi_arg_digit},
    {';', ';', tq_cmd_vi_char_search},
    {'=', '=', tq_cmd_vi_complete},
    {'?', '?', tq_cmd_vi_search},
    {'A', 'A', tq_cmd_vi_append_eol},
    {'B', 'B', tq_cmd_vi_prev_word},
    {'C', 'C', tq_cmd_vi_change_to},
    {'D', 'D', tq_cmd_vi_delete_to},
    {'E', 'E', tq_cmd_vi_end_word},
    {'F', 'F', tq_cmd_vi_char_search},
    {'G', 'G', tq_cmd_vi_fetch_history},
    {'I', 'I', tq_cmd_vi_insert_beg},
    {'N', 'N', tq_cmd_vi_search_again},
    {'P', 'P', tq_cmd_vi_put},
    {'R', 'R', tq_cmd_vi_replace},
    {'S', 'S', tq_cmd_vi_subst},
    {'T', 'T', tq_cmd_vi_char_search},
    {'U', 'U', tq_cmd_revert_line},
    {'W', 'W', tq_cmd_vi_next_word},
    {'X', 'X', tq_cmd_backward_delete_char},
    {'Y', 'Y', tq_cmd_vi_yank_to},
    {'\\', '\\', tq_cmd_vi_complete},
    {'^', '^', tq_cmd_vi_first_print},
    {'_', '_', tq_cmd_vi_yank_arg},
    {'`', '`', tq_cmd_vi_goto_mark},
    {'a', 'a', tq_cmd_vi_append_mode},
    {'b', 'b', tq_cmd_vi_prev_word},
    {'c', 'c', tq_cmd_vi_change_to},
    {'d', 'd', tq_cmd_vi_delete_to},
    {'e', 'e', tq_cmd_vi_end_word},
    {'f', 'f', tq_cmd_vi_char_search},
    {'h', 'h', tq_cmd_backward_char},
    {'i', 'i', tq_cmd_vi_insertion_mode},
    {'j', 'j', tq_cmd_next_history},
    {'k', 'k', tq_cmd_previous_history},
    {'l', 'l', tq_cmd_forward_char},
    {'m', 'm', tq_cmd_vi_set_mark},
    {'n', 'n', tq_cmd_vi_search_again},
    {'p', 'p', tq_cmd_vi_put},
    {'r', 'r', tq_cmd_vi_change_char},
    {'s', 's', tq_cmd_vi_subst},
    {'t', 't', tq_cmd_vi_char_search},
    {'u', 'u', tq_cmd_vi_undo},
    {'w', 'w', tq_cmd_vi_next_word},
    {'x', 'x', tq_cmd_vi_delete},
    {'y', 'y', tq_cmd_vi_yank_to},
    {'|', '|', tq_cmd_vi_column},
    {'~', '~', tq_cmd_vi_change_case},
};

// The rows cover 1..255 without a gap, leaving only key 0 unbound. The odd-looking ranges fill the
// spaces between control keys that have commands: C('\\')..C('^') is 28..30, between ESC at 27 and
// C('_') at 31. C-x inserts itself here instead of leading to a keymap.
const binding_row vi_insert_rows[] = {
    {C('a'), C('c'), tq_cmd_self_insert},
    {C('d'), C('d'), tq_cmd_vi_eof_maybe},
    {C('e'), C('g'), tq_cmd_self_insert},
    {C('h'), C('h'), tq_cmd_backward_delete_char},
    {C('i'), C('i'), tq_cmd_complete},
    {C('j'), C('j'), tq_cmd_accept_line},
    {C('k'), C('l'), tq_cmd_self_insert},
    {C('m'), C('m'), tq_cmd_accept_line},
    {C('n'), C('q'), tq_cmd_self_insert},
    {C('r'), C('r'), tq_cmd_reverse_search_history},
    {C('s'), C('s'), tq_cmd_forward_search_history},
    {C('t'), C('t'), tq_cmd_transpose_chars},
    {C('u'), C('u'), tq_cmd_unix_line_discard},
    {C('v'), C('v'), tq_cmd_quoted_insert},
    {C('w'), C('w'), tq_cmd_unix_word_rubout},
    {C('x'), C('x'), tq_cmd_self_insert},
    {C('y'), C('y'), tq_cmd_yank},
    {C('z'), C('z'), tq_cmd_self_insert},
    {ESC, ESC, tq_cmd_vi_movement_mode},
    {C('\\'), C('^'), tq_cmd_self_insert},
    {C('_'), C('_'), tq_cmd_vi_undo},
    {' ', '~', tq_cmd_self_insert},
    {RUBOUT, RUBOUT, tq_cmd_backward_delete_char},
    {128, 255, tq_cmd_self_insert},
};

// N is deduced from the array, so a row added to a table is picked up without a count to maintain.
// Slots that no row names keep their initial value.
template <std::size_t N>
void fill(keymap_table &map, const binding_row (&rows)[N])
{
  // Rows are applied in order, so where two ranges overlap the later row wins. Every key from
  // first to last must be a valid index of map.slots, as nothing here checks it.
  for (const binding_row &row : rows)
    for (int key = row.first; key <= row.last; key++)
      map.slots[key] = row.keymap ? keymap_slot{SLOT_KEYMAP, nullptr, row.keymap, nullptr}
                                  : keymap_slot{SLOT_COMMAND, row.command, nullptr, nullptr};
}

// Runs before main: the debugger binds its own key before any line is read.
struct default_bindings {
  // The object must stay below the keymaps: objects in one source file are initialised in order of
  // definition, so the tables exist by the time this runs. Static initialisers in other source
  // files have no such order and cannot count on the bindings being there.
  default_bindings()
  {
    // The order of these calls is free, since the standard rows store only the addresses of the
    // meta and C-x maps, which may be filled afterwards.
    fill(kelvo_standard_keymap, kelvo_standard_rows);
    fill(kelvo_meta_keymap, kelvo_meta_rows);
    fill(kelvo_ctlx_keymap, kelvo_ctlx_rows);
    fill(vi_move_keymap, vi_move_rows);
    fill(vi_insert_keymap, vi_insert_rows);
  }
} filled_at_start;

}  // namespace

// Vi mode is not built yet: its commands ring the bell and fail, and its
// steps of the read loop only select the insertion keymap.

#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"

namespace {

// Gives the vi command names and read-loop steps something to link and bind to. Each command
// ignores both arguments and returns through this helper, so a key bound to one rings the bell and
// reports -1 without touching the line. The read-loop steps are silent and return nothing; among
// them only tq_vi_enter_insertion changes state, by pointing tq_current_keymap at the insertion
// keymap.
int command_not_built()
{
  tq_bell();
  return -1;
}

}  // namespace

int tq_cmd_vi_append_eol(int, int)
{
  return command_not_built();
}

// insert_history_argument calls this directly when tq_edit_mode is VI_MODE and drops the result,
// so the -1 does not stop the yank: the bell rings, then the space and the word are still
// inserted.
int tq_cmd_vi_append_mode(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_arg_digit(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_bWord(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_back_to_indent(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_bword(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_change_case(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_change_char(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_change_to(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_char_search(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_column(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_complete(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_delete(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_delete_to(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_eWord(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_end_word(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_eof_maybe(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_eword(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_fWord(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_fetch_history(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_first_print(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_fword(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_goto_mark(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_insert_beg(int, int)
{
  return command_not_built();
}

// Leaves tq_current_keymap alone; the switch to the insertion keymap is made by
// tq_vi_enter_insertion, not by this command.
int tq_cmd_vi_insertion_mode(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_match(int, int)
{
  return command_not_built();
}

// The current keymap stays selected after the bell, so later keys are still looked up where they
// were before.
int tq_cmd_vi_movement_mode(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_next_word(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_overstrike(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_overstrike_delete(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_prev_word(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_put(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_redo(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_replace(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_search(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_search_again(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_set_mark(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_subst(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_tilde_expand(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_undo(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_yank_arg(int, int)
{
  return command_not_built();
}

int tq_cmd_vi_yank_to(int, int)
{
  return command_not_built();
}

void tq_vi_start_line()
{
}

void tq_vi_enter_insertion()
{
  // Stores the address, not a copy, so later changes to vi_insert_keymap take effect at once.
  // Calling it again is harmless.
  tq_current_keymap = &vi_insert_keymap;
}

void tq_vi_check_cursor()
{
}

// Both arguments are dropped and nothing is recorded, which matches tq_cmd_vi_redo: it has nothing
// to replay and fails.
void tq_vi_note_for_redo(int, int)
{
}

void tq_vi_finish_line()
{
}

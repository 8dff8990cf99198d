// The init file's variables: their defaults, the tables that name them,
// and the setting of one by name.

#include "lineedit/variables.h"

#include "lineedit/keymaps.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Holds the settings and the two tables through which tq_set_variable reaches them. A boolean row
// points straight at its int, while a value row carries a setter that checks the text and a
// function that turns the setting back into text. Booleans are searched first, and two of them
// also act when set: one rebinds the closing bracket keys, the other changes the bell style. A
// setter that refuses its value leaves the old setting in place.
int tq_blink_matching_paren = 1;
int tq_byte_oriented = 0;
int tq_completion_ignore_case = 0;
// tq_choose_eight_bit clears this and sets the eight-bit input and output settings when the locale
// is neither C nor POSIX.
int tq_convert_meta = 1;
int tq_disable_completion = 0;
int tq_enable_keypad = 0;
int tq_expand_tilde = 0;
int tq_history_preserve_point = 0;
int tq_horizontal_scroll_mode = 0;
int tq_eight_bit_input = 0;
int tq_mark_directories = 1;
int tq_mark_modified_lines = 0;
int tq_mark_symlinked_directories = 0;
int tq_match_hidden_files = 1;
int tq_output_meta = 0;
int tq_page_completions = 1;
int tq_prefer_visible_bell = 1;
int tq_print_completions_horizontally = 0;
int tq_show_all_if_ambiguous = 0;
int tq_visible_stats = 0;

int tq_enable_meta = 1;

int tq_bell_style = BELL_AUDIBLE;
std::string tq_comment_begin;
int tq_completion_query_items = 100;
std::string tq_isearch_terminators;

// tq_set_variable knows the two special rows by the address of their variable, not by the flag, so
// a new row with a side effect needs its own branch there.
const boolean_variable tq_boolean_variables[] = {
    {"blink-matching-paren", &tq_blink_matching_paren, 1},
    {"byte-oriented", &tq_byte_oriented, 0},
    {"completion-ignore-case", &tq_completion_ignore_case, 0},
    {"convert-meta", &tq_convert_meta, 0},
    {"disable-completion", &tq_disable_completion, 0},
    {"enable-keypad", &tq_enable_keypad, 0},
    {"expand-tilde", &tq_expand_tilde, 0},
    {"history-preserve-point", &tq_history_preserve_point, 0},
    {"horizontal-scroll-mode", &tq_horizontal_scroll_mode, 0},
    {"input-meta", &tq_eight_bit_input, 0},
    {"mark-directories", &tq_mark_directories, 0},
    {"mark-modified-lines", &tq_mark_modified_lines, 0},
    {"mark-symlinked-directories", &tq_mark_symlinked_directories, 0},
    {"match-hidden-files", &tq_match_hidden_files, 0},
    {"meta-flag", &tq_eight_bit_input, 0},
    {"output-meta", &tq_output_meta, 0},
    {"page-completions", &tq_page_completions, 0},
    {"prefer-visible-bell", &tq_prefer_visible_bell, 1},
    {"print-completions-horizontally", &tq_print_completions_horizontally, 0},
    {"show-all-if-ambiguous", &tq_show_all_if_ambiguous, 0},
    {"visible-stats", &tq_visible_stats, 0},
};
// Computed here because users of the header see an array of unknown size; a new row is counted by
// itself.
const int tq_boolean_variable_count =
    static_cast<int>(sizeof tq_boolean_variables / sizeof tq_boolean_variables[0]);

namespace {

bool equal_ignoring_case(const std::string &a, const char *b)
{
  return strcasecmp(a.c_str(), b) == 0;
}

// Compares only as many characters as PREFIX has, so "VI-insert" starts with "vi", while an empty
// TEXT does not.
bool starts_ignoring_case(const std::string &text, const char *prefix)
{
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

int set_bell_style(const std::string &value)
{
  // An empty value means audible, the default, and "on" and "off" stand for audible and none.
  if (value.empty() || equal_ignoring_case(value, "audible") || equal_ignoring_case(value, "on"))
    tq_bell_style = BELL_AUDIBLE;
  else if (equal_ignoring_case(value, "none") || equal_ignoring_case(value, "off"))
    tq_bell_style = BELL_NONE;
  else if (equal_ignoring_case(value, "visible"))
    tq_bell_style = BELL_VISIBLE;
  else
    return 1;
  return 0;
}

int set_comment_begin(const std::string &value)
{
  // Refused because an empty tq_comment_begin already stands for the default "#".
  if (value.empty())
    return 1;
  tq_comment_begin = value;
  return 0;
}

int set_completion_query_items(const std::string &value)
{
  if (value.empty()) {
    tq_completion_query_items = 100;
    return 0;
  }
  // Text without a leading number reads as 0 and "12abc" as 12. The clamp comes before the cast to
  // int, so "-5" gives 0 and a number too large for an int gives INT_MAX.
  long number = std::strtol(value.c_str(), nullptr, 10);
  tq_completion_query_items = static_cast<int>(std::clamp(number, 0L, static_cast<long>(INT_MAX)));
  return 0;
}

// Mode and keymap change together, and vi begins in its insertion keymap. Only the start of the
// value is compared, so longer words with the same beginning are accepted.
int set_editing_mode(const std::string &value)
{
  if (starts_ignoring_case(value, "vi")) {
    tq_edit_mode = VI_MODE;
    tq_current_keymap = &vi_insert_keymap;
  } else if (starts_ignoring_case(value, "kelvo")) {
    tq_edit_mode = KELVO_MODE;
    tq_current_keymap = &kelvo_standard_keymap;
  } else {
    return 1;
  }
  return 0;
}

int set_isearch_terminators(const std::string &value)
{
  std::string keys;
  if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
    std::size_t close = value.find(value[0], 1);
    // For "ab" followed by more text the closing quote is at 3, so two characters from position 1
    // are kept. Without a closing quote the rest of the value is taken.
    keys = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    // An unquoted value ends at its first blank; with no blank the whole value is used.
    keys = value.substr(0, value.find_first_of(" \t"));
  }
  tq_isearch_terminators = tq_parse_key_text(keys.c_str());
  return 0;
}

int set_keymap(const std::string &value)
{
  // The name is looked up before anything is stored, so an unknown one leaves the current keymap
  // alone. The editing mode is not touched either way.
  keymap_table *map = keymap_by_name(value.c_str());
  if (!map)
    return 1;
  tq_current_keymap = map;
  return 0;
}

std::optional<std::string> bell_style_text()
{
  return std::string(tq_bell_style == BELL_NONE      ? "none"
                     : tq_bell_style == BELL_VISIBLE ? "visible"
                                                     : "audible");
}

std::optional<std::string> comment_begin_text()
{
  return tq_comment_begin.empty() ? std::string("#") : tq_comment_begin;
}

std::optional<std::string> completion_query_items_text()
{
  return std::to_string(tq_completion_query_items);
}

std::optional<std::string> editing_mode_text()
{
  return std::string(tq_edit_mode == VI_MODE ? "vi" : "kelvo");
}

std::optional<std::string> isearch_terminators_text()
{
  if (tq_isearch_terminators.empty())
    return std::nullopt;
  return tq_macro_text(tq_isearch_terminators);
}

std::optional<std::string> keymap_text()
{
  const char *name = keymap_name_of(tq_current_keymap);
  // A keymap without a name is shown under the editing mode's name, which also keeps a null
  // pointer out of the string.
  return std::string(name ? name : tq_editing_mode_keymap_name());
}

}  // namespace

const value_variable tq_value_variables[] = {
    {"bell-style", VALUE_STRING, set_bell_style, bell_style_text, false},
    {"comment-begin", VALUE_STRING, set_comment_begin, comment_begin_text, false},
    {"completion-query-items", VALUE_INTEGER, set_completion_query_items,
     completion_query_items_text, false},
    {"editing-mode", VALUE_STRING, set_editing_mode, editing_mode_text, false},
    {"isearch-terminators", VALUE_STRING, set_isearch_terminators, isearch_terminators_text,
     true},
    {"keymap", VALUE_STRING, set_keymap, keymap_text, false},
};
const int tq_value_variable_count =
    static_cast<int>(sizeof tq_value_variables / sizeof tq_value_variables[0]);

int tq_set_variable(const char *name, const char *value)
{
  // A null name is treated like an unknown one: ignored, and not reported as refused.
  if (!name)
    return 0;
  for (int i = 0; i < tq_boolean_variable_count; i++) {
    const boolean_variable &row = tq_boolean_variables[i];
    if (strcasecmp(row.name, name) != 0)
      continue;
    // "on" may be in any case. Other text, such as "yes" or "true", turns the variable off rather
    // than being refused.
    bool on = !value || !*value || strcasecmp(value, "on") == 0 || std::strcmp(value, "1") == 0;
    *row.variable = on ? 1 : 0;
    if (row.variable == &tq_blink_matching_paren) {
      bindable_command_fn command = on ? tq_cmd_insert_close_bracket : tq_cmd_self_insert;
      // Replaces whatever these three keys were bound to in the standard keymap; no other keymap
      // is changed here.
      for (int key : {')', ']', '}'})
        tq_bind_one_key_in(key, command, &kelvo_standard_keymap);
    } else if (row.variable == &tq_prefer_visible_bell) {
      // Overwrites a style chosen through bell-style, so the later of the two settings wins.
      tq_bell_style = on ? BELL_VISIBLE : BELL_AUDIBLE;
    }
    return 0;
  }
  // Setters take a string reference, so a missing value reaches them as empty text, and each one
  // decides what that means.
  for (const value_variable &row : tq_value_variables)
    if (strcasecmp(row.name, name) == 0)
      return row.set(value ? value : "");
  return 0;
}

// The editor's settings that the init file can change, at their defaults
// until it is read: the boolean variables by name, and the value variables.
// Private to src/lineedit/.
#pragma once

#include <optional>
#include <string>

extern int tq_blink_matching_paren;
extern int tq_byte_oriented;
extern int tq_completion_ignore_case;
extern int tq_convert_meta;
extern int tq_disable_completion;
extern int tq_enable_keypad;
extern int tq_expand_tilde;
extern int tq_history_preserve_point;
extern int tq_horizontal_scroll_mode;
// input-meta, also called meta-flag.
extern int tq_eight_bit_input;
extern int tq_mark_directories;
extern int tq_mark_modified_lines;
extern int tq_mark_symlinked_directories;
extern int tq_match_hidden_files;
extern int tq_output_meta;
extern int tq_page_completions;
extern int tq_prefer_visible_bell;
extern int tq_print_completions_horizontally;
extern int tq_show_all_if_ambiguous;
extern int tq_visible_stats;

// The terminal's meta key is switched on at the first set-up.
extern int tq_enable_meta;

enum : int { BELL_NONE = 0, BELL_AUDIBLE = 1, BELL_VISIBLE = 2 };
extern int tq_bell_style;
// The text insert-comment inserts; empty for "#".
extern std::string tq_comment_begin;
extern int tq_completion_query_items;
// The keys that end an incremental search; empty for the default set.
extern std::string tq_isearch_terminators;

// One boolean variable of the init file; flag 1 marks the two whose
// setting does more than store the value.
struct boolean_variable {
  const char *name;
  int *variable;
  int flags;
};
extern const boolean_variable tq_boolean_variables[];
extern const int tq_boolean_variable_count;

// One variable with a value.  SET takes the value text and answers 0, or
// 1 for a value it refuses; TEXT gives the value as the dumps show it, or
// none when it is not to be shown; QUOTED dumps it between double quotes.
enum : int { VALUE_STRING = 1, VALUE_INTEGER = 2 };
struct value_variable {
  const char *name;
  int kind;
  int (*set)(const std::string &value);
  std::optional<std::string> (*text)();
  bool quoted;
};
extern const value_variable tq_value_variables[];
extern const int tq_value_variable_count;

// Sets the variable NAME (any case) from VALUE: a boolean is on for no
// value, an empty one, "on" or "1"; a value variable answers its setter's
// result; an unknown name is ignored.  0, or 1 for a refused value.
int tq_set_variable(const char *name, const char *value);

// The init file's variables and their defaults.

#include "lineedit/variables.h"

int tq_blink_matching_paren = 1;
int tq_byte_oriented = 0;
int tq_completion_ignore_case = 0;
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
const int tq_boolean_variable_count =
    static_cast<int>(sizeof tq_boolean_variables / sizeof tq_boolean_variables[0]);

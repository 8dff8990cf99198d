// Completion of command lines: which element of the command tables a
// partly typed line names and which completer applies to its last word,
// the word-break characters that go with it, and the completers for
// nothing, file names, locations and command names.  The line editor asks
// through line_editor_completion_entry; the complete command asks for the
// whole array.
#pragma once

// Word-break sets.  Every completion starts with the default set; the one
// the last computation chose stays with the line editor until the next.
inline constexpr char completion_break_chars[] = " \t\n!@#$%^&*()+=|~`}{[]\"';:?/>.<,-";
// Without '-', so a setting name such as "history-size" is one word.
inline constexpr char command_break_chars[] = " \t\n!@#$%^&*()+=|~`}{[]\"';:?/>.<,";
// Without '/', so a path is one word.
inline constexpr char file_name_break_chars[] = " \t\n*|\"';?><@";
inline constexpr char completion_quote_chars[] = "'";

// Completions are null-terminated malloc'd arrays of malloc'd strings (free
// each string and the array), or null when nothing matches.  TEXT is where
// a completer starts matching, WORD where the line editor's word begins;
// every string is adjusted to begin at WORD.

// The completions for LINE up to CURSOR, TEXT being the word before the
// cursor.  The complete command passes its argument as both TEXT and LINE.
char **compute_line_completions(const char *text, const char *line, int cursor);

// The successive-call protocol: STATE 0 computes the completions of TEXT in
// LINE up to CURSOR; each call returns the next string (the caller owns it),
// or null after the last.
char *next_completion(const char *text, int state, const char *line, int cursor);
// next_completion over the line editor's current line and cursor.
char *line_editor_completion_entry(const char *text, int state);

char **complete_nothing(const char *text, const char *word);
// The line editor's file names, without backups (names ending in '~').
char **complete_file_name(const char *text, const char *word);
// "FILE:SYMBOL" completes the symbols of FILE; a bare word completes symbol
// and source-file names.
char **complete_location(const char *text, const char *word);
char **complete_command_name(const char *text, const char *word);

// Gives the command tables the file-name and location completers for the
// arguments of the commands registered from now on.
void install_argument_completers();

// Where complete_location takes its names from.
struct location_name_sources {
  char **(*symbol_names)(const char *text, const char *word);
  char **(*symbol_names_in_file)(const char *text, const char *word, const char *file_name);
  char **(*source_file_names)(const char *text, const char *word);
};
char **complete_location_from(const char *text, const char *word,
                              const location_name_sources &sources);
// The sources complete_location uses.  The symbol tables sit above the
// command tables and fill it from their first initialiser; until then no
// name completes.
extern location_name_sources location_sources;

// CANDIDATE (which begins with TEXT) as a new string beginning at WORD: the
// characters between WORD and TEXT are put before it, or those between TEXT
// and WORD are dropped from it.
char *adjust_completion_to_word(const char *candidate, const char *text, const char *word);

// Past one word of TEXT: a quote character opens a part that runs to its
// matching quote, after which the word ends; outside quotes the word ends
// at a break character.  Null sets stand for completion_quote_chars and
// completion_break_chars.
const char *skip_word_with_quote_sets(const char *text, const char *quotes, const char *breaks);
const char *skip_word_honouring_quotes(const char *text);

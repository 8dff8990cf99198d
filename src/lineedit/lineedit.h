// The line editor `tessel` and its history list as the rest of the debugger
// sees them: reading an edited line (whole, or one key at a time from the
// event loop), the variables and hooks the debugger hands over, the
// bindable command it adds, and the numbered history list.
#pragma once

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// ---- Reading a line ------------------------------------------------------

// Reads one line with PROMPT, edited when the input is a terminal; none at
// end of input.  An exception thrown by tq_interrupted_read_hook (the
// debugger's quit) leaves through here with the terminal put back first.
std::optional<std::string> tq_read_line(const char *prompt);

// The callback interface the event loop drives.  The handler takes a
// malloc'd line without its newline (and frees it), or null at end of
// input.
using tessel_line_handler = void (*)(char *line);

// Shows PROMPT, prepares the terminal and keeps HANDLER for the lines to
// come; a line begun before is dropped.
void tessel_callback_install(const char *prompt, tessel_line_handler handler);
// Processes one key from the input; a finished line goes to the handler.
// Calling it with no handler installed is a programming error that ends
// the process.
void tessel_callback_read_char();
// Forgets the handler and any line begun, and puts the terminal back.
int tessel_callback_remove();
// 1 while the callback interface has an unfinished line on the screen.
int tq_line_on_screen();

// Called when a blocking read of the terminal was interrupted by a signal,
// before the read is tried again; the debugger raises its quit from here.
extern void (*tq_interrupted_read_hook)();
// Called from the editor's own signal handlers once a signal was passed
// on, so that an event loop wakes and calls tq_handle_pending_signals; it
// must do only what a signal handler may.
extern void (*tq_signal_wakeup_hook)();
// What a signal caught during a line leaves to do outside the handler: an
// interrupt drops the line's undo list, macro and numeric argument, any
// such signal moves the cursor below the line, and a window-size change
// redraws the line at the new size.  An interrupted read calls it itself.
void tq_handle_pending_signals();

// The streams the editor reads and writes; standard input and output when
// null at the first set-up.
extern FILE *tq_input_stream;
extern FILE *tq_output_stream;

// The line being edited (NUL-terminated at tq_line_end) and the cursor.
extern char *tq_edit_buffer;
extern int tq_cursor;
extern int tq_line_end;

// ---- Completion ----------------------------------------------------------

// What the debugger hands over for completion: the generator asked for one
// malloc'd candidate at a time (STATE 0 starts a new word; file names when
// none is set), the characters that end a word (the default set when
// null) and those that open a quoted part (none when null).
using completion_entry_fn = char *(*)(const char *text, int state);
extern completion_entry_fn tq_completion_entry_hook;
extern const char *tq_word_break_chars;
extern const char *tq_word_quote_chars;
extern const char tq_default_word_break_chars[];
extern const char tq_default_quote_chars[];

// A list of matches: element 0 is the text to insert (what the matches
// have in common, or the only match), the rest are the matches; empty for
// none.
using completion_list = std::vector<std::string>;

// Asked first with the word and its place in the line; a list it gives is
// used as it is, and so is none when it sets tq_skip_default_completion.
extern completion_list (*tq_attempted_completion_hook)(const char *text, int start, int end);
extern int tq_skip_default_completion;
// Word-break characters that stay part of the word.
extern const char *tq_kept_prefix_chars;
// Characters that make an inserted file name be quoted.
extern const char *tq_chars_needing_quotes;
// Whether the character at INDEX of LINE is quoted.
extern int (*tq_char_is_quoted_hook)(const char *line, int index);
// A file name quoted for insertion (the match kind: 1 alone, 2 one of
// several); may change *QUOTE_CHAR.  tq_quote_file_name at start.
extern std::string (*tq_file_name_quoting_hook)(const char *text, int match_kind,
                                                char *quote_char);
std::string tq_quote_file_name(const char *text, int match_kind, char *quote_char);
// A typed file name with its quoting taken off.
extern std::string (*tq_file_name_dequoting_hook)(const char *text, int quote_char);
// May rewrite the directory of a file name being completed; the second
// answers non-zero when the name shown should follow the rewrite.
extern void (*tq_dir_rewrite_hook)(std::string &directory);
extern int (*tq_dir_complete_hook)(std::string &directory);
// May remove matches of a file-name completion.
extern void (*tq_ignore_some_completions_hook)(std::vector<std::string> &matches);
// Lists COUNT matches (elements 1..) itself, LONGEST the widest.
extern void (*tq_display_matches_hook)(const completion_list &list, int count, int longest);
// Whether equal matches are listed once (1 at start).
extern int tq_drop_duplicate_matches;
// Appended after a sole match (a blank at start); a generator sets
// tq_no_match_suffix to append nothing this time.
extern int tq_match_suffix_char;
extern int tq_no_match_suffix;
// Set by a generator whose matches are file names; whether those are
// quoted when they need it.
extern int tq_matches_are_files;
extern int tq_quote_file_matches;
// The kind of the completion running: TAB, '?', '*', '!' or '%'.
extern int tq_completion_kind;

// The application's name for the init file's conditions, and the terminal
// type (TERM when unset at the first set-up).
extern const char *tq_app_name;
extern const char *tq_terminal_type;
// Run after the prompt of each line is drawn.
extern int (*tq_after_prompt_hook)();

// ---- Bindable commands ---------------------------------------------------

// A command bound to a key: (count, key) -> 0 for success.
using bindable_command_fn = int (*)(int count, int key);

// Binds KEY (unless it is -1) to COMMAND in the current keymap and adds
// NAME to the table of command names; 0.
int tq_define_command(const char *name, bindable_command_fn command, int key);
// Ends the line being edited.
int tq_cmd_accept_line(int count, int key);
// Moves COUNT entries back in the history.
int tq_cmd_previous_history(int count, int key);

// Where paste-from-clipboard takes its text from: opened (false when it
// cannot be), asked for its text (none when it holds no text) and closed.
struct paste_source {
  bool (*open)();
  std::optional<std::string> (*text)();
  void (*close)();
};
// The source of a system without a clipboard: it never opens.
extern const paste_source tq_no_clipboard;
// The source in use; tq_no_clipboard at start.
extern const paste_source *tq_paste_source;

// Redraws the prompt and the line with as little output as it can.
void tq_refresh_display();
// Moves the cursor below the line drawn, so that other output can follow.
void tq_leave_display();
// The terminal showed other output while a line was edited: draws the
// prompt and the line again from the cursor's row.
void tq_redraw_after_output();

// ---- The history list ----------------------------------------------------

// One remembered line; `data` belongs to the line editor (an edited
// entry's undo list) and is null for new entries.
struct history_line {
  std::string text;
  void *data = nullptr;
};

// 0 when LINE needs no expansion (*NEW_TEXT is a copy), 1 when *NEW_TEXT is
// its expansion, -1 on an error (*NEW_TEXT holds the message), 2 when
// *NEW_TEXT is only to be printed (it is added to the list already).  The
// history cursor is where it was afterwards.
int history_expand_line(const char *line, std::string *new_text);
// Forgets the search and the substitution that expansion remembers from one
// line to the next.
void history_forget_expansions();
// What history expansion looks for: the character that begins a reference
// ('!'; 0 turns expansion off), the one that begins a quick substitution
// at the start of a line ('^'), the characters after which the first is
// taken as it is (blank, tab, newline, return and '='), further characters
// that end the text of a "!text" event (none), whether single quotes keep
// their text from expansion (0), and a hook that may refuse a reference at
// INDEX of LINE by answering non-zero.
extern char history_expansion_char;
extern char history_subst_char;
extern const char *history_no_expand_chars;
extern const char *history_search_delimiter_chars;
extern int history_quotes_inhibit_expansion;
extern int (*history_inhibit_expansion_hook)(const char *line, int index);

// Adds a copy of LINE at the end.  A limited, full list drops its oldest
// entry first (the numbers move up by one); a limit of 0 adds nothing.
void history_append_line(const char *line);
// Puts a new entry (TEXT, DATA) at INDEX and hands back the old one, or
// null outside the list.
std::unique_ptr<history_line> history_replace_line(int index, const char *text, void *data);
// Takes the entry at INDEX out of the list, or null outside it.
std::unique_ptr<history_line> history_remove_line(int index);
// Keeps at most COUNT entries (the newest), now and from now on; a
// negative COUNT counts as 0.  Entries dropped raise the numbers of the
// rest by as many, so each keeps the number it was listed with.
void history_limit_entries(int count);
// Lifts the limit; the entries stay.
void history_unlimit_entries();
int history_is_limited();
// Frees every entry; the numbering goes on from where it was.
void history_clear_all();
// history_clear_all, and numbering starts again from 1.
void history_clear_entries();
// The entries, oldest first.
std::span<const std::unique_ptr<history_line>> history_entries();
// The entry numbered NUMBER, or null outside base .. base + length - 1.
history_line *history_entry_by_number(int number);
int history_base();
int history_length();

// The history cursor: 0 .. length, length meaning past the last entry.
int history_position();
// 1 when 0 <= N <= length (the cursor moves there), else 0.
int history_seek_position(int n);
// The cursor goes past the last entry.
void history_start_using();
// The entry at the cursor, or null past the last one.
history_line *history_entry_at_position();
// Moves the cursor back one entry and returns it; null at the first.
history_line *history_step_back();
// Moves the cursor on one entry and returns it; null past the last.
history_line *history_step_forward();
// The sum of the lengths of every entry's text.
long history_total_text_bytes();

// Searching from the history cursor towards older entries (DIRECTION
// negative) or newer ones for TEXT: anywhere in an entry, or (ANCHORED) at
// its start.  From past the last entry a backward search begins with the
// last one and a forward search finds nothing.  A match moves the cursor
// to its entry and gives the offset of TEXT there (the last place in the
// entry when searching backwards); -1, with the cursor unmoved, for no
// match or an empty TEXT.
int history_search_from(const char *text, int direction, int anchored);
int history_find_substring(const char *text, int direction);
int history_find_prefix(const char *text, int direction);
// The same unanchored search from entry INDEX, the cursor put back after
// it; the index of the entry found, or -1.
int history_find_substring_from(const char *text, int direction, int index);

// A snapshot of the list that shares its entries.
struct history_entry_array;
struct history_state_record {
  std::shared_ptr<history_entry_array> entries;
  int position = 0;
  int flags = 0;  // bit 0: limited
};
std::unique_ptr<history_state_record> history_save_state();
void history_restore_state(const history_state_record &record);

// Called for the data of every entry the list frees itself (by limiting,
// by dropping the oldest, by clearing); the line editor frees undo lists.
extern void (*history_release_data_hook)(void *data);

// The words of an entry as history expansion and the yanking of arguments
// count them: blanks separate words, quotes and backslashes keep text in
// one, and the shell's operators are words of their own.  Empty for a text
// without words.
std::vector<std::string> history_split_words(const char *text);
// The word of TEXT that holds byte INDEX, or none.
std::optional<std::string> history_word_containing(const char *text, int index);
// Stands for the last word, whatever its number.
constexpr int HISTORY_LAST_WORD = INT_MIN;
// Words FIRST to LAST of TEXT joined by single blanks; none when the range
// is not within the words.  A negative number counts back from the last
// word (-1 is the one before it).
std::optional<std::string> history_words_between(int first, int last, const char *text);
// Where history_split_words stops; 0 for none.
extern char history_comment_char;

// The history file: one entry per line, each ended by a newline.  Every
// function answers 0 or an errno value.
// FILE_NAME, or "$HOME/.history" when it is null.
std::string history_file_path(const char *file_name);
// Appends every non-empty line of the file to the list; text after the
// last newline is no line.
int history_load_file(const char *file_name);
// The same for lines FROM up to (not including) TO, counted from 0 with
// the empty ones; a negative TO reads to the end.
int history_load_line_range(const char *file_name, int from, int to);
enum class history_write_mode { overwrite, append };
// Writes the last COUNT entries, replacing the file (created with mode
// 0600) or appending to it (which must exist).
int history_write_or_append(const char *file_name, int count, history_write_mode mode);
// Writes every entry, replacing the file.
int history_save_file(const char *file_name);
int history_append_to_file(int count, const char *file_name);
// Keeps only the last LINES lines of the file, a regular file (EINVAL for
// any other kind).
int history_file_keep_last_lines(const char *file_name, int lines);

// ---- File names ----------------------------------------------------------

// WORD with a leading "~" or "~user" replaced by that home directory (the
// word as it is when none is found); none for a null word.
std::optional<std::string> tilde_expand_one_word(const char *word);
// TEXT with every tilde word expanded: one that begins the text or follows
// a blank or a tab, up to a '/', a blank or a newline.
std::string tilde_expand_text(const char *text);
// Where a tilde word may begin inside a text, and what ends one (besides
// '/' and the end); null-terminated.
extern const char *const tilde_prefixes[];
extern const char *const tilde_suffixes[];
// Asked first for the home directory of "~user"; none lets the password
// database answer.
extern std::optional<std::string> (*tilde_pre_expansion_hook)(const char *user);
// Asked for a user the password database does not know.
extern std::optional<std::string> (*tilde_failure_hook)(const char *user);

// The next entry of TEXT's directory part whose name begins with the rest
// of TEXT, as the directory part as typed followed by the name (the bare
// name when TEXT has no '/').  STATE 0 starts a new listing; null once the
// entries are exhausted.  The result is malloc'd.
char *tq_file_name_generator(const char *text, int state);
// The next user whose name begins with TEXT (after a leading '~', which
// the result keeps), malloc'd; null at the end.
char *tq_user_name_generator(const char *text, int state);

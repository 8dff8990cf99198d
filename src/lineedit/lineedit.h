// The line editor `tessel` and its history list as the rest of the debugger
// sees them: reading an edited line (whole, or one key at a time from the
// event loop), the variables and hooks the debugger hands over, the
// bindable command it adds, and the numbered history list.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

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

// The streams the editor reads and writes; standard input and output when
// null at the first set-up.
extern FILE *tq_input_stream;
extern FILE *tq_output_stream;

// The line being edited (NUL-terminated at tq_line_end) and the cursor.
extern char *tq_edit_buffer;
extern int tq_cursor;
extern int tq_line_end;

// What the debugger hands over for completion: the generator asked for one
// malloc'd candidate at a time (STATE 0 starts a new word), the characters
// that end a word and those that open a quoted part.
using completion_entry_fn = char *(*)(const char *text, int state);
extern completion_entry_fn tq_completion_entry_hook;
extern const char *tq_word_break_chars;
extern const char *tq_word_quote_chars;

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

// 0 when LINE needs no expansion, 1 when *NEW_TEXT is its expansion, -1 on
// an error (*NEW_TEXT holds the message), 2 when *NEW_TEXT is only to be
// printed.
int history_expand_line(const char *line, std::string *new_text);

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

// Appends every non-empty line of the file to the list; 0 or an errno value.
int history_load_file(const char *file_name);
// Writes every entry as one line, replacing the file; 0 or an errno value.
int history_save_file(const char *file_name);

// ---- File names ----------------------------------------------------------

// A copy of TEXT with a leading "~" word replaced by the home directory.
std::string tilde_expand_text(const char *text);

// The next entry of TEXT's directory part whose name begins with the rest
// of TEXT, as the directory part as typed followed by the name (the bare
// name when TEXT has no '/').  STATE 0 starts a new listing; null once the
// entries are exhausted.  The result is malloc'd.
char *tq_file_name_generator(const char *text, int state);

// The line editor and its history as the rest of the debugger sees them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// Reads one line with PROMPT; none at end of input.
std::optional<std::string> tq_read_line(const char *prompt);

// A copy of TEXT with a leading "~" word replaced by the home directory.
std::string tilde_expand_text(const char *text);

// The history list: the lines typed at the terminal, numbered from
// history_base() upwards.  Entries are plain text; nothing is expanded.

struct history_entry {
  std::string text;
  void *data = nullptr;
};

// 0 when LINE needs no expansion, 1 when *NEW_TEXT is its expansion, -1 on
// an error (*NEW_TEXT holds the message), 2 when *NEW_TEXT is only to be
// printed.  This list does no expansion: always 0.
int history_expand_line(const char *line, std::string *new_text);
// Adds a copy of LINE; when the list is limited and full the oldest entry
// goes and the base moves up.
void history_append_line(const char *line);
// Keeps at most COUNT entries (the newest), now and from now on; a
// negative COUNT is taken as 0.
void history_limit_entries(int count);
void history_unlimit_entries();
// The entry numbered NUMBER, or null outside base .. base + length - 1.
const history_entry *history_entry_by_number(int number);
int history_base();
int history_length();
// Empties the list and puts the base back to 1 (the limit stays).
void history_clear_entries();
// Appends every non-empty line of the file to the list; 0 or an errno value.
int history_load_file(const char *file_name);
// Writes every entry as one line, replacing the file; 0 or an errno value.
int history_save_file(const char *file_name);

// The callback interface the event loop drives: the prompt is written once
// per line and each readable byte is handed over on its own.  There is no
// editing yet: at a terminal its line discipline edits the line.

// Takes a malloc'd line without its newline (the handler frees it), or null
// at end of input.
using tessel_line_handler = void (*)(char *line);

// The streams the callback interface reads and writes; null for standard
// input and standard output.
extern FILE *tessel_instream;
extern FILE *tessel_outstream;

// Writes PROMPT and keeps HANDLER for the lines to come; a line begun
// before is dropped.
void tessel_callback_install(const char *prompt, tessel_line_handler handler);
// Reads one byte from the input descriptor; a newline, or the end of input,
// hands the line to the handler.  Without a handler the byte is left unread.
void tessel_callback_read_char();
// Forgets the handler (and any line begun).
void tessel_callback_remove();

// What the debugger hands the line editor and what it reads back for
// completion (the input stream is tessel_instream).  The completion entry
// is asked for one candidate at a time (STATE 0 starts a new word) and
// returns a malloc'd string or null.

using completion_entry_fn = char *(*)(const char *text, int state);

struct line_editor_variables {
  completion_entry_fn completion_entry = nullptr;
  // Characters that end the word being completed.
  const char *word_break_chars = nullptr;
  const char *completer_quote_chars = nullptr;
  const char *application_name = nullptr;
  const char *terminal_name = nullptr;
  // Run once before each line is read.
  int (*pre_input_hook)() = nullptr;
  // Run after each character the callback interface processes.
  void (*after_char_hook)() = nullptr;
  // The line being edited and the cursor's offset in it.
  std::string line_buffer;
  int cursor = 0;
};
extern line_editor_variables line_editor_state;

// The next entry of TEXT's directory part whose name begins with the rest
// of TEXT, as the directory part as typed followed by the name (the bare
// name when TEXT has no '/').  STATE 0 starts a new listing; null once the
// entries are exhausted.  The result is malloc'd.
char *tq_file_name_generator(const char *text, int state);

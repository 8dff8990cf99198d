// The line editor and its history as the rest of the debugger sees them.
#pragma once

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

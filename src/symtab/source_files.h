// Source files: the current source position, the source search path, a
// symtab's file opened along it and indexed by line, and the printing of
// source line ranges.
#pragma once

#include "symtab/line_locations.h"

#include <string>

struct symtab;
struct objfile;

extern unsigned int lines_to_list;  // "listsize"; 0xFFFFFFFF when unlimited
extern int listing_first_line;
extern int listing_last_line;
extern std::string source_search_path;

line_location current_source_location();
// Makes LOCATION's symtab and line current; returns the previous ones.
line_location set_current_source_location(const line_location &location);
// Selects a default source file when there is none and returns the current
// symtab; an error when no symbols are loaded.
symtab *ensure_current_source_symtab();
// S (line 1), or with null a default: the file of main, else the last
// file that is not a header.
void select_source_symtab(symtab *s);
int listsize_value();

void reset_source_search_path();
void drop_cached_source_info();
// The same for one object file's symtabs, whose obstacks do not hold them.
void drop_cached_source_info_of(objfile *o);
void forget_last_visited_source();
// Adds the directories of TEXT to the front of PATH (split at ':' and
// blanks when SPLIT), each once.
void add_directories_to_path(const char *text, std::string *path, int split);

// A descriptor of S's file along the source path, or negative; caches
// the name found in S's fullname.
int open_source_file(symtab *s);
// S's full name when it can be found, else its recorded name.
const char *symtab_to_filename(symtab *s);
// S's file from byte OFFSET to its end, or with ONE_LINE to the next
// newline (not included).
std::string read_source_text(symtab *s, int fd, long offset, bool one_line);
// Builds S's line index from the open file FD.
void index_source_lines(symtab *s, int fd);
// Prints lines [LINE, STOP) of S.  With NOERROR an unopenable file prints
// the line number and file name instead of the system error.
void print_source_line_range(symtab *s, int line, int stop, int noerror);
// Emits the source annotation of LINE of S (its full name, the line's byte
// offset, whether PC is in the middle of the line) and makes the line the
// current one and the last listed; 0 when the file cannot be found or has
// no such line.
int annotate_source_position(symtab *s, int line, int mid_statement, core_addr pc);

void list_source_command(const char *args, int from_tty);

// Registers the source commands and installs the list command.
void register_source_commands();

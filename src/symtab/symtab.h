// Symbol files and source files as the rest of the debugger sees them, and
// this folder's initialisers.
#pragma once

#include <string>

#include "symtab/symbols.h"

// The symbol NAME in NAME_SPACE visible from SCOPE (the global scope when
// null), or null.
symbol *find_symbol(const char *name, const block *scope, symbol_namespace name_space,
                    int *is_a_field_of_this, symtab **found_in);
// A complete (non-opaque) struct, union or enum type of that tag, or null.
type *find_complete_type_definition(const char *name);
// The link name of a method variant of CLASS_TYPE, malloc'd.
char *build_method_physname(type *class_type, int list_index, int variant_index);

// Reads FILE as the main symbol file; errors are thrown.
void load_main_symbol_file(const char *file, int from_tty);

// The symbol-file and add-symbol-file commands.
void symbol_file_command(const char *args, int from_tty);
void add_symbol_file_command(const char *args, int from_tty);

// Opens NAME along PATH (":"-separated, "." when null), NAME itself first
// when TRY_CURRENT_FIRST is set or it is absolute.  The descriptor or -1;
// FULL_NAME gets the absolute name found (empty on failure).
int open_on_search_path(const char *path, int try_current_first, const char *name, int mode,
                        int permissions, std::string *full_name);

// The directory command: adds DIRS to the source search path.
void directory_command(const char *dirs, int from_tty);

void init_source_commands();
void init_symbol_search_commands();
void init_symbol_file_commands();
void init_symbol_dump_streams();
void init_macro_commands();

// Completion candidates from the symbol tables, each a null-terminated
// malloc'd array of malloc'd strings adjusted to begin at WORD, or null when
// nothing matches: symbol names beginning with TEXT (in FILE_NAME only, for
// the second), and the names of source files beginning with TEXT.
char **complete_symbol_names(const char *text, const char *word);
char **complete_symbol_names_in_file(const char *text, const char *word, const char *file_name);
char **complete_source_file_names(const char *text, const char *word);

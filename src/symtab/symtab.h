// Symbol files and source files as the rest of the debugger sees them, and
// this folder's initialisers.
#pragma once

#include <string>
#include <vector>

#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/value_print.h"

struct kaz_file;
struct ui_file;

// The symbolic form of ADDRESS: 0 with the symbol's NAME (demangled when
// DO_DEMANGLE or "asm-demangle" and "demangle" say so) and the OFFSET of
// ADDRESS from it, or 1 when no symbol lies at or below it within the
// largest symbolic offset.  With "symbol-filename" on, *FILE_NAME and
// *LINE (-1 when unknown) name the source of ADDRESS, else *FILE_NAME is
// null; *UNMAPPED tells that ADDRESS lay in an overlay's load range.
int describe_address_symbolically(core_addr address, int do_demangle, const char **name,
                                  int *offset, const char **file_name = nullptr,
                                  int *line = nullptr, int *unmapped = nullptr);
// "info symbol": a line for every section of every object file that holds
// ADDRESS and a minimal symbol at or below it; 0 when none printed.
int describe_sections_at_address(core_addr address);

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

// The program file.  NAME is opened along "PATH", the current directory
// first, and when it is not there with ".exe" appended: the descriptor or
// -1, and the absolute name found in FULL_NAME.
int open_program_on_path(const char *name, int mode, std::string *full_name);

// How a step opens the program: the open mode (O_RDONLY, or O_RDWR to patch
// it), its two errors, each formatted with the full name and the
// object-file library's text (the file does not open as an object file,
// and it is none), and the library's format to read it as (null: the
// library recognises it).
struct program_file_request {
  int mode;
  const char *cannot_open;
  const char *not_object;
  const char *target = nullptr;
};

// NAME tilde-expanded, found as open_program_on_path finds it, opened and
// recognised as an object file; errors are thrown (a missing file with the
// system's text).
kaz_file *open_program_file(const char *name, const program_file_request &request);

// The exec step keeps the file it opened for NAME here (a null FILE keeps
// none); the one kept before is closed unless an objfile still reads it
// (false when that close failed).  The symbol step that next loads NAME
// borrows the file instead of opening the program again; a file opened for
// writing is not lent.
bool keep_program_file(const char *name, kaz_file *file, bool writable);
// The kept file when it was opened read-only for NAME and is not lent yet;
// the borrower gives it back through release_symbol_file.  Null otherwise.
kaz_file *lend_program_file(const char *name);
// The file the exec step keeps, or null.
kaz_file *kept_program_file();
// An objfile lets go of FILE: a file lent by the exec step goes back to
// it, any other is closed.  False when closing failed.
bool release_symbol_file(kaz_file *file);

// Prints where the symbol NAME lives, as "info address" answers; throws
// when no symbol or minimal symbol has that name.
void info_address(const char *name);

// The directory command: adds DIRS to the source search path.
void directory_command(const char *dirs, int from_tty);

// Gives expression building blocks and minimal symbols;
// install_symbol_table_hooks calls it.
void install_expression_symbol_hooks();
void install_grammar_symbol_hooks();
// Gives the Java language the home of its class types.
void install_java_class_home();

// Fills the type layer's symbol and objfile entries, the answer of "info
// address" and the sources of location completion; init_source_commands
// calls it.
void install_symbol_table_hooks();
void init_source_commands();
void init_symbol_search_commands();
void init_symbol_file_commands();
void init_symbol_dump_streams();
void init_macro_commands();

// Completion candidates from the symbol tables, each a null-terminated
// malloc'd array of malloc'd strings adjusted to begin at WORD, or null when
// nothing matches: symbol names beginning with TEXT (in FILE_NAME only, for
// the second), and the names of source files beginning with TEXT.
// The functions that overload FUNCTION, FUNCTION itself when its name has
// no parameter list.
std::vector<symbol *> collect_overload_candidates(symbol *function);

char **complete_symbol_names(const char *text, const char *word);
char **complete_symbol_names_in_file(const char *text, const char *word, const char *file_name);
char **complete_source_file_names(const char *text, const char *word);

// Searches of every symbol table by regular expression: the variables,
// functions, types or methods whose names match, from the full symbols and
// the minimal symbols, and the printing of what was found.
#pragma once

#include <string>
#include <vector>

struct symtab;
struct symbol;
struct minimal_symbol;
struct type;

// What a search looks for; numbers below 4 are refused.
enum search_kind : int {
  variables_search = 4,
  functions_search = 5,
  types_search = 6,
  methods_search = 7,
};

// One result: a symbol of a symtab's global (0) or static (1) block, or a
// minimal symbol no debugging information describes.
struct symbol_search {
  int block;
  struct symtab *symtab;
  struct symbol *symbol;
  minimal_symbol *msymbol;
};

// The symbols of KIND whose names match REGEXP (every name when null), in
// the files whose base names are FILES (every file when empty).
std::vector<symbol_search> search_symbols(const char *regexp, int kind,
                                          const std::vector<std::string> &files);

// "variable", "function", "type" or "method".
const char *search_kind_name(int kind);

// Prints one result under a "File NAME:" header when LAST (the file of the
// previous result) is null or another file.
void print_symbol_search_result(int kind, symtab *s, symbol *sym, int block, const char *last);
void print_minimal_search_result(minimal_symbol *m);

// The start of the operator after a leading "operator" in TEXT (*END past
// it), or the empty text when TEXT does not begin with an operator name.
const char *operator_suffix(const char *text, const char **end);

// The type of broken debugging information, "<unknown type>".
extern type *error_type;

// The demangled NAME's program entry, as the symbol readers found it.
void remember_main_name(const char *name);

// The break command's body, which rbreak runs with the location of each
// function found; the breakpoint code installs it.  Until then rbreak
// only lists what it would set.
extern void (*set_breakpoint_command_hook)(const char *location, int from_tty);

// Location specifications: the text by which a command names a place in
// the program (a line, FILE:LINE, a function, a C++ method, *ADDRESS, a
// value-history or convenience-variable line), decoded into source
// positions.  An overloaded method asks the user which overloads are meant.
#pragma once

#include "symtab/line_locations.h"

#include <string>
#include <vector>

struct symbol;

// The positions one specification names, in the order found.
using line_location_list = std::vector<line_location>;
// One text per returned position by which it can be found again after the
// symbols are reread ("FILE:NAME" or "FILE:LINE"); empty when none applies.
using canonical_names = std::vector<std::string>;

// Decodes the specification at *CURSOR and moves the cursor past it and
// the blanks after it; a trailing " if CONDITION" and a second half after
// a top-level comma are left for the caller.  Without DEFAULT_SYMTAB the
// current source position is the default.  With SKIP_PROLOGUE a function
// position is its first line after the prologue.  CANONICAL, when given,
// gets one entry per position.
line_location_list resolve_line_spec(const char **cursor, int skip_prologue,
                                     symtab *default_symtab, int default_line,
                                     canonical_names *canonical);
// The whole of TEXT as one specification, relative to the current source
// position; left-over text is an error.
line_location_list parse_location_spec(const char *text, int skip_prologue);
// TEXT relative to the default location of the commands that take one
// (the current source position); exactly one specification.
line_location_list decode_location_with_default(const char *text, int skip_prologue);
// The overload menu over CANDIDATES: the positions of the ones chosen, in
// the order typed.
line_location_list choose_overloads(const std::vector<symbol *> &candidates, int skip_prologue,
                                    canonical_names *canonical);
// The first C outside quotes and outside () and <> nesting, or null.
const char *find_toplevel_char(const char *text, char c);

// For a location typed as *ADDRESS: prints the address, the function and
// the source line it is in; an error when no source file holds it.
void describe_address_location(const line_location &location);
// Prints "file: \"%s\", line number: %d" for each of LOCATIONS.
void print_location_file_lines(const line_location_list &locations);

// Gives the edit command its decoding of locations.
void install_edit_location();

// Symbol lookup: a name in a namespace seen from a block, through the
// innermost scopes, the file's static scope, every global scope, the
// minimal symbols and every static scope, reading partial symbol tables in
// on demand; the searches of one block and one psymtab; source files by
// name; complete definitions of opaque types; method link names.
#pragma once

#include "symtab/symbols.h"

#include <string>

struct symtab;
struct psymtab;
struct type;

// The symbol NAME in NAME_SPACE visible from SCOPE (the global scope when
// null), or null.  *IS_A_FIELD_OF_THIS tells that NAME is a member of the
// current method's object instead; *FOUND_IN gets the symbol's symtab.
symbol *find_symbol(const char *name, const block *scope, symbol_namespace name_space,
                    int *is_a_field_of_this, symtab **found_in);
// NAME in B alone: by the exact MANGLED name when given, else by readable
// name with white space ignored.  Locals win over parameters of a name.
symbol *find_symbol_in_block(const block *b, const char *name, const char *mangled,
                             symbol_namespace name_space);
psymbol *find_psymbol_in_psymtab(psymtab *p, const char *name, const char *mangled, int global,
                                 symbol_namespace name_space);
// The block in which the last successful block search found its symbol.
extern const block *last_found_block;

// A complete (non-opaque) struct, union or enum type of that tag, or null.
type *find_complete_type_definition(const char *name);

// The symtab or psymtab of the source file NAME (case ignored; a bare base
// name also finds a file recorded with a directory), reading it in.
symtab *find_symtab_by_file_name(const char *name);
psymtab *find_psymtab_by_file_name(const char *name);
// A symtab's full source path: its directory joined with its name.
std::string symtab_full_path(const symtab *s);

// The link name of a method variant of CLASS_TYPE in the older mangling
// scheme, malloc'd.
char *build_method_physname(type *class_type, int list_index, int variant_index);

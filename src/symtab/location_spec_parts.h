// The pieces of location decoding shared by the plain and the compound
// (class- and namespace-qualified) forms.
#pragma once

#include "symtab/location_specs.h"

#include <string>

struct minimal_symbol;
struct type;

// The position of a symbol found under NAME (in FILE when one was named;
// FOUND_IN is the symtab the lookup found it in).
line_location_list location_of_symbol(symbol *sym, const std::string &name, symtab *file,
                                      symtab *found_in, int skip_prologue,
                                      canonical_names *canonical);
line_location_list location_of_minimal_symbol(minimal_symbol *m, int skip_prologue,
                                              canonical_names *canonical);

// A name qualified with "::" or '.': SPEC is the specification, its name
// starting at NAME_START, SEPARATOR the position of the first "::" or the
// Java '.'.  *CONSUMED gets the length of SPEC the name took.
line_location_list decode_compound(const std::string &spec, std::size_t name_start,
                                   std::size_t separator, int skip_prologue,
                                   canonical_names *canonical, std::size_t *consumed);
// The methods of CLASS_TYPE (and its bases) that NAME names, as symbols.
std::vector<symbol *> collect_class_methods(type *class_type, const std::string &name);

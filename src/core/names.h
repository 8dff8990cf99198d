// Comparisons of symbol names that ignore white space, and the two plain
// text tests that go with them.
#pragma once

#include <string>

// 0 when NAME equals PATTERN apart from white space, also when NAME goes on
// with a parameter list ("(") that PATTERN lacks; else 1.
int names_match_ignoring_spaces(const char *name, const char *pattern);
// The ordering of sorted symbol tables: like names_match_ignoring_spaces,
// with "(" sorting after the end of a name but before every character.
int compare_names_ignoring_spaces(const char *name, const char *other);
// 1 when the texts are equal, else 0.
int strings_equal(const char *a, const char *b);
// 1 when TEXT starts with PREFIX; 0 when either is null.
int is_prefix_of(const char *prefix, const char *text);
// A demangled function name without its parameter list (the last
// balanced "(...)"), trailing blanks removed: true and *OUT, or false when
// the name has none.  Unbalanced parentheses are an internal error.
bool name_without_parameters(const char *demangled, std::string *out);

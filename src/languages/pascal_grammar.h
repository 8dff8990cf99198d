// The parts of the Pascal expression parser: the lexer and its token
// value, the conversion of numeric literals, the syntax-error report, and
// the current type that lets the lexer tell field names after "." and
// lets a subscript of a string record index its characters.  The grammar
// itself is p-exp.y.
#pragma once

#include "languages/c_grammar.h"

#include <string>

struct type;

// The generated parser: 0 when an expression was read.
int pascal_parse_expression();
// The next token, its value in pascal_token_value; 0 at the end.
int pascal_lex_token();
extern semantic_value pascal_token_value;
// INT, FLOAT or ERROR (the parser's token codes), the value in *OUT.
int pascal_parse_number(const char *text, int length, int is_float, semantic_value *out);
// Throws "A MESSAGE in expression, near `REST'." from the start of the
// token at which the parser stopped.
[[noreturn]] void pascal_report_parse_error(const char *message);

// The type of the expression parsed so far, or null.
extern type *pascal_current_type;
// Set while the name after "." is read: a field of the current type wins.
extern int pascal_search_field;
// Saves the current type and clears it; the pop restores the last saved.
void pascal_push_current_type();
void pascal_pop_current_type();
// Forgets the saved types and the names kept for a parse.
void pascal_reset_parse_state();

// TEXT's LENGTH characters with a-z made A-Z.
std::string pascal_uppercase_copy(const char *text, int length);
// A text that lives until the parse ends (a spelling the lexer found).
const char *pascal_keep_text(std::string text);
// The type of the field NAME of T (through pointers), or null when T is
// no record or has no such field.
type *pascal_field_type(type *t, const char *name);

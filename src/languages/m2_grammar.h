// The parts of the Modula-2 expression parser: the lexer and its token
// value, the conversion of numbers with their B, C and H suffixes, the
// syntax-error report, and the sign that makes a literal under a unary
// minus signed.  The grammar itself is m2-exp.y.
#pragma once

#include "languages/c_grammar.h"

struct type;

// The generated parser: 0 when an expression was read.
int m2_parse_expression();
// The next token, its value in m2_token_value; 0 at the end.
int m2lex();
extern semantic_value m2_token_value;
// INT, UINT, CHAR, FLOAT or ERROR (the parser's token codes) for the
// LENGTH characters at TEXT, the value in *OUT.
int m2_parse_number(const char *text, int length, semantic_value *out);
// Throws "A MESSAGE in expression, near `REST'." from the start of the
// token at which the parser stopped.
[[noreturn]] void m2_report_parse_error(const char *message);

// -1 while the operand of a unary minus is read: its literals are signed.
extern int m2_literal_sign;

// The record's printers of characters and strings (values and types
// print through the C printers) and its fundamental types.
struct ui_file;
struct objfile;
void m2_emit_one_char(int c, ui_file *stream, int quoter);
void m2_put_char(int c, ui_file *stream);
void m2_put_string(ui_file *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses);
type *m2_make_fundamental_type(objfile *owner, int id);

// The builtin types of the language, made by its initialiser.
extern type *m2_type_integer;
extern type *m2_type_cardinal;
extern type *m2_type_real;
extern type *m2_type_char;
extern type *m2_type_boolean;

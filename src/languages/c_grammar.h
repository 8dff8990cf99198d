// The parts of the C family's expression parser: the values its lexer hands
// the generated parser, the lexer, the conversion of numeric literals, the
// syntax-error report, and the state of a macro expansion being scanned.
// The grammar itself is c-exp.y; the records of "c", "c++" and "asm" run it.
#pragma once

#include <cstdint>

struct type;
struct symbol;
struct block;

struct typed_integer {
  std::int64_t value;
  struct type *type;
};
struct typed_float {
  long double value;
  struct type *type;
};
// Text of the expression (or of a macro expansion), not NUL-terminated.
struct counted_text {
  const char *ptr;
  int length;
};
struct symbol_token {
  counted_text text;
  struct symbol *sym;
  // The block in which SYM was found; null without a symbol.
  const struct block *found_in;
  // The name is a member of the current method's object.
  int member_of_this;
};
struct type_token {
  counted_text text;
  struct type *type;
};

// What each token and grammar symbol carries.  The parser copies these
// around its stacks as plain bytes, so every form is trivially copyable;
// type lists live in storage owned by the parse.
union semantic_value {
  typed_integer typed_int;
  typed_float typed_flt;
  counted_text text;
  symbol_token ssym;
  type_token tsym;
  const struct block *bval;
  int opcode;
  struct type *tval;
  struct type_list *tvec;
  int ival;
};

// A parameter list of a declarator, owned by the parse that made it.
struct type_list;
type_list *new_type_list(struct type *first);
void append_to_type_list(type_list *list, struct type *t);
void release_parse_storage();

// The error unless DESTRUCTOR ("~" and a name) names CLASS_TYPE's
// destructor.
void check_destructor_of_class(const char *destructor, struct type *class_type);

// The generated parser: 0 when an expression was read.
int c_parse_expression();
// The next token, its value in c_token_value; 0 at the end.
int c_lex_token();
extern semantic_value c_token_value;
// INT, FLOAT or ERROR (the parser's token codes), the value in *OUT.
int c_parse_number(const char *text, int length, int is_float, semantic_value *out);
// The conversion behind it, which other grammars with C's literals share:
// integers in the input radix or with a base prefix, "u" and "l" suffixes,
// typed by the size of their value; decimal floating literals with an "f"
// or "l" suffix.
enum class c_style_number { integer, floating, invalid };
c_style_number convert_c_style_number(const char *text, int length, int is_float,
                                      semantic_value *out);
// The grouping characters every lexer reads alike: "(" counts the
// nesting; ")" outside any "(", and "," outside any while commas end the
// expression (and COMMA_MAY_END allows it), are the end of input (0) and
// stay in the text.  The token, 0, or -1 when C is none of them; the
// cursor moves past a character returned as a token.
int lex_grouping_char(int c, bool comma_may_end);
// A typedef's type, or the nested type its name continues into: while the
// text at the cursor goes on with "::" and a name, FIRST "::" that name is
// looked up as a typedef, and the cursor moves past each one found.
struct type *follow_nested_types(const char *first, int first_length, struct symbol *sym);
// Throws "A MESSAGE in expression, near `REST'." from the start of the
// token at which the parser stopped.
[[noreturn]] void c_report_parse_error(const char *message);

// A macro expansion being scanned: the expansion (heap text, owned here)
// replaces the expression text until its end, after which scanning goes on
// after the macro call.
void scan_macro_expansion(char *expansion);
bool in_macro_expansion();
void finished_macro_expansion();
// Frees the expansions a finished parse scanned; tokens may point into
// them until then.
void release_macro_expansions();

/* The expression grammar of Fortran 77.  The lexer (f_lexer.cc) reads the
   dot operators, logical constants, quoted strings and keyword types and
   classifies names through the symbol tables; the actions append the
   expression's cells in postfix order through the expression builder.
   The build generates the parser from this file. */

%code requires {
#include "languages/c_grammar.h"
}

%code {
#include "languages/fortran.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <cstdlib>
#include <cstring>

int f_exp_lex();
void f_exp_error(const char *message);

namespace {

// The parser's stack block while it has outgrown its first one; a throw
// unwinds past the parser, and the parse frees the block then.
void *grown_parser_stack;

void *allocate_parser_stack(std::size_t bytes)
{
  void *block = std::malloc(bytes);
  grown_parser_stack = block;
  return block;
}

void free_parser_stack(void *block)
{
  if (block == grown_parser_stack)
    grown_parser_stack = nullptr;
  std::free(block);
}

void emit_typed_integer(type *t, std::int64_t value)
{
  emit_expr_opcode(OP_LONG);
  emit_expr_type(t);
  emit_expr_integer(value);
  emit_expr_opcode(OP_LONG);
}

void emit_variable(const symbol_token &name)
{
  if (name.sym != nullptr) {
    if (value_env.symbol_needs_frame(name.sym) &&
        (innermost_expression_block == nullptr ||
         grammar_symbols.block_contains(innermost_expression_block, name.found_in)))
      innermost_expression_block = name.found_in;
    emit_expr_opcode(OP_VAR_VALUE);
    emit_expr_block(nullptr);
    emit_expr_symbol(name.sym);
    emit_expr_opcode(OP_VAR_VALUE);
    return;
  }
  const char *text = copy_token_text(name.text.ptr, name.text.length);
  if (minimal_symbol *msymbol = grammar_symbols.find_minimal_symbol(text)) {
    emit_expr_minimal_symbol(msymbol);
    return;
  }
  if (!grammar_symbols.have_symbol_tables())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  report_error("No symbol \"%s\" in current context.", text);
}

}  // namespace

#define YYMALLOC allocate_parser_stack
#define YYFREE free_parser_stack
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%define api.prefix {f_exp_}
%define api.value.type {union semantic_value}

%token <typed_int> INT
%token <typed_flt> FLOAT
%token <text> STRING_LITERAL
%token <ival> BOOLEAN_LITERAL
%token <ssym> NAME NAME_OR_INT
%token <tsym> TYPENAME
%token SIZEOF ERROR
%token INT_KEYWORD INT_S2_KEYWORD LOGICAL_S1_KEYWORD LOGICAL_S2_KEYWORD LOGICAL_KEYWORD
%token REAL_KEYWORD REAL_S8_KEYWORD REAL_S16_KEYWORD
%token COMPLEX_S8_KEYWORD COMPLEX_S16_KEYWORD COMPLEX_S32_KEYWORD
%token BOOL_AND BOOL_OR BOOL_NOT
%token CHARACTER
%token VARIABLE
%token <opcode> ASSIGN_MODIFY

%type <ssym> name_not_typename
%type <tval> type typebase ptype
%type <tvec> nonempty_typelist

%left ','
%left ABOVE_COMMA
%right '=' ASSIGN_MODIFY
%right '?'
%left BOOL_OR
%left BOOL_AND
%left '|'
%left '^'
%left '&'
%left EQUAL NOTEQUAL
%left LESSTHAN GREATERTHAN LEQ GEQ
%left LSH RSH
%left '@'
%left '+' '-'
%left '*' '/' '%'
%right UNARY
%right '('

/* The grammar has no conflicts; a new one fails the build. */
%expect 0

%%

start	:	exp
	|	type_exp
	;

type_exp:	type
			{ emit_expr_opcode(OP_TYPE); emit_expr_type($1); emit_expr_opcode(OP_TYPE); }
	;

exp	:	'(' exp ')'
			{ }
	;

exp	:	'*' exp    %prec UNARY	{ emit_expr_opcode(UNOP_IND); }
	|	'&' exp    %prec UNARY	{ emit_expr_opcode(UNOP_ADDR); }
	|	'-' exp    %prec UNARY	{ emit_expr_opcode(UNOP_NEG); }
	|	BOOL_NOT exp    %prec UNARY	{ emit_expr_opcode(UNOP_LOGICAL_NOT); }
	|	'~' exp    %prec UNARY	{ emit_expr_opcode(UNOP_COMPLEMENT); }
	|	SIZEOF exp       %prec UNARY	{ emit_expr_opcode(UNOP_SIZEOF); }
	;

/* A call, an array element or a substring: the evaluator decides by the
   type of what is called. */
exp	:	exp '('
			{ begin_argument_list(); }
		arglist ')'
			{ emit_expr_opcode(OP_FORTRAN_CALL);
			  emit_expr_integer(end_argument_list());
			  emit_expr_opcode(OP_FORTRAN_CALL); }
	;

arglist	:
	|	exp
			{ argument_count = 1; }
	|	substring
			{ argument_count = 2; }
	|	arglist ',' exp   %prec ABOVE_COMMA
			{ argument_count++; }
	;

substring:	exp ':' exp   %prec ABOVE_COMMA
	;

complexnum:	exp ',' exp
	;

exp	:	'(' complexnum ')'
			{ emit_expr_opcode(OP_FORTRAN_COMPLEX); }
	;

exp	:	'(' type ')' exp  %prec UNARY
			{ emit_expr_opcode(UNOP_CAST); emit_expr_type($2); emit_expr_opcode(UNOP_CAST); }
	;

exp	:	exp '@' exp	{ emit_expr_opcode(BINOP_REPEAT); }
	|	exp '*' exp	{ emit_expr_opcode(BINOP_MUL); }
	|	exp '/' exp	{ emit_expr_opcode(BINOP_DIV); }
	|	exp '%' exp	{ emit_expr_opcode(BINOP_REM); }
	|	exp '+' exp	{ emit_expr_opcode(BINOP_ADD); }
	|	exp '-' exp	{ emit_expr_opcode(BINOP_SUB); }
	|	exp LSH exp	{ emit_expr_opcode(BINOP_LSH); }
	|	exp RSH exp	{ emit_expr_opcode(BINOP_RSH); }
	|	exp EQUAL exp	{ emit_expr_opcode(BINOP_EQUAL); }
	|	exp NOTEQUAL exp	{ emit_expr_opcode(BINOP_NOTEQUAL); }
	|	exp LEQ exp	{ emit_expr_opcode(BINOP_LEQ); }
	|	exp GEQ exp	{ emit_expr_opcode(BINOP_GEQ); }
	|	exp LESSTHAN exp	{ emit_expr_opcode(BINOP_LESS); }
	|	exp GREATERTHAN exp	{ emit_expr_opcode(BINOP_GTR); }
	|	exp '&' exp	{ emit_expr_opcode(BINOP_BITWISE_AND); }
	|	exp '^' exp	{ emit_expr_opcode(BINOP_BITWISE_XOR); }
	|	exp '|' exp	{ emit_expr_opcode(BINOP_BITWISE_IOR); }
	|	exp BOOL_AND exp	{ emit_expr_opcode(BINOP_LOGICAL_AND); }
	|	exp BOOL_OR exp	{ emit_expr_opcode(BINOP_LOGICAL_OR); }
	|	exp '=' exp	{ emit_expr_opcode(BINOP_ASSIGN); }
	|	exp ASSIGN_MODIFY exp
			{ emit_expr_opcode(BINOP_ASSIGN_MODIFY);
			  emit_expr_opcode(static_cast<element_opcode>($2));
			  emit_expr_opcode(BINOP_ASSIGN_MODIFY); }
	;

exp	:	INT
			{ emit_typed_integer($1.type, $1.value); }
	|	NAME_OR_INT
			{ semantic_value number;
			  f_parse_number($1.text.ptr, $1.text.length, 0, &number);
			  emit_typed_integer(number.typed_int.type, number.typed_int.value); }
	|	FLOAT
			{ emit_expr_opcode(OP_DOUBLE);
			  emit_expr_type(builtin_type_f_real_s8);
			  emit_expr_float($1.value);
			  emit_expr_opcode(OP_DOUBLE); }
	|	variable
	|	VARIABLE
			/* The lexer has written the "$" variable's cells. */
	|	SIZEOF '(' type ')'	%prec UNARY
			{ emit_typed_integer(builtin_type_f_integer, resolve_typedef($3)->length); }
	|	BOOLEAN_LITERAL
			{ emit_expr_opcode(OP_BOOL); emit_expr_integer($1); emit_expr_opcode(OP_BOOL); }
	|	STRING_LITERAL
			{ emit_expr_opcode(OP_STRING);
			  emit_expr_string($1.ptr, $1.length);
			  emit_expr_opcode(OP_STRING); }
	;

variable:	name_not_typename
			{ emit_variable($1); }
	;

type	:	ptype
	;

ptype	:	typebase
	|	typebase abs_decl
			{ $$ = follow_type_stack($1); }
	;

abs_decl:	'*'
			{ push_type_piece(ts_pointer); }
	|	'*' abs_decl
			{ push_type_piece(ts_pointer); }
	|	'&'
			{ push_type_piece(ts_reference); }
	|	'&' abs_decl
			{ push_type_piece(ts_reference); }
	|	direct_abs_decl
	;

direct_abs_decl: '(' abs_decl ')'
	|	direct_abs_decl func_mod
			{ push_type_piece(ts_function); }
	|	func_mod
			{ push_type_piece(ts_function); }
	;

/* Parameter types are read but not kept. */
func_mod:	'(' ')'
	|	'(' nonempty_typelist ')'
	;

typebase:	TYPENAME		{ $$ = $1.type; }
	|	INT_KEYWORD		{ $$ = builtin_type_f_integer; }
	|	INT_S2_KEYWORD		{ $$ = builtin_type_f_integer_s2; }
	|	CHARACTER		{ $$ = builtin_type_f_character; }
	|	LOGICAL_KEYWORD		{ $$ = builtin_type_f_logical; }
	|	LOGICAL_S2_KEYWORD	{ $$ = builtin_type_f_logical_s2; }
	|	LOGICAL_S1_KEYWORD	{ $$ = builtin_type_f_logical_s1; }
	|	REAL_KEYWORD		{ $$ = builtin_type_f_real; }
	|	REAL_S8_KEYWORD		{ $$ = builtin_type_f_real_s8; }
	|	REAL_S16_KEYWORD	{ $$ = builtin_type_f_real_s16; }
	|	COMPLEX_S8_KEYWORD	{ $$ = builtin_type_f_complex_s8; }
	|	COMPLEX_S16_KEYWORD	{ $$ = builtin_type_f_complex_s16; }
	|	COMPLEX_S32_KEYWORD	{ $$ = builtin_type_f_complex_s32; }
	;

nonempty_typelist
	:	type
			{ $$ = new_type_list($1); }
	|	nonempty_typelist ',' type
			{ append_to_type_list($1, $3); $$ = $1; }
	;

name_not_typename :	NAME
	;

%%

int f_exp_lex()
{
  int token = f_lex_token();
  f_exp_lval = f_token_value;
  return token;
}

// The parser's own texts become the debugger's.
void f_exp_error(const char *message)
{
  if (std::strcmp(message, "syntax error") == 0)
    message = "parse error";
  else if (std::strcmp(message, "memory exhausted") == 0)
    message = "parser stack overflow";
  f_report_parse_error(message);
}

int f_parse_expression()
{
  struct stack_release {
    ~stack_release()
    {
      std::free(grown_parser_stack);
      grown_parser_stack = nullptr;
      release_parse_storage();
    }
  } release;
  return f_exp_parse();
}

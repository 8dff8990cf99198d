/* The expression grammar of Modula-2.  The lexer (m2_lexer.cc) reads the
   upper-case keywords and numbers with B, C and H suffixes; the actions
   append the expression's cells in postfix order.  The standard
   procedures parse into their own operators; sets are refused. */

%code requires {
#include "languages/m2_grammar.h"
#define M2_EXP_STYPE_IS_TRIVIAL 1
}

%code {
#include "languages/languages.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <cstdlib>
#include <cstring>

int m2_exp_lex();
void m2_exp_error(const char *message);

namespace {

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

void emit_unary(element_opcode opcode)
{
  emit_expr_opcode(opcode);
}

void emit_typed_unary(element_opcode opcode, type *t)
{
  emit_expr_opcode(opcode);
  emit_expr_type(t);
  emit_expr_opcode(opcode);
}

void note_frame_block(const block *found_in)
{
  if (innermost_expression_block == nullptr ||
      grammar_symbols.block_contains(innermost_expression_block, found_in))
    innermost_expression_block = found_in;
}

[[noreturn]] void sets_not_implemented()
{
  report_error("Sets are not implemented.");
}

void emit_symbol(const block *b, symbol *sym)
{
  emit_expr_opcode(OP_VAR_VALUE);
  emit_expr_block(const_cast<block *>(b));
  emit_expr_symbol(sym);
  emit_expr_opcode(OP_VAR_VALUE);
}

}  // namespace

#define YYMALLOC allocate_parser_stack
#define YYFREE free_parser_stack
}

%define api.prefix {m2_exp_}
%define api.value.type {union semantic_value}

%token <typed_int> INT UINT CHAR M2_TRUE M2_FALSE
%token <typed_flt> FLOAT
%token <text> STRING NAME BLOCKNAME TYPENAME INTERNAL_VAR
%token SIZE CAP ORD HIGH ABS MIN_FUNC MAX_FUNC FLOAT_FUNC VAL CHR ODD TRUNC INC DEC INCL EXCL
%token COLONCOLON HEX ERROR IDENT VARNAME QID

%type <ssym> fblock
%type <bval> block
%type <tval> type

%left ','
%left ABOVE_COMMA
%nonassoc ASSIGN
%left '<' '>' LEQ GEQ '=' NOTEQUAL '#' IN
%left OROR
%left LOGICAL_AND '&'
%left '@'
%left '+' '-'
%left '*' '/' DIV MOD
%right UNARY
%right '^' DOT '[' '('
%right NOT '~'

%%

start	:	exp
	|	type_exp
	;

type_exp:	type
			{ emit_typed_unary(OP_TYPE, $1); }
	;

exp	:	exp '^'
			{ emit_unary(UNOP_IND); }
	;

exp	:	'-'
			{ m2_literal_sign = -1; }
		exp    %prec UNARY
			{ m2_literal_sign = 1; emit_unary(UNOP_NEG); }
	;

exp	:	'+' exp    %prec UNARY
			{ emit_unary(UNOP_PLUS); }
	;

exp	:	NOT exp
			{ emit_unary(UNOP_LOGICAL_NOT); }
	|	'~' exp
			{ emit_unary(UNOP_LOGICAL_NOT); }
	;

exp	:	CAP '(' exp ')'	{ emit_unary(UNOP_CAP); }
	|	ORD '(' exp ')'	{ emit_unary(UNOP_ORD); }
	|	ABS '(' exp ')'	{ emit_unary(UNOP_ABS); }
	|	HIGH '(' exp ')'	{ emit_unary(UNOP_HIGH); }
	|	FLOAT_FUNC '(' exp ')'	{ emit_unary(UNOP_FLOAT); }
	|	CHR '(' exp ')'	{ emit_unary(UNOP_CHR); }
	|	ODD '(' exp ')'	{ emit_unary(UNOP_ODD); }
	|	TRUNC '(' exp ')'	{ emit_unary(UNOP_TRUNC); }
	;

exp	:	MIN_FUNC '(' type ')'	{ emit_typed_unary(UNOP_MIN, $3); }
	|	MAX_FUNC '(' type ')'	{ emit_typed_unary(UNOP_MAX, $3); }
	|	VAL '(' type ',' exp ')'	{ emit_typed_unary(BINOP_VAL, $3); }
	;

exp	:	SIZE exp	%prec UNARY
			{ emit_unary(UNOP_SIZEOF); }
	|	SIZE '(' type ')'	%prec UNARY
			{ emit_typed_integer(builtin_type_int, $3->length); }
	;

exp	:	INC '(' exp ')'	{ emit_unary(UNOP_PREINCREMENT); }
	|	INC '(' exp ',' exp ')'
			{ emit_expr_opcode(BINOP_ASSIGN_MODIFY);
			  emit_expr_opcode(BINOP_ADD);
			  emit_expr_opcode(BINOP_ASSIGN_MODIFY); }
	|	DEC '(' exp ')'	{ emit_unary(UNOP_PREDECREMENT); }
	|	DEC '(' exp ',' exp ')'
			{ emit_expr_opcode(BINOP_ASSIGN_MODIFY);
			  emit_expr_opcode(BINOP_SUB);
			  emit_expr_opcode(BINOP_ASSIGN_MODIFY); }
	;

exp	:	exp DOT NAME
			{ emit_expr_opcode(STRUCTOP_STRUCT);
			  emit_expr_string($3.ptr, $3.length);
			  emit_expr_opcode(STRUCTOP_STRUCT); }
	;

exp	:	set
	|	exp IN set	{ sets_not_implemented(); }
	|	INCL '(' exp ',' exp ')'	{ sets_not_implemented(); }
	|	EXCL '(' exp ',' exp ')'	{ sets_not_implemented(); }
	;

set	:	'{' arglist '}'	{ sets_not_implemented(); }
	|	type '{' arglist '}'	{ sets_not_implemented(); }
	;

exp	:	exp '['
			{ begin_argument_list(); }
		non_empty_arglist ']'  %prec DOT
			{ emit_expr_opcode(MULTI_SUBSCRIPT);
			  emit_expr_integer(end_argument_list());
			  emit_expr_opcode(MULTI_SUBSCRIPT); }
	;

exp	:	exp '('
			{ begin_argument_list(); }
		arglist ')'	%prec DOT
			{ emit_expr_opcode(OP_FUNCALL);
			  emit_expr_integer(end_argument_list());
			  emit_expr_opcode(OP_FUNCALL); }
	;

arglist	:	%empty
	|	exp
			{ argument_count = 1; }
	|	arglist ',' exp   %prec ABOVE_COMMA
			{ argument_count++; }
	;

non_empty_arglist
	:	exp
			{ argument_count = 1; }
	|	non_empty_arglist ',' exp   %prec ABOVE_COMMA
			{ argument_count++; }
	;

exp	:	'{' type '}' exp  %prec UNARY
			{ emit_typed_unary(UNOP_MEMVAL, $2); }
	;

exp	:	type '(' exp ')' %prec UNARY
			{ emit_typed_unary(UNOP_CAST, $1); }
	;

exp	:	'(' exp ')'
			{ }
	;

exp	:	exp '@' exp	{ emit_unary(BINOP_REPEAT); }
	|	exp '*' exp	{ emit_unary(BINOP_MUL); }
	|	exp '/' exp	{ emit_unary(BINOP_DIV); }
	|	exp DIV exp	{ emit_unary(BINOP_INTDIV); }
	|	exp MOD exp	{ emit_unary(BINOP_REM); }
	|	exp '+' exp	{ emit_unary(BINOP_ADD); }
	|	exp '-' exp	{ emit_unary(BINOP_SUB); }
	|	exp '=' exp	{ emit_unary(BINOP_EQUAL); }
	|	exp NOTEQUAL exp	{ emit_unary(BINOP_NOTEQUAL); }
	|	exp '#' exp	{ emit_unary(BINOP_NOTEQUAL); }
	|	exp LEQ exp	{ emit_unary(BINOP_LEQ); }
	|	exp GEQ exp	{ emit_unary(BINOP_GEQ); }
	|	exp '<' exp	{ emit_unary(BINOP_LESS); }
	|	exp '>' exp	{ emit_unary(BINOP_GTR); }
	|	exp LOGICAL_AND exp	{ emit_unary(BINOP_LOGICAL_AND); }
	|	exp OROR exp	{ emit_unary(BINOP_LOGICAL_OR); }
	|	exp ASSIGN exp	{ emit_unary(BINOP_ASSIGN); }
	;

exp	:	M2_TRUE
			{ emit_expr_opcode(OP_BOOL); emit_expr_integer($1.value); emit_expr_opcode(OP_BOOL); }
	|	M2_FALSE
			{ emit_expr_opcode(OP_BOOL); emit_expr_integer($1.value); emit_expr_opcode(OP_BOOL); }
	;

exp	:	INT	{ emit_typed_integer(m2_type_integer, $1.value); }
	|	UINT	{ emit_typed_integer(m2_type_cardinal, $1.value); }
	|	CHAR	{ emit_typed_integer(m2_type_char, $1.value); }
	;

exp	:	FLOAT
			{ emit_expr_opcode(OP_DOUBLE);
			  emit_expr_type(m2_type_real);
			  emit_expr_float($1.value);
			  emit_expr_opcode(OP_DOUBLE); }
	;

exp	:	variable
	;

exp	:	STRING
			{ emit_expr_opcode(OP_M2_STRING);
			  emit_expr_string($1.ptr, $1.length);
			  emit_expr_opcode(OP_M2_STRING); }
	;

block	:	fblock
			{ $$ = grammar_symbols.function_block($1.sym); }
	;

fblock	:	BLOCKNAME
			{ const char *text = copy_token_text($1.ptr, $1.length);
			  symbol *sym = grammar_symbols.find(text, expression_context_block, var_namespace,
			                                     nullptr, nullptr);
			  // A source file of that name has no symbol to stand for.
			  if (sym == nullptr || grammar_symbols.address_class_of(sym) != loc_block)
			    report_error("No symbol \"%s\" in current context.", text);
			  $$ = {$1, sym, nullptr, 0}; }
	;

fblock	:	block COLONCOLON BLOCKNAME
			{ const char *text = copy_token_text($3.ptr, $3.length);
			  symbol *sym = grammar_symbols.find(text, $1, var_namespace, nullptr, nullptr);
			  if (sym == nullptr || grammar_symbols.address_class_of(sym) != loc_block)
			    report_error("No function \"%s\" in specified context.", text);
			  $$ = {$3, sym, nullptr, 0}; }
	;

variable:	fblock
			{ emit_symbol(nullptr, $1.sym); }
	;

variable:	INTERNAL_VAR
			/* The lexer has written the "$" variable's cells. */
	;

variable:	block COLONCOLON NAME
			{ const char *text = copy_token_text($3.ptr, $3.length);
			  const block *found_in = nullptr;
			  symbol *sym = grammar_symbols.find(text, $1, var_namespace, nullptr, &found_in);
			  if (sym == nullptr)
			    report_error("No symbol \"%s\" in specified context.", text);
			  emit_symbol(found_in, sym); }
	;

variable:	NAME
			{ const char *text = copy_token_text($1.ptr, $1.length);
			  const block *found_in = nullptr;
			  symbol *sym = grammar_symbols.find(text, expression_context_block, var_namespace,
			                                     nullptr, &found_in);
			  if (sym != nullptr) {
			    if (value_env.symbol_needs_frame(sym))
			      note_frame_block(found_in);
			    emit_symbol(nullptr, sym);
			  } else if (minimal_symbol *msymbol = grammar_symbols.find_minimal_symbol(text)) {
			    emit_expr_minimal_symbol(msymbol);
			  } else if (grammar_symbols.have_symbol_tables()) {
			    report_error("No symbol \"%s\" in current context.", text);
			  } else {
			    report_error("No symbol table is loaded.  Use the \"symbol-file\" command.");
			  } }
	;

type	:	TYPENAME
			{ $$ = find_type_by_name(copy_token_text($1.ptr, $1.length), expression_context_block, 0); }
	;

%%

int m2_exp_lex()
{
  int token = m2lex();
  m2_exp_lval = m2_token_value;
  return token;
}

// The parser's own texts become the debugger's.
void m2_exp_error(const char *message)
{
  if (std::strcmp(message, "syntax error") == 0)
    message = "parse error";
  else if (std::strcmp(message, "memory exhausted") == 0)
    message = "parser stack overflow";
  m2_report_parse_error(message);
}

int m2_parse_expression()
{
  struct stack_release {
    ~stack_release()
    {
      std::free(grown_parser_stack);
      grown_parser_stack = nullptr;
      m2_literal_sign = 1;
    }
  } release;
  m2_literal_sign = 1;
  return m2_exp_parse();
}

/* The expression grammar of C and C++.  The lexer (c_lexer.cc) classifies
   names through the symbol tables as it reads them; the actions append the
   expression's cells in postfix order through the expression builder.  The
   build generates the parser from this file. */

%code requires {
#include "languages/c_grammar.h"
#define C_EXP_STYPE_IS_TRIVIAL 1
}

%code {
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

int c_exp_lex();
void c_exp_error(const char *message);

namespace {

// The parser's stack block while it has outgrown its first one: a throw
// from an action or the lexer unwinds past the parser, and the parse frees
// the block then.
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

void emit_name_string(counted_text name)
{
  emit_expr_string(name.ptr, name.length);
}

void emit_typed_integer(type *t, std::int64_t value)
{
  emit_expr_opcode(OP_LONG);
  emit_expr_type(t);
  emit_expr_integer(value);
  emit_expr_opcode(OP_LONG);
}

// A symbol that needs a frame narrows the innermost block of the
// expression to the block it was found in.
void note_frame_block(const block *found_in)
{
  if (innermost_expression_block == nullptr ||
      grammar_symbols.block_contains(innermost_expression_block, found_in))
    innermost_expression_block = found_in;
}

// A name that is neither a symbol nor a member: a minimal symbol, or an
// error saying why there is none.
void emit_unknown_name(counted_text name)
{
  const char *text = copy_token_text(name.ptr, name.length);
  minimal_symbol *msymbol = grammar_symbols.find_minimal_symbol(text);
  if (msymbol != nullptr) {
    emit_expr_minimal_symbol(msymbol);
    return;
  }
  if (!grammar_symbols.have_symbol_tables())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  report_error("No symbol \"%s\" in current context.", text);
}

void require_aggregate(type *t)
{
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    report_error("`%s' is not defined as an aggregate type.", type_name(t) ? type_name(t) : "");
}

}  // namespace

#define YYMALLOC allocate_parser_stack
#define YYFREE free_parser_stack
}

%define api.prefix {c_exp_}
%define api.value.type {union semantic_value}

%token <typed_int> INT
%token <typed_flt> FLOAT
%token <text> STRING
%token <ssym> NAME BLOCKNAME NAME_OR_INT
%token <tsym> TYPENAME
%token STRUCT CLASS UNION ENUM SIZEOF UNSIGNED COLONCOLON TEMPLATE ERROR
%token SIGNED_KEYWORD LONG SHORT INT_KEYWORD CONST_KEYWORD VOLATILE_KEYWORD DOUBLE_KEYWORD
%token VARIABLE
%token <opcode> ASSIGN_MODIFY
%token TRUEKEYWORD FALSEKEYWORD
%token <bval> FILENAME

%type <text> name
%type <ssym> name_not_typename
%type <tsym> typename
%type <bval> block
%type <ival> rcurly array_mod
%type <tval> type typebase ptype
%type <tvec> nonempty_typelist

%left ','
%left ABOVE_COMMA
%right '=' ASSIGN_MODIFY
%right '?'
%left OROR
%left ANDAND
%left '|'
%left '^'
%left '&'
%left EQUAL NOTEQUAL
%left '<' '>' LEQ GEQ
%left LSH RSH
%left '@'
%left '+' '-'
%left '*' '/' '%'
%right UNARY INCREMENT DECREMENT
%right ARROW '.' '[' '('

/* Declarator and qualifier conflicts resolved by the default shift.  A new
   conflict fails the build. */
%expect 4

%%

start:	exp1
	|	type_exp
	;

type_exp:	type
			{ emit_expr_opcode(OP_TYPE); emit_expr_type($1); emit_expr_opcode(OP_TYPE); }
	;

exp1	:	exp
	|	exp1 ',' exp
			{ emit_expr_opcode(BINOP_COMMA); }
	;

exp	:	'*' exp    %prec UNARY	{ emit_expr_opcode(UNOP_IND); }
	|	'&' exp    %prec UNARY	{ emit_expr_opcode(UNOP_ADDR); }
	|	'-' exp    %prec UNARY	{ emit_expr_opcode(UNOP_NEG); }
	|	'!' exp    %prec UNARY	{ emit_expr_opcode(UNOP_LOGICAL_NOT); }
	|	'~' exp    %prec UNARY	{ emit_expr_opcode(UNOP_COMPLEMENT); }
	|	INCREMENT exp    %prec UNARY	{ emit_expr_opcode(UNOP_PREINCREMENT); }
	|	DECREMENT exp    %prec UNARY	{ emit_expr_opcode(UNOP_PREDECREMENT); }
	|	exp INCREMENT    %prec UNARY	{ emit_expr_opcode(UNOP_POSTINCREMENT); }
	|	exp DECREMENT    %prec UNARY	{ emit_expr_opcode(UNOP_POSTDECREMENT); }
	|	SIZEOF exp       %prec UNARY	{ emit_expr_opcode(UNOP_SIZEOF); }
	;

exp	:	exp ARROW name
			{ emit_expr_opcode(STRUCTOP_PTR); emit_name_string($3); emit_expr_opcode(STRUCTOP_PTR); }
	|	exp ARROW qualified_name
			{ /* p->T::m is p->*(&T::m). */
			  emit_expr_opcode(UNOP_ADDR); emit_expr_opcode(STRUCTOP_MPTR); }
	|	exp ARROW '*' exp
			{ emit_expr_opcode(STRUCTOP_MPTR); }
	;

exp	:	exp '.' name
			{ emit_expr_opcode(STRUCTOP_STRUCT); emit_name_string($3); emit_expr_opcode(STRUCTOP_STRUCT); }
	|	exp '.' qualified_name
			{ emit_expr_opcode(UNOP_ADDR); emit_expr_opcode(STRUCTOP_MEMBER); }
	|	exp '.' '*' exp
			{ emit_expr_opcode(STRUCTOP_MEMBER); }
	;

exp	:	exp '[' exp1 ']'
			{ emit_expr_opcode(BINOP_SUBSCRIPT); }
	;

exp	:	exp '('
			{ begin_argument_list(); }
		arglist ')'	%prec ARROW
			{ emit_expr_opcode(OP_FUNCALL);
			  emit_expr_integer(end_argument_list());
			  emit_expr_opcode(OP_FUNCALL); }
	;

lcurly	:	'{'
			{ begin_argument_list(); }
	;

arglist	:
	|	exp
			{ argument_count = 1; }
	|	arglist ',' exp   %prec ABOVE_COMMA
			{ argument_count++; }
	;

rcurly	:	'}'
			{ $$ = end_argument_list() - 1; }
	;

exp	:	lcurly arglist rcurly	%prec ARROW
			{ emit_expr_opcode(OP_ARRAY);
			  emit_expr_integer(0);
			  emit_expr_integer($3);
			  emit_expr_opcode(OP_ARRAY); }
	;

exp	:	lcurly type rcurly exp  %prec UNARY
			{ emit_expr_opcode(UNOP_MEMVAL); emit_expr_type($2); emit_expr_opcode(UNOP_MEMVAL); }
	;

exp	:	'(' type ')' exp  %prec UNARY
			{ emit_expr_opcode(UNOP_CAST); emit_expr_type($2); emit_expr_opcode(UNOP_CAST); }
	;

exp	:	'(' exp1 ')'
			{ }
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
	|	exp '<' exp	{ emit_expr_opcode(BINOP_LESS); }
	|	exp '>' exp	{ emit_expr_opcode(BINOP_GTR); }
	|	exp '&' exp	{ emit_expr_opcode(BINOP_BITWISE_AND); }
	|	exp '^' exp	{ emit_expr_opcode(BINOP_BITWISE_XOR); }
	|	exp '|' exp	{ emit_expr_opcode(BINOP_BITWISE_IOR); }
	|	exp ANDAND exp	{ emit_expr_opcode(BINOP_LOGICAL_AND); }
	|	exp OROR exp	{ emit_expr_opcode(BINOP_LOGICAL_OR); }
	|	exp '?' exp ':' exp	%prec '?'
			{ emit_expr_opcode(TERNOP_COND); }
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
			  c_parse_number($1.text.ptr, $1.text.length, 0, &number);
			  emit_typed_integer(number.typed_int.type, number.typed_int.value); }
	|	FLOAT
			{ emit_expr_opcode(OP_DOUBLE);
			  emit_expr_type($1.type);
			  emit_expr_float($1.value);
			  emit_expr_opcode(OP_DOUBLE); }
	|	variable
	|	VARIABLE
			/* The lexer has written the "$" variable's cells. */
	;

exp	:	SIZEOF '(' type ')'	%prec UNARY
			{ emit_typed_integer(builtin_type_int, resolve_typedef($3)->length); }
	;

exp	:	STRING
			{ /* A C string is an array of its characters and a NUL. */
			  for (int i = 0; i < $1.length; i++)
			    emit_typed_integer(builtin_type_char, static_cast<unsigned char>($1.ptr[i]));
			  emit_typed_integer(builtin_type_char, 0);
			  emit_expr_opcode(OP_ARRAY);
			  emit_expr_integer(0);
			  emit_expr_integer($1.length);
			  emit_expr_opcode(OP_ARRAY); }
	;

exp	:	TRUEKEYWORD
			{ emit_typed_integer(builtin_type_bool, 1); }
	|	FALSEKEYWORD
			{ emit_typed_integer(builtin_type_bool, 0); }
	;

block	:	BLOCKNAME
			{ if ($1.sym == nullptr)
			    report_error("No file or function \"%s\".",
			                 copy_token_text($1.text.ptr, $1.text.length));
			  $$ = grammar_symbols.function_block($1.sym); }
	|	FILENAME
			{ $$ = $1; }
	;

block	:	block COLONCOLON name
			{ const char *text = copy_token_text($3.ptr, $3.length);
			  symbol *sym = grammar_symbols.find(text, $1, var_namespace, nullptr, nullptr);
			  if (sym == nullptr || grammar_symbols.address_class_of(sym) != loc_block)
			    report_error("No function \"%s\" in specified context.", text);
			  $$ = grammar_symbols.function_block(sym); }
	;

variable:	block COLONCOLON name
			{ const char *text = copy_token_text($3.ptr, $3.length);
			  const block *found_in = nullptr;
			  symbol *sym = grammar_symbols.find(text, $1, var_namespace, nullptr, &found_in);
			  if (sym == nullptr)
			    report_error("No symbol \"%s\" in specified context.", text);
			  emit_expr_opcode(OP_VAR_VALUE);
			  emit_expr_block(const_cast<block *>(found_in));
			  emit_expr_symbol(sym);
			  emit_expr_opcode(OP_VAR_VALUE); }
	;

qualified_name:	typebase COLONCOLON name
			{ require_aggregate($1);
			  emit_expr_opcode(OP_SCOPE);
			  emit_expr_type($1);
			  emit_name_string($3);
			  emit_expr_opcode(OP_SCOPE); }
	|	typebase COLONCOLON '~' name
			{ require_aggregate($1);
			  std::string destructor = "~" + std::string($4.ptr, static_cast<std::size_t>($4.length));
			  check_destructor_of_class(destructor.c_str(), $1);
			  emit_expr_opcode(OP_SCOPE);
			  emit_expr_type($1);
			  emit_expr_string(destructor.data(), static_cast<int>(destructor.size()));
			  emit_expr_opcode(OP_SCOPE); }
	;

variable:	qualified_name
	|	COLONCOLON name
			{ const char *text = copy_token_text($2.ptr, $2.length);
			  symbol *sym = grammar_symbols.find(text, nullptr, var_namespace, nullptr, nullptr);
			  if (sym != nullptr) {
			    emit_expr_opcode(OP_VAR_VALUE);
			    emit_expr_block(nullptr);
			    emit_expr_symbol(sym);
			    emit_expr_opcode(OP_VAR_VALUE);
			  } else {
			    emit_unknown_name($2);
			  } }
	;

variable:	name_not_typename
			{ if ($1.sym != nullptr) {
			    if (value_env.symbol_needs_frame($1.sym))
			      note_frame_block($1.found_in);
			    emit_expr_opcode(OP_VAR_VALUE);
			    /* No block: the selected frame's. */
			    emit_expr_block(nullptr);
			    emit_expr_symbol($1.sym);
			    emit_expr_opcode(OP_VAR_VALUE);
			  } else if ($1.member_of_this) {
			    note_frame_block($1.found_in);
			    emit_expr_opcode(OP_THIS);
			    emit_expr_opcode(OP_THIS);
			    emit_expr_opcode(STRUCTOP_PTR);
			    emit_name_string($1.text);
			    emit_expr_opcode(STRUCTOP_PTR);
			  } else {
			    emit_unknown_name($1.text);
			  } }
	;

/* Qualifiers: const, volatile and address spaces, each pushed as it is
   read.  Before a type any of them; after a type name only const and
   volatile, since "T @" may also begin a repetition. */
space_identifier : '@' NAME
			{ push_type_address_space(copy_token_text($2.text.ptr, $2.text.length));
			  push_type_piece(ts_address_space); }
	;

cv_qualifier:	CONST_KEYWORD
			{ push_type_piece(ts_const); }
	|	VOLATILE_KEYWORD
			{ push_type_piece(ts_volatile); }
	;

qualifier:	cv_qualifier
	|	space_identifier
	;

qualifiers:	qualifier
	|	qualifiers qualifier
	;

optional_qualifiers: qualifiers
	|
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
	|	direct_abs_decl array_mod
			{ push_type_int($2); push_type_piece(ts_array); }
	|	array_mod
			{ push_type_int($1); push_type_piece(ts_array); }
	|	direct_abs_decl func_mod
			{ push_type_piece(ts_function); }
	|	func_mod
			{ push_type_piece(ts_function); }
	;

array_mod:	'[' ']'
			{ $$ = -1; }
	|	'[' INT ']'
			{ $$ = static_cast<int>($2.value); }
	;

/* Parameter types are read but not kept. */
func_mod:	'(' ')'
	|	'(' nonempty_typelist ')'
	;

type	:	ptype
	|	typebase COLONCOLON '*'
			{ $$ = member_type_of(builtin_type_int, $1); }
	;

typebase
	:	TYPENAME
			{ $$ = $1.type; }
	|	INT_KEYWORD
			{ $$ = builtin_type_int; }
	|	LONG
			{ $$ = builtin_type_long; }
	|	SHORT
			{ $$ = builtin_type_short; }
	|	LONG INT_KEYWORD
			{ $$ = builtin_type_long; }
	|	LONG SIGNED_KEYWORD INT_KEYWORD
			{ $$ = builtin_type_long; }
	|	LONG SIGNED_KEYWORD
			{ $$ = builtin_type_long; }
	|	SIGNED_KEYWORD LONG INT_KEYWORD
			{ $$ = builtin_type_long; }
	|	UNSIGNED LONG INT_KEYWORD
			{ $$ = builtin_type_unsigned_long; }
	|	LONG UNSIGNED INT_KEYWORD
			{ $$ = builtin_type_unsigned_long; }
	|	LONG UNSIGNED
			{ $$ = builtin_type_unsigned_long; }
	|	LONG LONG
			{ $$ = builtin_type_long_long; }
	|	LONG LONG INT_KEYWORD
			{ $$ = builtin_type_long_long; }
	|	LONG LONG SIGNED_KEYWORD INT_KEYWORD
			{ $$ = builtin_type_long_long; }
	|	LONG LONG SIGNED_KEYWORD
			{ $$ = builtin_type_long_long; }
	|	SIGNED_KEYWORD LONG LONG
			{ $$ = builtin_type_long_long; }
	|	SIGNED_KEYWORD LONG LONG INT_KEYWORD
			{ $$ = find_signed_type_by_name("long long"); }
	|	UNSIGNED LONG LONG
			{ $$ = builtin_type_unsigned_long_long; }
	|	UNSIGNED LONG LONG INT_KEYWORD
			{ $$ = builtin_type_unsigned_long_long; }
	|	LONG LONG UNSIGNED
			{ $$ = builtin_type_unsigned_long_long; }
	|	LONG LONG UNSIGNED INT_KEYWORD
			{ $$ = builtin_type_unsigned_long_long; }
	|	SHORT INT_KEYWORD
			{ $$ = builtin_type_short; }
	|	SHORT SIGNED_KEYWORD INT_KEYWORD
			{ $$ = builtin_type_short; }
	|	SHORT SIGNED_KEYWORD
			{ $$ = builtin_type_short; }
	|	UNSIGNED SHORT INT_KEYWORD
			{ $$ = builtin_type_unsigned_short; }
	|	SHORT UNSIGNED
			{ $$ = builtin_type_unsigned_short; }
	|	SHORT UNSIGNED INT_KEYWORD
			{ $$ = builtin_type_unsigned_short; }
	|	DOUBLE_KEYWORD
			{ $$ = builtin_type_double; }
	|	LONG DOUBLE_KEYWORD
			{ $$ = builtin_type_long_double; }
	|	STRUCT name
			{ $$ = find_struct_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
	|	CLASS name
			{ $$ = find_struct_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
	|	UNION name
			{ $$ = find_union_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
	|	ENUM name
			{ $$ = find_enum_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
	|	UNSIGNED typename
			{ $$ = find_unsigned_type_by_name(type_name($2.type)); }
	|	UNSIGNED
			{ $$ = builtin_type_unsigned_int; }
	|	SIGNED_KEYWORD typename
			{ $$ = find_signed_type_by_name(type_name($2.type)); }
	|	SIGNED_KEYWORD
			{ $$ = builtin_type_int; }
	|	TEMPLATE name '<' type '>'
			{ $$ = find_template_type(copy_token_text($2.ptr, $2.length), $4,
			                          expression_context_block); }
	|	qualifier typebase
			{ $$ = follow_type_stack($2); }
	|	typebase cv_qualifier
			{ $$ = follow_type_stack($1); }
	;

typename:	TYPENAME
	|	INT_KEYWORD
			{ $$.text = {"int", 3}; $$.type = builtin_type_int; }
	|	LONG
			{ $$.text = {"long", 4}; $$.type = builtin_type_long; }
	|	SHORT
			{ $$.text = {"short", 5}; $$.type = builtin_type_short; }
	;

nonempty_typelist
	:	type
			{ $$ = new_type_list($1); }
	|	nonempty_typelist ',' type
			{ append_to_type_list($1, $3); $$ = $1; }
	;

ptype	:	typebase
	|	ptype abs_decl optional_qualifiers
			{ $$ = follow_type_stack($1); }
	;

name	:	NAME { $$ = $1.text; }
	|	BLOCKNAME { $$ = $1.text; }
	|	TYPENAME { $$ = $1.text; }
	|	NAME_OR_INT  { $$ = $1.text; }
	;

name_not_typename :	NAME
	|	BLOCKNAME
	;

%%

int c_exp_lex()
{
  int token = c_lex_token();
  c_exp_lval = c_token_value;
  return token;
}

// The parser's own texts become the debugger's.
void c_exp_error(const char *message)
{
  if (std::strcmp(message, "syntax error") == 0)
    message = "parse error";
  else if (std::strcmp(message, "memory exhausted") == 0)
    message = "parser stack overflow";
  c_report_parse_error(message);
}

int c_parse_expression()
{
  struct stack_release {
    ~stack_release()
    {
      std::free(grown_parser_stack);
      grown_parser_stack = nullptr;
      release_parse_storage();
    }
  } release;
  return c_exp_parse();
}

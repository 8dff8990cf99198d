/* The expression grammar of Pascal.  The lexer (pascal_lexer.cc) reads
   operator words in any case and finds names in three spellings; the
   actions append the expression's cells in postfix order and keep the
   type of what was parsed so far, which tells the lexer field names after
   "." and lets a subscript of a string record index its characters. */

%code requires {
#include "languages/pascal_grammar.h"
#define PASCAL_EXP_STYPE_IS_TRIVIAL 1
}

%code {
#include "languages/languages.h"
#include "languages/pascal_printers.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include <cstdlib>
#include <cstring>

int pascal_exp_lex();
void pascal_exp_error(const char *message);

namespace {

// The parser's stack block while it has outgrown its first one; a throw
// unwinds past the parser and the parse frees the block then.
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

void note_frame_block(const block *found_in)
{
  if (innermost_expression_block == nullptr ||
      grammar_symbols.block_contains(innermost_expression_block, found_in))
    innermost_expression_block = found_in;
}

[[noreturn]] void no_such_name(const char *text)
{
  if (!grammar_symbols.have_symbol_tables())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  report_error("No symbol \"%s\" in current context.", text);
}

void emit_unknown_name(counted_text name)
{
  const char *text = copy_token_text(name.ptr, name.length);
  minimal_symbol *msymbol = grammar_symbols.find_minimal_symbol(text);
  if (msymbol == nullptr)
    no_such_name(text);
  emit_expr_minimal_symbol(msymbol);
}

type *target_when_known(type *t)
{
  if (t == nullptr)
    return nullptr;
  return type_target(resolve_typedef(t));
}

// The record type the current method's receiver points at, or null.
type *receiver_type()
{
  value_object *self = value_of_this_pointer(0);
  if (self == nullptr)
    return nullptr;
  type *t = resolve_typedef(self->type);
  if (type_code(t) == TYPE_CODE_PTR)
    t = type_target(t);
  return t;
}

}  // namespace

#define YYMALLOC allocate_parser_stack
#define YYFREE free_parser_stack
}

%define api.prefix {pascal_exp_}
%define api.value.type {union semantic_value}

%token <typed_int> INT
%token <typed_flt> FLOAT
%token <text> STRING FIELDNAME
%token <ssym> NAME BLOCKNAME NAME_OR_INT
%token <tsym> TYPENAME
%token STRUCT CLASS SIZEOF COLONCOLON ERROR
%token VARIABLE
%token THIS NOT INCREMENT DECREMENT
%token <ival> TRUEKEYWORD FALSEKEYWORD

%type <text> name
%type <ssym> name_not_typename
%type <bval> block
%type <tval> type typebase ptype

%left ','
%left ABOVE_COMMA
%right ASSIGN
%left OR
%left XOR
%left ANDAND
%left '=' NOTEQUAL
%left '<' '>' LEQ GEQ
%left LSH RSH DIV MOD

%left '+' '-'
%left '*' '/'
%right UNARY
%right ARROW '.' '[' '('
%left '^'


%%

start	:	{ pascal_current_type = nullptr; pascal_search_field = 0; }
		normal_start
	;

normal_start	:	exp1
	|	type_exp
	;

type_exp:	type
			{ emit_expr_opcode(OP_TYPE); emit_expr_type($1); emit_expr_opcode(OP_TYPE);
			  pascal_current_type = $1; }
	;

exp1	:	exp
	|	exp1 ',' exp
			{ emit_expr_opcode(BINOP_COMMA); }
	;

exp	:	exp '^'
			{ emit_expr_opcode(UNOP_IND);
			  pascal_current_type = target_when_known(pascal_current_type); }
	;

exp	:	'@' exp    %prec UNARY
			{ emit_expr_opcode(UNOP_ADDR);
			  if (pascal_current_type != nullptr)
			    pascal_current_type = pascal_current_type->pointer_type; }
	;

exp	:	'-' exp    %prec UNARY
			{ emit_expr_opcode(UNOP_NEG); }
	;

exp	:	NOT exp    %prec UNARY
			{ emit_expr_opcode(UNOP_LOGICAL_NOT); }
	;

exp	:	INCREMENT '(' exp ')'   %prec UNARY
			{ emit_expr_opcode(UNOP_PREINCREMENT); }
	;

exp	:	DECREMENT  '(' exp ')'   %prec UNARY
			{ emit_expr_opcode(UNOP_PREDECREMENT); }
	;

exp	:	exp '.' { pascal_search_field = 1; }
		FIELDNAME
			{ emit_expr_opcode(STRUCTOP_STRUCT);
			  emit_name_string($4);
			  emit_expr_opcode(STRUCTOP_STRUCT);
			  pascal_search_field = 0;
			  pascal_current_type =
			      pascal_field_type(pascal_current_type, copy_token_text($4.ptr, $4.length)); }
	;

exp	:	exp '['
			/* A string record is indexed through its character array. */
			{ pascal_string_info layout;
			  if (pascal_current_type != nullptr &&
			      pascal_string_layout(pascal_current_type, &layout) != 0) {
			    emit_expr_opcode(STRUCTOP_STRUCT);
			    emit_expr_string(layout.array_field_name,
			                     static_cast<int>(std::strlen(layout.array_field_name)));
			    emit_expr_opcode(STRUCTOP_STRUCT);
			    pascal_current_type = layout.array_type;
			  }
			  pascal_push_current_type(); }
		exp1 ']'
			{ pascal_pop_current_type();
			  emit_expr_opcode(BINOP_SUBSCRIPT);
			  pascal_current_type = target_when_known(pascal_current_type); }
	;

exp	:	exp '('
			{ pascal_push_current_type(); begin_argument_list(); }
		arglist ')'	%prec ARROW
			{ emit_expr_opcode(OP_FUNCALL);
			  emit_expr_integer(end_argument_list());
			  emit_expr_opcode(OP_FUNCALL);
			  pascal_pop_current_type(); }
	;

arglist	:
	|	exp
			{ argument_count = 1; }
	|	arglist ',' exp   %prec ABOVE_COMMA
			{ argument_count++; }
	;

exp	:	type '(' exp ')' %prec UNARY
			{ if (pascal_current_type != nullptr) {
			    type *from = resolve_typedef(pascal_current_type);
			    type *to = resolve_typedef($1);
			    if (type_code(from) == TYPE_CODE_PTR && type_target(from) != nullptr &&
			        type_code(resolve_typedef(type_target(from))) == TYPE_CODE_STRUCT &&
			        type_code(to) == TYPE_CODE_STRUCT)
			      emit_expr_opcode(UNOP_IND);
			  }
			  emit_expr_opcode(UNOP_CAST);
			  emit_expr_type($1);
			  emit_expr_opcode(UNOP_CAST);
			  pascal_current_type = $1; }
	;

exp	:	'(' exp1 ')'
			{ }
	;

exp	:	exp '*' exp	{ emit_expr_opcode(BINOP_MUL); }
	|	exp '/' exp	{ emit_expr_opcode(BINOP_DIV); }
	|	exp DIV exp	{ emit_expr_opcode(BINOP_INTDIV); }
	|	exp MOD exp	{ emit_expr_opcode(BINOP_REM); }
	|	exp '+' exp	{ emit_expr_opcode(BINOP_ADD); }
	|	exp '-' exp	{ emit_expr_opcode(BINOP_SUB); }
	|	exp LSH exp	{ emit_expr_opcode(BINOP_LSH); }
	|	exp RSH exp	{ emit_expr_opcode(BINOP_RSH); }
	|	exp '=' exp	{ emit_expr_opcode(BINOP_EQUAL); }
	|	exp NOTEQUAL exp	{ emit_expr_opcode(BINOP_NOTEQUAL); }
	|	exp LEQ exp	{ emit_expr_opcode(BINOP_LEQ); }
	|	exp GEQ exp	{ emit_expr_opcode(BINOP_GEQ); }
	|	exp '<' exp	{ emit_expr_opcode(BINOP_LESS); }
	|	exp '>' exp	{ emit_expr_opcode(BINOP_GTR); }
	|	exp ANDAND exp	{ emit_expr_opcode(BINOP_BITWISE_AND); }
	|	exp XOR exp	{ emit_expr_opcode(BINOP_BITWISE_XOR); }
	|	exp OR exp	{ emit_expr_opcode(BINOP_BITWISE_IOR); }
	|	exp ASSIGN exp	{ emit_expr_opcode(BINOP_ASSIGN); }
	;

exp	:	TRUEKEYWORD
			{ emit_expr_opcode(OP_BOOL); emit_expr_integer($1); emit_expr_opcode(OP_BOOL); }
	|	FALSEKEYWORD
			{ emit_expr_opcode(OP_BOOL); emit_expr_integer($1); emit_expr_opcode(OP_BOOL); }
	;

exp	:	INT
			{ emit_typed_integer($1.type, $1.value); }
	|	NAME_OR_INT
			{ semantic_value number;
			  pascal_parse_number($1.text.ptr, $1.text.length, 0, &number);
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
			{ for (int i = 0; i < $1.length; i++)
			    emit_typed_integer(builtin_type_char, static_cast<unsigned char>($1.ptr[i]));
			  emit_typed_integer(builtin_type_char, 0);
			  emit_expr_opcode(OP_ARRAY);
			  emit_expr_integer(0);
			  emit_expr_integer($1.length);
			  emit_expr_opcode(OP_ARRAY); }
	;

exp	:	THIS
			{ emit_expr_opcode(OP_THIS);
			  emit_expr_opcode(OP_THIS);
			  value_object *self = value_of_this_pointer(0);
			  pascal_current_type = self != nullptr ? self->type : nullptr;
			  if (pascal_current_type != nullptr &&
			      type_code(resolve_typedef(pascal_current_type)) == TYPE_CODE_PTR) {
			    pascal_current_type = type_target(resolve_typedef(pascal_current_type));
			    emit_expr_opcode(UNOP_IND);
			  } }
	;

block	:	BLOCKNAME
			{ const char *text = copy_token_text($1.text.ptr, $1.text.length);
			  const block *found = nullptr;
			  if ($1.sym != nullptr)
			    found = grammar_symbols.function_block($1.sym);
			  else
			    found = grammar_symbols.file_static_block(text);
			  if (found == nullptr)
			    report_error("No file or function \"%s\".", text);
			  $$ = found; }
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
			{ type *t = resolve_typedef($1);
			  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
			    report_error("`%s' is not defined as an aggregate type.",
			                 type_name($1) != nullptr ? type_name($1) : "");
			  emit_expr_opcode(OP_SCOPE);
			  emit_expr_type($1);
			  emit_name_string($3);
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
			    emit_expr_block(nullptr);
			    emit_expr_symbol($1.sym);
			    emit_expr_opcode(OP_VAR_VALUE);
			    pascal_current_type = grammar_symbols.type_of($1.sym);
			  } else if ($1.member_of_this) {
			    note_frame_block($1.found_in);
			    emit_expr_opcode(OP_THIS);
			    emit_expr_opcode(OP_THIS);
			    emit_expr_opcode(STRUCTOP_PTR);
			    emit_name_string($1.text);
			    emit_expr_opcode(STRUCTOP_PTR);
			    type *receiver = receiver_type();
			    pascal_current_type =
			        receiver != nullptr
			            ? member_type_by_name(receiver, copy_token_text($1.text.ptr, $1.text.length), 0)
			            : nullptr;
			  } else {
			    emit_unknown_name($1.text);
			  } }
	;

ptype	:	typebase
	;

type	:	ptype
	|	typebase COLONCOLON '*'
			{ $$ = member_type_of(builtin_type_int, $1); }
	;

typebase
	:	'^' typebase
			{ $$ = pointer_type_to($2); }
	|	TYPENAME
			{ $$ = $1.type; }
	|	STRUCT name
			{ $$ = find_struct_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
	|	CLASS name
			{ $$ = find_struct_type(copy_token_text($2.ptr, $2.length), expression_context_block); }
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

int pascal_exp_lex()
{
  int token = pascal_lex_token();
  pascal_exp_lval = pascal_token_value;
  return token;
}

// The parser's own texts become the debugger's.
void pascal_exp_error(const char *message)
{
  if (std::strcmp(message, "syntax error") == 0)
    message = "parse error";
  else if (std::strcmp(message, "memory exhausted") == 0)
    message = "parser stack overflow";
  pascal_report_parse_error(message);
}

int pascal_parse_expression()
{
  struct stack_release {
    ~stack_release()
    {
      std::free(grown_parser_stack);
      grown_parser_stack = nullptr;
      pascal_reset_parse_state();
    }
  } release;
  pascal_reset_parse_state();
  return pascal_exp_parse();
}

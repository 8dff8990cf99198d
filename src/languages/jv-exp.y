/* The expression grammar of Java, in the layers of Java's own syntax.
   Names are resolved while parsing: a dotted name becomes a variable with
   field accesses, a class, or a class's static member (jv_names.cc).  The
   actions append the expression's cells in postfix order through the
   expression builder.  The build generates the parser from this file. */

%code requires {
#include "languages/c_grammar.h"
}

%code {
#include "languages/java.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"

#include <cstdlib>
#include <cstring>
#include <string>

int jv_exp_lex();
void jv_exp_error(const char *message);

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

void emit_cast(type *t)
{
  emit_expr_opcode(UNOP_CAST);
  emit_expr_type(t);
  emit_expr_opcode(UNOP_CAST);
}

// Names joined by a dot: the text itself when they stand so in the
// expression, else a copy that lives as long as the parse.
counted_text join_names(counted_text left, counted_text right)
{
  if (left.ptr + left.length + 1 == right.ptr && left.ptr[left.length] == '.')
    return {left.ptr, left.length + 1 + right.length};
  std::string joined = std::string(left.ptr, static_cast<std::size_t>(left.length)) + "." +
                       std::string(right.ptr, static_cast<std::size_t>(right.length));
  return {copy_token_text(joined.data(), static_cast<int>(joined.size())),
          static_cast<int>(joined.size())};
}

}  // namespace

#define YYMALLOC allocate_parser_stack
#define YYFREE free_parser_stack
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%define api.prefix {jv_exp_}
%define api.value.type {union semantic_value}

%token <typed_int> INTEGER_LITERAL
%token <typed_flt> FLOATING_POINT_LITERAL
%token <text> IDENTIFIER
%token <text> STRING_LITERAL
%token <ival> BOOLEAN_LITERAL
%token <tsym> TYPENAME
%type <text> Name SimpleName QualifiedName ForcedName
%type <tval> PrimitiveType NumericType IntegralType FloatingPointType PrimitiveOrArrayType
%type <tval> ArrayType ClassOrInterfaceType ClassType
%type <ival> Dims Dims_opt rcurly

%token <text> NAME_OR_INT
%token ERROR
%token LONG SHORT BYTE INT CHAR BOOLEAN DOUBLE FLOAT
%token VARIABLE
%token <opcode> ASSIGN_MODIFY
%token SUPER NEW

%left ','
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
%left '+' '-'
%left '*' '/' '%'
%right INCREMENT DECREMENT
%right '.' '[' '('

%%

start	:	exp1
	|	type_exp
	;

type_exp:	PrimitiveOrArrayType
			{ emit_expr_opcode(OP_TYPE); emit_expr_type($1); emit_expr_opcode(OP_TYPE); }
	;

PrimitiveOrArrayType:	PrimitiveType
	|	ArrayType
	;

StringLiteral:	STRING_LITERAL
			{ emit_expr_opcode(OP_STRING);
			  emit_expr_string($1.ptr, $1.length);
			  emit_expr_opcode(OP_STRING); }
	;

Literal	:	INTEGER_LITERAL
			{ emit_typed_integer($1.type, $1.value); }
	|	NAME_OR_INT
			{ semantic_value number;
			  if (java_parse_number($1.ptr, $1.length, 0, &number) == INTEGER_LITERAL)
			    emit_typed_integer(number.typed_int.type, number.typed_int.value); }
	|	FLOATING_POINT_LITERAL
			{ emit_expr_opcode(OP_DOUBLE);
			  emit_expr_type($1.type);
			  emit_expr_float($1.value);
			  emit_expr_opcode(OP_DOUBLE); }
	|	BOOLEAN_LITERAL
			{ emit_typed_integer(java_boolean_type, $1); }
	|	StringLiteral
	;

PrimitiveType:	NumericType
	|	BOOLEAN		{ $$ = java_boolean_type; }
	;

NumericType:	IntegralType
	|	FloatingPointType
	;

IntegralType:	BYTE		{ $$ = java_byte_type; }
	|	SHORT		{ $$ = java_short_type; }
	|	INT		{ $$ = java_int_type; }
	|	LONG		{ $$ = java_long_type; }
	|	CHAR		{ $$ = java_char_type; }
	;

FloatingPointType:	FLOAT	{ $$ = java_float_type; }
	|	DOUBLE		{ $$ = java_double_type; }
	;

ClassOrInterfaceType:	Name
			{ $$ = java_class_type_from_name($1); }
	;

ClassType:	ClassOrInterfaceType
	;

ArrayType:	PrimitiveType Dims
			{ $$ = java_array_type($1, $2); }
	|	Name Dims
			{ $$ = java_array_type(java_class_type_from_name($1), $2); }
	;

Name	:	IDENTIFIER
	|	QualifiedName
	;

ForcedName:	SimpleName
	|	QualifiedName
	;

SimpleName:	IDENTIFIER
	|	NAME_OR_INT
	;

QualifiedName:	Name '.' SimpleName
			{ $$ = join_names($1, $3); }
	;

exp1	:	Expression
	|	exp1 ',' Expression
			{ emit_expr_opcode(BINOP_COMMA); }
	;

Primary	:	PrimaryNoNewArray
	|	ArrayCreationExpression
	;

PrimaryNoNewArray:	Literal
	|	'(' Expression ')'
	|	ClassInstanceCreationExpression
	|	FieldAccess
	|	MethodInvocation
	|	ArrayAccess
	|	lcurly ArgumentList rcurly
			{ emit_expr_opcode(OP_ARRAY);
			  emit_expr_integer(0);
			  emit_expr_integer($3);
			  emit_expr_opcode(OP_ARRAY); }
	;

lcurly	:	'{'
			{ begin_argument_list(); }
	;

rcurly	:	'}'
			{ $$ = end_argument_list() - 1; }
	;

ClassInstanceCreationExpression:
		NEW ClassType '(' ArgumentList_opt ')'
			{ java_unsupported_creation("FIXME - ClassInstanceCreationExpression"); }
	;

ArgumentList:	Expression
			{ argument_count = 1; }
	|	ArgumentList ',' Expression
			{ argument_count++; }
	;

ArgumentList_opt:	%empty
			{ argument_count = 0; }
	|	ArgumentList
	;

ArrayCreationExpression:
		NEW PrimitiveType DimExprs Dims_opt
			{ java_unsupported_creation("FIXME - ArrayCreationExpression"); }
	|	NEW ClassOrInterfaceType DimExprs Dims_opt
			{ java_unsupported_creation("FIXME - ArrayCreationExpression"); }
	;

DimExprs:	DimExpr
	|	DimExprs DimExpr
	;

DimExpr	:	'[' Expression ']'
	;

Dims	:	'[' ']'
			{ $$ = 1; }
	|	Dims '[' ']'
			{ $$ = $1 + 1; }
	;

Dims_opt:	Dims
	|	%empty
			{ $$ = 0; }
	;

FieldAccess:	Primary '.' SimpleName
			{ java_emit_field_names($3); }
	|	VARIABLE '.' SimpleName
			{ java_emit_field_names($3); }
	;

MethodInvocation:	Name '(' ArgumentList_opt ')'
			{ java_parse_error_text("Method invocation not implemented"); }
	|	Primary '.' SimpleName '(' ArgumentList_opt ')'
			{ java_parse_error_text("Method invocation not implemented"); }
	|	SUPER '.' SimpleName '(' ArgumentList_opt ')'
			{ java_parse_error_text("Method invocation not implemented"); }
	;

ArrayAccess:	Name '[' Expression ']'
			{ java_subscript_of_name($1); }
	|	VARIABLE '[' Expression ']'
			{ emit_expr_opcode(BINOP_SUBSCRIPT); }
	|	PrimaryNoNewArray '[' Expression ']'
			{ emit_expr_opcode(BINOP_SUBSCRIPT); }
	;

PostfixExpression:	Primary
	|	Name
			{ java_emit_expression_name($1); }
	|	VARIABLE
	|	PostIncrementExpression
	|	PostDecrementExpression
	;

PostIncrementExpression:	PostfixExpression INCREMENT
			{ emit_expr_opcode(UNOP_POSTINCREMENT); }
	;

PostDecrementExpression:	PostfixExpression DECREMENT
			{ emit_expr_opcode(UNOP_POSTDECREMENT); }
	;

UnaryExpression:	PreIncrementExpression
	|	PreDecrementExpression
	|	'+' UnaryExpression
	|	'-' UnaryExpression
			{ emit_expr_opcode(UNOP_NEG); }
	|	'*' UnaryExpression
			{ emit_expr_opcode(UNOP_IND); }
	|	UnaryExpressionNotPlusMinus
	;

PreIncrementExpression:	INCREMENT UnaryExpression
			{ emit_expr_opcode(UNOP_PREINCREMENT); }
	;

PreDecrementExpression:	DECREMENT UnaryExpression
			{ emit_expr_opcode(UNOP_PREDECREMENT); }
	;

UnaryExpressionNotPlusMinus:	PostfixExpression
	|	'~' UnaryExpression
			{ emit_expr_opcode(UNOP_COMPLEMENT); }
	|	'!' UnaryExpression
			{ emit_expr_opcode(UNOP_LOGICAL_NOT); }
	|	CastExpression
	;

CastExpression:	'(' PrimitiveType Dims_opt ')' UnaryExpression
			{ emit_cast(java_array_type($2, $3)); }
	|	'(' Expression ')' UnaryExpressionNotPlusMinus
			{ java_cast_through_expression(); }
	|	'(' Name Dims ')' UnaryExpressionNotPlusMinus
			{ emit_cast(java_array_type(java_class_type_from_name($2), $3)); }
	;

MultiplicativeExpression:	UnaryExpression
	|	MultiplicativeExpression '*' UnaryExpression
			{ emit_expr_opcode(BINOP_MUL); }
	|	MultiplicativeExpression '/' UnaryExpression
			{ emit_expr_opcode(BINOP_DIV); }
	|	MultiplicativeExpression '%' UnaryExpression
			{ emit_expr_opcode(BINOP_REM); }
	;

AdditiveExpression:	MultiplicativeExpression
	|	AdditiveExpression '+' MultiplicativeExpression
			{ emit_expr_opcode(BINOP_ADD); }
	|	AdditiveExpression '-' MultiplicativeExpression
			{ emit_expr_opcode(BINOP_SUB); }
	;

ShiftExpression:	AdditiveExpression
	|	ShiftExpression LSH AdditiveExpression
			{ emit_expr_opcode(BINOP_LSH); }
	|	ShiftExpression RSH AdditiveExpression
			{ emit_expr_opcode(BINOP_RSH); }
	;

RelationalExpression:	ShiftExpression
	|	RelationalExpression '<' ShiftExpression
			{ emit_expr_opcode(BINOP_LESS); }
	|	RelationalExpression '>' ShiftExpression
			{ emit_expr_opcode(BINOP_GTR); }
	|	RelationalExpression LEQ ShiftExpression
			{ emit_expr_opcode(BINOP_LEQ); }
	|	RelationalExpression GEQ ShiftExpression
			{ emit_expr_opcode(BINOP_GEQ); }
	;

EqualityExpression:	RelationalExpression
	|	EqualityExpression EQUAL RelationalExpression
			{ emit_expr_opcode(BINOP_EQUAL); }
	|	EqualityExpression NOTEQUAL RelationalExpression
			{ emit_expr_opcode(BINOP_NOTEQUAL); }
	;

AndExpression:	EqualityExpression
	|	AndExpression '&' EqualityExpression
			{ emit_expr_opcode(BINOP_BITWISE_AND); }
	;

ExclusiveOrExpression:	AndExpression
	|	ExclusiveOrExpression '^' AndExpression
			{ emit_expr_opcode(BINOP_BITWISE_XOR); }
	;

InclusiveOrExpression:	ExclusiveOrExpression
	|	InclusiveOrExpression '|' ExclusiveOrExpression
			{ emit_expr_opcode(BINOP_BITWISE_IOR); }
	;

ConditionalAndExpression:	InclusiveOrExpression
	|	ConditionalAndExpression ANDAND InclusiveOrExpression
			{ emit_expr_opcode(BINOP_LOGICAL_AND); }
	;

ConditionalOrExpression:	ConditionalAndExpression
	|	ConditionalOrExpression OROR ConditionalAndExpression
			{ emit_expr_opcode(BINOP_LOGICAL_OR); }
	;

ConditionalExpression:	ConditionalOrExpression
	|	ConditionalOrExpression '?' Expression ':' ConditionalExpression
			{ emit_expr_opcode(TERNOP_COND); }
	;

AssignmentExpression:	ConditionalExpression
	|	Assignment
	;

Assignment:	LeftHandSide '=' ConditionalExpression
			{ emit_expr_opcode(BINOP_ASSIGN); }
	|	LeftHandSide ASSIGN_MODIFY ConditionalExpression
			{ emit_expr_opcode(BINOP_ASSIGN_MODIFY);
			  emit_expr_opcode(static_cast<element_opcode>($2));
			  emit_expr_opcode(BINOP_ASSIGN_MODIFY); }
	;

LeftHandSide:	ForcedName
			{ java_emit_expression_name($1); }
	|	VARIABLE
	|	FieldAccess
	|	ArrayAccess
	;

Expression:	AssignmentExpression
	;

%%

int jv_exp_lex()
{
  int token = java_lex_token();
  jv_exp_lval = java_token_value;
  return token;
}

// The parser's own texts become the debugger's.
void jv_exp_error(const char *message)
{
  if (std::strcmp(message, "syntax error") == 0)
    message = "parse error";
  else if (std::strcmp(message, "memory exhausted") == 0)
    message = "parser stack overflow";
  java_report_parse_error(message);
}

int java_parse_expression()
{
  struct stack_release {
    ~stack_release()
    {
      std::free(grown_parser_stack);
      grown_parser_stack = nullptr;
      release_parse_storage();
    }
  } release;
  return jv_exp_parse();
}

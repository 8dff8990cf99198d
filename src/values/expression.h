// Parsed expressions and their building.  A grammar reads the expression
// text and writes 16-byte cells in postfix order through the writers here;
// the parse entry points then turn the array into prefix order, in which
// the evaluator and the expression printer walk it.  Also the stack that
// counts call arguments, the type stack of declarators, the "$" variables
// and the types of minimal symbols without debugging information.
#pragma once

#include "core/format_cells.h"

#include <cstdint>
#include <cstdio>
#include <memory>

struct type;
struct symbol;
struct block;
struct convenience_var;
struct minimal_symbol;
struct language_definition;
struct ui_file;

enum element_opcode : std::int32_t {
#define WYR_ELEMENT_OPCODE(value, opcode, ...) opcode = value,
#include "values/expression_ops.def"
#undef WYR_ELEMENT_OPCODE
};
inline constexpr int element_opcode_count = 97;
// Opcodes from here on belong to a language's own evaluator.
inline constexpr int first_language_opcode = OP_LANGUAGE_94;

// The group of cells an opcode heads and its operand count (see
// expression_ops.def for the layout letters).
inline constexpr int operands_from_count = -1;
inline constexpr int operands_from_bounds = -2;
// How far evaluation goes: everything, skipping over a subexpression, or
// computing types and values without side effects (no calls, no stores).
enum eval_mode : int {
  eval_full = 0,
  eval_skip_over = 1,
  eval_no_side_effects = 2,
};

struct element_opcode_row {
  const char *name;  // null for an opcode the dumps print as "<unknown N>"
  const char *layout;
  int operands;
};
// The row of OPCODE, or null outside the table.
const element_opcode_row *element_opcode_row_of(std::int64_t opcode);

// One cell: an opcode, an operand, or 16 bytes of a string's text.
union expression_cell {
  element_opcode opcode;
  std::int64_t longconst;
  long double doubleconst;
  struct symbol *symbol;
  struct block *block;
  struct type *type;
  convenience_var *variable;
  char string[16];
};
static_assert(sizeof(expression_cell) == 16);

// Cells of a counted string of LENGTH bytes (with its NUL), and of a
// bitstring of BITS bits.
inline std::int64_t string_text_cells(std::int64_t length)
{
  return (length + 16) / 16;
}
inline std::int64_t bitstring_data_cells(std::int64_t bits)
{
  return ((bits + 7) / 8 + 15) / 16;
}

// An expression: one heap block of the language it was parsed in and its
// cells, owned by whoever parsed it.
struct parsed_expression {
  const language_definition *language;
  std::int32_t nelts;
  expression_cell elts[];
};
void free_parsed_expression(parsed_expression *expression);
struct parsed_expression_deleter {
  void operator()(parsed_expression *expression) const { free_parsed_expression(expression); }
};
using owned_expression = std::unique_ptr<parsed_expression, parsed_expression_deleter>;

// The expression being built: valid during one parse only.
struct expression_builder {
  parsed_expression *expression;
  std::int32_t count;     // cells written
  std::int32_t capacity;  // cells allocated
};
extern expression_builder expr_builder;

// The grammar's input: the cursor it advances, the start of the previous
// token, the parenthesis depth, and whether a comma outside parentheses
// ends the expression.
extern const char *parse_cursor;
extern const char *previous_token_start;
extern int paren_depth;
extern int comma_terminates;
// Where the grammar looks names up: the caller's block and its start, or
// the selected frame's innermost block and lookup address.
extern const block *expression_context_block;
extern core_addr expression_context_pc;
// The base of integers written without a prefix ("set input-radix").
extern int input_radix;
// The innermost block among those whose symbols need a frame.  The parse
// entry points leave it alone: callers that need it clear it first.
extern const block *innermost_expression_block;

// Writers: each appends to expr_builder.
void emit_expr_element(expression_cell cell);
void emit_expr_opcode(element_opcode opcode);
void emit_expr_symbol(symbol *sym);
void emit_expr_block(block *b);
void emit_expr_integer(std::int64_t value);
void emit_expr_float(long double value);
void emit_expr_type(type *t);
void emit_expr_convenience_var(convenience_var *variable);
// The length, the text cells and the length again; the caller writes the
// opcodes around them.
void emit_expr_string(const char *bytes, int length);
void emit_expr_bitstring(const char *bytes, int bits);
// Whole subexpressions: the memory of a minimal symbol with the type of its
// kind, and a token starting with "$" (history, register or convenience
// variable).
void emit_expr_minimal_symbol(minimal_symbol *msymbol);
void emit_dollar_variable(const char *text, int length);

// A copy of the token with a NUL, in a buffer the next call overwrites.
char *copy_token_text(const char *text, int length);

// The count of the innermost open argument list; grammars count each
// argument as they reduce it.
extern int argument_count;
void begin_argument_list();
int end_argument_list();
void free_argument_list_stack();

// For TEXT starting with "<", the position just after its matching ">",
// or null when TEXT is no template argument list.
const char *template_args_end(const char *text);

// The grammars' trace output, on err_stream.
void parser_debug_printf(std::FILE *stream, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The type stack of declarators: pieces and the integers under them.
enum type_stack_piece : std::int32_t {
  ts_end = -1,
  ts_pointer = 0,
  ts_reference = 1,
  ts_array = 2,          // its size is the integer under it
  ts_function = 3,
  ts_const = 4,
  ts_volatile = 5,
  ts_address_space = 6,  // its flags are the integer under it
};
void push_type_piece(type_stack_piece piece);
void push_type_int(int value);
void push_type_address_space(const char *name);
type_stack_piece pop_type_piece();
int pop_type_int();
// TYPE with the declarators on the stack applied, innermost first.
type *follow_type_stack(type *t);
// The number of entries on the stack, and its emptying at each parse.
int type_stack_depth();
void reset_type_stack();

// Parsing.  Both return the expression in prefix order; *CURSOR moves past
// what was read.  With COMMA_TERMINATES a comma outside parentheses ends
// the expression.
owned_expression parse_expression_in_block(const char **cursor, const block *scope,
                                           int comma_terminates);
owned_expression parse_whole_expression(const char *text);
void convert_to_prefix_order(parsed_expression *expression);
// The cells of the subexpression that ends just before cell END, in
// postfix order.
int length_of_subexp(const parsed_expression *expression, int end);

// The types of minimal symbols without debugging information, rebuilt for
// every architecture vector.
extern type *msym_text_symbol_type;
extern type *msym_data_symbol_type;
extern type *msym_unknown_symbol_type;
void build_no_debug_info_types();

// "set debug expression": non-zero dumps every parsed expression.
extern unsigned expression_debug;

// What expression building asks of the layers above the values: the
// language and its grammar, the frame's block, register names, minimal
// symbols and the expression dumps.  The layers put in their entries from
// their initialisers; until then an expression cannot be parsed.
using language_evaluator_fn = struct value_object *(*)(type *expect_type,
                                                      parsed_expression *expression, int *pos,
                                                      int mode);
struct expression_environment {
  const language_definition *(*active_language)();
  // LANGUAGE's grammar over the builder's input: 0 on success.
  int (*parse)(const language_definition *language);
  // LANGUAGE's syntax error, which it raises.
  void (*parse_error)(const language_definition *language, const char *message);
  // The innermost block at the selected frame's pc and the frame's lookup
  // address; null without a program.
  const block *(*selected_frame_block)(core_addr *address);
  core_addr (*block_start)(const block *b);
  // The register named by NAME's LENGTH characters, or -1; and the name of
  // register REGNUM (the built-in ones included), or null.
  int (*register_number)(const char *name, int length);
  const char *(*register_name)(int regnum);
  // The address at which MSYMBOL's memory is read and its kind.
  void (*minimal_symbol_location)(const minimal_symbol *msymbol, core_addr *address, int *kind);
  void (*dump_elements)(const parsed_expression *expression, ui_file *stream, const char *note);
  void (*dump_tree)(const parsed_expression *expression, ui_file *stream, const char *note);
  // LANGUAGE's own evaluator, or null for the standard one; and its id.
  language_evaluator_fn (*language_evaluator)(const language_definition *language);
  int (*language_id_of)(const language_definition *language);
  // EXPRESSION as source text in its language.
  void (*print_text)(const parsed_expression *expression, ui_file *stream);
  // Non-zero when block INNER lies within OUTER by its address range.
  int (*block_lies_within)(const block *inner, const block *outer);
};
extern expression_environment expression_env;

// The parse entry points and the state of one parse: the input cursor, the
// context block, the token name buffer and the argument counts.  A parse
// hands the text to the active language's grammar, which writes postfix
// cells through the writers; the result is shrunk to its cells and turned
// into prefix order.  "set debug expression" dumps it on the way.

#include "values/expression.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/scope_guard.h"
#include "values/values.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

// Turns expression text into an owned expression tree, with the grammar and the entry points
// sharing file-level state instead of passing it along. parse_expression_in_block resets the
// cursor, counts and type stack, picks the context block, then lets the grammar read from
// parse_cursor and fill expr_builder. Because this state is global, one parse must finish before
// another starts. Everything outside the folder is reached through expression_env, whose defaults
// let the code run, and fail cleanly, before a language is installed.
const char *parse_cursor;
const char *previous_token_start;
int paren_depth;
int comma_terminates;
const block *expression_context_block;
core_addr expression_context_pc;
// parse_expression_in_block does not assign this itself, unlike the context block and pc.
const block *innermost_expression_block;
int argument_count;
int input_radix = 10;
unsigned expression_debug;

namespace {

// One saved count of an enclosing argument list.
struct saved_argument_count {
  // Each node owns the one below it, so the head pointer owns the whole stack.
  std::unique_ptr<saved_argument_count> next;
  int count;
};
std::unique_ptr<saved_argument_count> argument_count_stack;

std::vector<char> token_text;

const language_definition *no_language()
{
  return nullptr;
}

// A non-zero result means the parse failed, which sends parse_expression_in_block on to
// parse_error.
int no_grammar(const language_definition *)
{
  return 1;
}

// Raises the error itself, so the general syntax error that follows the parse_error call is not
// reached with this default.
void no_grammar_error(const language_definition *, const char *)
{
  report_error("Attempted to parse an expression with unknown language");
}

// Leaves the address unwritten; set_context_block has already set the pc to 0 for this case.
const block *no_frame_block(core_addr *)
{
  return nullptr;
}

core_addr no_block_start(const block *)
{
  return 0;
}

int no_register(const char *, int)
{
  return -1;
}

void no_minimal_symbol(const minimal_symbol *, core_addr *address, int *kind)
{
  *address = 0;
  *kind = 0;
}

void no_dump(const parsed_expression *, ui_file *, const char *) {}

// A given scope supplies both block and pc, the pc being the block's start. With no scope, both
// come from the selected frame, and the pc is zeroed first because the hook may find no frame and
// store nothing.
void set_context_block(const block *scope)
{
  if (scope != nullptr) {
    expression_context_block = scope;
    expression_context_pc = expression_env.block_start(scope);
    return;
  }
  expression_context_pc = 0;
  expression_context_block = expression_env.selected_frame_block(&expression_context_pc);
}

}  // namespace

// The hooks called in this file are called without a null test, so each needs a working default.
// The null entries have none and must be installed or tested before use.
expression_environment expression_env = {
    .active_language = no_language,
    .parse = no_grammar,
    .parse_error = no_grammar_error,
    .selected_frame_block = no_frame_block,
    .block_start = no_block_start,
    .register_number = no_register,
    .register_name = nullptr,
    .minimal_symbol_location = no_minimal_symbol,
    .dump_elements = no_dump,
    .dump_tree = no_dump,
    .language_evaluator = nullptr,
    .language_id_of = nullptr,
    .print_text = nullptr,
    .block_lies_within = nullptr,
};

// Returns the shared buffer, not a fresh copy: the next call overwrites the text and may move it.
// A negative length gives an empty string; a length of 3 needs 4 bytes for the terminator.
char *copy_token_text(const char *text, int length)
{
  if (length < 0)
    length = 0;
  // A token may come from text longer than the expression (a macro's
  // expansion), so the buffer grows to whatever it is handed.
  if (token_text.size() < static_cast<std::size_t>(length) + 1)
    token_text.resize(static_cast<std::size_t>(length) + 1);
  std::memcpy(token_text.data(), text, static_cast<std::size_t>(length));
  token_text[static_cast<std::size_t>(length)] = '\0';
  return token_text.data();
}

// Saves the enclosing list's count and starts a new one at 0. In f(a, g(b, c)), the count reached
// for f is kept here while the arguments of g are counted.
void begin_argument_list()
{
  auto saved = std::make_unique<saved_argument_count>();
  saved->count = argument_count;
  saved->next = std::move(argument_count_stack);
  argument_count_stack = std::move(saved);
  argument_count = 0;
}

// Returns the finished list's count and restores the enclosing one. With nothing saved, the count
// falls back to 0.
int end_argument_list()
{
  int count = argument_count;
  if (argument_count_stack != nullptr) {
    argument_count = argument_count_stack->count;
    argument_count_stack = std::move(argument_count_stack->next);
  } else {
    argument_count = 0;
  }
  return count;
}

void free_argument_list_stack()
{
  // One node at a time, so that a deep stack is not freed by recursion.
  while (argument_count_stack != nullptr)
    argument_count_stack = std::move(argument_count_stack->next);
}

// The stream is only checked: text meant for any other FILE gets a note in front, and all of it
// goes to err_stream.
void parser_debug_printf(std::FILE *stream, const char *fmt, ...)
{
  if (stream != stderr)
    fputs_paged(" Unknown FILE used.\n", err_stream);
  va_list args;
  va_start(args, fmt);
  vprint_paged_to(err_stream, fmt, args);
  va_end(args);
}

// The caller's cursor moves past the parsed text only on success; an error leaves it where it was.
// A null or empty text is an error.
owned_expression parse_expression_in_block(const char **cursor, const block *scope,
                                           int stop_at_comma)
{
  previous_token_start = nullptr;
  paren_depth = 0;
  reset_type_stack();
  parse_cursor = cursor != nullptr ? *cursor : nullptr;
  comma_terminates = stop_at_comma;
  if (parse_cursor == nullptr || *parse_cursor == '\0')
    error_argument_required("expression to compute");

  // Clears counts left over from before; the guard is not dismissed, so the stack is also emptied
  // after a successful parse.
  free_argument_list_stack();
  argument_count = 0;
  scope_guard free_arguments([] { free_argument_list_stack(); });

  set_context_block(scope);

  token_text.assign(std::strlen(parse_cursor) + 1, '\0');
  expr_builder = {nullptr, 0, 0};
  // The builder's block is reallocated as it grows, so the guard frees
  // whatever it holds when the grammar fails.
  scope_guard free_partial([] {
    free_parsed_expression(expr_builder.expression);
    expr_builder.expression = nullptr;
  });
  // The capacity must equal the number of cells allocated below, since it tells the writers when
  // to grow the block.
  expr_builder.capacity = 10;
  expr_builder.expression = static_cast<parsed_expression *>(
      alloc_or_die(sizeof(parsed_expression) + 10 * sizeof(expression_cell)));
  const language_definition *language = expression_env.active_language();
  expr_builder.expression->language = language;
  expr_builder.expression->nelts = 0;

  // The language's own parse_error speaks first; the general message is for one that returns. It
  // quotes the text from where the grammar stopped.
  if (expression_env.parse(language) != 0) {
    expression_env.parse_error(language, nullptr);
    report_error("A syntax error in expression, near `%s'.", parse_cursor);
  }

  // Ownership passes from the guard to expression here. Without the dismissal, both would free the
  // same block.
  free_partial.dismiss();
  owned_expression expression(expr_builder.expression);
  expr_builder.expression = nullptr;
  expression->nelts = expr_builder.count;
  // The block must be released before the reallocation, which may free or move it, and the result
  // is then adopted. With 7 cells written, room for 7 remains out of the first 10.
  expression.reset(static_cast<parsed_expression *>(realloc_or_die(
      expression.release(), sizeof(parsed_expression) + static_cast<std::size_t>(expr_builder.count) *
                                                             sizeof(expression_cell))));

  if (expression_debug)
    expression_env.dump_elements(expression.get(), log_stream, "before conversion to prefix form");
  convert_to_prefix_order(expression.get());
  if (expression_debug)
    expression_env.dump_tree(expression.get(), log_stream, "after conversion to prefix form");

  *cursor = parse_cursor;
  return expression;
}

// Parses in the selected frame's context with commas not ending the expression. Text left over is
// an error, and the parsed expression is then freed by its owner.
owned_expression parse_whole_expression(const char *text)
{
  owned_expression expression = parse_expression_in_block(&text, nullptr, 0);
  if (*text != '\0')
    report_error("Junk after end of expression.");
  return expression;
}

void init_parse_settings()
{
  reset_type_stack();
  build_no_debug_info_types();
  // The symbol types depend on the architecture: the three variables are registered for swapping,
  // and the last call registers no storage, only the function that builds them.
  add_wyrarch_swap_variable(&msym_text_symbol_type, sizeof(type *), nullptr);
  add_wyrarch_swap_variable(&msym_data_symbol_type, sizeof(type *), nullptr);
  add_wyrarch_swap_variable(&msym_unknown_symbol_type, sizeof(type *), nullptr);
  add_wyrarch_swap_variable(nullptr, 0, build_no_debug_info_types);

  command_roots &roots = command_list_roots;
  command_list_element *set = register_set_command(
      "expression", hc_internals, var_plain_uint, &expression_debug,
      "Set expression debugging.\n"
      "When non-zero, the internal representation of expressions will be printed.",
      &roots.set_debug_list);
  add_show_from_set(set, &roots.show_debug_list);
}

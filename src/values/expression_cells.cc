// The cells of the expression being built: the growing element buffer and
// the writer of every kind of cell.

#include "values/expression.h"

#include "core/errors.h"
#include "core/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

expression_builder expr_builder;

namespace {

void resize_expression(std::int64_t capacity)
{
  if (capacity > INT32_MAX / static_cast<std::int64_t>(sizeof(expression_cell)))
    report_memory_exhausted(-1);
  std::size_t bytes = sizeof(parsed_expression) +
                      static_cast<std::size_t>(capacity) * sizeof(expression_cell);
  expr_builder.expression =
      static_cast<parsed_expression *>(realloc_or_die(expr_builder.expression, bytes));
  expr_builder.capacity = static_cast<std::int32_t>(capacity);
}

// Makes room for a group of DATA_CELLS cells and its two length cells.
void reserve_counted_group(std::int64_t data_cells)
{
  std::int64_t needed = expr_builder.count + data_cells + 2;
  if (needed >= expr_builder.capacity)
    resize_expression(std::max<std::int64_t>(2 * std::int64_t{expr_builder.capacity},
                                             expr_builder.count + data_cells + 12));
}

// BYTES packed into CELLS cells, the rest of the last cell zero.
void emit_packed_bytes(const char *bytes, std::size_t length, std::int64_t cells)
{
  char *data = expr_builder.expression->elts[expr_builder.count].string;
  std::size_t room = static_cast<std::size_t>(cells) * sizeof(expression_cell);
  std::memset(data, 0, room);
  if (length > 0)
    std::memcpy(data, bytes, length);
  expr_builder.count += static_cast<std::int32_t>(cells);
}

// One cell holding VALUE in MEMBER, the rest zero.
template <typename T> void emit_cell(T expression_cell::*member, T value)
{
  expression_cell cell{};
  cell.*member = value;
  emit_expr_element(cell);
}

}  // namespace

void free_parsed_expression(parsed_expression *expression)
{
  std::free(expression);
}

void emit_expr_element(expression_cell cell)
{
  if (expr_builder.count >= expr_builder.capacity)
    resize_expression(2 * std::int64_t{expr_builder.capacity});
  expr_builder.expression->elts[expr_builder.count++] = cell;
}

void emit_expr_opcode(element_opcode opcode)
{
  emit_cell(&expression_cell::opcode, opcode);
}

void emit_expr_symbol(symbol *sym)
{
  emit_cell(&expression_cell::symbol, sym);
}

void emit_expr_block(block *b)
{
  emit_cell(&expression_cell::block, b);
}

void emit_expr_integer(std::int64_t value)
{
  emit_cell(&expression_cell::longconst, value);
}

void emit_expr_float(long double value)
{
  emit_cell(&expression_cell::doubleconst, value);
}

void emit_expr_type(type *t)
{
  emit_cell(&expression_cell::type, t);
}

void emit_expr_convenience_var(convenience_var *variable)
{
  emit_cell(&expression_cell::variable, variable);
}

void emit_expr_string(const char *bytes, int length)
{
  if (length < 0)
    length = 0;
  std::int64_t cells = string_text_cells(length);
  reserve_counted_group(cells);
  emit_expr_integer(length);
  // The NUL is among the zeros after the text.
  emit_packed_bytes(bytes, static_cast<std::size_t>(length), cells);
  emit_expr_integer(length);
}

void emit_expr_bitstring(const char *bytes, int bits)
{
  if (bits < 0)
    bits = 0;
  std::int64_t cells = bitstring_data_cells(bits);
  reserve_counted_group(cells);
  emit_expr_integer(bits);
  emit_packed_bytes(bytes, static_cast<std::size_t>((bits + 7) / 8), cells);
  emit_expr_integer(bits);
}

// The opcode table and the two walks it serves: the length of a postfix
// subexpression and the conversion of a whole expression to prefix order.
// Both read a group's size and operand count from the table's layout, so a
// new opcode is a row of expression_ops.def and nothing else.

#include "values/expression.h"

#include "core/errors.h"
#include "values/values.h"

#include <cstring>
#include <vector>

namespace {

constexpr element_opcode_row opcode_rows[] = {
#define WYR_ELEMENT_OPCODE(value, opcode, name, layout, operands) {name, layout, operands},
#define from_count operands_from_count
#define from_bounds operands_from_bounds
#include "values/expression_ops.def"
#undef from_bounds
#undef from_count
#undef WYR_ELEMENT_OPCODE
};
static_assert(std::size(opcode_rows) == element_opcode_count);

// The rows are in value order: each value is its index.
constexpr bool rows_in_value_order()
{
  int index = 0;
#define WYR_ELEMENT_OPCODE(value, ...) \
  if (value != index++)                \
    return false;
#include "values/expression_ops.def"
#undef WYR_ELEMENT_OPCODE
  return true;
}
static_assert(rows_in_value_order());

[[noreturn]] void malformed()
{
  report_error("?error in length_of_subexp");
}

// The group whose last cell is CELLS[END - 1], in postfix order.
struct group_extent {
  int cells;
  int operands;
};

group_extent group_ending_at(const expression_cell *cells, int end)
{
  if (end < 1)
    malformed();
  const element_opcode_row *row = element_opcode_row_of(cells[end - 1].opcode);
  if (row == nullptr)
    malformed();
  // Walk the layout backwards from the group's last cell; C is the first
  // cell taken so far.
  std::int64_t c = end;
  std::int64_t count = 0;
  std::int64_t low = 0;
  std::int64_t high = 0;
  for (std::size_t i = std::strlen(row->layout); i-- > 0;) {
    if (c < 1)
      malformed();
    c--;
    switch (row->layout[i]) {
    case 'S':
    case 'B': {
      std::int64_t length = integer_to_int_checked(cells[c].longconst);
      if (length < 0)
        malformed();
      c -= (row->layout[i] == 'S' ? string_text_cells(length) : bitstring_data_cells(length)) + 1;
      if (c < 0)
        malformed();
      break;
    }
    case 'n':
      count = integer_to_int_checked(cells[c].longconst);
      break;
    case 'l':
      low = integer_to_int_checked(cells[c].longconst);
      break;
    case 'h':
      high = integer_to_int_checked(cells[c].longconst);
      break;
    default:
      break;
    }
  }
  std::int64_t operands = row->operands;
  if (operands == operands_from_count)
    operands = count + 1;
  else if (operands == operands_from_bounds)
    operands = high - low + 1;
  // Each operand takes at least one cell.
  if (operands < 0 || operands > c)
    malformed();
  return {static_cast<int>(end - c), static_cast<int>(operands)};
}

int subexp_length(const expression_cell *cells, int end)
{
  group_extent group = group_ending_at(cells, end);
  int total = group.cells;
  int position = end - group.cells;
  for (int k = 0; k < group.operands; k++) {
    int length = subexp_length(cells, position);
    position -= length;
    total += length;
  }
  return total;
}

// Writes the subexpression of IN that ends at END to OUT from OUT_START,
// in prefix order; the number of cells.
int prefix_subexp(const expression_cell *in, int end, expression_cell *out, int out_start)
{
  group_extent group = group_ending_at(in, end);
  int group_start = end - group.cells;
  std::memcpy(&out[out_start], &in[group_start],
              static_cast<std::size_t>(group.cells) * sizeof(expression_cell));
  // The operands' ends, found last to first.
  std::vector<int> ends(static_cast<std::size_t>(group.operands));
  int position = group_start;
  for (int k = group.operands; k-- > 0;) {
    ends[static_cast<std::size_t>(k)] = position;
    position -= subexp_length(in, position);
  }
  int written = group.cells;
  for (int operand_end : ends)
    written += prefix_subexp(in, operand_end, out, out_start + written);
  return written;
}

}  // namespace

const element_opcode_row *element_opcode_row_of(std::int64_t opcode)
{
  if (opcode < 0 || opcode >= element_opcode_count)
    return nullptr;
  return &opcode_rows[opcode];
}

int length_of_subexp(const parsed_expression *expression, int end)
{
  if (end < 1 || end > expression->nelts)
    malformed();
  return subexp_length(expression->elts, end);
}

void convert_to_prefix_order(parsed_expression *expression)
{
  int n = expression->nelts;
  if (n == 0)
    return;
  std::vector<expression_cell> postfix(expression->elts, expression->elts + n);
  // Cells outside the one whole subexpression would be left in place.
  if (subexp_length(postfix.data(), n) != n)
    malformed();
  prefix_subexp(postfix.data(), n, expression->elts, 0);
}

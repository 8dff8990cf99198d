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

// The cells of the subexpression that ends at END: groups are taken
// backwards until every operand they need has been found.
int subexp_length(const expression_cell *cells, int end)
{
  int position = end;
  std::int64_t needed = 1;
  while (needed > 0) {
    group_extent group = group_ending_at(cells, position);
    position -= group.cells;
    needed += group.operands - 1;
  }
  return end - position;
}

// The groups of a whole postfix expression of N cells and where the
// subexpression each one closes starts, both by the position just after
// the group.  The groups tile the cells, so one walk back finds them and
// one walk forward, with a stack of the subexpressions still waiting for
// their operator, finds the starts.
struct postfix_structure {
  std::vector<group_extent> group_at;
  std::vector<int> start_at;
};

postfix_structure structure_of(const expression_cell *cells, int n)
{
  postfix_structure s{std::vector<group_extent>(static_cast<std::size_t>(n) + 1),
                      std::vector<int>(static_cast<std::size_t>(n) + 1, -1)};
  std::vector<int> ends;
  for (int position = n; position > 0;) {
    group_extent group = group_ending_at(cells, position);
    s.group_at[static_cast<std::size_t>(position)] = group;
    ends.push_back(position);
    position -= group.cells;
  }
  std::vector<int> waiting;
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const group_extent &group = s.group_at[static_cast<std::size_t>(*end)];
    int start = *end - group.cells;
    if (static_cast<std::size_t>(group.operands) > waiting.size())
      malformed();
    if (group.operands > 0) {
      start = waiting[waiting.size() - static_cast<std::size_t>(group.operands)];
      waiting.resize(waiting.size() - static_cast<std::size_t>(group.operands));
    }
    s.start_at[static_cast<std::size_t>(*end)] = start;
    waiting.push_back(start);
  }
  // Cells outside the one whole subexpression would be left in place.
  if (waiting.size() != 1)
    malformed();
  return s;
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
  postfix_structure s = structure_of(postfix.data(), n);

  // Each subexpression is its group and then its operands, first to last;
  // the ends still to write wait on a stack, the next one on top.
  std::vector<int> pending{n};
  int written = 0;
  while (!pending.empty()) {
    int end = pending.back();
    pending.pop_back();
    const group_extent &group = s.group_at[static_cast<std::size_t>(end)];
    int group_start = end - group.cells;
    std::memcpy(&expression->elts[written], &postfix[static_cast<std::size_t>(group_start)],
                static_cast<std::size_t>(group.cells) * sizeof(expression_cell));
    written += group.cells;
    // Found last to first, so the first operand ends up on top.
    int operand_end = group_start;
    for (int k = 0; k < group.operands; k++) {
      pending.push_back(operand_end);
      operand_end = s.start_at[static_cast<std::size_t>(operand_end)];
    }
  }
}

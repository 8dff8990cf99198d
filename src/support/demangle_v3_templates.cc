// The V3 decoder's template arguments and parameters, literals and the
// expressions that appear in template arguments and array bounds, written
// with every operand in parentheses: '(1)+(2)'.

#include "support/demangle_v3_state.h"

namespace {

// How a literal of each built-in type letter shows when not verbose:
// b as bool, i as a plain number, l as a number with "l", blank as a cast.
constexpr char v3_literal_display[] = "ibi    iii ll     ii  i   ";
// One character for each letter from a to z plus the terminator, so indexing by code - 'a' stays
// inside the table.
static_assert(sizeof v3_literal_display == 27);

v3_status v3_parse_template_args_into(v3_demangle_state &dm, v3_template_arg_list &list)
{
  // After a name ending in '<' this leaves a blank: 'operator< <int>'.
  if (v3_status s = v3_add_separated_char(dm, '<'))
    return s;
  // At the end of the name the peek is '\0', not 'E', so a truncated list goes on to
  // v3_parse_template_arg and fails there. An empty list writes '<>'.
  for (bool first = true; v3_peek(dm) != 'E'; first = false) {
    if (!first)
      if (v3_status s = v3_result_add(dm, ", "))
        return s;
    // Each argument is built in an entry of its own, so its hole, a position in that entry, is
    // already the offset into its text that the list stores.
    v3_result_push(dm);
    v3_status s = v3_parse_template_arg(dm);
    // Popped before the status is looked at, so a failure leaves the stack balanced.
    v3_result_entry arg = v3_result_pop(dm);
    if (s)
      return s;
    if (v3_status added = v3_result_add(dm, arg.text))
      return added;
    // The text is moved only after it has been written above. Writing leaves type_hole alone, so
    // it is still this argument's.
    v3_template_arg_list_add(list, {std::move(arg.text), dm.type_hole});
  }
  if (v3_status s = v3_add_separated_char(dm, '>'))
    return s;
  // The loop ends only on 'E', so this consumes exactly that letter.
  v3_advance(dm);
  return v3_ok;
}

// A number literal: the digits copied, an "n" read as "-".
v3_status v3_write_number_literal(v3_demangle_state &dm)
{
  std::string value;
  if (v3_status s = v3_copy_number_text(dm, value, 10, true))
    return s;
  return v3_result_add(dm, value);
}

}  // namespace

v3_status v3_parse_template_args(v3_demangle_state &dm)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  if (v3_status s = v3_expect_char(dm, 'I'))
    return s;
  // A constructor inside the arguments must not take its class's name from
  // a name read in them, nor the other way round.
  std::string saved_source_name = std::move(dm.recent_source_name);
  // A moved-from string has no specified content, so it is emptied explicitly.
  dm.recent_source_name.clear();
  auto list = v3_template_arg_list_new();
  v3_status s = v3_parse_template_args_into(dm, *list);
  // Put back before the status is tested, so a failed list restores the name too.
  dm.recent_source_name = std::move(saved_source_name);
  if (s)
    return s;
  // Pushed only when complete: a "T_" inside the arguments still refers to the enclosing list. It
  // stays current after the return, until v3_pop_template_arg_lists_to removes it.
  v3_push_template_arg_list(dm, std::move(list));
  return v3_ok;
}

v3_status v3_parse_template_param(v3_demangle_state &dm)
{
  const v3_template_arg_list *list = v3_current_template_arg_list(dm);
  if (!list)
    return "Template parameter outside of template.";
  if (v3_status s = v3_expect_char(dm, 'T'))
    return s;
  std::size_t index = 0;
  // "T_" is argument 0, "T0_" argument 1 and "T1_" argument 2.
  if (v3_peek(dm) != '_') {
    long number = 0;
    if (v3_parse_number(dm, number, 10, false))
      return "Template parameter number out of bounds.";
    index = static_cast<std::size_t>(number) + 1;
  }
  if (v3_status s = v3_expect_char(dm, '_'))
    return s;
  const v3_template_arg *arg = v3_template_arg_list_get(*list, index);
  if (!arg)
    return "Template parameter number out of bounds.";
  // The argument's hole is an offset, so the position before the write is needed to place it in
  // the current entry.
  std::size_t at = v3_result_position(dm);
  if (v3_status s = v3_result_add(dm, arg->text))
    return s;
  dm.type_hole = v3_hole_at(arg->hole, at);
  return v3_ok;
}

// Leaves type_hole set for a type argument only.
v3_status v3_parse_template_arg(v3_demangle_state &dm)
{
  char peek = v3_peek(dm);
  if (peek != 'L' && peek != 'X')
    return v3_parse_type(dm);
  dm.type_hole = {};
  if (peek == 'L') {
    v3_advance(dm);
    // An external name: "LZ" encoding, or "L_Z" encoding as the mangling
    // rules write it.
    if (v3_peek(dm) == '_' && v3_peek_next(dm) == 'Z')
      v3_advance(dm);
    if (v3_peek(dm) == 'Z') {
      v3_advance(dm);
      if (v3_status s = v3_parse_encoding(dm))
        return s;
    } else if (v3_status s = v3_parse_literal(dm)) {
      return s;
    }
  } else {
    v3_advance(dm);
    if (v3_status s = v3_parse_expression(dm))
      return s;
  }
  // Types read inside a literal or expression may have set a hole again; it must not be stored
  // with a value.
  dm.type_hole = {};
  return v3_expect_char(dm, 'E');
}

// 'i5' gives '5', 'l5' gives '5l' and 'b1' gives 'true'. Other types, and every type when verbose,
// get a cast: 'x5' gives '(long long)5'. The closing "E" is left to the caller.
v3_status v3_parse_literal(v3_demangle_state &dm)
{
  char code = v3_peek(dm);
  // The test for a lower-case letter guards the index; a class type starts with a digit or capital
  // and takes the cast form.
  char display = !v3_verbose_flag && v3_is_lower(code) ? v3_literal_display[code - 'a'] : ' ';
  if (display == 'b') {
    v3_advance(dm);
    char value = v3_next_char(dm);
    if (value == '0')
      return v3_result_add(dm, "false");
    if (value == '1')
      return v3_result_add(dm, "true");
    return "Unrecognized bool constant.";
  }
  if (display == 'i' || display == 'l') {
    v3_advance(dm);
    if (v3_status s = v3_write_number_literal(dm))
      return s;
    return display == 'l' ? v3_result_add_char(dm, 'l') : v3_ok;
  }
  if (v3_status s = v3_result_add_char(dm, '('))
    return s;
  if (v3_status s = v3_parse_type(dm))
    return s;
  if (v3_status s = v3_result_add_char(dm, ')'))
    return s;
  return v3_write_number_literal(dm);
}

v3_status v3_parse_expression(v3_demangle_state &dm)
{
  v3_depth_guard guard(dm);
  if (guard.too_deep())
    return v3_too_deep;
  char peek = v3_peek(dm);
  if (peek == 'L' || peek == 'T')
    return v3_parse_expr_primary(dm);
  // "sr" is not in the operator table, so it has to be caught before an operator is read.
  if (peek == 's' && v3_peek_next(dm) == 'r')
    return v3_parse_scope_expression(dm);
  int operand_count = 0;
  bool type_operand = false;
  // The code comes before its operands in the name, but its text may belong after the first one.
  // It is held in a separate entry until then: "plLi1ELi2E" gives '(1)+(2)'.
  v3_result_push(dm);
  v3_status s = v3_parse_operator_name(dm, true, operand_count, type_operand);
  v3_result_entry operator_text = v3_result_pop(dm);
  if (s)
    return s;
  // A unary operator skips this step, so "ngLi5E" gives '-(5)'.
  if (operand_count > 1) {
    if (v3_status s = v3_result_add_char(dm, '('))
      return s;
    if (v3_status s = v3_parse_expression(dm))
      return s;
    if (v3_status s = v3_result_add_char(dm, ')'))
      return s;
  }
  if (v3_status s = v3_result_add(dm, operator_text.text))
    return s;
  if (v3_status s = v3_result_add_char(dm, '('))
    return s;
  // With a type operand, "sti" gives ' sizeof(int)'.
  if (v3_status s = type_operand ? v3_parse_type(dm) : v3_parse_expression(dm))
    return s;
  if (v3_status s = v3_result_add_char(dm, ')'))
    return s;
  // Only "qu" has three operands; its "?" is already written, and this adds the last part of
  // '(1)?(2):(3)'.
  if (operand_count != 3)
    return v3_ok;
  if (v3_status s = v3_result_add(dm, ":("))
    return s;
  if (v3_status s = v3_parse_expression(dm))
    return s;
  return v3_result_add_char(dm, ')');
}

v3_status v3_parse_scope_expression(v3_demangle_state &dm)
{
  if (v3_status s = v3_expect_char(dm, 's'))
    return s;
  if (v3_status s = v3_expect_char(dm, 'r'))
    return s;
  if (v3_status s = v3_parse_type(dm))
    return s;
  if (v3_status s = v3_result_add(dm, "::"))
    return s;
  return v3_parse_encoding(dm);
}

// Reads a template parameter, or an "L" form closed by "E". The parameter returns early because it
// ends with its own "_".
v3_status v3_parse_expr_primary(v3_demangle_state &dm)
{
  char peek = v3_peek(dm);
  if (peek == 'T')
    return v3_parse_template_param(dm);
  if (peek != 'L')
    return v3_error;
  v3_advance(dm);
  // After the "L", an underscore can only begin an external name, as no literal's type starts with
  // one.
  if (v3_status s = v3_peek(dm) == '_' ? v3_parse_mangled_name(dm) : v3_parse_literal(dm))
    return s;
  return v3_expect_char(dm, 'E');
}

// The standard evaluator: walks a parsed expression in prefix order and
// turns each group of cells into the value operation it stands for.  Each
// call reads the opcode at *POS, moves *POS past the whole subexpression
// and returns its value.  Three modes: full evaluation, skipping over a
// subexpression (only the position moves) and evaluation without side
// effects, which computes the type of the result and as little else as
// it can.

#include "values/evaluate.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/stack_room.h"
#include "core/language_id.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/inferior_calls.h"
#include "values/print_settings.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operation_settings.h"
#include "values/value_operations.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The largest number of subscripts accepted for an array element in a Fortran expression.
constexpr int fortran_max_subscripts = 7;
// The number that marks a virtual member function in a method pointer.
constexpr std::uint32_t virtual_method_bit = 0x80000000u;

// Raised for an opcode without a row in the opcode table, one outside the standard range, or one
// evaluate_standard has no case for.
[[noreturn]] void unknown_kind()
{
  report_error("WYR does not (yet) know how to evaluate that kind of expression");
}

// The result of a subexpression walked past in skip mode.
value_object *skip_result()
{
  // Skipping still has to return a value, because callers may expect a non-null result. This long
  // 1 is a placeholder and says nothing about the skipped text.
  return value_from_integer(builtin_type_long, 1);
}

// The cell at I, refusing a position past the expression's end.
const expression_cell &cell(const parsed_expression *e, int i)
{
  // Operand positions come from the expression itself, so a truncated or badly built one is caught
  // here before the array is read.
  if (i < 0 || i >= e->nelts)
    report_error("Invalid expression: it ends too early.");
  return e->elts[i];
}

element_opcode opcode_at(const parsed_expression *e, int i)
{
  return cell(e, i).opcode;
}

// The counted string whose length cell is at *POS; *POS moves past the
// text and the closing length.
std::string string_operand(const parsed_expression *e, int *pos)
{
  // A counted string is stored as a length cell, the text packed into cells, and the length again.
  // On entry *POS is at the first length; the closing opcode of the group is left to the caller.
  const std::int64_t length = cell(e, *pos).longconst;
  const std::int64_t cells = string_text_cells(length < 0 ? 0 : length);
  // The closing length sits at *POS + 1 + cells and must lie inside the expression too. A negative
  // length is refused before it can become a huge unsigned size.
  if (length < 0 || *pos + 1 + cells >= e->nelts)
    report_error("Invalid expression: a string runs past its end.");
  std::string text(e->elts[*pos + 1].string, static_cast<std::size_t>(length));
  *pos += 2 + static_cast<int>(cells);
  return text;
}

// The operand subexpressions of the group headed by OPCODE at *POS - 1,
// whose remaining cells start at *POS.  *POS moves past those cells.
int operand_count_of_group(const parsed_expression *e, element_opcode opcode, int *pos)
{
  // The table row describes the group's cells by letters. The first letter stands for the opcode
  // already read, so the walk starts at the second one.
  const element_opcode_row *row = element_opcode_row_of(opcode);
  if (row == nullptr)
    unknown_kind();
  const int start = *pos;
  std::int64_t low = 0;
  std::int64_t count = 0;
  for (const char *letter = row->layout + 1; *letter != '\0'; letter++) {
    switch (*letter) {
    case 'S': {
      string_operand(e, pos);
      break;
    }
    // A bitstring's length cell counts bits, not bytes, so it is converted to data cells before
    // the position moves past them.
    case 'B': {
      const std::int64_t bits = cell(e, *pos).longconst;
      *pos += 2 + static_cast<int>(bitstring_data_cells(bits < 0 ? 0 : bits));
      break;
    }
    case 'n':
      count = cell(e, *pos).longconst;
      (*pos)++;
      break;
    case 'l':
      low = cell(e, *pos).longconst;
      (*pos)++;
      break;
    case 'h':
      // The low bound is met before the high one, so the number of elements is known here: bounds
      // 0 and 2 give 3 operands.
      count = cell(e, *pos).longconst - low + 1;
      (*pos)++;
      break;
    default:
      // The cell's contents do not matter for the count; it is fetched only so that a position
      // past the end is reported.
      cell(e, *pos);
      (*pos)++;
      break;
    }
  }
  (void)start;
  // A counted group holds the callee or array besides its counted operands, so a call with 2
  // arguments has 3 subexpressions to walk.
  if (row->operands == operands_from_count)
    return static_cast<int>(count + 1);
  if (row->operands == operands_from_bounds)
    return static_cast<int>(count);
  return row->operands;
}

value_object *evaluate_sub(type *expect, parsed_expression *e, int *pos, eval_mode mode)
{
  // Operands go back through the language's evaluator instead of straight to the standard one, so
  // an operator special to the language is still handled when nested inside an ordinary one.
  return evaluate_element_via_language(expect, e, pos, mode);
}

void skip_sub(parsed_expression *e, int *pos)
{
  evaluate_sub(nullptr, e, pos, eval_skip_over);
}

// The rest of the group headed by OPCODE and all its operands, walked past.
value_object *skip_group(parsed_expression *e, element_opcode opcode, int *pos)
{
  // The group's own cells are passed first, then each operand in skip mode, which comes back here
  // for nested groups. Nothing is read from the program, and *POS ends just past the
  // subexpression.
  const int operands = operand_count_of_group(e, opcode, pos);
  for (int i = 0; i < operands; i++)
    skip_sub(e, pos);
  return skip_result();
}

type *boolean_type()
{
  return value_env.boolean_type();
}

value_object *truth_value(bool truth)
{
  return value_from_integer(boolean_type(), truth ? 1 : 0);
}

bool is_integral(type *t)
{
  // Ranges count as integral alongside characters, enumerations and booleans; the "@" operator
  // uses this test on its count.
  switch (type_code(t)) {
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_ENUM:
  case TYPE_CODE_BOOL:
  case TYPE_CODE_RANGE:
    return true;
  default:
    return false;
  }
}

bool is_pointer_or_array(type *t)
{
  return type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_ARRAY;
}

// A zeroed value of T marked as living in memory (its address unknown).
value_object *zero_in_memory(type *t)
{
  return zero_value_of_type(t, lv_memory);
}

// The language of an expression as a language id.
language_id expression_language(const parsed_expression *e)
{
  // Without the hook the expression is treated as C, which leaves C++ overload resolution off but
  // keeps the conversion of arrays to pointers.
  if (expression_env.language_id_of == nullptr)
    return language_c;
  return static_cast<language_id>(expression_env.language_id_of(e->language));
}

value_object *user_or_binary(value_object *a, value_object *b, element_opcode op,
                             eval_mode mode)
{
  // Null means neither operand calls for a user-defined operator, and the caller goes on with the
  // built-in meaning. The test must come first because the built-in operations do not know class
  // operands.
  if (binary_op_is_user_defined(op, a, b))
    return call_user_binary_operator(a, b, op, OP_NULL, mode);
  return nullptr;
}

value_object *arithmetic(value_object *a, value_object *b, element_opcode op, eval_mode mode)
{
  if (value_object *user = user_or_binary(a, b, op, mode))
    return user;
  // Addition and subtraction have their own routines because they also cover pointers, where the
  // integer is scaled by the size of the pointed-to type.
  if (op == BINOP_ADD)
    return add_values(a, b);
  if (op == BINOP_SUB)
    return subtract_values(a, b);
  if (mode == eval_no_side_effects &&
      (op == BINOP_DIV || op == BINOP_INTDIV || op == BINOP_REM || op == BINOP_MOD))
    return zero_value_of_type(a->type, lv_none);
  return binary_op_on_values(a, b, op);
}

value_object *comparison(value_object *a, value_object *b, element_opcode op, eval_mode mode)
{
  if (value_object *user = user_or_binary(a, b, op, mode))
    return user;
  bool truth = false;
  // Only equality and less-than exist as value operations. The others are built from them by
  // swapping operands or negating: a > b is tested as b < a, and a <= b as less or equal.
  switch (op) {
  case BINOP_EQUAL:
    truth = values_equal(a, b);
    break;
  case BINOP_NOTEQUAL:
    truth = !values_equal(a, b);
    break;
  case BINOP_LESS:
    truth = value_less_than(a, b);
    break;
  case BINOP_GTR:
    truth = value_less_than(b, a);
    break;
  case BINOP_LEQ:
    truth = value_less_than(a, b) || values_equal(a, b);
    break;
  default:  // BINOP_GEQ
    truth = value_less_than(b, a) || values_equal(a, b);
    break;
  }
  return truth_value(truth);
}

// "&&" and "||": the second operand only when the first does not decide.
value_object *logical(parsed_expression *e, int *pos, element_opcode op, eval_mode mode)
{
  value_object *first = evaluate_sub(nullptr, e, pos, mode);
  const int second_at = *pos;
  // Whether a user-defined operator applies depends on the second operand's type, but evaluating
  // it fully could run code that short-circuiting must prevent. It is probed for its type alone,
  // and the position is then set back.
  value_object *probe = evaluate_sub(nullptr, e, pos, eval_no_side_effects);
  // An overloaded && or || is an ordinary call, so both operands are evaluated and there is no
  // short circuit.
  if (binary_op_is_user_defined(op, first, probe)) {
    *pos = second_at;
    value_object *second = evaluate_sub(nullptr, e, pos, mode);
    return call_user_binary_operator(first, second, op, OP_NULL, mode);
  }
  *pos = second_at;
  const bool first_false = value_logical_negation(first);
  // A false first operand settles "&&" and a true one settles "||". With 0 && f() the call is only
  // skipped over, and the result is false.
  const bool decided = op == BINOP_LOGICAL_AND ? first_false : !first_false;
  if (decided) {
    skip_sub(e, pos);
    // When the first operand decides, the result is known from the operator: true for "||", false
    // for "&&".
    return truth_value(op == BINOP_LOGICAL_OR);
  }
  value_object *second = evaluate_sub(nullptr, e, pos, mode);
  return truth_value(!value_logical_negation(second));
}

// A reference operand replaced by the object it refers to.
value_object *without_reference(value_object *v)
{
  type *t = resolve_typedef(v->type);
  if (type_code(t) != TYPE_CODE_REF)
    return v;
  // The result is lazy, so the referred-to object is not read from memory until its contents are
  // needed.
  return lazy_value_at_address(type_target(t), value_to_address(v), v->section);
}

[[noreturn]] void cannot_subscript(type *t)
{
  if (type_name(t) != nullptr)
    report_error("cannot subscript something of type `%s'", type_name(t));
  report_error("cannot subscript requested type");
}

value_object *subscript(value_object *array, value_object *index, eval_mode mode)
{
  if (value_object *user = user_or_binary(array, index, BINOP_SUBSCRIPT, mode))
    return user;
  // References are taken off only after the search for a user-defined operator[], so that search
  // sees the operand as it was written.
  array = without_reference(array);
  type *t = resolve_typedef(array->type);
  if (!is_pointer_or_array(t))
    cannot_subscript(array->type);
  // The array's kind of location is kept in the zero value, so taking the address of an element
  // still passes the lvalue check when only the type is wanted.
  if (mode == eval_no_side_effects)
    return zero_value_of_type(type_target(t), array->lval_kind);
  return index_into_value(array, index);
}

// ".*" and "->*" outside a call: the member at the pointer's offset.
value_object *member_through_pointer(value_object *object_pointer, value_object *member)
{
  // A pointer to a data member holds the member's byte offset within its class. With the object at
  // 0x1000 and an offset of 8, the result is read from 0x1008.
  const std::int64_t offset = value_to_integer(member);
  type *t = resolve_typedef(member->type);
  if (type_code(t) != TYPE_CODE_PTR)
    report_error("non-pointer-to-member value used in pointer-to-member construct");
  type *target = type_target(t);
  if (target != nullptr && type_code(target) == TYPE_CODE_METHOD)
    report_error("not implemented: pointer-to-method in pointer-to-member construct");
  if (target == nullptr || type_code(target) != TYPE_CODE_MEMBER)
    report_error("non-pointer-to-member value used in pointer-to-member construct");
  // The object pointer is first converted to the class the member pointer belongs to, because the
  // offset counts from the start of that class.
  value_object *cast = cast_value(pointer_type_to(type_domain_type(target)), object_pointer);
  const core_addr address = value_to_address(cast) + static_cast<core_addr>(offset);
  return value_ind(value_from_target_address(pointer_type_to(type_target(target)), address));
}

value_object *evaluate_object_for_member(parsed_expression *e, int *pos, element_opcode op,
                                         eval_mode mode)
{
  // The "." forms name the object itself while the "->" forms already hold a pointer. Taking the
  // address in the first case gives both forms a pointer to the object, which is what the later
  // steps need.
  if (op == STRUCTOP_MEMBER || op == STRUCTOP_STRUCT)
    return evaluate_address_of(e, pos, mode);
  return evaluate_sub(nullptr, e, pos, mode);
}

// The "@" operator.
value_object *repeat(value_object *left, value_object *count_value, eval_mode mode)
{
  type *count_type = resolve_typedef(count_value->type);
  if (!is_integral(count_type))
    report_error("Non-integral right operand for \"@\" operator.");
  const int count = static_cast<int>(value_to_integer(count_value));
  // For the type alone an array value of the right length is enough; repeat_value is reached only
  // in full evaluation.
  if (mode == eval_no_side_effects)
    return new_repeat_array_value(left->type, count);
  return repeat_value(left, count);
}

value_object *assign_modify(parsed_expression *e, int *pos, eval_mode mode)
{
  // The group stores the arithmetic operator in a cell of its own, followed by the closing opcode.
  // For "a += 2" that cell holds BINOP_ADD, and both are passed before the operands.
  const element_opcode op = cell(e, *pos).opcode;
  *pos += 2;
  value_object *to = evaluate_sub(nullptr, e, pos, mode);
  value_object *from = evaluate_sub(to->type, e, pos, mode);
  // Both operands have been walked by now, so *POS is right for the caller even though nothing is
  // assigned.
  if (mode == eval_no_side_effects)
    return to;
  value_object *result = nullptr;
  if (binary_op_is_user_defined(BINOP_ASSIGN_MODIFY, to, from))
    return call_user_binary_operator(to, from, BINOP_ASSIGN_MODIFY, op, mode);
  // Addition and subtraction are separated here as in arithmetic, so "p += 1" on a pointer moves
  // it by one element.
  if (op == BINOP_ADD)
    result = add_values(to, from);
  else if (op == BINOP_SUB)
    result = subtract_values(to, from);
  else
    result = binary_op_on_values(to, from, op);
  return assign_value(to, result);
}

// "++" and "--" before or after their operand.
value_object *step(parsed_expression *e, int *pos, type *expect, element_opcode op,
                   eval_mode mode)
{
  value_object *operand = evaluate_sub(expect, e, pos, mode);
  // The operand's own value has the type of the result, and returning here keeps the program's
  // memory and registers unchanged.
  if (mode == eval_no_side_effects)
    return operand;
  if (unary_op_is_user_defined(op, operand))
    return call_user_unary_operator(operand, op, mode);
  // The step is a char 1 so that the usual promotions leave the operand's type in charge, and
  // pointer operands move by one whole element.
  value_object *one = value_from_integer(builtin_type_char, 1);
  const bool increment = op == UNOP_PREINCREMENT || op == UNOP_POSTINCREMENT;
  value_object *changed = increment ? add_values(operand, one) : subtract_values(operand, one);
  if (op == UNOP_PREINCREMENT || op == UNOP_PREDECREMENT)
    return assign_value(operand, changed);
  // The postfix forms return the old value. If the copy is still lazy it must be fetched before
  // the assignment, or a later read would find the new contents: i++ with i at 5 would yield 6.
  value_object *before = duplicate_value(operand);
  if (before->lazy)
    fetch_lazy_contents(before);
  assign_value(operand, changed);
  return before;
}

value_object *indirection(parsed_expression *e, int *pos, type *expect, eval_mode mode)
{
  type *expected_target = nullptr;
  if (expect != nullptr && type_code(resolve_typedef(expect)) == TYPE_CODE_PTR)
    expected_target = type_target(resolve_typedef(expect));
  value_object *operand = evaluate_sub(expected_target, e, pos, mode);
  type *t = resolve_typedef(operand->type);
  // A pointer to member is only an offset or a method's address, so without an object there is
  // nothing it could refer to.
  if (type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr &&
      (type_code(type_target(t)) == TYPE_CODE_MEMBER ||
       type_code(type_target(t)) == TYPE_CODE_METHOD))
    report_error("Attempt to dereference pointer to member without an object");
  if (unary_op_is_user_defined(UNOP_IND, operand))
    return call_user_unary_operator(operand, UNOP_IND, mode);
  if (mode == eval_no_side_effects) {
    if (type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF ||
        type_code(t) == TYPE_CODE_ARRAY)
      return zero_in_memory(type_target(t));
    // An integer is accepted as an address, and what it points to is taken to be an int.
    if (type_code(t) == TYPE_CODE_INT)
      return zero_in_memory(builtin_type_int);
    report_error("Attempt to take contents of a non-pointer value.");
  }
  return value_ind(operand);
}

value_object *unary(parsed_expression *e, int *pos, element_opcode op, eval_mode mode)
{
  // The operand is evaluated before the user-defined operator is looked for, since its type
  // decides whether there is one.
  value_object *operand = evaluate_sub(nullptr, e, pos, mode);
  if (unary_op_is_user_defined(op, operand))
    return call_user_unary_operator(operand, op, mode);
  switch (op) {
  case UNOP_NEG:
    return negate_value(operand);
  case UNOP_COMPLEMENT:
    return complement_value(operand);
  default:  // UNOP_LOGICAL_NOT
    return truth_value(value_logical_negation(operand));
  }
}

value_object *structure_member(parsed_expression *e, int *pos, element_opcode op,
                               eval_mode mode)
{
  // The member name comes before the object in the prefix order. The increment after it passes the
  // closing opcode, leaving *POS at the object's first cell.
  const std::string name = string_operand(e, pos);
  (*pos)++;
  value_object *object = evaluate_sub(nullptr, e, pos, mode);
  if (mode == eval_no_side_effects) {
    type *t = resolve_typedef(object->type);
    // Only the "->" form looks through a pointer or reference here; with "." the object's own type
    // is searched.
    if (op == STRUCTOP_PTR && (type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF))
      t = resolve_typedef(type_target(t));
    // This lookup is tried first and a null result is not yet an error, because the name may still
    // be that of a method.
    if (type *member = member_type_by_name(t, name.c_str(), 1))
      return zero_in_memory(member);
    // No data member of that name: a method's type, found without
    // reading the object (its virtual table may be anywhere, or nowhere).
    if (type_code(t) == TYPE_CODE_STRUCT || type_code(t) == TYPE_CODE_UNION)
      if (value_object *method = class_member_for_type(t, name.c_str()))
        return method;
    return zero_in_memory(member_type_by_name(t, name.c_str(), 0));
  }
  // With "set print object" on, a pointer to a base class is first converted to the object's
  // run-time type. Members declared only in the derived class can then be reached through the base
  // pointer.
  if (op == STRUCTOP_PTR && print_object) {
    type *t = resolve_typedef(object->type);
    if (type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr &&
        type_code(resolve_typedef(type_target(t))) == TYPE_CODE_STRUCT) {
      int full = 0, top = 0, using_enc = 0;
      if (type *real = rtti_target_type_of_pointer(object, &full, &top, &using_enc))
        object = cast_value(pointer_type_to(real), object);
    }
  }
  // The object is passed by address because the lookup may replace it, for instance by the base
  // part that holds the member. The last argument only words the error message.
  return value_struct_elt(&object, nullptr, name.c_str(), nullptr,
                          op == STRUCTOP_STRUCT ? "structure" : "structure pointer");
}

// The arguments after the callee, evaluated in order; PARAMS expected
// types for those that correspond to declared parameters.
void evaluate_arguments(parsed_expression *e, int *pos, eval_mode mode, int first, int count,
                        type *function_type, std::vector<value_object *> *args)
{
  for (int i = first; i < count; i++) {
    type *expect = nullptr;
    const int parameter = i - first;
    // Arguments beyond the declared parameters, or of a callee whose type is unknown, have no
    // expected type. For a function with 2 parameters called with 3 arguments, the third takes the
    // coercing path, where a C array becomes a pointer.
    if (function_type != nullptr && parameter < type_nfields(function_type))
      expect = type_field_at(function_type, parameter).field_type;
    if (expect != nullptr)
      args->push_back(evaluate_sub(expect, e, pos, mode));
    else
      args->push_back(evaluate_coercing_arrays(e, pos, mode));
  }
}

// The call of CALLEE with ARGS (the first may be the object), or its type
// without side effects.
value_object *finish_call(value_object *callee, std::vector<value_object *> &args, eval_mode mode)
{
  if (callee == nullptr)
    report_error("Cannot evaluate function -- may be inlined");
  if (mode == eval_no_side_effects) {
    type *t = resolve_typedef(callee->type);
    // The callee may be a function or a pointer to one. Taking off the pointer first makes the
    // target type the returned type in both cases.
    if (type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr)
      t = resolve_typedef(type_target(t));
    type *returned = type_target(t);
    // A type without a target is not a function type, so there is no return type to report.
    if (returned == nullptr)
      report_error("Expression of type other than \"Function returning ...\" used as function");
    return zero_value_of_type(returned, lv_none);
  }
  // The argument array is ended by a null entry that is not counted: two arguments make a vector
  // of 3, and 2 is passed as the count.
  args.push_back(nullptr);
  return call_function_in_inferior(callee, static_cast<int>(args.size()) - 1, args.data());
}

// A call through a member pointer: object .* member or object ->* member.
value_object *call_through_member_pointer(parsed_expression *e, int *pos, int nargs,
                                          eval_mode mode)
{
  // The callee is itself a member-pointer group. Its opcode is consumed here and its two operands
  // are evaluated separately, because the object is needed as the first argument besides finding
  // the function.
  const element_opcode how = opcode_at(e, *pos);
  (*pos)++;
  value_object *object = evaluate_object_for_member(e, pos, how, mode);
  value_object *member = evaluate_sub(nullptr, e, pos, mode);
  value_object *callee = nullptr;
  type *member_type = resolve_typedef(member->type);
  type *method = type_code(member_type) == TYPE_CODE_PTR ? type_target(member_type) : nullptr;
  const std::uint32_t m = static_cast<std::uint32_t>(value_to_integer(member));
  // The top bit separates a virtual table index from a plain function address. For example
  // 0x80000003 means the virtual function at index 3.
  if ((m & virtual_method_bit) != 0 && method != nullptr) {
    const int index = static_cast<int>(m & ~virtual_method_bit);
    type *domain = resolve_typedef(type_domain_type(method));
    type *object_type = resolve_typedef(object->type);
    // The index counts in the virtual table of the method's class, so an object pointer of another
    // class is converted before the table is used.
    if (type_code(object_type) == TYPE_CODE_PTR &&
        resolve_typedef(type_target(object_type)) != domain)
      object = cast_value(pointer_type_to(domain), object);
    cplus_stuff *cp = domain != nullptr ? type_cplus(domain) : nullptr;
    // The index is matched against the class's methods from last to first, and the walk ends when
    // a callee is found. A class without C++ data skips the loop and ends in the error below.
    for (int j = cp != nullptr ? cp->nfn_fields - 1 : -1; j >= 0 && callee == nullptr; j--) {
      method_list &list = cp->fn_fieldlists[j];
      // Offsets 0 and 1 do not denote a table slot, so the check of the first variant passes over
      // the whole list of such methods.
      if (list.length == 0 || list.variants[0].voffset <= 1)
        continue;
      for (int k = list.length - 1; k >= 0; k--) {
        // Slots are stored with 2 added, keeping clear of the reserved values; index 3 therefore
        // matches an offset of 5.
        if (list.variants[k].voffset - 2 == index) {
          value_object *target = value_ind(object);
          callee = cxx_virtual_function_value(&target, &list, k, domain, 0);
          // Finding the virtual function may move the target to the part of the object the
          // function expects, so the object argument is made again from the adjusted target.
          object = address_of_value(target);
          break;
        }
      }
    }
    if (callee == nullptr)
      report_error("virtual function at index %d not found", index);
  } else {
    // The member's value is the function's address. A copy is retyped as a pointer to the method,
    // so the member value itself keeps its type.
    callee = duplicate_value(member);
    if (method != nullptr)
      callee->type = pointer_type_to(method);
  }
  // The object goes first as the implicit "this"; the written arguments follow in order.
  std::vector<value_object *> args{object};
  evaluate_arguments(e, pos, mode, 0, nargs, nullptr, &args);
  return finish_call(callee, args, mode);
}

// A call of a named member: object.name (args) or object->name (args).
value_object *call_member(parsed_expression *e, int *pos, int nargs, eval_mode mode)
{
  const element_opcode how = opcode_at(e, *pos);
  (*pos)++;
  const std::string name = string_operand(e, pos);
  (*pos)++;
  value_object *object = evaluate_object_for_member(e, pos, how, mode);
  std::vector<value_object *> args{object};
  // The arguments are evaluated before the function is looked up, because choosing an overload
  // needs their types.
  evaluate_arguments(e, pos, mode, 0, nargs, nullptr, &args);
  value_object *callee = nullptr;
  int is_static = 0;
  // Overload resolution applies only to C++ expressions with the setting on. Its type list begins
  // with the object pointer, and the chosen function may belong to a base class, in which case the
  // object comes back adjusted.
  if (overload_resolution && expression_language(e) == language_cplus) {
    std::vector<type *> types;
    for (value_object *arg : args)
      types.push_back(arg->type);
    value_object *found_object = object;
    find_overload_match(types.data(), static_cast<int>(types.size()), name.c_str(), 1, 0,
                        &found_object, nullptr, &callee, nullptr, &is_static);
    object = found_object;
  } else {
    value_object *copy = object;
    // This lookup takes the arguments without the object, ended by a null entry, unlike the list
    // used in the overload case.
    std::vector<value_object *> rest(args.begin() + 1, args.end());
    rest.push_back(nullptr);
    callee = value_struct_elt(&copy, rest.data(), name.c_str(), &is_static,
                              how == STRUCTOP_STRUCT ? "structure" : "structure pointer");
    // The lookup leaves the object itself in the copy. Its address is put together from the
    // value's location, its offset and the offset of the embedded base part, giving the "this" the
    // found method expects.
    object = value_from_target_address(pointer_type_to(copy->type),
                                       copy->location + copy->offset + copy->embedded_offset);
  }
  // The object may have changed during the lookup, so the first argument is replaced before the
  // call.
  args[0] = object;
  // A static member function takes no object, so the first argument is dropped and the rest move
  // down by one.
  if (is_static == 1)
    args.erase(args.begin());
  return finish_call(callee, args, mode);
}

value_object *function_call(parsed_expression *e, int *pos, eval_mode mode)
{
  // The count covers only the arguments, not the callee. The next two cells passed are this count
  // and the closing opcode.
  const int nargs = static_cast<int>(cell(e, *pos).longconst);
  *pos += 2;
  // The callee's opcode is looked at without consuming it, because member calls must see their own
  // group from its beginning.
  const element_opcode callee_op = opcode_at(e, *pos);
  if (callee_op == STRUCTOP_MEMBER || callee_op == STRUCTOP_MPTR)
    return call_through_member_pointer(e, pos, nargs, mode);
  if (callee_op == STRUCTOP_STRUCT || callee_op == STRUCTOP_PTR)
    return call_member(e, pos, nargs, mode);
  // Remembered so that the callee can be evaluated again after overload resolution without
  // disturbing *POS, which by then stands after the arguments.
  const int callee_at = *pos;
  value_object *callee = evaluate_coercing_arrays(e, pos, mode);
  type *t = resolve_typedef(callee->type);
  if (type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr)
    t = resolve_typedef(type_target(t));
  type *function_type = type_code(t) == TYPE_CODE_FUNC ? t : nullptr;
  std::vector<value_object *> args;
  evaluate_arguments(e, pos, mode, 0, nargs, function_type, &args);
  if (callee_op == OP_VAR_VALUE && overload_resolution &&
      expression_language(e) == language_cplus) {
    std::vector<type *> types;
    for (value_object *arg : args)
      types.push_back(arg->type);
    symbol *best = nullptr;
    // A variable group is the opcode, a block, a symbol and the closing opcode, so the symbol is
    // two cells after the start.
    symbol *original = e->elts[callee_at + 2].symbol;
    find_overload_match(types.data(), static_cast<int>(types.size()), nullptr, 0, 0, nullptr,
                        original, nullptr, &best, nullptr);
    if (best != nullptr && best != original) {
      // The chosen overload is written into the expression and the callee evaluated again from a
      // separate position. The replacement stays there, so a later evaluation of the same
      // expression starts from it.
      e->elts[callee_at + 2].symbol = best;
      int again = callee_at;
      callee = evaluate_sub(nullptr, e, &again, mode);
    }
  }
  return finish_call(callee, args, mode);
}

// A Fortran name followed by a parenthesised list: a substring, an array
// element or a call.
value_object *fortran_call_or_subscript(parsed_expression *e, int *pos, eval_mode mode)
{
  const int nargs = static_cast<int>(cell(e, *pos).longconst);
  *pos += 2;
  value_object *first = evaluate_sub(nullptr, e, pos, mode);
  type *t = resolve_typedef(first->type);
  switch (type_code(t)) {
  case TYPE_CODE_STRING: {
    value_object *low = evaluate_sub(nullptr, e, pos, mode);
    // One operand selects a single character; two give the first and last positions of a
    // substring.
    if (nargs == 1)
      return index_into_value(first, low);
    value_object *high = evaluate_sub(nullptr, e, pos, mode);
    // Operands after the second have no meaning for a substring, but they must be walked past to
    // leave *POS at the end of the group.
    for (int i = 2; i < nargs; i++)
      skip_sub(e, pos);
    const std::int64_t from = value_to_integer(low);
    // Both ends belong to the substring, so positions 3 to 5 give a length of 3.
    return slice_value(first, static_cast<int>(from),
                       static_cast<int>(value_to_integer(high) - from + 1));
  }
  case TYPE_CODE_ARRAY: {
    if (nargs > fortran_max_subscripts)
      report_error("Too many subscripts for F77 (%d Max)", fortran_max_subscripts);
    if (nargs != fortran_array_dimensions(t))
      report_error("Wrong number of subscripts");
    std::vector<std::int64_t> subscripts;
    // All subscripts are evaluated before the dimensions are walked, since the subscripts come one
    // after another in the expression while the bounds are nested in the type.
    for (int i = 0; i < nargs; i++)
      subscripts.push_back(value_to_integer(evaluate_sub(nullptr, e, pos, mode)));
    type *dimension = t;
    std::int64_t offset = 0;
    std::int64_t scale = 1;
    for (int i = 0; i < nargs; i++) {
      std::int64_t low = 0, high = 0;
      type *range = type_nfields(dimension) > 0 ? type_field_at(dimension, 0).field_type : nullptr;
      // A bound the debugging information could not settle is refused before the range is used, as
      // the offset would be meaningless.
      if (dimension->core->lower_bound_type == BOUND_CANNOT_BE_DETERMINED)
        report_error("Cannot obtain dynamic lower bound");
      if (dimension->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
        report_error("Cannot obtain dynamic upper bound");
      if (range == nullptr || discrete_bounds(range, &low, &high) < 0)
        report_error("Cannot obtain dynamic upper bound");
      // The first subscript varies fastest and each later one is scaled by the sizes before it.
      // With bounds 1 to 4 and 1 to 5, element (2,3) is at (2-1)*1 + (3-1)*4 = 9.
      offset += (subscripts[static_cast<std::size_t>(i)] - low) * scale;
      scale *= high - low + 1;
      // The type moves one level inward except after the last subscript, so it ends as the
      // innermost array, whose element type is the result's type.
      if (i + 1 < nargs)
        dimension = resolve_typedef(type_target(dimension));
    }
    value_object *array = duplicate_value(first);
    // Retyping a copy as the innermost array makes the pointer below step by single elements,
    // which is the unit the offset is counted in.
    array->type = dimension;
    value_object *pointer = coerce_array_to_pointer(array);
    value_object *sum = add_values(pointer, value_from_integer(builtin_type_int, offset));
    return value_ind(sum);
  }
  case TYPE_CODE_PTR:
  case TYPE_CODE_FUNC: {
    std::vector<value_object *> args;
    for (int i = 0; i < nargs; i++)
      args.push_back(evaluate_coercing_arrays(e, pos, mode));
    return finish_call(first, args, mode);
  }
  default:
    report_error("Cannot perform substring on this type");
  }
}

// One field or variant of a structure literal that a label names.
struct field_place {
  int field = -1;
  // Both positions are packed into one number, the union's index times 1000 plus the variant's
  // index: variant 3 of field 2 is 2003, taken apart again by division and remainder.
  int variant_field = -1;  // the union field whose member FIELD is, or -1
};

field_place find_labelled_field(type *t, const std::string &name)
{
  // The structure's own fields are tried before any variants, so a direct field wins over one of
  // the same name inside a variant.
  for (int i = 0; i < type_nfields(t); i++) {
    const char *field_name = type_field_at(t, i).name;
    if (field_name != nullptr && name == field_name)
      return {i, -1};
  }
  for (int i = 0; i < type_nfields(t); i++) {
    const type_field &f = type_field_at(t, i);
    type *ft = resolve_typedef(f.field_type);
    // Only unnamed unions hold variants. A named union is a normal field and its members are not
    // searched.
    if ((f.name != nullptr && *f.name != '\0') || type_code(ft) != TYPE_CODE_UNION)
      continue;
    for (int j = 0; j < type_nfields(ft); j++) {
      type *member = resolve_typedef(type_field_at(ft, j).field_type);
      if (type_code(member) != TYPE_CODE_STRUCT)
        continue;
      for (int k = 0; k < type_nfields(member); k++) {
        const char *n = type_field_at(member, k).name;
        if (n != nullptr && name == n)
          return {k, i * 1000 + j};
      }
    }
  }
  report_error("there is no field named %s", name.c_str());
}

value_object *structure_literal(value_object *literal, parsed_expression *e, int *pos, int count,
                                eval_mode mode)
{
  type *t = resolve_typedef(literal->type);
  int field = -1;
  // Selected by a label that names one of its fields, and kept for the unlabelled elements that
  // follow, which then fill the variant's next fields.
  type *variant = nullptr;  // the selected variant's structure
  int variant_bitpos = 0;
  for (int element = 0; element < count; element++) {
    std::vector<std::string> labels;
    // Several labels may stand before one value, which is then stored in each field they name.
    // Every label group is a string between two opcodes.
    while (opcode_at(e, *pos) == OP_LABELED) {
      (*pos)++;
      labels.push_back(string_operand(e, pos));
      (*pos)++;
    }
    type *owner = t;
    std::vector<int> fields;
    if (!labels.empty()) {
      for (const std::string &label : labels) {
        field_place place = find_labelled_field(t, label);
        if (place.variant_field >= 0) {
          const type_field &union_field = type_field_at(t, place.variant_field / 1000);
          type *u = resolve_typedef(union_field.field_type);
          const type_field &member = type_field_at(u, place.variant_field % 1000);
          variant = resolve_typedef(member.field_type);
          // Positions inside the variant count from its own start, so the union's place in the
          // structure has to be added when storing.
          variant_bitpos = union_field.bitpos + member.bitpos;
          owner = variant;
        } else {
          variant = nullptr;
          variant_bitpos = 0;
          owner = t;
        }
        fields.push_back(place.field);
      }
      // An unlabelled element after a labelled one continues behind the last label.
      field = fields.back();
    } else {
      owner = variant != nullptr ? variant : t;
      field++;
      // Going past the variant's last field returns to the outer structure with the field number
      // at its end, so the check below reports too many initializers.
      if (variant != nullptr && field >= type_nfields(variant)) {
        variant = nullptr;
        variant_bitpos = 0;
        owner = t;
        field = type_nfields(t);
      }
      if (field >= type_nfields(owner))
        report_error("too many initializers");
      const type_field &f = type_field_at(owner, field);
      if (type_code(resolve_typedef(f.field_type)) == TYPE_CODE_UNION && f.name != nullptr &&
          f.name[0] == '0')
        report_error("don't know which variant you want to set");
      fields.push_back(field);
    }
    type *value_type = type_field_at(owner, fields.front()).field_type;
    // The field's type is passed as the expected type, which is what lets a nested literal be
    // built as the right structure, array or set.
    value_object *v = evaluate_sub(value_type, e, pos, mode);
    if (v->type != value_type)
      v = cast_value(value_type, v);
    for (int f : fields) {
      const type_field &target = type_field_at(owner, f);
      const int bitpos = target.bitpos + (owner == variant ? variant_bitpos : 0);
      unsigned char *bytes = value_contents_raw(literal);
      // A bitfield shares bytes with its neighbours, so only its bits are stored: bit position 13
      // is bit 5 of byte 1.
      if (target.bitsize != 0) {
        store_bitfield_bytes(bytes + bitpos / 8, value_to_integer(v), bitpos % 8,
                             static_cast<int>(target.bitsize));
      } else {
        const unsigned length = static_cast<unsigned>(value_type_length(v));
        const unsigned at = static_cast<unsigned>(bitpos / 8);
        // A value that would reach past the literal's contents is not copied.
        if (at + length <= literal->contents_size)
          std::memcpy(bytes + at, value_contents(v), length);
      }
    }
  }
  return literal;
}

// Walks the label expression at *POS and calls STORE for each index it
// names; LOW and HIGH bound the array.
template <typename Store>
void store_at_labels(parsed_expression *e, int *pos, std::int64_t low, std::int64_t high,
                     Store store)
{
  const element_opcode op = opcode_at(e, *pos);
  // A list of labels is a tree of comma operators, so each half is walked in turn, from left to
  // right, with the same bounds.
  if (op == BINOP_COMMA) {
    (*pos)++;
    store_at_labels(e, pos, low, high, store);
    store_at_labels(e, pos, low, high, store);
    return;
  }
  if (op == BINOP_RANGE) {
    (*pos)++;
    const std::int64_t from = value_to_integer(evaluate_sub(nullptr, e, pos, eval_full));
    const std::int64_t to = value_to_integer(evaluate_sub(nullptr, e, pos, eval_full));
    // Both ends are checked before the first store, so a range that lies partly outside the array
    // stores nothing.
    if (from < low || to > high)
      report_error("tuple range index out of range");
    for (std::int64_t i = from; i <= to; i++)
      store(i);
    return;
  }
  const std::int64_t index = value_to_integer(evaluate_sub(nullptr, e, pos, eval_full));
  if (index < low || index > high)
    report_error("tuple index out of range");
  store(index);
}

value_object *array_literal(value_object *literal, type *t, parsed_expression *e, int *pos,
                            int count, eval_mode mode)
{
  type *element_type = type_target(t);
  const unsigned element_length = resolve_typedef(element_type)->length;
  // The starting bounds describe an empty array, so any element is refused unless real bounds are
  // found.
  std::int64_t low = 0, high = -1;
  type *range = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
  if (range == nullptr || discrete_bounds(range, &low, &high) < 0) {
    // Without findable bounds the literal is as long as its type says; an
    // element of no length leaves it empty rather than dividing by zero.
    low = 0;
    // The bound follows from the sizes: 20 bytes of 4-byte elements give a last index of 4.
    high = element_length == 0 ? -1 : static_cast<std::int64_t>(t->length / element_length) - 1;
  }
  std::int64_t next = low;
  for (int element = 0; element < count; element++) {
    if (opcode_at(e, *pos) == BINOP_RANGE) {
      (*pos)++;
      // The label comes before its value, so it is skipped first and the value evaluated once. The
      // position then goes back to the label to store that value at each index, and finally
      // forward behind the value.
      const int label_at = *pos;
      skip_sub(e, pos);
      value_object *v = evaluate_sub(element_type, e, pos, mode);
      if (v->type != element_type)
        v = cast_value(element_type, v);
      const int after = *pos;
      *pos = label_at;
      store_at_labels(e, pos, low, high, [&](std::int64_t index) {
        std::memcpy(value_contents_raw(literal) + (index - low) * element_length,
                    value_contents(v), element_length);
        // Unlabelled elements go on after the last index stored, so after a label covering 2 to 4
        // the next one lands at 5.
        next = index + 1;
      });
      *pos = after;
      continue;
    }
    value_object *v = evaluate_sub(element_type, e, pos, mode);
    if (v->type != element_type)
      v = cast_value(element_type, v);
    // Checked before the copy, as the destination is computed from the index and would otherwise
    // lie behind the literal. Fewer elements than the array holds leave the rest zero.
    if (next > high)
      report_error("Too many array elements");
    std::memcpy(value_contents_raw(literal) + (next - low) * element_length, value_contents(v),
                element_length);
    next++;
  }
  return literal;
}

// The type T with its range and typedef layers taken off.
type *without_ranges(type *t)
{
  t = resolve_typedef(t);
  while (type_code(t) == TYPE_CODE_RANGE && type_target(t) != nullptr)
    t = resolve_typedef(type_target(t));
  return t;
}

bool same_mode(type *a, type *b)
{
  // Two enumerations match only if they are the very same type; for other types an equal type code
  // is enough.
  return type_code(a) == type_code(b) && (type_code(a) != TYPE_CODE_ENUM || a == b);
}

value_object *set_literal(value_object *literal, type *t, parsed_expression *e, int *pos,
                          int count, eval_mode mode)
{
  type *domain = type_nfields(t) > 0 ? type_field_at(t, 0).field_type : nullptr;
  std::int64_t low = 0, high = 0;
  // The set's bits are numbered from the domain's low bound, so a domain without known bounds
  // cannot be filled in.
  if (domain == nullptr || discrete_bounds(domain, &low, &high) < 0)
    report_error("(power)set type with unknown size");
  type *element_type = without_ranges(domain);
  unsigned char *bytes = value_contents_raw(literal);
  const bool big_endian = wyrarch_byte_order(current_wyrarch) == 0;
  for (int element = 0; element < count; element++) {
    value_object *from = nullptr;
    value_object *to = nullptr;
    if (opcode_at(e, *pos) == BINOP_RANGE) {
      (*pos)++;
      from = evaluate_sub(element_type, e, pos, mode);
      to = evaluate_sub(element_type, e, pos, mode);
    } else {
      // A single member is treated as a range whose two ends are the same value, evaluated once.
      from = to = evaluate_sub(element_type, e, pos, mode);
    }
    type *from_type = without_ranges(from->type);
    type *to_type = without_ranges(to->type);
    if (!same_mode(from_type, to_type))
      report_error("POWERSET tuple elements of different mode");
    if (!same_mode(from_type, element_type))
      report_error("incompatible POWERSET tuple elements");
    const std::int64_t first = value_to_integer(from);
    const std::int64_t last = value_to_integer(to);
    // A reversed range only earns a warning and adds no members; the elements after it are still
    // processed.
    if (first > last) {
      report_warning("empty POWERSET tuple range");
      continue;
    }
    if (first < low || last > high)
      report_error("POWERSET tuple element out of range");
    for (std::int64_t member = first; member <= last; member++) {
      const std::int64_t bit = member - low;
      const unsigned byte = static_cast<unsigned>(bit / 8);
      if (byte >= literal->contents_size)
        continue;
      // Bits are numbered from the most significant end on big-endian targets. Member 10 of a set
      // starting at 0 is in byte 1, with mask 0x04 on a little-endian target and 0x20 on a
      // big-endian one.
      const int shift = big_endian ? 7 - static_cast<int>(bit % 8) : static_cast<int>(bit % 8);
      bytes[byte] |= static_cast<unsigned char>(1u << shift);
    }
  }
  return literal;
}

value_object *array_or_literal(type *expect, parsed_expression *e, int *pos, eval_mode mode)
{
  // The group holds the low bound, the high bound and the closing opcode before its elements.
  // Bounds 0 and 3 announce 4 elements.
  const std::int64_t low = cell(e, *pos).longconst;
  const std::int64_t high = cell(e, *pos + 1).longconst;
  *pos += 3;
  const int count = static_cast<int>(high - low + 1);
  // The same list of elements can mean a structure, an array or a set, and only the expected type
  // tells which. Without one of these types the elements form a new array.
  type *t = expect != nullptr ? resolve_typedef(expect) : nullptr;
  // The literals start from a zero value of the expected type, so parts for which no element is
  // given read as zero.
  if (t != nullptr && type_code(t) == TYPE_CODE_STRUCT)
    return structure_literal(zero_value_of_type(expect, lv_none), e, pos, count, mode);
  if (t != nullptr && type_code(t) == TYPE_CODE_ARRAY)
    return array_literal(zero_value_of_type(expect, lv_none), t, e, pos, count, mode);
  if (t != nullptr && type_code(t) == TYPE_CODE_SET)
    return set_literal(zero_value_of_type(expect, lv_none), t, e, pos, count, mode);
  std::vector<value_object *> elements;
  for (int i = 0; i < count; i++)
    elements.push_back(evaluate_coercing_arrays(e, pos, mode));
  return array_value_from_elements(static_cast<int>(low), static_cast<int>(high),
                                   elements.data());
}

value_object *multi_subscript(parsed_expression *e, int *pos, eval_mode mode)
{
  const int count = static_cast<int>(cell(e, *pos).longconst);
  *pos += 2;
  value_object *array = evaluate_coercing_arrays(e, pos, mode);
  for (int i = 0; i < count; i++) {
    value_object *index = evaluate_coercing_arrays(e, pos, mode);
    // Each index may meet a user-defined operator, whose result then becomes the operand for the
    // next index.
    if (value_object *user = user_or_binary(array, index, MULTI_SUBSCRIPT, mode)) {
      array = user;
      continue;
    }
    if (mode == eval_no_side_effects) {
      type *t = resolve_typedef(array->type);
      if (type_target(t) == nullptr)
        cannot_subscript(array->type);
      // The indexes not yet reached are walked past, so that the caller finds *POS at the end of
      // the group.
      for (int j = i + 1; j < count; j++)
        skip_sub(e, pos);
      return zero_value_of_type(type_target(t), array->lval_kind);
    }
    array = index_into_value(array, index);
  }
  return array;
}

value_object *slice(parsed_expression *e, int *pos, element_opcode op, eval_mode mode)
{
  value_object *array = evaluate_sub(nullptr, e, pos, mode);
  const std::int64_t low = value_to_integer(evaluate_sub(nullptr, e, pos, mode));
  const std::int64_t other = value_to_integer(evaluate_sub(nullptr, e, pos, mode));
  // One form gives the last index and the other a count: from 2, a last index of 5 means 4
  // elements, while a count of 5 means 5.
  const std::int64_t length = op == TERNOP_SLICE ? other - low + 1 : other;
  return slice_value(array, static_cast<int>(low), static_cast<int>(length));
}

value_object *register_value(parsed_expression *e, int *pos)
{
  const int regnum = static_cast<int>(cell(e, *pos).longconst);
  *pos += 2;
  // Registers are read as they are in the selected frame, not as the processor holds them now, so
  // a frame is required.
  frame_record *frame =
      program_access.selected_frame != nullptr ? program_access.selected_frame() : nullptr;
  if (frame == nullptr)
    report_error("No registers.");
  value_object *v = register_value_in_frame(regnum, frame);
  if (v == nullptr) {
    const char *name = wyrarch_register_name(current_wyrarch, regnum);
    report_error("Value of register %s not available.", name != nullptr ? name : "");
  }
  return v;
}

}  // namespace

value_object *evaluate_element_via_language(type *expect_type, parsed_expression *expression,
                                            int *pos, eval_mode mode)
{
  // A language may supply its own evaluator, and one that handles only some operators can pass the
  // rest to evaluate_standard. Without one, the standard evaluator does all the work.
  if (expression_env.language_evaluator != nullptr) {
    if (language_evaluator_fn own = expression_env.language_evaluator(expression->language))
      return own(expect_type, expression, pos, mode);
  }
  return evaluate_standard(expect_type, expression, pos, mode);
}

value_object *evaluate_standard(type *expect_type, parsed_expression *e, int *pos, int mode_word)
{
  const eval_mode mode = static_cast<eval_mode>(mode_word);
  check_quit();
  // Each operand is one level of recursion; an expression nested deeper
  // than the stack holds (a parser's depth limit is no help against a
  // hand-built one, and the sanitizers' frames are large) ends in an error.
  if (stack_nearly_exhausted())
    report_error("Expression too deeply nested to evaluate.");
  // *POS is moved past the opcode before any case runs, so the cases read their first cell at
  // *POS. evaluate_address_of and its neighbours are called with *POS still on the opcode and
  // count one cell more.
  const element_opcode op = opcode_at(e, *pos);
  (*pos)++;
  // Opcodes from first_language_opcode on belong to the languages' own evaluators and are not
  // understood here.
  if (op < 0 || op >= first_language_opcode)
    unknown_kind();
  // The opcode table alone is enough to skip a group, so the cases below mostly see just the two
  // evaluating modes.
  if (mode == eval_skip_over && op != OP_FUNCALL)
    return skip_group(e, op, pos);
  switch (op) {
  case OP_SCOPE: {
    type *t = cell(e, *pos).type;
    (*pos)++;
    const std::string name = string_operand(e, pos);
    (*pos)++;
    // For the type alone the member is looked up in the class without reading the program; full
    // evaluation finds the member's actual value.
    value_object *v = mode == eval_no_side_effects
                          ? class_member_for_type(t, name.c_str())
                          : value_struct_elt_for_reference(t, 0, t, name.c_str(), nullptr);
    if (v == nullptr)
      report_error("There is no field named %s", name.c_str());
    return v;
  }
  case OP_LONG: {
    type *t = cell(e, *pos).type;
    const std::int64_t number = cell(e, *pos + 1).longconst;
    *pos += 3;
    return value_from_integer(t, number);
  }
  case OP_DOUBLE: {
    type *t = cell(e, *pos).type;
    const long double number = cell(e, *pos + 1).doubleconst;
    *pos += 3;
    return value_from_double(t, number);
  }
  case OP_VAR_VALUE: {
    const block *b = cell(e, *pos).block;
    symbol *sym = cell(e, *pos + 1).symbol;
    *pos += 3;
    return variable_value_in_block(sym, b);
  }
  case OP_LAST: {
    const std::int64_t number = cell(e, *pos).longconst;
    *pos += 2;
    return value_history_entry(static_cast<int>(number));
  }
  case OP_REGISTER:
    return register_value(e, pos);
  case OP_BOOL: {
    const std::int64_t truth = cell(e, *pos).longconst;
    *pos += 2;
    return value_from_integer(boolean_type(), truth);
  }
  case OP_INTERNALVAR: {
    convenience_var *var = cell(e, *pos).variable;
    *pos += 2;
    return convenience_var_value(var);
  }
  case OP_STRING: {
    const int length_at = *pos;
    const std::string text = string_operand(e, pos);
    (*pos)++;
    (void)length_at;
    return string_value_in_program(text.data(), static_cast<int>(text.size()));
  }
  case OP_BITSTRING: {
    const std::int64_t bits = cell(e, *pos).longconst;
    const int cells = static_cast<int>(bitstring_data_cells(bits < 0 ? 0 : bits));
    // The data begins after the length cell, and both the closing length and the closing opcode
    // follow it. The last of these, at *POS + 2 + cells, must lie inside the expression.
    if (bits < 0 || *pos + 2 + cells >= e->nelts)
      report_error("Invalid expression: a bitstring runs past its end.");
    const char *bytes = e->elts[*pos + 1].string;
    *pos += 3 + cells;
    return bitstring_value_from_bytes(bytes, static_cast<int>(bits));
  }
  case OP_ARRAY:
    return array_or_literal(expect_type, e, pos, mode);
  case TERNOP_SLICE:
  case TERNOP_SLICE_COUNT:
    return slice(e, pos, op, mode);
  case TERNOP_COND: {
    value_object *condition = evaluate_sub(nullptr, e, pos, mode);
    // Just one branch is evaluated and the other skipped, so effects of the branch not taken do
    // not happen. Either way both are walked, leaving *POS at the end.
    if (value_logical_negation(condition)) {
      skip_sub(e, pos);
      return evaluate_sub(nullptr, e, pos, mode);
    }
    value_object *chosen = evaluate_sub(nullptr, e, pos, mode);
    skip_sub(e, pos);
    return chosen;
  }
  case OP_FUNCALL:
    if (mode == eval_skip_over)
      return skip_group(e, op, pos);
    return function_call(e, pos, mode);
  case OP_FORTRAN_CALL:
    return fortran_call_or_subscript(e, pos, mode);
  case OP_FORTRAN_COMPLEX: {
    value_object *re = evaluate_sub(nullptr, e, pos, mode);
    value_object *im = evaluate_sub(nullptr, e, pos, mode);
    return complex_value_from_parts(re, im, builtin_type_double_complex);
  }
  case STRUCTOP_STRUCT:
  case STRUCTOP_PTR:
    return structure_member(e, pos, op, mode);
  case STRUCTOP_MEMBER:
  case STRUCTOP_MPTR: {
    value_object *object = evaluate_object_for_member(e, pos, op, mode);
    value_object *member = evaluate_sub(nullptr, e, pos, mode);
    return member_through_pointer(object, member);
  }
  case BINOP_CONCAT:
  case BINOP_IN: {
    // Arrays held in variables may become pointers in the coercing evaluation, before the
    // user-defined operator is looked for.
    value_object *a = evaluate_coercing_arrays(e, pos, mode);
    value_object *b = evaluate_coercing_arrays(e, pos, mode);
    if (value_object *user = user_or_binary(a, b, op, mode))
      return user;
    return op == BINOP_CONCAT ? concatenate_values(a, b) : value_in_set(a, b);
  }
  case BINOP_ASSIGN: {
    value_object *to = evaluate_sub(nullptr, e, pos, mode);
    // The target's type is the expected type of the right side, so a literal in braces assigned to
    // a structure is built as that structure.
    value_object *from = evaluate_sub(to->type, e, pos, mode);
    if (mode == eval_no_side_effects)
      return to;
    if (binary_op_is_user_defined(op, to, from))
      return call_user_binary_operator(to, from, op, OP_NULL, mode);
    return assign_value(to, from);
  }
  case BINOP_ASSIGN_MODIFY:
    return assign_modify(e, pos, mode);
  case BINOP_ADD:
  case BINOP_SUB: {
    // Arrays are turned into pointers here, unlike for the multiplying and bitwise operators
    // below, because adding an integer to an array means moving by elements.
    value_object *a = evaluate_coercing_arrays(e, pos, mode);
    value_object *b = evaluate_coercing_arrays(e, pos, mode);
    return arithmetic(a, b, op, mode);
  }
  case BINOP_MUL:
  case BINOP_DIV:
  case BINOP_INTDIV:
  case BINOP_REM:
  case BINOP_MOD:
  case BINOP_LSH:
  case BINOP_RSH:
  case BINOP_BITWISE_AND:
  case BINOP_BITWISE_IOR:
  case BINOP_BITWISE_XOR: {
    value_object *a = evaluate_sub(nullptr, e, pos, mode);
    value_object *b = evaluate_sub(nullptr, e, pos, mode);
    return arithmetic(a, b, op, mode);
  }
  case BINOP_RANGE:
    // Both sides are evaluated before the error, so a mistake inside them is reported first. Valid
    // ranges are consumed by the literals and never reach this case.
    evaluate_sub(nullptr, e, pos, mode);
    evaluate_sub(nullptr, e, pos, mode);
    report_error("':' operator used in invalid context");
  case BINOP_SUBSCRIPT: {
    value_object *a = evaluate_coercing_arrays(e, pos, mode);
    value_object *b = evaluate_coercing_arrays(e, pos, mode);
    return subscript(a, b, mode);
  }
  case MULTI_SUBSCRIPT:
    return multi_subscript(e, pos, mode);
  case BINOP_LOGICAL_AND:
  case BINOP_LOGICAL_OR:
    return logical(e, pos, op, mode);
  case BINOP_EQUAL:
  case BINOP_NOTEQUAL:
  case BINOP_LESS:
  case BINOP_GTR:
  case BINOP_LEQ:
  case BINOP_GEQ: {
    value_object *a = evaluate_sub(nullptr, e, pos, mode);
    // The left side's type is offered as the expected type for the right, so a literal is read as
    // the same kind of value.
    value_object *b = evaluate_sub(a->type, e, pos, mode);
    return comparison(a, b, op, mode);
  }
  case BINOP_REPEAT: {
    value_object *a = evaluate_sub(nullptr, e, pos, mode);
    value_object *b = evaluate_sub(nullptr, e, pos, mode);
    return repeat(a, b, mode);
  }
  case BINOP_COMMA:
    // The left side is evaluated for its effects and its value dropped.
    evaluate_sub(nullptr, e, pos, mode);
    return evaluate_sub(nullptr, e, pos, mode);
  case UNOP_NEG:
  case UNOP_COMPLEMENT:
  case UNOP_LOGICAL_NOT:
    return unary(e, pos, op, mode);
  case UNOP_IND:
    return indirection(e, pos, expect_type, mode);
  case UNOP_ADDR:
    return evaluate_address_of(e, pos, mode);
  case UNOP_SIZEOF:
    return evaluate_sizeof_operand(e, pos);
  case UNOP_CAST: {
    type *t = cell(e, *pos).type;
    *pos += 2;
    // The operand is evaluated with the cast's type as expected type, so a literal may already
    // come out with that type; the cast is then left out.
    value_object *v = evaluate_sub(t, e, pos, mode);
    return v->type != t ? cast_value(t, v) : v;
  }
  case UNOP_MEMVAL: {
    type *t = cell(e, *pos).type;
    *pos += 2;
    value_object *address = evaluate_sub(expect_type, e, pos, mode);
    // The operand has been walked, but its address is not used: a zero value in memory has the
    // right type and still counts as an lvalue.
    if (mode == eval_no_side_effects)
      return zero_in_memory(t);
    return lazy_value_at_address(t, value_to_address(address), nullptr);
  }
  case UNOP_PREINCREMENT:
  case UNOP_PREDECREMENT:
  case UNOP_POSTINCREMENT:
  case UNOP_POSTDECREMENT:
    return step(e, pos, expect_type, op, mode);
  case OP_THIS:
    (*pos)++;
    return value_of_this_pointer(1);
  case OP_TYPE:
    report_error("Attempt to use a type name as an expression");
  default:
    unknown_kind();
  }
}

value_object *evaluate_address_of(parsed_expression *e, int *pos, eval_mode mode)
{
  const element_opcode op = opcode_at(e, *pos);
  if (mode == eval_skip_over) {
    evaluate_sub(nullptr, e, pos, mode);
    return skip_result();
  }
  switch (op) {
  case OP_VAR_VALUE: {
    symbol *sym = cell(e, *pos + 2).symbol;
    type *t = value_env.symbol_type(sym);
    // A reference variable must yield the address of the object it refers to, not that of the
    // reference, so it is left to the general path below.
    if (type_code(resolve_typedef(t)) == TYPE_CODE_REF)
      break;
    const block *b = cell(e, *pos + 1).block;
    *pos += 4;
    if (mode == eval_no_side_effects) {
      // Registers and constants have no address. As the variable is not read in this mode, the
      // symbol's storage class is checked instead of the value's location.
      const int aclass = value_env.symbol_address_class(sym);
      if (aclass == loc_const || aclass == loc_register || aclass == loc_regparm ||
          aclass == loc_const_bytes)
        report_error("Attempt to take address of register or constant.");
      return zero_value_of_type(pointer_type_to(t), lv_none);
    }
    return address_of_value(variable_value_in_block(sym, b));
  }
  case UNOP_MEMVAL: {
    type *t = cell(e, *pos + 1).type;
    *pos += 3;
    value_object *v = evaluate_sub(nullptr, e, pos, mode);
    // Taking the address of an object given by type and address is just the address converted to a
    // pointer, so the object is not read.
    return cast_value(pointer_type_to(t), v);
  }
  case UNOP_IND:
    (*pos)++;
    // "&*p" is p itself, so the two operators cancel and nothing is dereferenced, which works even
    // when p points to unreadable memory.
    return evaluate_sub(nullptr, e, pos, mode);
  default:
    break;
  }
  value_object *v = evaluate_sub(nullptr, e, pos, mode);
  if (mode == eval_no_side_effects) {
    // Values made for their type alone carry the kind of location the real one would have, which
    // is why the zero values elsewhere are marked as memory.
    if (v->lval_kind != lv_memory)
      report_error("Attempt to take address of non-lval");
    return zero_value_of_type(pointer_type_to(v->type), lv_none);
  }
  return address_of_value(v);
}

value_object *evaluate_coercing_arrays(parsed_expression *e, int *pos, eval_mode mode)
{
  // Only a plain variable is converted here; an array produced by another operator goes to the
  // normal evaluation unchanged.
  if (mode != eval_skip_over && opcode_at(e, *pos) == OP_VAR_VALUE) {
    symbol *sym = cell(e, *pos + 2).symbol;
    type *t = resolve_typedef(value_env.symbol_type(sym));
    const language_id language = expression_language(e);
    if (type_code(t) == TYPE_CODE_ARRAY &&
        (language == language_c || language == language_cplus || language == language_objc)) {
      const block *b = cell(e, *pos + 1).block;
      *pos += 4;
      value_object *v = variable_value_in_block(sym, b);
      // The variable's address has the type pointer to array. Casting it to a pointer to the
      // element type gives C's meaning of an array name without reading the elements.
      return cast_value(pointer_type_to(type_target(t)), address_of_value(v));
    }
  }
  return evaluate_sub(nullptr, e, pos, mode);
}

value_object *evaluate_sizeof_operand(parsed_expression *e, int *pos)
{
  const element_opcode op = opcode_at(e, *pos);
  type *t = nullptr;
  switch (op) {
  case OP_VAR_VALUE:
    // The size comes from the symbol's type, so the variable is not read and need not be
    // available. The four cells of its group are passed by hand.
    t = resolve_typedef(value_env.symbol_type(cell(e, *pos + 2).symbol));
    *pos += 4;
    break;
  case UNOP_MEMVAL:
    t = resolve_typedef(cell(e, *pos + 1).type);
    // The operand with its address expression is skipped, since the type cell already tells the
    // size.
    evaluate_sub(nullptr, e, pos, eval_skip_over);
    break;
  case UNOP_IND: {
    (*pos)++;
    // Only the pointer's type is computed, so the size of what a null or wild pointer refers to
    // can still be asked for.
    value_object *v = evaluate_sub(nullptr, e, pos, eval_no_side_effects);
    type *pointer = resolve_typedef(v->type);
    if (type_code(pointer) != TYPE_CODE_PTR && type_code(pointer) != TYPE_CODE_REF &&
        type_code(pointer) != TYPE_CODE_ARRAY)
      report_error("Attempt to take contents of a non-pointer value.");
    t = resolve_typedef(type_target(pointer));
    break;
  }
  default: {
    // The remaining operands are evaluated without side effects, so sizeof of an increment or a
    // call changes nothing in the program.
    value_object *v = evaluate_sub(nullptr, e, pos, eval_no_side_effects);
    return value_from_integer(builtin_type_int, value_type_length(v));
  }
  }
  return value_from_integer(builtin_type_int, t->length);
}

int fortran_array_dimensions(type *array_type)
{
  type *t = resolve_typedef(array_type);
  if (type_code(t) != TYPE_CODE_ARRAY)
    report_error("Can't get dimensions for a non-array type");
  // Each nested array type is one more dimension: an array of an array of reals gives 2. The walk
  // ends at the first element type that is not an array.
  int dimensions = 1;
  for (type *element = type_target(t); element != nullptr;
       element = type_target(resolve_typedef(element))) {
    if (type_code(resolve_typedef(element)) != TYPE_CODE_ARRAY)
      break;
    dimensions++;
  }
  return dimensions;
}

value_object *evaluate_parsed_expression(const parsed_expression *expression)
{
  int pos = 0;
  // Evaluation starts at the first cell with no expected type. The const is cast off because
  // function_call may store a chosen overload in the expression.
  return evaluate_element_via_language(nullptr, const_cast<parsed_expression *>(expression), &pos,
                                       eval_full);
}

value_object *evaluate_for_type_only(const parsed_expression *expression)
{
  // Same walk as full evaluation, but the result is useful for its type and kind of location; its
  // contents may be just zeros.
  int pos = 0;
  return evaluate_element_via_language(nullptr, const_cast<parsed_expression *>(expression), &pos,
                                       eval_no_side_effects);
}

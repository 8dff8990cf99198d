// Operators on class objects: the operator method of the operand's class
// ("operator+", "operator[]", ...) found among its methods and called in
// the program, or, when nothing may have side effects, a zero value of the
// method's return type.

#include "values/value_arithmetic.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/inferior_calls.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include <string>

namespace {

// One row pairs an opcode with the spelling that follows "operator" in a method's name.
struct operator_name {
  element_opcode op;
  const char *suffix;
};

// BINOP_ASSIGN_MODIFY has no row because its spelling depends on a second opcode, looked up in the
// next table. An opcode with no row, such as BINOP_EXP, ends in an error in
// call_user_binary_operator.
constexpr operator_name binary_operator_names[] = {
    {BINOP_ADD, "+"},         {BINOP_SUB, "-"},          {BINOP_MUL, "*"},
    {BINOP_DIV, "/"},         {BINOP_REM, "%"},          {BINOP_LSH, "<<"},
    {BINOP_RSH, ">>"},        {BINOP_LOGICAL_AND, "&&"}, {BINOP_LOGICAL_OR, "||"},
    {BINOP_BITWISE_AND, "&"}, {BINOP_BITWISE_IOR, "|"},  {BINOP_BITWISE_XOR, "^"},
    {BINOP_EQUAL, "=="},      {BINOP_NOTEQUAL, "!="},    {BINOP_LESS, "<"},
    {BINOP_GTR, ">"},         {BINOP_LEQ, "<="},         {BINOP_GEQ, ">="},
    {BINOP_ASSIGN, "="},      {BINOP_SUBSCRIPT, "[]"},   {BINOP_MIN, "<?"},
    {BINOP_MAX, ">?"},
};

// The compound assignments, by the operator they modify with.
constexpr operator_name assign_modify_names[] = {
    {BINOP_ADD, "+="},         {BINOP_SUB, "-="},         {BINOP_MUL, "*="},
    {BINOP_DIV, "/="},         {BINOP_REM, "%="},         {BINOP_BITWISE_AND, "&="},
    {BINOP_BITWISE_IOR, "|="}, {BINOP_BITWISE_XOR, "^="},
};

// Prefix and postfix forms share a spelling here, so call_user_unary_operator tells them apart by
// the number of arguments.
constexpr operator_name unary_operator_names[] = {
    {UNOP_NEG, "-"},          {UNOP_LOGICAL_NOT, "!"},   {UNOP_COMPLEMENT, "~"},
    {UNOP_IND, "*"},          {UNOP_PREINCREMENT, "++"}, {UNOP_POSTINCREMENT, "++"},
    {UNOP_PREDECREMENT, "--"}, {UNOP_POSTDECREMENT, "--"},
};

// The array's length is deduced from the argument, so one function serves tables of different
// sizes and a new row needs no other change.
template <std::size_t n>
const char *suffix_of(const operator_name (&table)[n], element_opcode op)
{
  for (const operator_name &row : table)
    if (row.op == op)
      return row.suffix;
  // Callers must test for null before building the method name, since a null pointer cannot be
  // appended to a std::string.
  return nullptr;
}

// Only typedefs are looked through; a reference to a struct gives false.
bool is_struct(type *t)
{
  return type_code(resolve_typedef(t)) == TYPE_CODE_STRUCT;
}

// A struct, or a chain of references ending in one.
bool struct_through_references(type *t)
{
  t = resolve_typedef(t);
  // The typedef is resolved again after each step, because a reference may lead to a typedef of
  // another reference.
  while (type_code(t) == TYPE_CODE_REF)
    t = resolve_typedef(type_target(t));
  return type_code(t) == TYPE_CODE_STRUCT;
}

// Both operands pass through here, so by the time the class test runs a reference has become its
// object and an enumerator is a plain unsigned int.
value_object *prepared_operand(value_object *v)
{
  v = follow_reference(v);
  if (type_code(resolve_typedef(v->type)) == TYPE_CODE_ENUM)
    v = value_from_integer(builtin_type_unsigned_int, value_to_integer(v));
  return v;
}

// Finds the method NAME of OPERAND's class and calls it with NARGS
// arguments, the object's address first (dropped for a static method).
value_object *call_operator_method(value_object *operand, value_object **args, int nargs,
                                   const std::string &name, int mode)
{
  int is_static = 0;
  // Taken before the lookup, which is handed the address of OBJECT and so may replace it.
  const lvalue_kind operand_kind = operand->lval_kind;
  value_object *object = operand;
  value_object *method = value_struct_elt(&object, args, name.c_str(), &is_static, "structure");
  if (method == nullptr)
    report_error("member function %s not found", name.c_str());
  // A static method has no object parameter: with two arguments, the call then starts at args[1]
  // and passes one.
  if (is_static) {
    args++;
    nargs--;
  }
  // The lookup has already run, so a missing method is an error in this mode too. Only the call is
  // skipped, and the zero value carries the operand's lvalue kind.
  if (mode == eval_no_side_effects) {
    type *return_type = type_target(resolve_typedef(method->type));
    return zero_value_of_type(return_type, operand_kind);
  }
  return call_function_in_inferior(method, nargs, args);
}

}  // namespace

// One class operand on either side is enough here, but call_user_binary_operator looks only in the
// left operand's class. For 2 + object this is true and the call then reports an error.
bool binary_op_is_user_defined(element_opcode op, value_object *a, value_object *b)
{
  if (op == BINOP_ASSIGN || op == BINOP_CONCAT)
    return false;
  // Looks through a single reference, where the unary test follows a whole chain.
  auto class_or_reference = [](value_object *v) {
    type *t = resolve_typedef(v->type);
    return type_code(t) == TYPE_CODE_STRUCT ||
           (type_code(t) == TYPE_CODE_REF && is_struct(type_target(t)));
  };
  return class_or_reference(a) || class_or_reference(b);
}

bool unary_op_is_user_defined(element_opcode op, value_object *v)
{
  if (op == UNOP_ADDR)
    return false;
  return struct_through_references(v->type);
}

value_object *call_user_binary_operator(value_object *a, value_object *b, element_opcode op,
                                        element_opcode otherop, int mode)
{
  a = prepared_operand(a);
  b = prepared_operand(b);
  if (!is_struct(a->type))
    report_error("Can't do that binary op on that type");
  // OTHEROP matters only for a compound assignment: BINOP_ASSIGN_MODIFY with BINOP_ADD gives "+="
  // and so the method "operator+=".
  const char *suffix = op == BINOP_ASSIGN_MODIFY ? suffix_of(assign_modify_names, otherop)
                                                 : suffix_of(binary_operator_names, op);
  if (suffix == nullptr)
    report_error("Invalid binary operation specified.");
  // Uses A after its references were followed, so the method receives the address of the object
  // itself.
  value_object *args[3] = {address_of_value(a), b, nullptr};
  return call_operator_method(a, args, 2, std::string("operator") + suffix, mode);
}

value_object *call_user_unary_operator(value_object *v, element_opcode op, int mode)
{
  v = prepared_operand(v);
  if (!is_struct(v->type))
    report_error("Can't do that unary op on that type");
  const char *suffix = suffix_of(unary_operator_names, op);
  if (suffix == nullptr)
    report_error("Invalid unary operation specified.");
  const bool postfix = op == UNOP_POSTINCREMENT || op == UNOP_POSTDECREMENT;
  value_object *args[3] = {address_of_value(v), nullptr, nullptr};
  // C++ marks a postfix operator by an unused int parameter, so v++ calls operator++ with two
  // arguments, the address and 0, while ++v passes the address alone.
  if (postfix)
    args[1] = value_from_integer(builtin_type_int, 0);
  return call_operator_method(v, args, postfix ? 2 : 1, std::string("operator") + suffix, mode);
}

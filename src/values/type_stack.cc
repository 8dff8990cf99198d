// The type stack with which grammars build declarator types: a declarator
// such as "const char *(*)[4]" pushes its pieces as the grammar reduces
// them, and follow_type_stack applies them to the base type, innermost
// first.  Const, volatile and an address space wait for the next pointer
// or reference, or the end, so that they qualify the type built so far.

#include "values/expression.h"

#include "values/builtin_types.h"
#include "values/types.h"

#include <vector>

namespace {

// Pieces and the integers under them, newest last; it lives as long as
// the process.
std::vector<std::int32_t> &type_stack()
{
  static std::vector<std::int32_t> stack = [] {
    std::vector<std::int32_t> v;
    v.reserve(80);
    return v;
  }();
  return stack;
}

struct pending_modifiers {
  bool is_const = false;
  bool is_volatile = false;
  int address_space = 0;

  type *apply(type *t)
  {
    if (is_const)
      t = make_cv_type(1, type_volatile(t), t, nullptr);
    if (is_volatile)
      t = make_cv_type(type_const(t), 1, t, nullptr);
    if (address_space != 0)
      t = type_in_address_space(t, address_space);
    *this = {};
    return t;
  }
};

type *array_of(type *element, int size)
{
  // A negative size is an array whose length is not known.
  bool unknown = size < 0;
  type *range = make_range_type(nullptr, builtin_type_int, 0, unknown ? 0 : size - 1);
  type *array = make_array_type(nullptr, element, range);
  if (unknown)
    array->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
  return array;
}

}  // namespace

void push_type_piece(type_stack_piece piece)
{
  type_stack().push_back(piece);
}

void push_type_int(int value)
{
  type_stack().push_back(value);
}

void push_type_address_space(const char *name)
{
  push_type_int(address_space_name_to_flags(name));
}

type_stack_piece pop_type_piece()
{
  std::vector<std::int32_t> &stack = type_stack();
  if (stack.empty())
    return ts_end;
  auto piece = static_cast<type_stack_piece>(stack.back());
  stack.pop_back();
  return piece;
}

int pop_type_int()
{
  std::vector<std::int32_t> &stack = type_stack();
  if (stack.empty())
    return 0;
  int value = stack.back();
  stack.pop_back();
  return value;
}

int type_stack_depth()
{
  return static_cast<int>(type_stack().size());
}

void reset_type_stack()
{
  type_stack().clear();
}

type *follow_type_stack(type *t)
{
  pending_modifiers pending;
  for (;;) {
    switch (pop_type_piece()) {
    case ts_end:
      return pending.apply(t);
    case ts_pointer:
      t = pending.apply(pointer_type_to(t));
      break;
    case ts_reference:
      t = pending.apply(reference_type_to(t));
      break;
    case ts_array:
      t = array_of(t, pop_type_int());
      break;
    case ts_function:
      t = function_type_returning(t);
      break;
    case ts_const:
      pending.is_const = true;
      break;
    case ts_volatile:
      pending.is_volatile = true;
      break;
    case ts_address_space:
      pending.address_space = pop_type_int();
      break;
    }
  }
}

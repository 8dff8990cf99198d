// The value operations run under a catcher, with the empty message prefix:
// parsing, fetching a lazy value's bytes, evaluating a type expression,
// and the other value operations a front end tries on a value.

#include "values/value_wrappers.h"

#include "core/errors.h"
#include "core/ui_out.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include <string>

namespace {

// OPERATION's result through *OUT when it completes; *OUT untouched when
// it raises an error.
template <typename Result, typename Operation>
int run_caught(Operation operation, Result *out)
{
  Result result{};
  int done = guarded_call(
      [&] {
        result = operation();
        return 1;
      },
      "", RETURN_MASK_ERROR);
  if (done)
    *out = result;
  return done;
}

}  // namespace

int catch_parse_expression(const char **cursor, const block *scope, int stop_at_comma,
                           owned_expression *out)
{
  owned_expression parsed;
  const char *text = *cursor;
  int done = guarded_call(
      [&] {
        parsed = parse_expression_in_block(&text, scope, stop_at_comma);
        return 1;
      },
      "", RETURN_MASK_ERROR);
  if (!done)
    return 0;
  *cursor = text;
  *out = std::move(parsed);
  return 1;
}

int catch_fetch_lazy_value(value_object *v)
{
  return guarded_call(
      [&] {
        fetch_lazy_contents(v);
        return 1;
      },
      "", RETURN_MASK_ERROR);
}

// A type expression's type; the types of other expressions need their
// evaluation, which this layer leaves to the evaluator.
int catch_evaluate_type(const char *text, int length, type **found)
{
  std::string copy(text, static_cast<std::size_t>(length < 0 ? 0 : length));
  type *result = nullptr;
  int done = guarded_call(
      [&] {
        owned_expression e = parse_whole_expression(copy.c_str());
        if (e->nelts < 3 || e->elts[0].opcode != OP_TYPE)
          return 0;
        result = e->elts[1].type;
        return 1;
      },
      "", RETURN_MASK_ALL);
  if (!done)
    return 0;
  *found = result;
  return 1;
}

int catch_evaluate_expression(const parsed_expression *expression, value_object **out)
{
  return run_caught([&] { return evaluate_parsed_expression(expression); }, out);
}

int catch_values_equal(value_object *a, value_object *b, int *out)
{
  return run_caught([&] { return values_equal(a, b) ? 1 : 0; }, out);
}

int catch_assign_value(value_object *to, value_object *from, value_object **out)
{
  return run_caught([&] { return assign_value(to, from); }, out);
}

int catch_index_into_value(value_object *array, value_object *index, value_object **out)
{
  return run_caught([&] { return index_into_value(array, index); }, out);
}

// The object is read as well: a pointer that leads nowhere readable (a
// null one) fails here rather than when the value is printed.
int catch_dereference_value(value_object *pointer, value_object **out)
{
  return run_caught(
      [&] {
        value_object *object = value_ind(pointer);
        if (object->lazy)
          fetch_lazy_contents(object);
        return object;
      },
      out);
}

namespace {

struct struct_member_call {
  value_object **objp;
  value_object **args;
  const char *name;
  int *static_out;
  const char *what;
  value_object *result;
};

int struct_member_adaptor(ui_out *, void *data)
{
  auto *call = static_cast<struct_member_call *>(data);
  call->result = value_struct_elt(call->objp, call->args, call->name, call->static_out, call->what);
  return 2;
}

}  // namespace

int catch_struct_member(value_object **objp, value_object **args, const char *name,
                        int *static_out, const char *what, value_object **out)
{
  struct_member_call call{objp, args, name, static_out, what, nullptr};
  const int result = catch_exceptions(uiout, struct_member_adaptor, &call, "",
                                      RETURN_MASK_ALL);
  if (result == 2)
    *out = call.result;
  return result;
}

// The type-expression evaluator while no expression parser exists: no text
// evaluates as a type.

#include "values/types.h"

int catch_evaluate_type(const char *, int, type **)
{
  return 0;
}

// Integers from expressions and values narrowed to the host int that
// counts, lengths and offsets are held in.

#include "values/values.h"

#include "core/errors.h"

#include <cstdint>

int integer_to_int_checked(long long value)
{
  if (value < INT32_MIN || value > INT32_MAX)
    report_error("Value out of range.");
  return static_cast<int>(value);
}

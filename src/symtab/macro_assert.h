// The consistency checks of the macro tables and the expander: a failed one
// is an internal error naming the function and the condition as written.
#pragma once

#include "core/errors.h"

#define macro_assert(expr, text)                                                           \
  ((expr) ? static_cast<void>(0)                                                            \
          : report_internal_error(__FILE__, __LINE__, "%s: Assertion `%s' failed.", __func__, \
                                  text))

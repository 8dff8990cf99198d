// The type layer's assertions, which report the expression in the form the
// maintainers know it by rather than as the code spells it.
#pragma once

#include "core/errors.h"

#define type_assert(expr, text)                                                     \
  ((expr) ? static_cast<void>(0)                                                    \
          : report_internal_error(__FILE__, __LINE__, "%s: Assertion `%s' failed.", \
                                  __func__, text))

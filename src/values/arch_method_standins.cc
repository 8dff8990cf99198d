// Stand-in body of the value layer's argument pusher, the architecture
// default that calls of program functions will use.  Nothing calls it
// until such calls exist; a call before then is a plain error.

#include "values/arch_method_standins.h"

#include "core/errors.h"

core_addr push_arguments_in_reverse(int, value_object **, core_addr, int, core_addr)
{
  report_error("push_arguments_in_reverse: values are not available yet.");
}

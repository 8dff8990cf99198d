// Failed type and range checks, reported as the check's setting in force
// asks: a warning, an error, or a plain note on the error stream.

#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

namespace {

void report_failed_check(check_setting setting, const char *fmt, va_list args)
{
  switch (setting) {
  case check_warn:
    report_warning_va(fmt, args);
    return;
  case check_on:
    report_error_va(fmt, args);
  case check_off:
    vprint_paged_to(err_stream, fmt, args);
    print_paged_to(err_stream, "\n");
    return;
  }
  report_internal_error(__FILE__, __LINE__, "bad switch");
}

}  // namespace

void type_check_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  report_failed_check(type_check_setting, fmt, args);
  va_end(args);
}

void range_check_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  report_failed_check(range_check_setting, fmt, args);
  va_end(args);
}

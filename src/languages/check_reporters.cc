// Failed type and range checks, reported as the check's setting in force
// asks: a warning, an error, or a plain note on the error stream.

#include "languages/languages.h"

#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cstdarg>
#include <string>

namespace {

// The message is formatted before anything is raised, so the caller's
// argument list is always closed.
void report_failed_check(check_setting setting, const std::string &message)
{
  switch (setting) {
  case check_warn:
    report_warning("%s", message.c_str());
    return;
  case check_on:
    report_error("%s", message.c_str());
  case check_off:
    print_paged_to(err_stream, "%s\n", message.c_str());
    return;
  }
  report_internal_error(__FILE__, __LINE__, "bad switch");
}

}  // namespace

void type_check_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string message = format_string_va(fmt, args);
  va_end(args);
  report_failed_check(type_check_setting, message);
}

void range_check_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string message = format_string_va(fmt, args);
  va_end(args);
  report_failed_check(range_check_setting, message);
}

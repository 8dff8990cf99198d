// Collecting what the object-file library reports: install capture_report
// as the report hook and read the formatted texts from reports.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace kaz_test {

inline std::vector<std::string> reports;

inline void capture_report(const char *format, ...)
{
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reports.push_back(text);
}

}  // namespace kaz_test

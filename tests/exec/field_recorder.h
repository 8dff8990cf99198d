// A machine-like structured output for tests: groups are written as "{id"
// and "}", fields as "name=value", each followed by a blank; plain text
// is dropped.
#pragma once

#include "core/ui_out.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// Builds a ui_out whose callbacks append to one static string, so a test can run code that reports
// through ui_out and compare the result as plain text. make() hands out such a ui_out and empties
// the string; since the string is shared, a second make() also discards what an earlier recorder
// gathered.
struct field_recorder {
  static inline std::string text;
  static void group_begin(ui_out *, ui_group_type, int, const char *id)
  {
    text += std::string("{") + (id ? id : "") + " ";
  }
  static void group_end(ui_out *, ui_group_type, int) { text += "} "; }
  static void int_field(ui_out *, int, int, ui_alignment, const char *name, int value)
  {
    text += std::string(name ? name : "") + "=" + std::to_string(value) + " ";
  }
  static void string_field(ui_out *, int, int, ui_alignment, const char *name, const char *value)
  {
    text += std::string(name ? name : "") + "=" + (value ? value : "") + " ";
  }
  static void formatted_field(ui_out *, int, int, ui_alignment, const char *name, const char *format,
                              va_list args)
  {
    // Holds 255 characters and the terminator; vsnprintf cuts a longer value.
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    text += std::string(name ? name : "") + "=" + buffer + " ";
  }
  static ui_out *make()
  {
    // Static, so the address passed below stays valid after make() returns. Callbacks not replaced
    // here keep their defaults.
    static uiout_impl_table table = [] {
      uiout_impl_table t = default_uiout_table;
      t.group_begin = group_begin;
      t.group_end = group_end;
      t.int_field = int_field;
      t.string_field = string_field;
      t.formatted_field = formatted_field;
      t.machine_like = 1;
      return t;
    }();
    text.clear();
    return create_uiout(&table, nullptr, 0);
  }
};

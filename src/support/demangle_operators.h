// The old scheme's operator table, shared by the old-scheme decoder (function
// names and template expressions) and the public operator conversions.
#pragma once

#include <cstddef>
#include <string_view>

struct old_operator_row {
  const char *code;
  const char *text;
  int ansi; // 0x2 for the rows of the ANSI scheme, else 0
};

inline constexpr std::size_t old_operator_count = 79;
extern const old_operator_row old_operator_table[old_operator_count];

// The first row whose code is exactly CODE; null when none is.
const old_operator_row *old_operator_with_code(std::string_view code);
// The first row whose code begins TEXT; null when none does.
const old_operator_row *old_operator_prefix_of(std::string_view text);

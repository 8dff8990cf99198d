// One run of an expression parser on fuzz input, shared by the grammars'
// libFuzzer targets: the debugger started once, the input radix from bit
// 1 of the first byte (10 or 16), the rest of the input the expression
// text, cut at its first NUL.  Errors are expected; crashes, hangs, leaks
// and reads outside the text are not.
#pragma once

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "languages/languages.h"
#include "values/expression.h"

#include <string>

inline int fuzz_expression_in(language_id language, const unsigned char *data, unsigned long size)
{
  static bool started = [] {
    quiet_standard_streams();
    initialize_everything("wyr");
    return true;
  }();
  (void)started;
  if (size == 0)
    return 0;
  select_language_by_id(language);
  input_radix = (data[0] & 2) != 0 ? 16 : 10;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();
  guarded_call(
      [&] {
        parse_whole_expression(text.c_str());
        return 1;
      },
      "", RETURN_MASK_ALL);
  input_radix = 10;
  return 0;
}

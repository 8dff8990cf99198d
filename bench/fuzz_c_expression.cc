// A libFuzzer target for the C family's parser: the first byte chooses the
// language (bit 0: C or C++) and the input radix (bit 1: 10 or 16), the
// rest is the expression text, cut at its first NUL.  Errors are expected;
// crashes, hangs, leaks and reads outside the text are not.  Not part of
// the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with deep nests,
// long names, stray quotes and every operator), or by hand as the other
// targets (see bench/fuzz_packet_receiver.cc).

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "languages/languages.h"
#include "values/expression.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  static bool started = [] {
    quiet_standard_streams();
    initialize_everything("wyr");
    return true;
  }();
  (void)started;
  if (size == 0)
    return 0;
  select_language_by_id((data[0] & 1) != 0 ? language_cplus : language_c);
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

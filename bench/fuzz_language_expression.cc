// A libFuzzer target for the Fortran, Java and Scheme parsers: the first
// byte chooses the language (its value modulo 3: Fortran, Java, Scheme) and
// the input radix (bit 2: 10 or 16), the rest is the expression text, cut
// at its first NUL.  Each text that parses is evaluated and printed too,
// without a program.  Errors are expected; crashes, hangs, leaks and reads
// outside the text are not.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with deep nests,
// open strings and comments, long names and every operator), or by hand
// as the other targets (see bench/fuzz_packet_receiver.cc).

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "values/expression.h"
#include "values/evaluate.h"
#include "values/value_object.h"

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
  static constexpr language_id languages[] = {language_fortran, language_java, language_scheme};
  select_language_by_id(languages[data[0] % 3]);
  input_radix = (data[0] & 4) != 0 ? 16 : 10;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();
  guarded_call(
      [&] {
        owned_expression expression = parse_whole_expression(text.c_str());
        value_object *v = evaluate_parsed_expression(expression.get());
        active_language->value_print(v, out_stream, 0, 0);
        return 1;
      },
      "", RETURN_MASK_ALL);
  free_all_chained_values();
  input_radix = 10;
  select_language_by_id(language_c);
  return 0;
}

// A libFuzzer target for the C family's parser: the first byte chooses the
// language (bit 0: C or C++) and the input radix (bit 1: 10 or 16), the
// rest is the expression text, cut at its first NUL (see
// fuzz_expression.h).  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with deep nests,
// long names, stray quotes and every operator), or by hand as the other
// targets (see bench/fuzz_packet_receiver.cc).

#include "fuzz_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  const language_id language = size > 0 && (data[0] & 1) != 0 ? language_cplus : language_c;
  return fuzz_expression_in(language, data, size);
}

// A libFuzzer target for the Pascal parser: bit 1 of the first byte
// chooses the input radix, the rest is the expression text (see
// fuzz_expression.h).  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with operator
// words in mixed case, deep nests, long names, unbalanced "<", runs of
// "::" and open quotes), or by hand as the other targets (see
// bench/fuzz_packet_receiver.cc).

#include "fuzz_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  return fuzz_expression_in(language_pascal, data, size);
}

// A libFuzzer target for the Modula-2 parser: bit 1 of the first byte
// chooses the input radix, the rest is the expression text (see
// fuzz_expression.h).  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (seeded with the
// standard procedures, suffixed numbers, deep nests, long names, runs of
// "::" and quotes with backslashes), or by hand as the other targets (see
// bench/fuzz_packet_receiver.cc).

#include "fuzz_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
  return fuzz_expression_in(language_m2, data, size);
}

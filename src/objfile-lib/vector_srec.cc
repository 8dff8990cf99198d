// The S-record vector.
// This file is where its operations are chosen: the slots it shares with its
// twin come from kaz_srec_vector_base, the others keep the generic
// operations and stubs of kaz_vector_with_stubs.

#include "objfile-lib/vector_srec_common.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_srec_vector_base("srec");
  v.format_recognizer[kaz_format_object] = kaz_srec_recognize;
  v.contents_writer[kaz_format_object] = kaz_srec_write_contents;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_srec_vector = make_vector();

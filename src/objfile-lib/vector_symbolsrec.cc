// The S-record vector that also carries a symbol table.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the S-record reader and writer take
// their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "symbolsrec",
      .format_family = kaz_format_family::srec,
      .data_order = kaz_byte_order::unknown,
      .header_order = kaz_byte_order::unknown,
      .object_flags_mask = 0x1bf,
      .section_flags_mask = 0x2e7,
      .symbol_prefix_char = 0,
      .archive_pad_char = ' ',
      .archive_name_max = 16,
  });
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_symbolsrec_vector = make_vector();

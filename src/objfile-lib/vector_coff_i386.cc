// The i386 COFF vector.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the COFF reader, writer, linker and
// back end take their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "coff-i386",
      .format_family = kaz_format_family::coff,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0x1bf,
      .section_flags_mask = 0x267,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  kaz_vector_with_archives(v);
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_coff_i386_vector = make_vector();

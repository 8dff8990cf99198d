// The i386 a.out vector; its symbol names start with '_'.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the a.out reader, writer, linker and
// back end take their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "a.out-i386",
      .format_family = kaz_format_family::aout,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0x1ff,
      .section_flags_mask = 0x267,
      .symbol_prefix_char = '_',
      .archive_pad_char = ' ',
      .archive_name_max = 15,
  });
  kaz_vector_with_archives(v);
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_aout_i386_vector = make_vector();

// The i386 ELF vector, the library's default.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the ELF reader and writer and the
// i386 ELF back end take their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "elf32-i386",
      .format_family = kaz_format_family::elf,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0x1ff,
      .section_flags_mask = 0xe20d027f,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_elf32_i386_vector = make_vector();

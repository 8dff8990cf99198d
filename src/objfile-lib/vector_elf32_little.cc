// The generic little-endian ELF32 vector, twin of elf32-big.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the ELF reader and writer with the
// generic ELF back end take their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "elf32-little",
      .format_family = kaz_format_family::elf,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0x1ff,
      .section_flags_mask = 0xe20d027f,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  v.alternative_vector = &kaz_elf32_big_vector;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_elf32_little_vector = make_vector();

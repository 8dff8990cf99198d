// The i386 NetWare Loadable Module vector.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the NLM reader and writer and its
// back end take their place.

#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "nlm32-i386",
      .format_family = kaz_format_family::nlm,
      .data_order = kaz_byte_order::little,
      .header_order = kaz_byte_order::little,
      .object_flags_mask = 0xbf,
      .section_flags_mask = 0x257,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  // Archives are recognised but no map loads, so none is accepted.
  v.format_recognizer[kaz_format_archive] = kaz_recognize_archive;
  v.format_initializer[kaz_format_archive] = kaz_archive_init;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_nlm32_i386_vector = make_vector();

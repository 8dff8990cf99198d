// The Intel hex vector.
// This file is where its operations are chosen; the slots not set below keep
// the generic operations and stubs of kaz_vector_with_stubs.

#include "objfile-lib/memory_images.h"
#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "ihex",
      .format_family = kaz_format_family::ihex,
      .data_order = kaz_byte_order::unknown,
      .header_order = kaz_byte_order::unknown,
      .object_flags_mask = 0,
      .section_flags_mask = 0x203,
      .symbol_prefix_char = 0,
      .archive_pad_char = ' ',
      .archive_name_max = 16,
  });
  // A memory image carries no symbols for the debugger to read.
  v.symbol_reading = kaz_symbol_reading::none;
  v.format_recognizer[kaz_format_object] = kaz_ihex_recognize;
  v.format_initializer[kaz_format_object] = kaz_ihex_new;
  v.contents_writer[kaz_format_object] = kaz_ihex_write_contents;
  v.read_contents = kaz_ihex_read_contents;
  v.store_section_contents = kaz_ihex_store_contents;
  v.set_arch_machine = kaz_ihex_set_arch;
  kaz_vector_with_generic_linker(v);
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_ihex_vector = make_vector();

// The Tektronix extended hex vector.
// This file is where its operations are chosen; the slots not set below keep
// the generic operations and stubs of kaz_vector_with_stubs.

#include "objfile-lib/memory_images.h"
#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "tekhex",
      .format_family = kaz_format_family::tekhex,
      .data_order = kaz_byte_order::unknown,
      .header_order = kaz_byte_order::unknown,
      .object_flags_mask = 0x1bf,
      .section_flags_mask = 0x2e7,
      .symbol_prefix_char = 0,
      .archive_pad_char = ' ',
      .archive_name_max = 16,
  });
  // A memory image carries no symbols for the debugger to read.
  v.symbol_reading = kaz_symbol_reading::none;
  v.format_recognizer[kaz_format_object] = kaz_tekhex_recognize;
  v.format_initializer[kaz_format_object] = kaz_tekhex_new;
  v.contents_writer[kaz_format_object] = tekhex_write_object_contents;
  v.read_contents = kaz_tekhex_read_contents;
  v.store_section_contents = kaz_tekhex_store_contents;
  v.symtab_space = kaz_tekhex_symtab_space;
  v.read_symtab = kaz_tekhex_read_symtab;
  v.new_symbol = kaz_tekhex_new_symbol;
  v.symbol_details = kaz_symbol_summary;
  v.dump_symbol = kaz_tekhex_dump_symbol;
  kaz_vector_with_generic_linker(v);
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_tekhex_vector = make_vector();

// The raw binary vector: a file's bytes are one section.
// This file is where its operations are chosen; the slots not set below keep
// the generic operations and stubs of kaz_vector_with_stubs.

#include "objfile-lib/memory_images.h"
#include "objfile-lib/vector_defaults.h"

namespace {

constexpr kaz_target_vector make_vector()
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = "binary",
      .format_family = kaz_format_family::none,
      .data_order = kaz_byte_order::unknown,
      .header_order = kaz_byte_order::unknown,
      .object_flags_mask = 0x2,
      .section_flags_mask = 0x2f3,
      .symbol_prefix_char = 0,
      .archive_pad_char = ' ',
      .archive_name_max = 16,
  });
  // Nothing to set up or write beyond the section contents themselves.
  v.format_initializer[kaz_format_object] = kaz_stub_true;
  v.contents_writer[kaz_format_object] = kaz_stub_true;
  v.format_recognizer[kaz_format_object] = kaz_binary_recognize;
  v.read_contents = kaz_binary_read_contents;
  v.symtab_space = kaz_binary_symtab_space;
  v.read_symtab = kaz_binary_read_symtab;
  v.symbol_details = kaz_symbol_summary;
  v.store_section_contents = kaz_binary_store_contents;
  kaz_vector_with_generic_linker(v);
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_binary_vector = make_vector();

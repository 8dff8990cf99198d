// The i386 a.out vector; its symbol names start with '_'.
// This file is where its operations are chosen: the generic a.out layer and
// the i386 back end, with the a.out linker; slots not set below keep the
// stand-ins of kaz_vector_with_stubs.

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_link.h"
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
  kaz_vector_writes_bsd_archives(v);
  v.format_recognizer[kaz_format_object] = aout_i386_recognize_object;
  v.format_initializer[kaz_format_object] = aout_i386_new_object;
  v.contents_writer[kaz_format_object] = aout_i386_write_object;
  v.on_close = aout_32_close_file;
  v.drop_cached_info = aout_32_free_cached_info;
  v.section_created_hook = aout_32_section_created;
  v.copy_section_private = aout_i386_copy_section_private;

  v.symtab_space = aout_32_symtab_space;
  v.read_symtab = aout_32_read_symtab;
  v.new_symbol = aout_32_new_symbol;
  v.dump_symbol = aout_32_dump_symbol;
  v.symbol_details = aout_32_symbol_details;
  v.line_numbers = aout_32_line_numbers;
  v.nearest_line = aout_32_nearest_line;
  v.new_debug_symbol = kaz_stub_refuse_null;
  v.load_minisymbols = aout_32_load_minisymbols;
  v.expand_minisymbol = aout_32_expand_minisymbol;

  v.reloc_space = aout_32_reloc_space;
  v.read_reloc_table = aout_32_read_reloc_table;
  v.howto_for_code = aout_32_howto_for_code;

  v.new_link_table = aout_32_new_link_table;
  v.add_link_symbols = aout_32_add_link_symbols;
  v.link_final = aout_i386_final_link;

  v.set_arch_machine = aout_32_set_arch_machine;
  v.store_section_contents = aout_32_store_section_contents;
  v.headers_size = aout_32_headers_size;
  // The generic linker's release, symbols-only mapping and split; the
  // table, add step and final link are the format's own.
  v.free_link_table = generic_link_table_free;
  v.link_just_symbols = generic_link_symbols_only;
  v.split_link_section = generic_split_link_section;
  v.format_backend = &aout_i386_backend;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_aout_i386_vector = make_vector();

// The i386 COFF vector.
// This file is where its operations are chosen: the COFF reader, the symbol
// services, the writer, the linker and the i386 back end; slots not set
// below keep the stand-ins of kaz_vector_with_stubs.

#include "objfile-lib/coff.h"
#include "objfile-lib/coff_link.h"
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
  kaz_vector_writes_sysv_archives(v);
  v.format_recognizer[kaz_format_object] = coff_object_recognizer;
  v.format_recognizer[kaz_format_core] = coff_object_recognizer;
  v.format_initializer[kaz_format_object] = coff_make_file_data;
  v.on_close = coff_close_file;
  v.contents_writer[kaz_format_object] = coff_write_object_contents;
  v.store_section_contents = coff_store_section_contents;
  v.section_created_hook = coff_i386_section_created;

  v.symtab_space = coff_symtab_space;
  v.read_symtab = coff_read_symtab;
  v.new_symbol = coff_new_symbol;
  v.dump_symbol = coff_dump_symbol;
  v.symbol_details = coff_symbol_details;
  v.local_label_test = coff_local_label_test;
  v.line_numbers = coff_line_numbers;
  v.nearest_line = coff_nearest_line;
  v.new_debug_symbol = coff_new_debug_symbol;
  v.load_minisymbols = kaz_generic_load_minisymbols;
  v.expand_minisymbol = kaz_generic_expand_minisymbol;

  v.reloc_space = coff_reloc_space;
  v.read_reloc_table = coff_read_reloc_table;
  v.howto_for_code = coff_i386_howto_for_code;

  v.set_arch_machine = coff_i386_set_arch_machine;
  v.headers_size = coff_headers_size;
  // The generic linker's release, symbols-only mapping and split; the
  // table, add step and final link are the format's own.
  v.new_link_table = coff_link_table_create;
  v.add_link_symbols = coff_add_link_symbols;
  v.link_final = coff_link_final;
  v.free_link_table = generic_link_table_free;
  v.link_just_symbols = generic_link_symbols_only;
  v.split_link_section = generic_split_link_section;
  v.format_backend = &coff_i386_backend;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_coff_i386_vector = make_vector();

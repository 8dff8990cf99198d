// The i386 ELF vector, the library's default.
// This file is where its operations are chosen: slots not set below keep the
// stand-ins of kaz_vector_with_stubs until the ELF reader and writer and the
// i386 ELF back end take their place.

#include "objfile-lib/elf.h"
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
  v.format_recognizer[kaz_format_object] = kaz_elf32_object_recognizer;
  v.format_initializer[kaz_format_object] = elf_i386_make_object;
  v.section_created_hook = kaz_elf_new_section_hook;
  v.reloc_space = kaz_elf_reloc_space;
  v.read_reloc_table = kaz_elf_read_reloc_table;
  v.format_backend = &kaz_elf32_i386_backend;
  v.symtab_space = kaz_elf_symtab_space;
  v.read_symtab = kaz_elf_read_symtab;
  v.new_symbol = kaz_elf_new_symbol;
  v.symbol_details = kaz_symbol_summary;
  v.nearest_line = kaz_elf_nearest_line;
  v.load_minisymbols = kaz_generic_load_minisymbols;
  v.expand_minisymbol = kaz_generic_expand_minisymbol;
  v.dyn_symtab_space = kaz_elf_dyn_symtab_space;
  v.read_dyn_symtab = kaz_elf_read_dyn_symtab;
  return v;
}

} // namespace

constinit const kaz_target_vector kaz_elf32_i386_vector = make_vector();

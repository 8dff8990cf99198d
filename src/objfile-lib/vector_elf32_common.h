// What the three ELF32 vectors share: their data words but for the name and
// byte order, and the ELF reader's operations.  Each vector file starts from
// here and adds its own initialiser, back end and the slots only it has.
#pragma once

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/vector_defaults.h"

// Builds an ELF32 target vector at compile time: the stub vector gets the name, the masks and one
// byte order for both data and headers, then the ELF operations are laid over it. The result is
// returned by value, and a caller's make_vector assigns over it, so the last assignment to a slot
// wins. The back end, the local label test and the final link are not assigned here and are left
// to the caller.
constexpr kaz_target_vector kaz_elf32_vector_base(const char *name, kaz_byte_order order)
{
  kaz_target_vector v = kaz_vector_with_stubs({
      .vector_name = name,
      .format_family = kaz_format_family::elf,
      .data_order = order,
      .header_order = order,
      .object_flags_mask = 0x1ff,
      .section_flags_mask = 0xe20d027f,
      .symbol_prefix_char = 0,
      .archive_pad_char = '/',
      .archive_name_max = 15,
  });
  v.format_recognizer[kaz_format_object] = kaz_elf32_object_recognizer;
  v.format_initializer[kaz_format_object] = kaz_elf_make_object;
  v.format_recognizer[kaz_format_core] = kaz_elf32_core_recognizer;
  v.format_initializer[kaz_format_core] = kaz_elf_make_core;
  // Core files go through the same writer as objects, so a change to that writer affects both
  // formats.
  v.contents_writer[kaz_format_core] = kaz_elf_write_object;
  v.core_command = kaz_elf_core_command;
  v.core_signal = kaz_elf_core_signal;
  v.core_fits_executable = kaz_elf_core_matches_executable;
  v.contents_writer[kaz_format_object] = kaz_elf_write_object;
  v.on_close = kaz_elf_close;
  v.set_arch_machine = kaz_elf_set_arch_mach;
  v.headers_size = kaz_elf_headers_size;
  v.store_section_contents = kaz_elf_write_section_contents;
  v.copy_file_private = kaz_elf_copy_file_private;
  v.copy_section_private = kaz_elf_copy_section_private;
  v.copy_symbol_private = kaz_elf_copy_symbol_private;
  v.dump_file_private = kaz_elf_print_private;
  v.dump_symbol = kaz_elf_print_symbol;
  kaz_vector_with_archives(v);
  kaz_vector_writes_sysv_archives(v);
  v.section_created_hook = kaz_elf_new_section_hook;
  v.reloc_space = kaz_elf_reloc_space;
  v.read_reloc_table = kaz_elf_read_reloc_table;
  // This is only a default: i386 replaces it with its own lookup.
  v.howto_for_code = kaz_default_howto_lookup;
  v.dyn_reloc_space = kaz_elf_dyn_reloc_space;
  v.read_dyn_relocs = kaz_elf_read_dyn_relocs;
  // The maker and the release of the link table must suit each other, so a vector that changes one
  // has to look at the other. i386 supplies its own maker and keeps this release, while
  // elf32-little keeps the generic maker and switches to the generic release.
  v.new_link_table = generic_link_table_create;
  v.free_link_table = kaz_elf_link_table_free;
  v.add_link_symbols = kaz_elf_generic_add_symbols;
  v.split_link_section = generic_split_link_section;
  v.link_gc_sections = elf_gc_collect_sections;
  v.link_merge_sections = kaz_elf_merge_sections;
  v.link_discard_group = kaz_elf_discard_group;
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

// The i386 relocation types by name and the back end's relocation and
// finishing hooks.
#pragma once

#include "objfile-lib/elf_link.h"

enum : unsigned {
  R_386_NONE = 0,
  R_386_32 = 1,
  R_386_PC32 = 2,
  R_386_GOT32 = 3,
  R_386_PLT32 = 4,
  R_386_COPY = 5,
  R_386_GLOB_DAT = 6,
  R_386_JUMP_SLOT = 7,
  R_386_RELATIVE = 8,
  R_386_GOTOFF = 9,
  R_386_GOTPC = 10,
  R_386_TLS_TPOFF = 14,
  R_386_TLS_IE = 15,
  R_386_TLS_GOTIE = 16,
  R_386_TLS_LE = 17,
  R_386_TLS_GD = 18,
  R_386_TLS_LDM = 19,
  R_386_TLS_LDO_32 = 32,
  R_386_TLS_IE_32 = 33,
  R_386_TLS_LE_32 = 34,
  R_386_TLS_DTPMOD32 = 35,
  R_386_TLS_DTPOFF32 = 36,
  R_386_TLS_TPOFF32 = 37,
  R_386_ZUB_VTINHERIT = 250,
  R_386_ZUB_VTENTRY = 251,
};

// The howto row of an i386 relocation type, or null for a type without one.
const kaz_howto *elf_i386_howto_of_type(unsigned type);

// Appends one REL entry to a linker-made relocation section at its count.
// The sizing made room for every entry, so running out is a library fault.
void elf_i386_append_dynamic_reloc(kaz_file *output, kaz_section *relocs,
                                   const elf_reloc_fields &entry);

kaz_vma elf_i386_dtpoff_base(kaz_link_context *context);
kaz_vma elf_i386_tpoff(kaz_link_context *context, kaz_vma address);
bool elf_i386_relocate_section(kaz_file *output, kaz_link_context *context, kaz_file *input,
                               kaz_section *section, unsigned char *contents,
                               elf_reloc_fields *relocs, elf_symbol_fields *local_symbols,
                               kaz_section **local_sections);
bool elf_i386_finish_dynamic_symbol(kaz_file *output, kaz_link_context *context,
                                    elf_link_entry *entry, elf_symbol_fields *symbol);
bool elf_i386_finish_dynamic_sections(kaz_file *output, kaz_link_context *context);

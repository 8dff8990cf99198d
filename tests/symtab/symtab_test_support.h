// Shared pieces of the symbol-table tests: a vector with every method at
// its default, and a bare objfile whose text and data sections are given.
#pragma once

#include "arch/arch.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/kaz_arch.h"
#include "support/obstack.h"
#include "symtab/objfiles.h"

// A little-endian i386 vector with 32-bit addresses and every other method
// at its default, kept for
// the whole program as the registry keeps vectors.
inline wyrarch *default_vector()
{
  static wyrarch *vector = [] {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, 0);
    info.byte_order = 1;
    wyrarch *arch = new_wyrarch(&info, nullptr);
    set_wyrarch_addr_bit(arch, 32);
    arch->installed = 1;
    return arch;
  }();
  return vector;
}

// An objfile without an object file whose text runs 0x1000-0x2000 in TEXT
// and data 0x3000-0x4000 in DATA (which also holds its bss).
inline objfile *objfile_with_text_and_data(kaz_section *text, kaz_section *data)
{
  objfile *file = create_objfile(nullptr, 0);
  file->sect_index_text = 0;
  file->sect_index_data = 1;
  file->sect_index_bss = 1;
  auto *sections = static_cast<objfile_section *>(
      obstack_take(&file->psymbol_obstack, 2 * sizeof(objfile_section)));
  sections[0] = {0x1000, 0x2000, 0, text, file, 0};
  sections[1] = {0x3000, 0x4000, 0, data, file, 0};
  file->sections = sections;
  file->sections_end = sections + 2;
  return file;
}

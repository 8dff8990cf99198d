// The test the editors of stabs and ".eh_frame" share when the link drops
// sections: does the relocation at an offset of the section being edited
// refer to a discarded place?  And which sections keep their relocations
// against discarded places as they are, for those editors to judge.

#include "objfile-lib/elf_link.h"

bool elf_reloc_targets_discarded(kaz_vma offset, elf_reloc_cursor *cursor)
{
  if (cursor->bad_symbol_table)
    cursor->current = cursor->first;
  for (; cursor->current < cursor->end; cursor->current++) {
    const elf_reloc_fields &r = *cursor->current;
    if (!cursor->bad_symbol_table && r.r_offset > offset)
      return false;
    if (r.r_offset != offset)
      continue;
    unsigned long index = r.r_info >> 8;
    if (index == 0)
      return true;
    if (index >= cursor->local_count
        || elf_st_bind(cursor->local_symbols[index].st_info) != STB_LOCAL) {
      elf_link_entry *entry = elf_global_of_index(cursor->file, index, cursor->first_global);
      return entry != nullptr
             && (entry->link.link_kind == link_defined
                 || entry->link.link_kind == link_defined_weak)
             && elf_section_discarded(entry->link.u.def.def_section);
    }
    const elf_symbol_fields &symbol = cursor->local_symbols[index];
    if (!symbol.shndx_extended && !elf_is_real_index(symbol.st_shndx))
      return false;
    kaz_section *section = kaz_elf_section_of_index(cursor->file, symbol.st_shndx);
    return section != nullptr && elf_section_discarded(section);
  }
  return false;
}

bool elf_section_ignores_discarded_relocs(kaz_section *section)
{
  unsigned kind = (section->section_state_bits & SECTION_STATE_KIND_MASK) >> SECTION_STATE_KIND_SHIFT;
  return kind == kaz_contents_stabs || kind == kaz_contents_exception_frames;
}

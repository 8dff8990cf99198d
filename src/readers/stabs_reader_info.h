// The stabs readers' per-objfile record, as far as the ELF reader fills it
// (the per-file section information), and the stabs global-symbol chain
// that every fresh symbol file empties.
#pragma once

#include "readers/elf_reader.h"

#include <list>

struct stabs_reader_info {
  // The per-file section information as the stabs pass walks it, newest
  // first; the records themselves are owned by the list beside it.
  elf_stab_section_info *stab_section_chain = nullptr;
  std::list<elf_stab_section_info> section_records;
};

void reset_global_sym_chain();

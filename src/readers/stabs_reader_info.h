// The stabs readers' per-objfile record, as far as the ELF reader fills it
// (the per-file section information), and the stabs global-symbol chain
// that every fresh symbol file empties.
#pragma once

struct elf_stab_section_info;

struct stabs_reader_info {
  elf_stab_section_info *stab_section_chain;
};

void reset_global_sym_chain();

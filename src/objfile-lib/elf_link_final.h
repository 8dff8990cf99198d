// The state of one ELF final link and the operations that run inside it:
// the output symbol writer and the traversal that writes the globals, the
// processing of each input file, and the link's own steps.
#pragma once

#include <cstdint>
#include <vector>

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz_tables.h"

struct elf_final_link_state {
  kaz_link_context *context;
  kaz_file *output;
  kaz_string_table *symbol_strings;
  kaz_section *dynsym_section;
  kaz_section *hash_section;
  kaz_section *versym_section;
  // The first thread-local output section that is loaded.
  kaz_section *first_tls_section;
  // Buffers for one input at a time, sized by the largest input.
  std::vector<unsigned char> contents;
  std::vector<unsigned char> external_relocs;
  std::vector<elf_reloc_fields> internal_relocs;
  std::vector<unsigned char> external_symbols;
  std::vector<std::uint32_t> extension_words;
  std::vector<elf_symbol_fields> internal_symbols;
  // Per local symbol of the current input: its output index (-1 none) and
  // its section.
  std::vector<long> indices;
  std::vector<kaz_section *> sections;
  // Symbols waiting to be written at the end of ".symtab".
  std::vector<unsigned char> symbol_buffer;
  std::size_t symbol_buffer_count = 0;
  std::size_t symbol_buffer_capacity = 0;
  // One extended section index per output symbol, when the output needs
  // them.
  std::vector<std::uint32_t> extension_buffer;
};

struct elf_output_pass {
  bool failed;
  bool local_pass;
  elf_final_link_state *state;
};

bool elf_link_output_symbol(elf_final_link_state *state, const char *name,
                            elf_symbol_fields *symbol, kaz_section *input_section);
bool elf_flush_output_symbols(elf_final_link_state *state);
bool elf_link_output_extsym(kaz_link_entry *entry, void *pass);
bool elf_link_check_versioned_symbol(kaz_link_context *context, elf_link_entry *entry);
bool elf_adjust_merged_symbol(kaz_link_entry *entry, void *output);

bool elf_link_input_file(elf_final_link_state *state, kaz_file *input);
bool elf_link_output_relocs(kaz_file *output, kaz_section *input_section,
                            const elf_section_header *input_header,
                            const elf_reloc_fields *relocs);
bool elf_reloc_link_order(kaz_file *output, kaz_link_context *context,
                          kaz_section *output_section, kaz_link_order *order);

bool elf_link_final(kaz_file *output, kaz_link_context *context);
bool elf_size_reloc_section(kaz_file *output, elf_section_header *header,
                            kaz_section *output_section);
void elf_link_adjust_relocs(kaz_file *output, elf_section_header *header, unsigned count,
                            elf_link_entry **entries);
unsigned long elf_sort_dynamic_relocs(kaz_file *output, kaz_link_context *context,
                                      kaz_section **slot);

// A thread-local symbol's value is its offset in the thread-local segment.
kaz_vma elf_tls_relative(elf_final_link_state *state, kaz_vma value);

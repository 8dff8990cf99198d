// The ".eh_frame" optimiser of the ELF linker: per input it drops FDEs of
// discarded code and CIEs equal to the last kept one, moves what is left
// together, makes pointers PC-relative in shared outputs, and collects
// what the sorted search table of ".eh_frame_hdr" needs.
#pragma once

#include <cstdint>

#include "objfile-lib/elf.h"
#include "objfile-lib/stabs_merge.h"

struct elf_link_entry;
struct elf_link_table;
// The relocations of an input section with its symbols (elf_link.h).
struct elf_reloc_cursor;

constexpr unsigned eh_max_augmentation = 19;
constexpr unsigned eh_max_initial_instructions = 50;

// The parsed form of one CIE, compared field by field.
struct eh_cie_summary {
  std::uint32_t length;
  std::uint32_t id;
  unsigned version;
  char augmentation[eh_max_augmentation + 1];
  std::uint32_t code_alignment;
  std::int32_t data_alignment;
  std::uint32_t return_column;
  std::uint32_t augmentation_size;
  elf_link_entry *personality;
  unsigned char personality_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  std::uint32_t initial_instructions_length;
  bool make_relative;
  bool make_lsda_relative;
  unsigned char initial_instructions[eh_max_initial_instructions];
  // Longer instructions are told apart by their whole bytes: where they
  // lie (in the contents buffer while parsing, the kept CIE's digest and
  // length after).
  std::uint32_t long_instructions_length;
  std::uint32_t long_instructions_digest;
  const unsigned char *long_instructions;
};

enum : std::uint8_t {
  EH_ENTRY_CIE = 0x1,
  EH_ENTRY_REMOVED = 0x2,
  EH_ENTRY_MAKE_RELATIVE = 0x4,
  EH_ENTRY_MAKE_LSDA_RELATIVE = 0x8,
  EH_ENTRY_PERSONALITY_RELATIVE = 0x10,
};

struct eh_entry {
  std::uint32_t offset;
  std::uint32_t size;
  // Of a removed CIE: the section holding the kept CIE used instead.
  kaz_section *cie_section;
  std::uint32_t new_offset;
  unsigned char fde_encoding;
  unsigned char lsda_encoding;
  std::uint32_t lsda_offset;
  std::uint8_t bits;
};

struct eh_section_info {
  std::uint32_t count;
  std::uint32_t capacity;
  eh_entry *entries;
};

struct eh_table_entry {
  kaz_vma initial_location;
  kaz_vma fde_address;
};

struct elf_eh_frame_info {
  eh_cie_summary last_cie;
  kaz_section *last_cie_section;
  kaz_section *header_section;
  std::uint32_t last_cie_offset;
  std::uint32_t fde_count;
  std::uint32_t table_count;
  eh_table_entry *table;
  bool want_table;
  // The kept CIE's long instructions, copied (kaz_alloc).
  unsigned char *long_instructions;
};

std::uint32_t eh_read_uleb128(kaz_file *file, const unsigned char *bytes, unsigned *length);
std::int32_t eh_read_sleb128(kaz_file *file, const unsigned char *bytes, unsigned *length);
unsigned eh_pointer_width(unsigned encoding, unsigned pointer_size);
std::uint64_t eh_read_value(kaz_file *file, const unsigned char *bytes, unsigned width,
                            bool is_signed);
void eh_write_value(kaz_file *file, unsigned char *bytes, std::uint64_t value, unsigned width);
int eh_cie_differs(const eh_cie_summary *a, const eh_cie_summary *b);

bool elf_discard_eh_frame_entries(kaz_file *file, kaz_link_context *context,
                                  kaz_section *section, kaz_deleted_test deleted,
                                  elf_reloc_cursor *cursor);
bool elf_maybe_drop_eh_frame_hdr(kaz_link_context *context);
bool elf_size_eh_frame_hdr(kaz_file *output, kaz_link_context *context);
bool elf_write_eh_frame(kaz_file *output, kaz_link_context *context, kaz_section *section,
                        unsigned char *contents);
bool elf_write_eh_frame_hdr(kaz_file *output, kaz_link_context *context);
constexpr kaz_vma eh_place_removed = 0xffffffff;
constexpr kaz_vma eh_place_no_reloc = 0xfffffffe;
kaz_vma elf_eh_frame_output_offset(kaz_file *output, kaz_section *section, kaz_vma offset);
// Frees the search table and the copied instructions of a link.
void elf_eh_frame_free(elf_eh_frame_info *info);

// Merging the ".stab" sections of a link: one ".stabstr" for all inputs,
// one copy of each header file's entries (a repeated N_BINCL group
// becomes one N_EXCL), no entries for removed code, and the mapping of an
// input ".stab" offset to its output place.
#pragma once

#include <cstdint>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_tables.h"

struct kaz_section;

// Whether the relocation at OFFSET of a section refers to a removed place.
using kaz_deleted_test = bool (*)(kaz_vma offset, void *data);

enum : unsigned char {
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_BINCL = 0x82,
  N_EINCL = 0xa2,
  N_EXCL = 0xc2,
};

constexpr std::uint32_t stab_entry_size = 12;
constexpr std::uint32_t stab_dropped = 0xffffffff;

struct stab_include_total {
  stab_include_total *next;
  std::uint32_t total;
};

struct stab_include_entry {
  kaz_hash_entry root;
  stab_include_total *include_totals;
};

struct stab_link_info {
  kaz_string_table *stab_strings;
  kaz_hash_table include_table;
  kaz_section *merged_stabstr;
};

struct stab_exclusion {
  stab_exclusion *next;
  std::uint32_t entry_offset;
  std::uint32_t entry_value;
  unsigned char entry_type;
};

struct stab_section_info {
  stab_exclusion *exclusions;
  // Per entry, the bytes of dropped entries before it; null while none
  // is dropped.
  std::uint32_t *cumulative_skips;
  // Per entry, its index in the merged strings or stab_dropped.
  std::uint32_t string_indices[1];
};

kaz_hash_entry *stabs_include_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                        const char *name);
// *INFO_SLOT is the link's state (made by the first call), *SECTION_INFO
// receives STAB's.  False after a bad string index or a failed read.
bool kaz_stabs_link_section(kaz_file *file, void **info_slot, kaz_section *stab,
                            kaz_section *stabstr, void **section_info);
bool kaz_stabs_discard_functions(kaz_file *file, kaz_section *stab, void *section_info,
                                 kaz_deleted_test deleted, void *data);
// CONTENTS are STAB's bytes, already relocated; they are edited in place.
bool kaz_stabs_write_section(kaz_file *output, void **info_slot, kaz_section *stab,
                             void **section_info, unsigned char *contents);
bool kaz_stabs_write_strings(kaz_file *output, void **info_slot);
kaz_vma kaz_stabs_section_offset(kaz_file *output, void **info_slot, kaz_section *stab,
                                 void **section_info, kaz_vma offset);
// Frees what kaz_stabs_write_strings frees, when a link ends without it.
void kaz_stabs_free_tables(void *info);

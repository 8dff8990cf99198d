// Mergeable sections of a link: equal constants, and equal strings, of all
// input sections of one kind are kept once, strings that end longer ones
// fold into them, and offsets into an input section map to the place of
// their entity in the output.  Nothing here knows an object-file format.
#pragma once

#include <cstdint>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_tables.h"

struct kaz_section;
struct merge_section_info;

struct merge_hash_entry {
  // name points at the entity's bytes in its section's copy.
  kaz_hash_entry root;
  // Bytes, the terminator of a string included; 0 for a deleted entry.
  std::uint32_t entry_length;
  // 0 once the entry was merged into another (or deleted).
  std::uint32_t entry_alignment;
  // While tails are merged, the entry this one went into; afterwards the
  // entity's offset in its output section.
  union {
    std::uint32_t offset;
    merge_hash_entry *merged_into;
  } entry_slot;
  merge_section_info *owner_info;
  merge_hash_entry *next_entry;
};

struct merge_hash_table {
  kaz_hash_table table;
  std::uint32_t entry_count;
  merge_hash_entry *first_entry;
  merge_hash_entry *last_entry;
  std::uint32_t entity_size;
  bool is_strings;
};

struct merge_section_info {
  merge_section_info *next_info;
  kaz_section *merged_section;
  void **info_slot;
  merge_hash_table *entity_table;
  merge_hash_entry *first_entry;
  // The section's whole contents follow the record.
  unsigned char contents[1];
};

struct merge_group {
  merge_group *next_group;
  merge_section_info *section_ring;
  merge_hash_table *entity_table;
};

// Told of each excluded section the merge drops.
using kaz_merge_remove_hook = void (*)(kaz_section *section);

// Offers SECTION for merging; *GROUPS is the list head the caller keeps
// and *INFO_SLOT receives the section's info (null when it is left alone).
// Records come from FILE's pool.  False after a failure, the slot cleared.
bool kaz_merge_add_section(kaz_file *file, void **groups, kaz_section *section,
                           void **info_slot);
// Builds the tables and decides every merged section's final size.
bool kaz_merge_all_sections(kaz_file *file, void *groups, kaz_merge_remove_hook remove);
// Writes the entities SECTION keeps at its place in its output section.
bool kaz_merge_write_section(kaz_file *output, kaz_section *section, void *info);
// The output offset of OFFSET + ADDEND's entity in *SECTION (which may
// become the section that kept it), the addend not included.
kaz_vma _kaz_merged_section_offset(kaz_file *output, kaz_section **section, void *info,
                                   kaz_vma offset, kaz_vma addend);
// Frees the tables of every group (the records stay in their pool).
void kaz_merge_free_tables(void *groups);

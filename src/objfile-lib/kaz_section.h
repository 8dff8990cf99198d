// Sections of a kaz_file: the record, its flag bits, the four standard
// sections every file shares, and the operations that make, find, size,
// read and write sections.  A file keeps its sections in creation order and
// in its section index by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"

struct kaz_hash_entry;
struct kaz_hash_table;
struct kaz_line_entry;
struct kaz_reloc;
struct kaz_reloc_chain;
struct kaz_symbol;
struct kaz_link_order;

enum : std::uint32_t {
  SECTION_ALLOC = 0x1,
  SECTION_LOAD = 0x2,
  SECTION_RELOC = 0x4,
  SECTION_READONLY = 0x10,
  SECTION_CODE = 0x20,
  SECTION_DATA = 0x40,
  SECTION_ROM = 0x80,
  // Its contents read as zeros.
  SECTION_CONSTRUCTOR = 0x100,
  SECTION_HAS_CONTENTS = 0x200,
  SECTION_NEVER_LOAD = 0x400,
  SECTION_COFF_SHARED_LIBRARY = 0x800,
  SECTION_TLS_DATA = 0x1000,
  SECTION_IS_COMMON = 0x8000,
  SECTION_DEBUG_INFO = 0x10000,
  SECTION_CONTENTS_IN_MEMORY = 0x20000,
  SECTION_EXCLUDED = 0x40000,
  SECTION_DISCARD_DUPLICATES = 0x100000,
  SECTION_LINKER_MADE = 0x800000,
  SECTION_KEEP_IN_GC = 0x1000000,
  SECTION_SHORT_DATA = 0x2000000,
  SECTION_MERGEABLE = 0x20000000,
  SECTION_MERGE_STRINGS = 0x40000000,
  SECTION_GROUP = 0x80000000,
};

// The words the debugger prints for the flag bits in its section listing,
// in bit order.
struct kaz_section_flag_name {
  std::uint32_t bit;
  const char *name;
};
extern const kaz_section_flag_name kaz_section_flag_names[];
extern const std::size_t kaz_section_flag_name_count;

// section_state_bits.
enum : std::uint32_t {
  // The addresses were set by the user; output formats keep them.
  SECTION_STATE_USER_SET_VMA = 0x1,
  // Relocations are applied: the contents size is final_size.
  SECTION_STATE_RELOC_DONE = 0x2,
  SECTION_STATE_LINKER_MARK = 0x4,
  SECTION_STATE_GC_MARK = 0x10,
  SECTION_STATE_SEGMENT_MARK = 0x20,
  // Bits 6-8: the special-contents kind below.
  SECTION_STATE_KIND_SHIFT = 6,
  SECTION_STATE_KIND_MASK = 0x1c0,
  SECTION_STATE_EXPLICIT_ADDENDS = 0x200,
};

enum : std::uint32_t {
  kaz_contents_plain = 0,
  kaz_contents_stabs = 1,
  kaz_contents_mergeable = 2,
  kaz_contents_exception_frames = 3,
  kaz_contents_symbols_only = 4,
};

struct kaz_section {
  // The caller's string: it must live as long as the file.
  const char *section_name;
  // From a library-wide counter that starts at 16 (0 to 3 are the standard
  // sections).
  unsigned section_id;
  unsigned section_number;
  kaz_section *next_section;
  std::uint32_t section_flags;
  std::uint32_t section_state_bits;
  kaz_vma section_vma;
  kaz_vma section_lma;
  // Size after relaxation.
  std::uint32_t final_size;
  // Size of the contents in the file; bounds every read of them.
  std::uint32_t stored_size;
  kaz_vma offset_in_output;
  kaz_section *output_section_of;
  std::uint32_t align_log2;
  kaz_reloc *input_relocs;
  kaz_reloc **output_relocs;
  unsigned reloc_total;
  long contents_pos;
  long relocs_pos;
  long lines_pos;
  void *section_user_data;
  unsigned char *memory_contents;
  kaz_line_entry *line_table;
  unsigned line_total;
  std::uint32_t entity_size;
  void *group_info;
  long output_lines_pos;
  unsigned output_index;
  void *section_format_data;
  kaz_reloc_chain *ctor_chain;
  kaz_file *owner_file;
  kaz_symbol *section_symbol;
  kaz_symbol **section_symbol_slot;
  kaz_link_order *first_link_order;
  kaz_link_order *last_link_order;
};

// The special-contents kind kept in section_state_bits.
inline std::uint32_t kaz_section_kind(const kaz_section *section)
{
  return (section->section_state_bits & SECTION_STATE_KIND_MASK) >> SECTION_STATE_KIND_SHIFT;
}
inline void kaz_set_section_kind(kaz_section *section, std::uint32_t kind)
{
  section->section_state_bits = (section->section_state_bits & ~SECTION_STATE_KIND_MASK)
                                | ((kind << SECTION_STATE_KIND_SHIFT) & SECTION_STATE_KIND_MASK);
}

// The standard sections, shared by every file; nobody writes them.
extern kaz_section kaz_com_section;
extern kaz_section kaz_und_section;
extern kaz_section kaz_abs_section;
extern kaz_section kaz_ind_section;

// The entry constructor of every file's section index: a kaz_hash_entry
// header immediately followed by a zeroed kaz_section.
kaz_hash_entry *kaz_section_entry_new(kaz_hash_entry *entry, kaz_hash_table *table,
                                      const char *name);
// The section that follows an index entry made by kaz_section_entry_new.
kaz_section *kaz_section_of_entry(kaz_hash_entry *entry);

// Numbers SECTION, gives it its section symbol, tells the vector and
// appends it to FILE's list.  SECTION's name is already set.
kaz_section *kaz_section_setup(kaz_file *file, kaz_section *section);
void kaz_reset_section_list(kaz_file *file);
kaz_section *kaz_find_section(kaz_file *file, const char *name);
// TEMPLATE + "." + the first free number from *COUNTER (from 1 without a
// counter); the next number is stored back.  The caller frees the name.
char *kaz_get_unique_section_name(kaz_file *file, const char *templ, unsigned *counter);
// The three refuse with kaz_err_bad_operation once output has started.
// The standard names give the standard sections.
kaz_section *kaz_make_section_or_existing(kaz_file *file, const char *name);
// A second section of an existing name is not entered in the index.
kaz_section *kaz_make_section_always(kaz_file *file, const char *name);
// The standard names give null without an error.
kaz_section *kaz_make_new_section(kaz_file *file, const char *name);
bool kaz_store_section_flags(kaz_file *file, kaz_section *section, std::uint32_t flags);
bool kaz_store_section_size(kaz_file *file, kaz_section *section, std::uint32_t size);
void kaz_map_over_sections(kaz_file *file,
                           void (*function)(kaz_file *file, kaz_section *section, void *data),
                           void *data);
bool kaz_write_section_contents(kaz_file *file, kaz_section *section, const void *data,
                                std::size_t offset, std::size_t count);
bool kaz_read_section_contents(kaz_file *file, kaz_section *section, void *buffer,
                               std::size_t offset, std::size_t count);
// False (a truncation error) when the file is too small to hold what the
// section says it stores, so nothing is allocated for a damaged header.
bool kaz_section_contents_fit_file(kaz_file *file, const kaz_section *section);
// The generic link_discard_group: every group is kept.
bool kaz_keep_group(kaz_file *file, kaz_section *group);

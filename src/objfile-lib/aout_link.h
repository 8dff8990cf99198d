// The a.out linker's own records: the link entry that remembers whether
// and where a global went into the output symbol table, the table of
// header-file groups already written, and the state of one final link.
// Only the a.out link files include this.
#pragma once

#include <cstdint>
#include <memory>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_tables.h"
#include "support/checked_memory.h"

// Output symbol indexes of aout_link_entry::symbol_index besides the real
// ones.
constexpr long aout_index_unwritten = -1;
// The entry must be written even when stripping would drop it: a
// relocation of relocatable output needs it.
constexpr long aout_index_forced = -2;

struct aout_link_entry {
  kaz_link_entry root;
  bool written_flag;
  long symbol_index;
};

inline aout_link_entry *aout_entry(kaz_link_entry *entry)
{
  return reinterpret_cast<aout_link_entry *>(entry);
}

kaz_hash_entry *aout_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                    const char *name);

// One checksum of a header group already written under a name.
struct aout_include_total {
  aout_include_total *next;
  std::uint32_t total;
};

struct aout_include_entry {
  kaz_hash_entry root;
  aout_include_total *totals;
};

kaz_hash_entry *aout_link_includes_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                             const char *name);

struct strtab_release {
  void operator()(kaz_string_table *table) const { kaz_strtab_destroy(table); }
};

struct aout_final_link_state {
  kaz_link_context *context = nullptr;
  kaz_file *output = nullptr;
  std::uint32_t text_reloc_pos = 0;
  std::uint32_t data_reloc_pos = 0;
  std::uint32_t symbol_pos = 0;
  // Output symbols written so far: the next one's index.
  unsigned symbol_count = 0;
  std::unique_ptr<kaz_string_table, strtab_release> strings;
  kaz_hash_table include_table{};
  bool include_table_made = false;
  unique_malloc_ptr<unsigned char> contents;
  unique_malloc_ptr<unsigned char> relocs;
  // For each raw symbol of the input being copied: its output index, or
  // -1 when it was not written (or belongs to an excluded header group).
  unique_malloc_ptr<long> symbol_map;
  unique_malloc_ptr<unsigned char> output_symbols;
  // What the buffers hold: bytes of contents and relocations, raw symbols.
  std::uint32_t contents_room = 0;
  std::uint32_t relocs_room = 0;
  unsigned symbols_room = 0;
  // The failure a table walk met.
  bool walk_failed = false;

  aout_final_link_state() = default;
  aout_final_link_state(const aout_final_link_state &) = delete;
  aout_final_link_state &operator=(const aout_final_link_state &) = delete;
  ~aout_final_link_state()
  {
    if (include_table_made)
      kaz_hash_release(&include_table);
  }
};

bool aout_link_add_symbols(kaz_file *file, kaz_link_context *context);
bool aout_link_member_needed(kaz_file *member, kaz_link_context *context, bool *needed);
bool aout_link_check_archive_member(kaz_file *member, kaz_link_context *context, bool *needed);
bool aout_link_drop_symbols(kaz_file *file);

bool aout_link_input_file(aout_final_link_state *state, kaz_file *input);
bool aout_link_copy_input_symbols(aout_final_link_state *state, kaz_file *input);
bool aout_link_write_other_symbol(aout_final_link_state *state, kaz_link_entry *entry);
bool aout_link_input_section(aout_final_link_state *state, kaz_file *input, kaz_section *section,
                             std::uint32_t *reloc_pos, std::uint32_t reloc_size);
bool aout_link_reloc_link_order(aout_final_link_state *state, kaz_section *section,
                                kaz_link_order *order);

// The raw symbol I of FILE, whose raw symbols are loaded; false (a bad
// value) when its name lies outside the string table.
bool aout_raw_symbol(kaz_file *file, unsigned i, aout_nlist *entry, const char **name);
// The section the output's symbol types name for SECTION: N_TEXT, N_DATA,
// N_BSS or N_ABS.
std::uint8_t aout_output_type_of(kaz_file *output, const kaz_section *section);
// Where a definition lands: value + output section address + offset.
kaz_vma aout_entry_address(const kaz_link_entry *entry);
// The input's own section a symbol type names (stabs by their section
// bits too), or null.
kaz_section *aout_section_of_symbol_type(const aout_file_data *data, std::uint8_t type);
// A section's move: output section address + offset in it.
kaz_vma aout_output_place(const kaz_section *section);


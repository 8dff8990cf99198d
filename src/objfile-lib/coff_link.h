// The COFF linker: a link table whose entries keep each global's COFF
// type, storage class and auxiliary entries, the adding of an object's (or
// an archive member's) symbols, and the final link that writes symbols,
// line numbers and relocations in COFF form, one input object at a time.
#pragma once

#include <cstdint>

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_tables.h"

// coff_link_entry::coff_index while the symbol has no place in the output,
// and when a relocation needs it written at the end.
constexpr long coff_index_none = -1;
constexpr long coff_index_wanted = -2;

struct coff_link_entry {
  kaz_link_entry link;
  long coff_index;
  // The type and class last taken from a definition; 0 and 0 when nothing
  // is known.
  std::uint16_t symbol_type;
  std::uint8_t storage_class;
  std::uint8_t aux_count;
  // The input the auxiliary entries came from, and the entries (from the
  // link table's pool).
  kaz_file *aux_file;
  coff_aux_record *aux_entries;
};

struct coff_link_table {
  kaz_link_hash_table root;
  // The state of stabs merging; stabs are not merged, so it stays null.
  void *stabs_info;
};

// Tag merging: the struct, union and enum tags written so far by name
// (compiler-made names all count as the empty name).
struct coff_merge_element {
  coff_merge_element *next;
  const char *name;
  std::uint16_t type;
  long tag_index;
};

struct coff_merge_type {
  coff_merge_type *next;
  unsigned merge_class;
  long merge_index;
  coff_merge_element *elements;
};

struct coff_merge_entry {
  kaz_hash_entry root;
  coff_merge_type *merge_types;
};

// Per output section number: the relocations a relocatable output carries,
// and the entries whose final index a relocation still waits for.
struct coff_section_relocs {
  coff_reloc_record *relocs;
  coff_link_entry **reloc_entries;
};

// The working record of one final link; buffers are sized for the largest
// input and freed with the record.
struct coff_final_link_state {
  kaz_link_context *context;
  kaz_file *output;
  kaz_string_table *out_strings;
  coff_section_relocs *section_relocs;
  unsigned section_relocs_count;
  long last_file_index;
  coff_symbol_record last_file;
  long last_bf_index;
  coff_aux_record last_bf;
  // The input's symbols as read (only the symbol entries are filled).
  coff_entry *internal_syms;
  kaz_section **sym_sections;
  long *sym_indexes;
  unsigned char *out_syms;
  unsigned char *line_bytes;
  unsigned char *contents_bytes;
  unsigned char *ext_relocs;
  coff_reloc_record *int_relocs;
  bool walk_failed;
  bool global_to_local;
  kaz_hash_table *merge_table;
};

// The vector's slots.
kaz_link_hash_table *coff_link_table_create(kaz_file *output);
bool coff_add_link_symbols(kaz_file *file, kaz_link_context *context);
bool coff_link_final(kaz_file *output, kaz_link_context *context);

kaz_hash_entry *coff_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                    const char *name);
bool coff_link_table_init(coff_link_table *table, kaz_file *output,
                          kaz_hash_entry_constructor constructor);
bool coff_link_add_symbols(kaz_file *file, kaz_link_context *context);
bool coff_member_check(kaz_file *member, kaz_link_context *context, bool *needed);
bool coff_member_defines_needed(kaz_file *member, kaz_link_context *context, bool *needed);

// False, with a message, when symbol INDEX's auxiliary entries run past
// the end of FILE's symbol table.
bool coff_symbol_fits_table(kaz_file *file, unsigned index, const coff_symbol_record &symbol);
// Writes one converted entry over output entry INDEX.
bool coff_write_output_entry(kaz_file *output, long index, const void *bytes);

// Functions of the link-table walks; DATA is the final link's state.
bool _kaz_coff_write_global_sym(kaz_link_entry *entry, void *data);
bool coff_write_task_global(kaz_link_entry *entry, void *data);
bool _kaz_coff_reloc_link_order(kaz_file *output, coff_final_link_state *state,
                                kaz_section *output_section, kaz_link_order *order);

// One input object as a whole: its symbols, line numbers and contents.
bool _kaz_coff_link_input_kaz(coff_final_link_state *state, kaz_file *input);
bool coff_mark_reloc_symbols(coff_final_link_state *state, kaz_file *input);
kaz_hash_entry *coff_merge_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                     const char *name);

// The back end's relocate-section hook.
bool _kaz_coff_generic_relocate_section(kaz_file *output, kaz_link_context *context,
                                        kaz_file *input, kaz_section *section,
                                        unsigned char *contents, coff_reloc_record *relocs,
                                        coff_entry *symbols, kaz_section **sections);

// The output section an input section went to; a section the link does
// not place counts as discarded, like one sent to the absolute section.
inline kaz_section *coff_placed_section(kaz_section *section)
{
  if (section == &kaz_abs_section || section == &kaz_und_section || section == &kaz_com_section)
    return section;
  return section->output_section_of != nullptr ? section->output_section_of : &kaz_abs_section;
}

inline coff_link_entry *coff_link_entry_of(kaz_link_entry *entry)
{
  return reinterpret_cast<coff_link_entry *>(entry);
}
inline coff_link_entry **coff_link_entries(kaz_file *file)
{
  return reinterpret_cast<coff_link_entry **>(coff_data(file)->link_entries);
}

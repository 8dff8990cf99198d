// The ELF linker's records, private to src/objfile-lib/: link entries that
// carry a symbol's ELF facts (output and dynamic indexes, GOT and PLT
// counts, size, type, visibility, flags), the link table that carries the
// link's dynamic state, the i386 extensions of both, and the operations of
// adding symbols, merging them and making the dynamic sections.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "objfile-lib/eh_frame.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/elf_strtab.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_elf_dynamic.h"
#include "objfile-lib/kaz_link.h"
#include "support/checked_memory.h"

// Bits of elf_link_entry::elf_flags.
enum : std::uint16_t {
  ELF_LINK_REF_REGULAR = 0x1,
  ELF_LINK_DEF_REGULAR = 0x2,
  ELF_LINK_REF_DYNAMIC = 0x4,
  ELF_LINK_DEF_DYNAMIC = 0x8,
  ELF_LINK_REF_REGULAR_STRONG = 0x10,
  ELF_LINK_DYNAMIC_ADJUSTED = 0x20,
  ELF_LINK_NEEDS_COPY = 0x40,
  ELF_LINK_NEEDS_PLT = 0x80,
  ELF_LINK_NON_ELF = 0x100,
  ELF_LINK_HIDDEN_VERSION = 0x200,
  ELF_LINK_FORCED_LOCAL = 0x400,
  ELF_LINK_NON_GOT_REFERENCE = 0x1000,
};

// Symbol visibility, the low two bits of st_other.
enum : unsigned { STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3 };
constexpr unsigned elf_visibility(std::uint8_t other) { return other & 3; }

struct elf_link_entry {
  kaz_link_entry link;
  // Index in the output symbol table, -1 until written.
  std::int32_t symbol_index;
  // Index in ".dynsym", -1 while not dynamic.
  std::int32_t dynamic_index;
  // The name's index in ".dynstr", its byte position once laid out.
  std::uint32_t dynamic_name_index;
  // The ELF hash of the name up to any '@', set when the entry is made
  // dynamic; it places the symbol in ".hash".
  std::uint32_t name_hash;
  // Of a weak definition: the real one at the same place.  While one file
  // is added, also the link of its list of such entries.
  elf_link_entry *weak_definition;
  const void *version_info;
  void *section_pointers;
  std::uint32_t vtable_entries_size;
  void *vtable_entries_used;
  elf_link_entry *vtable_parent;
  // Reference counts while symbols are added, offsets later; -1 none.
  std::int32_t got;
  std::int32_t plt;
  std::uint32_t size;
  std::uint8_t type;
  std::uint8_t other;
  std::uint16_t elf_flags;
};

// One library a dynamic input needs, or one run path.
struct needed_entry {
  needed_entry *next;
  kaz_file *by;
  const char *name;
};

struct loaded_entry {
  loaded_entry *next_loaded;
  kaz_file *loaded_file;
};

// A local symbol made dynamic, in its input file's pool.
struct elf_local_dynamic_symbol {
  elf_local_dynamic_symbol *next;
  kaz_file *input_file;
  long input_index;
  long dynamic_index;
  // st_name is the name's index in ".dynstr"; the binding is local.
  elf_symbol_fields symbol;
};

struct elf_tls_segment {
  kaz_vma start;
  std::uint32_t size;
  unsigned align_log2;
};

struct elf_link_table {
  kaz_link_hash_table root;
  bool dynamic_sections_created;
  // The input that holds the linker-made sections.
  kaz_file *dynamic_object;
  std::int32_t init_refcount;
  std::int32_t init_offset;
  // Index 0 of ".dynsym" is the null symbol.
  unsigned long dynamic_symbol_count;
  elf_string_table *dynamic_strings;
  unsigned long bucket_count;
  needed_entry *needed_list;
  elf_link_entry *got_symbol;
  void *stabs_info;
  void *merge_info;
  elf_eh_frame_info eh_frame_info;
  elf_local_dynamic_symbol *local_dynamic_symbols;
  needed_entry *runpath_list;
  elf_tls_segment tls_segment;
  loaded_entry *loaded_list;
  // Whether any entry was made with an '@' in its name.
  bool versioned_names;
};

// How one symbol reaches thread-local storage through the GOT.
enum : std::uint8_t {
  TLS_KIND_UNKNOWN = 0,
  TLS_KIND_NORMAL = 1,
  TLS_KIND_GD = 2,
  TLS_KIND_IE = 4,
  TLS_KIND_IE_POS = 5,
  TLS_KIND_IE_NEG = 6,
  TLS_KIND_IE_BOTH = 7,
};

// Relocations of one input section that may need dynamic ones.
struct elf_i386_dyn_reloc {
  elf_i386_dyn_reloc *next;
  kaz_section *section;
  unsigned long count;
  unsigned long pc_count;
};

struct elf_i386_link_entry {
  elf_link_entry elf;
  elf_i386_dyn_reloc *dyn_relocs;
  std::uint8_t tls_kind;
};

constexpr unsigned elf_symbol_cache_size = 32;

// Sections of recently asked local symbols of one file; slot = index & 31.
struct elf_symbol_section_cache {
  kaz_file *file;
  unsigned long indexes[elf_symbol_cache_size];
  kaz_section *sections[elf_symbol_cache_size];
};

struct elf_i386_link_table {
  elf_link_table elf;
  kaz_section *got_section;
  kaz_section *got_plt_section;
  kaz_section *got_reloc_section;
  kaz_section *plt_section;
  kaz_section *plt_reloc_section;
  kaz_section *dynbss_section;
  kaz_section *bss_reloc_section;
  // A reference count, later the module entry's GOT offset.
  long tls_module_got;
  elf_symbol_section_cache symbol_section_cache;
};

// The context's table as an ELF one, or null when another linker made it.
inline elf_link_table *elf_link_table_of(kaz_link_context *context)
{
  kaz_link_hash_table *table = context->link_table;
  return table != nullptr && table->table_kind == 1 ? reinterpret_cast<elf_link_table *>(table)
                                                    : nullptr;
}
inline bool elf_is_elf_vector(const kaz_target_vector *vector)
{
  return vector != nullptr && vector->format_family == kaz_format_family::elf
         && vector->format_backend != nullptr;
}
// An entry with indirect and warning entries followed to the one they
// stand for.
inline elf_link_entry *elf_link_follow(kaz_link_entry *entry)
{
  while (entry != nullptr
         && (entry->link_kind == link_indirect || entry->link_kind == link_warning))
    entry = entry->u.indirect.link_target;
  return reinterpret_cast<elf_link_entry *>(entry);
}

inline bool elf_shared_output(const kaz_link_context *context)
{
  return (context->link_flags & kaz_link_flags::shared_output) != 0;
}
inline bool elf_link_defined(const kaz_link_entry *entry)
{
  return entry->link_kind == link_defined || entry->link_kind == link_defined_weak;
}
// An entry stands for itself, a warning entry for its target.
inline elf_link_entry *elf_link_past_warning(kaz_link_entry *entry)
{
  if (entry->link_kind == link_warning)
    entry = entry->u.indirect.link_target;
  return reinterpret_cast<elf_link_entry *>(entry);
}
// Contents the link made for SECTION, SIZE bytes of them.
inline void elf_set_made_contents(kaz_section *section, unsigned char *contents,
                                  std::uint32_t size)
{
  section->memory_contents = contents;
  section->stored_size = size;
  section->final_size = size;
}

// The link table (3 kinds of table share these constructors).
kaz_hash_entry *kaz_elf_new_link_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                       const char *name);
bool kaz_elf_link_table_init(elf_link_table *table, kaz_file *output,
                             kaz_hash_entry_constructor constructor);
kaz_link_hash_table *kaz_elf_new_link_table(kaz_file *output);
// Frees a table made by an ELF vector, its dynamic strings with it.
void kaz_elf_link_table_free(kaz_link_hash_table *table);
void kaz_elf_copy_indirect_symbol(const elf_backend_record *backend, elf_link_entry *direct,
                                  elf_link_entry *indirect);
void kaz_elf_hide_symbol(kaz_link_context *context, elf_link_entry *entry, bool force_local);
void kaz_elf_set_needed_name(kaz_file *file, const char *name);
void kaz_elf_set_needed_soname(kaz_file *file, const char *name);
const char *kaz_elf_needed_name(kaz_file *file);
needed_entry *kaz_elf_link_needed_list(kaz_file *output, kaz_link_context *context);
needed_entry *kaz_elf_link_runpath_list(kaz_file *output, kaz_link_context *context);
bool kaz_elf_file_needed_list(kaz_file *file, needed_entry **list);
kaz_section *kaz_elf_symbol_section(kaz_file *file, elf_symbol_section_cache *cache,
                                    kaz_section *default_section, unsigned long index);

// Dynamic-section helpers.
bool kaz_elf_create_got_section(kaz_file *dynamic_object, kaz_link_context *context);
bool kaz_elf_create_plt_and_bss(kaz_file *dynamic_object, kaz_link_context *context);
bool kaz_elf_record_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry);
int kaz_elf_record_local_dynamic_symbol(kaz_link_context *context, kaz_file *input,
                                        long index);
long kaz_elf_local_dynamic_index(kaz_link_context *context, kaz_file *input, long index);
// A walk's visit that turns a dynamic entry's name index into the name's
// byte position in STRINGS, the laid-out ".dynstr" (an elf_string_table).
bool elf_place_dynamic_name(kaz_link_entry *entry, void *strings);
// With NAMES, a laid-out ".dynstr", each numbered entry's name index also
// becomes its byte position there, in the same walk.
unsigned long kaz_elf_renumber_dynamic_symbols(kaz_file *output, kaz_link_context *context,
                                               elf_string_table *names = nullptr);
bool kaz_elf_generic_add_symbols(kaz_file *file, kaz_link_context *context);
bool elf_link_create_dynamic_sections(kaz_file *file, kaz_link_context *context);
bool elf_add_dynamic_entry(kaz_link_context *context, std::uint32_t tag, std::uint32_t value);

// Sizing the dynamic sections.  The record every symbol walk of the
// sizing carries; a walk that sets FAILED stops and fails the sizing.
struct elf_dynamic_walk {
  kaz_file *output;
  kaz_link_context *context;
  version_node *versions;
  bool failed;
};
// The number of ".hash" buckets; 0 when memory runs out.
unsigned long elf_choose_bucket_count(kaz_link_context *context);
// LAID_OUT: the strings are laid out already; NAMES_PLACED: the entries'
// names too, by the numbering.
bool elf_finalize_dynamic_strings(kaz_file *output, kaz_link_context *context,
                                  bool laid_out = false, bool names_placed = false);
bool elf_export_symbol(kaz_link_entry *entry, void *walk);
bool elf_adjust_dynamic_symbol(kaz_link_entry *entry, void *walk);
bool elf_fix_symbol_flags(elf_link_entry *entry, elf_dynamic_walk *walk);
// Whether fixing ENTRY's flags may read or change another entry, or make
// ENTRY dynamic (which orders ".dynstr"); the fixing of any other entry
// touches that entry alone.
bool elf_fix_reaches_others(const elf_link_entry *entry);
// Whether the visit of ENTRY by elf_adjust_dynamic_symbol, or by
// elf_assign_symbol_version, may depend on the order of the visits.  Asked
// of every entry before either walk (neither makes an entry need the
// order), they tell whether the walk may go in any order; a walk of either
// that met such an entry halfway could not start again in the table's
// order, as kaz_link_traverse_unordered does.
// The data of elf_assign_needs_order is the entry's table, or null: a
// table made no name with an '@' spares reading the name.
bool elf_adjust_needs_order(const kaz_link_entry *entry, const void *);
bool elf_assign_needs_order(const kaz_link_entry *entry, const void *table);
// Hides ENTRY through the back end of the link's dynamic object (the
// generic hook when there is none yet).
void elf_hide_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry, bool force_local);

// Symbol versions, the steps of the sizing in the order it runs them.
bool elf_mark_versioned_patterns(kaz_link_context *context, version_node *versions);
bool elf_assign_symbol_version(kaz_link_entry *entry, void *walk);
bool elf_check_script_versions(kaz_link_context *context, const version_node *versions);
// SONAME_INDEX is the ".dynstr" index of the output's soname, or all ones.
bool elf_size_version_definitions(kaz_file *output, kaz_link_context *context,
                                  version_node *versions, std::uint32_t soname_index);
// DYNAMIC_DEFINITIONS false: no library defines a symbol of the link, so
// none can be required.
bool elf_size_version_requirements(kaz_file *output, kaz_link_context *context,
                                   bool dynamic_definitions = true);
// Whether the output defines or needs symbol versions.
bool elf_output_has_versions(const kaz_file *output);
// False when memory runs out; *DROPPED tells that ".zub.version" went.
bool elf_size_version_symbols(kaz_file *output, kaz_link_context *context, bool *dropped);
// The version a regular or dynamic definition gets in ".zub.version".
std::uint16_t elf_symbol_version_number(const elf_link_entry *entry);

// Adding symbols.
bool elf_link_add_symbols(kaz_file *file, kaz_link_context *context);
bool elf_link_search_archive(kaz_file *archive, kaz_link_context *context);
bool elf_link_add_object_symbols(kaz_file *file, kaz_link_context *context);
bool elf_archive_member_defines(kaz_file *archive, const kaz_map_entry *map_entry);
bool elf_is_global_data_definition(const elf_symbol_fields *symbol);
elf_reloc_fields *elf_link_read_relocs(kaz_file *file, kaz_section *section,
                                       void *external_buffer, elf_reloc_fields *internal_buffer,
                                       bool keep);
bool elf_read_relocs_from_header(kaz_file *file, const elf_section_header *header,
                                 void *external_buffer, elf_reloc_fields *internal_buffer);
bool elf_link_record_assignment(kaz_file *output, kaz_link_context *context, const char *name,
                                bool provide);

// The local symbols of a regular input: the symbol table header's cached
// copy, else read, and kept as that cache with KEEP (else owned here).
struct elf_local_symbols {
  elf_symbol_fields *symbols = nullptr;
  unique_malloc_ptr<elf_symbol_fields> owned;
  unsigned long count = 0;
  unsigned long first_global = 0;
};
// How many symbols FILE's relocations treat as local, and the index of the
// first global (both the whole table and 0 for a table that breaks the
// local-first rule).
void elf_local_symbol_counts(kaz_file *file, unsigned long *count, unsigned long *first_global);
bool elf_read_local_symbols(kaz_file *file, bool keep, elf_local_symbols *locals);
// The link entry of FILE's global symbol INDEX, followed through indirect
// and warning entries; null for an index outside its globals.
elf_link_entry *elf_global_of_index(kaz_file *file, unsigned long index,
                                    unsigned long first_global);
// Where SECTION's first byte lands in the output.
kaz_vma kaz_elf_output_address(const kaz_section *section);
// Not the absolute section, but sent there by the link, and neither merged
// nor kept only for its symbols.
bool elf_section_discarded(const kaz_section *section);

// A slot a back end reserves in one of its linker sections for a distinct
// (symbol, addend) that code refers to.
struct elf_linker_pointer {
  elf_linker_pointer *next;
  kaz_vma offset;
  std::int32_t addend;
  unsigned kind;
  // The slot holds its value.
  bool written;
};

// A back end's linker section of one kind (its template copied into the
// dynamic object); the unnamed words have no use in this build.
struct elf_linker_section {
  const char *name;
  const char *reloc_name;
  void *unused_word_1;
  const char *symbol_name;
  kaz_section *section;
  void *unused_word_2;
  kaz_section *reloc_section;
  elf_link_entry *symbol_entry;
  void *unused_word_3;
  kaz_vma symbol_offset;
  kaz_vma gap_size;
  kaz_vma gap_offset;
  kaz_vma max_gap_offset;
  unsigned kind;
  elf_linker_pointer *pointer_list;
  unsigned alignment_power;
  std::uint32_t flags;
};

elf_linker_pointer *kaz_elf_find_linker_pointer(elf_linker_pointer *list, std::int32_t addend,
                                                unsigned kind);
bool elf_create_section_pointer(kaz_file *file, kaz_link_context *context,
                                elf_linker_section *linker_section, elf_link_entry *entry,
                                const elf_reloc_fields *relocation);
kaz_vma elf_finish_section_pointer(kaz_file *output, kaz_file *input, kaz_link_context *context,
                                   elf_linker_section *linker_section, elf_link_entry *entry,
                                   kaz_vma value, const elf_reloc_fields *relocation,
                                   unsigned relative_type);

// Relocations of SECTION read for one pass, released unless they are the
// section's cached copy.
struct elf_section_relocs {
  kaz_section *section;
  elf_reloc_fields *relocs;
  ~elf_section_relocs()
  {
    if (relocs != nullptr && relocs != elf_section_of(section)->cached_relocs)
      std::free(relocs);
  }
  elf_section_relocs(kaz_section *owner, elf_reloc_fields *read) : section(owner), relocs(read) {}
  elf_section_relocs(const elf_section_relocs &) = delete;
  elf_section_relocs &operator=(const elf_section_relocs &) = delete;
  // Internal relocations: the count of entries times relocs_per_entry.
  std::size_t count() const
  {
    return std::size_t{section->reloc_total}
           * elf_backend(section->owner_file)->size_record->relocs_per_entry;
  }
};

// Where the stabs and ".eh_frame" editors are in a section's relocations
// while they ask elf_reloc_targets_discarded about its offsets.
struct elf_reloc_cursor {
  elf_reloc_fields *first;
  elf_reloc_fields *current;
  elf_reloc_fields *end;
  elf_symbol_fields *local_symbols;
  kaz_file *file;
  unsigned long local_count;
  unsigned long first_global;
  void **symbol_link_entries;
  bool bad_symbol_table;
};
// True when the relocation at OFFSET names symbol 0 or a place in a
// discarded section; relocations are walked in order (any order for a
// file whose symbol table breaks the local-first rule).
bool elf_reloc_targets_discarded(kaz_vma offset, elf_reloc_cursor *cursor);
bool elf_section_ignores_discarded_relocs(kaz_section *section);
// Before the final link: the stabs and ".eh_frame" entries (and the back
// end's own) of every regular input that describe discarded code go, then
// ".eh_frame_hdr" is sized.  True when anything was removed or sized.
bool elf_discard_unneeded_info(kaz_file *output, kaz_link_context *context);

// Section garbage collection.
bool elf_gc_collect_sections(kaz_file *output, kaz_link_context *context);
bool elf_gc_mark_section(kaz_link_context *context, kaz_section *section, elf_gc_mark_hook hook);
bool elf_gc_sweep_sections(kaz_link_context *context, elf_gc_sweep_hook hook);
bool elf_gc_record_vtable_parent(kaz_file *file, kaz_section *section, elf_link_entry *parent,
                                 kaz_vma offset);
bool elf_gc_record_vtable_entry(kaz_file *file, kaz_section *section, elf_link_entry *entry,
                                kaz_vma addend);
bool elf_gc_assign_got_offsets(kaz_file *output, kaz_link_context *context);
// GOT offsets from the counts, then the final link: a final-link entry for
// a back end that sizes no GOT of its own.
bool elf_gc_final_link(kaz_file *output, kaz_link_context *context);

// Merging one ELF symbol with the entry its name leads to.
struct elf_merge_permissions {
  bool type_change_ok;
  bool size_change_ok;
};
bool elf_link_merge_symbol(kaz_file *file, kaz_link_context *context, const char *name,
                           const elf_symbol_fields *symbol, kaz_section **section,
                           kaz_vma *value, elf_link_entry **entry, bool *override,
                           elf_merge_permissions *permissions, bool needed_if_referenced);
bool elf_link_add_default_version(kaz_file *file, kaz_link_context *context,
                                  elf_link_entry *entry, const char *name,
                                  const elf_symbol_fields *symbol, kaz_section **section,
                                  kaz_vma *value, bool *dynamic, bool override,
                                  bool needed_if_referenced);

// The i386 link half.  The context's table when the i386 vector made it.
inline elf_i386_link_table *elf_i386_table_of(kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->root.creator_vector->format_backend != &kaz_elf32_i386_backend)
    return nullptr;
  return reinterpret_cast<elf_i386_link_table *>(table);
}
inline elf_i386_link_entry *elf_i386_entry(elf_link_entry *entry)
{
  return reinterpret_cast<elf_i386_link_entry *>(entry);
}
kaz_hash_entry *elf_i386_new_link_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                        const char *name);
kaz_link_hash_table *elf_i386_new_link_table(kaz_file *output);
bool elf_i386_create_got_section(kaz_file *dynamic_object, kaz_link_context *context);
bool elf_i386_create_dynamic_sections(kaz_file *dynamic_object, kaz_link_context *context);
void elf_i386_copy_indirect_symbol(const elf_backend_record *backend, elf_link_entry *direct,
                                   elf_link_entry *indirect);
unsigned elf_i386_tls_transition(kaz_link_context *context, unsigned type, bool is_local);
bool elf_i386_check_relocs(kaz_file *file, kaz_link_context *context, kaz_section *section,
                           const elf_reloc_fields *relocs);
kaz_section *elf_i386_gc_mark_hook(kaz_section *section, kaz_link_context *context,
                                   const elf_reloc_fields *relocation, elf_link_entry *entry,
                                   const elf_symbol_fields *symbol);
bool elf_i386_adjust_dynamic_symbol(kaz_link_context *context, elf_link_entry *entry);
bool elf_i386_allocate_dyn_relocs(kaz_link_entry *entry, void *context);
bool elf_i386_readonly_dyn_relocs(kaz_link_entry *entry, void *context);
bool elf_i386_size_dynamic_sections(kaz_file *output, kaz_link_context *context);
bool elf_i386_gc_sweep_hook(kaz_file *file, kaz_link_context *context, kaz_section *section,
                            const elf_reloc_fields *relocs);

// Walks the version records of a ".zub.version_d" or ".zub.version_r"
// section this link made, staying inside its SIZE bytes: VISIT(record, at)
// for each definition or requirement at byte AT, then VISIT_ENTRY(entry,
// at) for each of its auxiliary entries.  A visitor may rewrite the bytes
// at AT; the walk follows the links it read before the visit.
template <class Visit, class VisitEntry>
void elf_walk_version_definitions(kaz_file *file, const unsigned char *bytes, std::uint64_t size,
                                  Visit visit, VisitEntry visit_entry)
{
  constexpr std::uint64_t record_size = 20, entry_size = 8;
  for (std::uint64_t at = 0; at + record_size <= size;) {
    elf_verdef definition;
    kaz_elf_swap_verdef_in(file, bytes + at, &definition);
    visit(definition, at);
    std::uint64_t entry_at = at + definition.vd_aux;
    for (unsigned k = 0; k < definition.vd_cnt && entry_at + entry_size <= size; k++) {
      elf_verdaux entry;
      kaz_elf_swap_verdaux_in(file, bytes + entry_at, &entry);
      visit_entry(entry, entry_at);
      if (entry.vda_next == 0)
        break;
      entry_at += entry.vda_next;
    }
    if (definition.vd_next == 0)
      break;
    at += definition.vd_next;
  }
}

template <class Visit, class VisitEntry>
void elf_walk_version_requirements(kaz_file *file, const unsigned char *bytes, std::uint64_t size,
                                   Visit visit, VisitEntry visit_entry)
{
  constexpr std::uint64_t record_size = 16, entry_size = 16;
  for (std::uint64_t at = 0; at + record_size <= size;) {
    elf_verneed need;
    kaz_elf_swap_verneed_in(file, bytes + at, &need);
    visit(need, at);
    std::uint64_t entry_at = at + need.vn_aux;
    for (unsigned k = 0; k < need.vn_cnt && entry_at + entry_size <= size; k++) {
      elf_vernaux entry;
      kaz_elf_swap_vernaux_in(file, bytes + entry_at, &entry);
      visit_entry(entry, entry_at);
      if (entry.vna_next == 0)
        break;
      entry_at += entry.vna_next;
    }
    if (need.vn_next == 0)
      break;
    at += need.vn_next;
  }
}

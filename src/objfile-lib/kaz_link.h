// The link model every linker of the library shares: the context a caller
// fills with its choices and report hooks, the link hash table that maps
// each global name to one link entry, and the link orders that say what
// goes where in an output section.  Inside the debugger only the simple
// relocated reader makes a link: one file, one section.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_tables.h"

struct kaz_section;
struct kaz_symbol;
struct kaz_target_vector;
struct kaz_link_entry;

// Bits of kaz_link_context::link_flags; no other bit is read.
namespace kaz_link_flags {
constexpr std::uint32_t relocatable_output = 1u << 0;
constexpr std::uint32_t emit_relocations = 1u << 1;
constexpr std::uint32_t task_link = 1u << 2;
constexpr std::uint32_t shared_output = 1u << 3;
constexpr std::uint32_t symbolic = 1u << 4;
constexpr std::uint32_t export_dynamic = 1u << 5;
constexpr std::uint32_t traditional_format = 1u << 7;
constexpr std::uint32_t optimise = 1u << 8;
constexpr std::uint32_t no_undefined = 1u << 9;
constexpr std::uint32_t allow_undefined_in_shared = 1u << 10;
constexpr std::uint32_t allow_multiple_definition = 1u << 11;
constexpr std::uint32_t allow_undefined_version = 1u << 12;
constexpr std::uint32_t keep_memory = 1u << 13;
constexpr std::uint32_t notice_all = 1u << 14;
constexpr std::uint32_t no_copy_relocs = 1u << 15;
constexpr std::uint32_t new_dynamic_tags = 1u << 16;
constexpr std::uint32_t combine_dynamic_relocs = 1u << 17;
constexpr std::uint32_t eh_frame_header = 1u << 18;
constexpr std::uint32_t strip_discarded = 1u << 19;
} // namespace kaz_link_flags

enum kaz_strip_mode : unsigned {
  strip_none = 0,
  strip_debugger = 1,
  strip_some = 2,
  strip_all = 3,
};

enum kaz_discard_mode : unsigned {
  discard_sec_merge = 0,
  discard_none = 1,
  discard_local_labels = 2,
  discard_all_locals = 3,
};

enum kaz_link_kind : unsigned {
  link_new = 0,
  link_undefined = 1,
  link_undefined_weak = 2,
  link_defined = 3,
  link_defined_weak = 4,
  link_common = 5,
  link_indirect = 6,
  link_warning = 7,
};

struct kaz_link_context;

// Report and decision functions of a link; each answers true to let the
// link go on.  A caller fills every slot its link can reach.
struct kaz_link_hooks {
  bool (*archive_member_needed)(kaz_link_context *context, kaz_file *member,
                                const char *symbol_name);
  bool (*report_multiple_definition)(kaz_link_context *context, const char *name,
                                     kaz_file *old_file, kaz_section *old_section,
                                     kaz_vma old_value, kaz_file *new_file,
                                     kaz_section *new_section, kaz_vma new_value);
  bool (*report_common_clash)(kaz_link_context *context, const char *name, kaz_file *old_file,
                              kaz_link_kind old_kind, kaz_vma old_size, kaz_file *new_file,
                              kaz_link_kind new_kind, kaz_vma new_size);
  bool (*add_set_element)(kaz_link_context *context, kaz_link_entry *entry, unsigned reloc_code,
                          kaz_file *file, kaz_section *section, kaz_vma value);
  bool (*record_constructor)(kaz_link_context *context, bool is_constructor, const char *name,
                             kaz_file *file, kaz_section *section, kaz_vma value);
  bool (*report_warning_symbol)(kaz_link_context *context, const char *warning,
                                const char *symbol_name, kaz_file *file, kaz_section *section,
                                kaz_vma address);
  bool (*report_undefined)(kaz_link_context *context, const char *name, kaz_file *file,
                           kaz_section *section, kaz_vma address, bool fatal);
  bool (*report_reloc_overflow)(kaz_link_context *context, const char *name,
                                const char *reloc_name, kaz_vma addend, kaz_file *file,
                                kaz_section *section, kaz_vma address);
  bool (*report_reloc_dangerous)(kaz_link_context *context, const char *message,
                                 kaz_file *file, kaz_section *section, kaz_vma address);
  bool (*report_unattached_reloc)(kaz_link_context *context, const char *name, kaz_file *file,
                                  kaz_section *section, kaz_vma address);
  bool (*notice_symbol)(kaz_link_context *context, const char *name, kaz_file *file,
                        kaz_section *section, kaz_vma value);
};

// A name's link table: entries are kaz_link_entry records (or larger ones
// that begin with it), all in the hash table's pool.
struct kaz_link_hash_table {
  kaz_hash_table table;
  // The vector of the output file the table was made for.
  const kaz_target_vector *creator_vector;
  kaz_link_entry *undefined_head;
  // Never removed: appending needs it.
  kaz_link_entry *undefined_tail;
  // 0 made by kaz_link_table_init alone, 1 an ELF linker's table.
  unsigned table_kind;
};

struct kaz_link_common_info {
  unsigned align_log2;
  kaz_section *section;
};

struct kaz_link_entry {
  kaz_hash_entry root;
  kaz_link_kind link_kind;
  // Next on the undefined list; a defined entry that points at itself has
  // been referenced.
  kaz_link_entry *undefined_next;
  // Two words whose meaning follows link_kind.
  union {
    struct {
      kaz_file *first_referrer;
    } undef;
    struct {
      kaz_vma def_value;
      kaz_section *def_section;
    } def;
    struct {
      kaz_vma common_size;
      kaz_link_common_info *common_info;
    } common;
    struct {
      kaz_link_entry *link_target;
      const char *warning_text;
    } indirect;
  } u;
};

enum kaz_link_order_kind : unsigned {
  order_none = 0,
  order_input_section = 1,
  order_data = 2,
  order_section_reloc = 3,
  order_symbol_reloc = 4,
};

// A relocation a link order asks for: against a section (kind 3) or a
// named symbol (kind 4).
struct kaz_link_reloc_request {
  unsigned reloc_code;
  union {
    kaz_section *section;
    const char *symbol_name;
  } target;
  kaz_vma addend;
};

// One piece of an output section, in the output file's pool.
struct kaz_link_order {
  kaz_link_order *next;
  kaz_link_order_kind order_kind;
  kaz_vma output_offset;
  kaz_vma size;
  union {
    kaz_section *input_section;
    struct {
      const unsigned char *fill;
      unsigned fill_size;
    } data;
    kaz_link_reloc_request *reloc;
  } u;
};

// The caller's choices for one link; the library only reads it.
struct kaz_link_context {
  std::uint32_t link_flags;
  kaz_strip_mode strip_mode;
  kaz_discard_mode discard_mode;
  unsigned common_archive_skip;
  const kaz_link_hooks *hooks;
  kaz_link_hash_table *link_table;
  kaz_hash_table *keep_table;
  kaz_hash_table *notice_table;
  kaz_hash_table *wrap_table;
  // The first input; the others follow through link_next.
  kaz_file *input_files;
  kaz_section *object_symbols_section;
  void *caller_words[2];
  const char *init_function_name;
  const char *fini_function_name;
  void *caller_word_3;
  int auto_import;
  void *caller_word_4;
  unsigned spare_dynamic_tags;
  kaz_vma dynamic_flags;
  kaz_vma dynamic_flags_1;
  // Set only by the simple relocated reader, whose link runs inside the
  // debugger's open file: the format's add step then leaves the file's
  // sections as it found them (no sizes cut, no linker sections made, none
  // excluded or marked for merging, commons kept in their own section).
  bool reader_context;
};

// The entry constructor of link tables: a fresh entry of kind link_new.
kaz_hash_entry *kaz_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                   const char *name);
bool kaz_link_table_init(kaz_link_hash_table *table, kaz_file *output,
                         kaz_hash_entry_constructor constructor);

// CREATE makes a missing entry, COPY keeps a copy of a new name in the
// table's pool, FOLLOW steps through indirect and warning entries to the
// one they stand for.
kaz_link_entry *kaz_link_lookup(kaz_link_hash_table *table, const char *name, bool create,
                                bool copy, bool follow);
// The lookup every undefined reference goes through: with a wrap table a
// wrapped name L leads to "__wrap_L", and "__real_L" to L.
kaz_link_entry *kaz_link_lookup_wrapped(kaz_file *file, kaz_link_context *context,
                                        const char *name, bool create, bool copy, bool follow);
// REACH says what of each entry FUNCTION reads (kaz_hash_walk).
void kaz_link_traverse(kaz_link_hash_table *table,
                       bool (*function)(kaz_link_entry *entry, void *data), void *data,
                       kaz_walk_reach reach = kaz_walk_usual_reach);
// Every entry in the order it was made, which is its order in memory,
// until FUNCTION returns false; false without a call when the table does
// not keep that order.  FUNCTION must not add entries.
bool kaz_link_traverse_made_order(kaz_link_hash_table *table,
                                  bool (*function)(kaz_link_entry *entry, void *data), void *data);
// The position (from 0) of each entry SELECTED chooses among the chosen
// ones in the table's order, given to NUMBER without walking the chains,
// as kaz_hash_number_in_walk_order; false without a call when the table
// does not keep its made order.
bool kaz_link_number_in_table_order(kaz_link_hash_table *table,
                                    bool (*selected)(const kaz_link_entry *entry, void *data),
                                    void (*number)(kaz_link_entry *entry, std::uint32_t position,
                                                   void *data),
                                    void *data);
// The visits of kaz_link_traverse, much faster in a large table, for a
// FUNCTION whose visit of an entry reads and changes that entry alone
// (and state that does not depend on the order of the visits), except
// where ORDERED (null: nowhere) says of an entry that its visit may depend
// on the order, and whose second visit of an entry ORDERED does not name
// changes nothing.  The entries are visited in the order they were made
// until ORDERED names one; then the whole table is walked in its own order.
void kaz_link_traverse_unordered(kaz_link_hash_table *table,
                                 bool (*function)(kaz_link_entry *entry, void *data), void *data,
                                 bool (*ordered)(const kaz_link_entry *entry, const void *data),
                                 const void *ordered_data);
void kaz_link_add_undefined(kaz_link_hash_table *table, kaz_link_entry *entry);
// The file a warning about ENTRY names, or null.
kaz_file *link_entry_file(const kaz_link_entry *entry);

// Enters one symbol of FILE into the context's table.  STRING is the target
// name of an indirect symbol or the text of a warning; COPY copies NAME and
// STRING into the table's pool; COLLECT records constructor names.  An
// entry already in *ENTRY_SLOT is used without a lookup; on return the slot
// holds the entry the symbol went under.  False when a hook refuses or
// memory runs out.
bool _kaz_generic_link_add_one_symbol(kaz_link_context *context, kaz_file *file,
                                      const char *name, std::uint32_t flags,
                                      kaz_section *section, kaz_vma value, const char *string,
                                      bool copy, bool collect, kaz_link_entry **entry_slot);

// A zeroed order of kind order_none at the end of SECTION's list, from
// OUTPUT's pool; null when memory runs out.
kaz_link_order *kaz_append_link_order(kaz_file *output, kaz_section *section);
unsigned kaz_count_reloc_link_orders(const kaz_link_order *first);
// Marks SECTION excluded, and its output section too when no other input
// section of the link still goes there.
void kaz_exclude_section_from_output(kaz_link_context *context, kaz_section *section);

// FILE's canonical symbols, read once into its output_symbols and
// symbol_count from its pool and kept there for the file's life, so that
// relocations read against them stay valid.  False when they cannot be
// read.
bool generic_load_input_symbols(kaz_file *file);

// The generic linker's table: entries that remember whether they were
// written and the input symbol that best describes them.
struct generic_link_entry {
  kaz_link_entry link;
  bool written;
  kaz_symbol *canonical_symbol;
};

kaz_hash_entry *generic_link_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                       const char *name);
kaz_link_hash_table *generic_link_table_create(kaz_file *output);
// Frees any table made from kaz_alloc whose extra fields own nothing.
void generic_link_table_free(kaz_link_hash_table *table);
bool generic_split_link_section(kaz_file *file, kaz_section *section);



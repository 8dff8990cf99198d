// The symbol record every format reader delivers and every writer takes,
// and the operations shared by the formats: symbol classes and summaries,
// flag printing, compact symbol arrays, and source lines from stabs.
// Formats may make larger records that begin with these fields; the
// generic formats make exactly this one from the file's pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objfile-lib/kaz_file.h"

struct kaz_section;

enum : std::uint32_t {
  SYM_LOCAL = 0x1,
  SYM_GLOBAL = 0x2,
  SYM_DEBUG = 0x8,
  SYM_FUNCTION = 0x10,
  SYM_WEAK = 0x80,
  SYM_SECTION = 0x100,
  // A common symbol chosen to stand for its link entry.
  SYM_OLD_COMMON = 0x200,
  // Written out before the other symbols of its kind.
  SYM_OUTPUT_NOW = 0x400,
  SYM_CONSTRUCTOR = 0x800,
  SYM_WARNING = 0x1000,
  SYM_INDIRECT = 0x2000,
  SYM_FILE = 0x4000,
  SYM_DYNAMIC = 0x8000,
  SYM_OBJECT = 0x10000,
};

struct kaz_symbol {
  kaz_file *symbol_owner;
  const char *symbol_name;
  // An offset within symbol_section.
  std::uint32_t symbol_value;
  std::uint32_t symbol_flags;
  // The standard sections stand for undefined, common, absolute and
  // indirect symbols.
  kaz_section *symbol_section;
  void *symbol_user_data;
};

// What a symbol listing shows of one symbol.  The generic summary fills
// the first three fields; formats with stabs symbols also the rest.
struct kaz_symbol_info {
  std::uint32_t value;
  char class_letter;
  const char *name;
  std::uint8_t stab_type;
  std::uint8_t stab_other;
  std::uint16_t stab_description;
  const char *stab_type_name;
};

// A zeroed symbol owned by FILE (from its pool), or null with
// kaz_err_no_memory.
kaz_symbol *kaz_generic_new_symbol(kaz_file *file);

bool kaz_symbol_is_local_label(kaz_file *file, const kaz_symbol *symbol);
// Only for an object file opened for writing; kaz_err_bad_operation
// otherwise.
bool kaz_set_output_symbols(kaz_file *file, kaz_symbol **symbols, unsigned count);
// The address and seven flag letters, as in "08048094 g     F".
void kaz_print_symbol_flags(kaz_file *file, std::FILE *stream, const kaz_symbol *symbol);

// One-letter classes: upper case for globals, '?' when none fits.
char kaz_section_class_by_name(const char *name);
char kaz_section_class_by_flags(const kaz_section *section);
char kaz_symbol_class(const kaz_symbol *symbol);
bool kaz_class_is_undefined(char letter);
// The generic symbol_details.
void kaz_symbol_summary(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info);

// Compact symbols as one pointer per entry: *ARRAY (from kaz_alloc, the
// caller frees it) holds the null-terminated symbol pointers and
// *ENTRY_SIZE is the size of a pointer.  -1 with kaz_err_no_symbols.
long kaz_generic_load_minisymbols(kaz_file *file, bool dynamic, void **array,
                                  unsigned *entry_size);
kaz_symbol *kaz_generic_expand_minisymbol(kaz_file *file, bool dynamic, const void *compact,
                                          kaz_symbol *record);

// Stabs: 12-byte ".stab" entries naming strings in ".stabstr".
constexpr unsigned kaz_stab_entry_size = 12;
enum : std::uint8_t {
  kaz_stab_unit_header = 0x00,
  kaz_stab_function = 0x24,
  kaz_stab_text_line = 0x44,
  kaz_stab_data_line = 0x46,
  kaz_stab_bss_line = 0x48,
  kaz_stab_source_file = 0x64,
  kaz_stab_included_file = 0x84,
};

// One range of addresses that a single function (or a unit without
// functions) covers; the table ends with a marker starting at 0xffffffff.
struct kaz_stab_index_entry {
  kaz_vma start_address;
  const unsigned char *first_stab;
  // The unit's strings within the string contents.
  const char *string_base;
  const char *directory_name;
  const char *file_name;
  const char *function_name;
};

// Kept by the caller between lookups in one file (in the file's pool).
struct kaz_stab_info {
  kaz_section *stab_section;
  kaz_section *string_section;
  unsigned char *stab_contents;
  // One NUL past the section's bytes, so every string read ends.
  char *string_contents;
  std::uint32_t stab_size;
  std::uint32_t string_size;
  kaz_stab_index_entry *index_table;
  unsigned index_size;
  kaz_stab_index_entry *cached_index_entry;
  kaz_vma cached_offset;
  const unsigned char *cached_stab;
  const char *cached_file_name;
  // From the file's pool; rewritten only when the name changes.
  char *composed_file_name;
  std::size_t composed_capacity;
};

int kaz_stab_index_compare(const void *a, const void *b);
// False only when building the index fails (unreadable sections,
// relocations the lookup cannot apply); *FOUND says whether a line was
// found.  *INFO starts null and is kept for the next lookup.
bool kaz_stab_nearest_line(kaz_file *file, kaz_symbol **symbols, kaz_section *section,
                           kaz_vma offset, bool *found, const char **file_name,
                           const char **function_name, unsigned *line, kaz_stab_info **info);
// The stabs name of a type code without its prefix, or null.
const char *kaz_stab_type_name(unsigned type);

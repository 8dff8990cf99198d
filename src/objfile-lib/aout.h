// The a.out side of the object-file library: the exec header, the per-file
// record, the a.out symbol, the constant record of an a.out back end, and
// the operations of the generic a.out layer (usable by any 32-bit a.out
// back end) and of the i386 back end.  The a.out symbol reader reads the
// symbol and string tables through the accessors at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

struct kaz_howto;
struct kaz_reloc;
struct kaz_link_context;
struct kaz_link_hash_table;
struct kaz_string_table;

// Magic numbers: the low 16 bits of the info word.
enum : std::uint32_t {
  OMAGIC = 0x107,
  NMAGIC = 0x108,
  ZMAGIC = 0x10B,
  QMAGIC = 0xCC,
  BMAGIC = 0x10D,
};

// The machine type written into bits 16-23 of an i386 file's info word.
constexpr std::uint32_t aout_machine_i386 = 100;
// Bit 31 of the info word: a dynamically linked file.
constexpr std::uint32_t aout_dynamic_bit = 0x80000000;

constexpr std::uint32_t aout_magic_of(std::uint32_t info_word) { return info_word & 0xffff; }
constexpr std::uint32_t aout_machine_of(std::uint32_t info_word) { return (info_word >> 16) & 0xff; }

// Symbol types.
enum : std::uint8_t {
  N_UNDF = 0,
  N_EXT = 1,
  N_ABS = 2,
  N_TEXT = 4,
  N_DATA = 6,
  N_BSS = 8,
  N_INDR = 0x0A,
  N_WEAKU = 0x0D,
  N_WEAKA = 0x0E,
  N_WEAKT = 0x0F,
  N_WEAKD = 0x10,
  N_WEAKB = 0x11,
  N_SETA = 0x14,
  N_SETT = 0x16,
  N_SETD = 0x18,
  N_SETB = 0x1A,
  N_SETV = 0x1C,
  N_WARNING = 0x1E,
  N_FN = 0x1F,
  // The section bits of a type.
  N_TYPE = 0x1E,
  // Any of these makes the entry a stab.
  N_STAB = 0xE0,
};

// Section codes of relocation entries and the standard sections' output
// indexes.
enum : unsigned {
  aout_text_code = 4,
  aout_data_code = 6,
  aout_bss_code = 8,
};

struct aout_exec_header {
  std::uint32_t info_word;
  std::uint32_t text_size;
  std::uint32_t data_size;
  std::uint32_t bss_size;
  std::uint32_t symbols_size;
  kaz_vma entry_point;
  std::uint32_t text_reloc_size;
  std::uint32_t data_reloc_size;
  kaz_vma text_load_address;
  kaz_vma data_load_address;
  std::uint8_t alignment[4];
};

constexpr unsigned aout_exec_header_bytes = 32;
// An entry of the symbol table: string index, type, other, desc, value.
constexpr unsigned aout_symbol_entry_bytes = 12;

// One entry of the symbol table as the file has it.
struct aout_nlist {
  std::uint32_t n_strx;
  std::uint8_t n_type;
  std::uint8_t n_other;
  std::uint16_t n_desc;
  std::uint32_t n_value;
};

enum class aout_magic_kind : std::uint8_t {
  undecided = 0,
  z = 1,
  o = 2,
  n = 3,
};

enum : unsigned {
  aout_subformat_default = 0,
  aout_subformat_qmagic = 2,
};

struct aout_symbol {
  kaz_symbol symbol;
  std::uint16_t symbol_desc;
  std::uint8_t symbol_other;
  // The raw a.out type.
  std::uint8_t symbol_type;
};

struct aout_file_data {
  aout_exec_header *exec_header;
  aout_symbol *symbol_cache;
  kaz_section *text_section;
  kaz_section *data_section;
  kaz_section *bss_section;
  // Positions past 4 GB stand for tables a forged header puts there.
  std::uint64_t symbols_pos;
  std::uint64_t strings_pos;
  unsigned reloc_entry_size;
  unsigned symbol_entry_size;
  std::uint32_t page_size;
  std::uint32_t segment_size;
  std::uint32_t zmagic_block_size;
  std::uint32_t exec_header_size;
  std::uint32_t data_flags;
  unsigned subformat;
  aout_magic_kind magic_kind;
  // The last nearest-line answer's texts (kaz_alloc).
  char *line_buffer;
  // The raw entries and the string table with its size word and a NUL
  // past its end (kaz_alloc each).
  unsigned char *external_symbols;
  unsigned external_symbol_count;
  char *external_strings;
  std::uint32_t external_string_size;
  void **link_symbol_entries;
  aout_exec_header embedded_header;
};

// The constant record of one a.out back end.
struct aout_backend_table {
  bool zmagic_contiguous;
  bool text_includes_header;
  bool entry_is_text_address;
  std::uint32_t exec_header_flags;
  kaz_vma default_text_vma;
  bool (*set_sizes)(kaz_file *file);
  bool exec_header_not_counted;
};

extern const aout_backend_table aout_i386_backend;

inline const aout_backend_table *aout_backend(const kaz_file *file)
{
  return static_cast<const aout_backend_table *>(file->file_vector->format_backend);
}
inline aout_file_data *aout_data(const kaz_file *file)
{
  return static_cast<aout_file_data *>(file->format_data);
}
inline aout_exec_header *aout_header(const kaz_file *file) { return aout_data(file)->exec_header; }

// What the a.out symbol reader needs of a file.
unsigned aout_symbol_entry_size(const kaz_file *file);
std::uint64_t aout_symbols_position(const kaz_file *file);
std::uint64_t aout_strings_position(const kaz_file *file);

// Headers, recognition and layout (the generic layer).
void aout_32_exec_header_in(kaz_file *file, const void *bytes, aout_exec_header *header);
void aout_32_exec_header_out(kaz_file *file, const aout_exec_header *header, void *bytes);
bool aout_32_make_standard_sections(kaz_file *file);
const kaz_target_vector *aout_32_some_aout_object_p(kaz_file *file, const aout_exec_header *header,
                                                    const kaz_target_vector *(*place)(kaz_file *));
bool aout_32_new_object(kaz_file *file);
unsigned aout_32_machine_code(std::uint32_t arch, std::uint32_t machine, bool *unknown);
bool aout_32_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
bool aout_32_adjust_sizes_and_vmas(kaz_file *file, std::uint32_t *text_size);
void aout_adjust_omagic(kaz_file *file, aout_exec_header *header);
void aout_adjust_zmagic(kaz_file *file, aout_exec_header *header);
void aout_adjust_nmagic(kaz_file *file, aout_exec_header *header);
bool aout_32_section_created(kaz_file *file, kaz_section *section);
bool aout_32_store_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                    std::size_t offset, std::size_t count);
int aout_32_headers_size(kaz_file *file, bool relocatable);
bool aout_32_free_cached_info(kaz_file *file);
// The close hook: the cached data and the last nearest-line answer.
bool aout_32_close_file(kaz_file *file);
// Whether SECTION, not one of the standard three, lies in the text image
// of a demand-paged file, so its contents and symbols can be written.
bool aout_section_merges_with_text(kaz_file *file, const kaz_section *section);

// The i386 back end.
const kaz_target_vector *aout_i386_recognize_object(kaz_file *file);
bool aout_i386_new_object(kaz_file *file);
bool aout_i386_write_object(kaz_file *file);
const kaz_target_vector *aout_i386_place_sections(kaz_file *file);
bool aout_i386_set_sizes(kaz_file *file);
bool aout_i386_copy_section_private(kaz_file *input, kaz_section *input_section, kaz_file *output,
                                    kaz_section *output_section);
void aout_i386_link_positions(kaz_file *file, std::uint32_t *text_relocs,
                              std::uint32_t *data_relocs, std::uint32_t *symbols);
bool aout_i386_final_link(kaz_file *file, kaz_link_context *context);

// Linking.
kaz_link_hash_table *aout_32_new_link_table(kaz_file *file);
bool aout_32_add_link_symbols(kaz_file *file, kaz_link_context *context);
// POSITIONS gives the output's text-relocation, data-relocation and symbol
// positions once its sizes are decided.
bool aout_32_final_link(kaz_file *output, kaz_link_context *context,
                        void (*positions)(kaz_file *file, std::uint32_t *text_relocs,
                                          std::uint32_t *data_relocs, std::uint32_t *symbols));

// Symbols and strings.
void aout_swap_nlist_in(kaz_file *file, const void *bytes, aout_nlist *entry);
void aout_swap_nlist_out(kaz_file *file, const aout_nlist *entry, void *bytes);
bool aout_load_external_symbols(kaz_file *file);
bool aout_32_translate_symbols(kaz_file *file, aout_symbol *records, const unsigned char *raw,
                               unsigned count, const char *strings, std::uint32_t string_size,
                               bool dynamic);
bool aout_symbol_from_native(kaz_file *file, aout_symbol *record);
bool aout_symbol_to_native(kaz_file *file, kaz_symbol *symbol, aout_nlist *entry);
bool aout_32_load_symbols(kaz_file *file);
long aout_32_read_symtab(kaz_file *file, kaz_symbol **symbols);
long aout_32_symtab_space(kaz_file *file);
kaz_symbol *aout_32_new_symbol(kaz_file *file);
bool aout_32_write_symbols(kaz_file *file);
// The size word (the table's size with its own 4 bytes) and the strings,
// at the file's position.
bool aout_emit_string_table(kaz_file *file, const kaz_string_table *table);
void aout_32_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info);
void aout_32_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);
kaz_line_entry *aout_32_line_numbers(kaz_file *file, kaz_symbol *symbol);
long aout_32_load_minisymbols(kaz_file *file, bool dynamic, void **array, unsigned *entry_size);
kaz_symbol *aout_32_expand_minisymbol(kaz_file *file, bool dynamic, const void *compact,
                                      kaz_symbol *record);
bool aout_32_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                          kaz_vma offset, const char **file_name, const char **function_name,
                          unsigned *line);

// Relocations.
const kaz_howto *aout_32_howto_for_code(kaz_file *file, unsigned code);
// One entry of either form into RELOCATION against SYMBOLS (SYMBOL_COUNT
// of them), and back.
void aout_32_std_reloc_in(kaz_file *file, const void *entry, kaz_reloc *relocation,
                          kaz_symbol **symbols, unsigned symbol_count);
void aout_32_ext_reloc_in(kaz_file *file, const void *entry, kaz_reloc *relocation,
                          kaz_symbol **symbols, unsigned symbol_count);
void aout_32_std_reloc_out(kaz_file *file, const kaz_reloc *relocation, void *entry);
void aout_32_ext_reloc_out(kaz_file *file, const kaz_reloc *relocation, void *entry);
long aout_32_reloc_space(kaz_file *file, kaz_section *section);
long aout_32_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                              kaz_symbol **symbols);
bool aout_32_load_relocs(kaz_file *file, kaz_section *section, kaz_symbol **symbols);
bool aout_32_write_relocs(kaz_file *file, kaz_section *section);

// One raw relocation entry of a file, of the form its reloc_entry_size
// gives: the standard form's type is its howto row (length, then the
// pc-relative, base-relative, jump-table and relative bits), the extended
// form's the type field, with its addend.
struct aout_reloc_fields {
  kaz_vma address;
  unsigned index;
  bool external;
  unsigned type;
  std::int32_t addend;
};
aout_reloc_fields aout_reloc_fields_in(const kaz_file *file, const unsigned char *entry);
// Stores INDEX and the external bit into ENTRY, keeping its other bits.
void aout_reloc_retarget(const kaz_file *file, unsigned char *entry, unsigned index,
                         bool external);
void aout_std_reloc_compose(const kaz_file *file, const kaz_howto *howto, kaz_vma address,
                            unsigned index, bool external, unsigned char *bytes);
void aout_ext_reloc_compose(const kaz_file *file, unsigned type, kaz_vma address, unsigned index,
                            bool external, std::uint32_t addend, unsigned char *bytes);
// The row of each table, or null past its end.
const kaz_howto *aout_std_howto_row(unsigned row);
const kaz_howto *aout_ext_howto_row(unsigned type);

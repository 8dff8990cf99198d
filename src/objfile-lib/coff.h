// The COFF side of the object-file library: the internal records of an
// i386 COFF file, the back-end table through which the generic COFF code
// converts every record and asks the i386 decisions, the per-file,
// per-section and per-symbol records, and the operations the COFF files of
// the library share.  The COFF symbol reader reads through these records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

struct kaz_link_entry;
struct kaz_link_context;
struct kaz_stab_info;

// The type word of a symbol: the base type in the low bits, then derived
// types (pointer, function, array) in steps of N_TSHIFT bits.
constexpr std::uint32_t N_BTMASK = 0xf;
constexpr unsigned N_BTSHFT = 4;
constexpr std::uint32_t N_TMASK = 0x30;
constexpr unsigned N_TSHIFT = 2;

// Derived type of a function in the first derived position.
constexpr std::uint32_t coff_derived_function = 0x20;

constexpr bool coff_is_function_type(std::uint32_t type)
{
  return (type & N_TMASK) == coff_derived_function;
}

// Section numbers with a meaning of their own.
enum : int {
  coff_section_undefined = 0,
  coff_section_absolute = -1,
  coff_section_debug = -2,
};

// Storage classes the library looks at.
enum : unsigned {
  coff_class_external = 2,
  coff_class_static = 3,
  coff_class_label = 6,
  coff_class_struct_tag = 10,
  coff_class_union_tag = 12,
  coff_class_enum_tag = 15,
  coff_class_external_def = 20,
  coff_class_hidden_external = 23,
  coff_class_block = 100,
  coff_class_function = 101,
  coff_class_file = 103,
  coff_class_section = 106,
  coff_class_weak_external = 127,
  coff_class_end_of_function = 255,
};

struct coff_file_header {
  std::uint16_t f_magic;
  std::uint16_t f_nscns;
  std::uint32_t f_timdat;
  std::uint32_t f_symptr;
  std::uint32_t f_nsyms;
  std::uint16_t f_opthdr;
  std::uint16_t f_flags;
};

// File header flags.
enum : std::uint16_t {
  coff_flag_relocs_stripped = 0x1,
  coff_flag_executable = 0x2,
  coff_flag_lines_stripped = 0x4,
  coff_flag_locals_stripped = 0x8,
};

struct coff_optional_header {
  std::uint16_t magic;
  std::uint16_t vstamp;
  std::uint32_t tsize;
  std::uint32_t dsize;
  std::uint32_t bsize;
  kaz_vma entry;
  kaz_vma text_start;
  kaz_vma data_start;
};

struct coff_section_header {
  // Not necessarily NUL-terminated.
  char s_name[8];
  kaz_vma s_paddr;
  kaz_vma s_vaddr;
  std::uint32_t s_size;
  std::uint32_t s_scnptr;
  std::uint32_t s_relptr;
  std::uint32_t s_lnnoptr;
  // 16 bits in the file.
  std::uint32_t s_nreloc;
  std::uint32_t s_nlnno;
  std::uint32_t s_flags;
};

// Section header flags.
enum : std::uint32_t {
  coff_styp_noload = 0x2,
  coff_styp_pad = 0x8,
  coff_styp_text = 0x20,
  coff_styp_data = 0x40,
  coff_styp_bss = 0x80,
  coff_styp_info = 0x200,
  coff_styp_lib = 0x800,
  coff_styp_rdata = 0x8020,
};

struct coff_symbol_record {
  // An inline name when its first byte is not 0 (up to 8 bytes, padded
  // with NULs, not necessarily terminated); otherwise n_offset names the
  // symbol's text in the string table, and n_zeroes is the word the file
  // had before it.
  char n_name[8];
  std::uint32_t n_zeroes;
  std::uint32_t n_offset;
  std::uint32_t n_value;
  std::int16_t n_scnum;
  // Not in the file.
  std::uint16_t n_flags;
  std::uint16_t n_type;
  std::uint8_t n_sclass;
  std::uint8_t n_numaux;
};

// Whether the record's name is kept in the string table.
constexpr bool coff_name_in_strings(const coff_symbol_record &record)
{
  return record.n_name[0] == 0 && record.n_zeroes == 0 && record.n_offset != 0;
}

// Which form an auxiliary entry was read in; it follows from the class
// and type of its symbol.
enum class coff_aux_form : std::uint8_t {
  symbol,
  file,
  section,
};

struct coff_aux_file {
  // 14 inline bytes when the first is not 0, else the name is at x_offset
  // in the string table.
  char x_fname[14];
  std::uint32_t x_zeroes;
  std::uint32_t x_offset;
};

struct coff_aux_section {
  std::uint32_t x_scnlen;
  std::uint16_t x_nreloc;
  std::uint16_t x_nlinno;
  // Kept for other COFF flavours; 0 when read and never written here.
  std::uint32_t x_checksum;
  std::uint16_t x_associated;
  std::uint8_t x_comdat;
};

struct coff_aux_symbol {
  std::int32_t x_tagndx;
  // Functions have x_fsize; the others x_lnno and x_size.
  std::uint16_t x_lnno;
  std::uint16_t x_size;
  std::uint32_t x_fsize;
  // Functions, tags and blocks have x_lnnoptr and x_endndx; the others
  // four array dimensions.
  std::uint32_t x_lnnoptr;
  std::int32_t x_endndx;
  std::uint16_t x_dimen[4];
  std::uint16_t x_tvndx;
};

struct coff_aux_record {
  coff_aux_form form;
  union {
    coff_aux_symbol x_sym;
    coff_aux_file x_file;
    coff_aux_section x_scn;
  };
};

struct coff_line_record {
  // A symbol index when l_lnno is 0 (the start of a function), else an
  // address.
  std::uint32_t l_addr;
  std::uint16_t l_lnno;
};

struct coff_reloc_record {
  kaz_vma r_vaddr;
  std::uint32_t r_symndx;
  std::uint16_t r_type;
  // Carried by internal copies; the i386 code neither reads nor writes
  // them.
  std::uint8_t r_size;
  std::uint8_t r_extern;
  std::uint32_t r_offset;
};

struct coff_symbol;

// One element of the in-memory symbol table: a symbol entry followed by
// its auxiliary entries.
struct coff_entry {
  // Set when writing.
  unsigned renumbered_index;
  // The field holds a resolved position in the table (or, for fix_line, a
  // line offset) rather than the number the file had.  The positions are
  // kept as table indexes.
  bool fix_value;
  bool fix_tag;
  bool fix_end;
  bool fix_scnlen;
  bool fix_line;
  // A symbol entry; otherwise an auxiliary entry of the symbol before it.
  bool is_symbol;
  union {
    coff_symbol_record sym;
    coff_aux_record aux;
  };
  // Symbol entries once read: the name text, and the canonical symbol.
  const char *name_text;
  coff_symbol *canonical;
};

// A line-table element: the start of a function (line 0, naming the
// function's symbol) or a line at an offset from the section's address.
struct kaz_line_entry {
  unsigned line_number;
  union {
    kaz_symbol *symbol;
    kaz_vma offset;
  } u;
};

// The canonical symbol of a COFF file.
struct coff_symbol {
  kaz_symbol symbol;
  // The first entry of its symbol in the table; null for symbols from
  // other formats.
  coff_entry *native;
  kaz_line_entry *lines;
  bool lines_done;
};

// The position of a symbol index of the table that names no canonical
// symbol (an auxiliary entry).
constexpr unsigned coff_no_canonical = 0xffffffff;

struct coff_file_data {
  coff_symbol *canonical_symbols;
  // Per raw index of a symbol entry, the index of its canonical symbol;
  // auxiliary positions hold coff_no_canonical.
  unsigned *raw_to_canonical;
  unsigned raw_table_size;
  std::uint32_t symbols_pos;
  coff_entry *raw_entries;
  unsigned raw_count;
  std::uint32_t relocs_base;
  // The type word's layout in this flavour.
  std::uint32_t n_btmask;
  unsigned n_btshft;
  std::uint32_t n_tmask;
  unsigned n_tshift;
  unsigned symbol_entry_size;
  unsigned aux_entry_size;
  unsigned line_entry_size;
  // The raw symbol bytes while they are needed (kaz_alloc).
  unsigned char *external_symbols;
  bool keep_external_symbols;
  // The string table with its size word, and one NUL past its end
  // (kaz_alloc); string_table_size counts the size word.
  char *string_table;
  std::uint32_t string_table_size;
  bool keep_string_table;
  bool strings_written;
  void **link_entries;
  kaz_link_context *link_context;
  kaz_stab_info *stabs_line_info;
  void *dwarf2_line_info;
  std::uint32_t timestamp;
  std::uint32_t data_flags;
};

// data_flags: the steps already done, each done once.
enum : std::uint32_t {
  coff_raw_table_built = 0x1,
  coff_canonical_symbols_read = 0x2,
};

// The last nearest-line walk of a section, kept so that a query at a
// higher offset goes on from where it stopped.
struct coff_line_cache {
  kaz_vma offset;
  unsigned element;
  const char *function_name;
  unsigned line_base;
  unsigned line;
  kaz_vma function_value;
  bool saw_function;
};

struct coff_section_data {
  coff_reloc_record *relocs;
  bool keep_relocs;
  unsigned char *contents;
  bool keep_contents;
  coff_line_cache last_line;
  void *stabs_merge;
};

// The constant table of one COFF flavour's conversions and decisions.
struct coff_backend_table {
  void (*swap_aux_in)(kaz_file *file, const void *external, unsigned type, unsigned storage_class,
                      unsigned index, unsigned count, coff_aux_record *internal);
  void (*swap_sym_in)(kaz_file *file, const void *external, coff_symbol_record *internal);
  void (*swap_lineno_in)(kaz_file *file, const void *external, coff_line_record *internal);
  unsigned (*swap_aux_out)(kaz_file *file, const coff_aux_record *internal, unsigned type,
                           unsigned storage_class, unsigned index, unsigned count,
                           void *external);
  unsigned (*swap_sym_out)(kaz_file *file, const coff_symbol_record *internal, void *external);
  unsigned (*swap_lineno_out)(kaz_file *file, const coff_line_record *internal, void *external);
  unsigned (*swap_reloc_out)(kaz_file *file, const coff_reloc_record *internal, void *external);
  unsigned (*swap_filehdr_out)(kaz_file *file, const coff_file_header *internal, void *external);
  unsigned (*swap_aouthdr_out)(kaz_file *file, const coff_optional_header *internal,
                               void *external);
  // 0 when a count overflows the header.
  unsigned (*swap_scnhdr_out)(kaz_file *file, const coff_section_header *internal,
                              void *external);
  unsigned file_header_size;
  unsigned optional_header_size;
  unsigned section_header_size;
  unsigned symbol_size;
  unsigned aux_size;
  unsigned reloc_size;
  unsigned line_size;
  unsigned file_name_length;
  bool long_file_names;
  bool long_section_names;
  unsigned default_section_align_log2;
  bool force_names_to_strings;
  unsigned debug_string_prefix_length;
  void (*swap_filehdr_in)(kaz_file *file, const void *external, coff_file_header *internal);
  void (*swap_aouthdr_in)(kaz_file *file, const void *external, coff_optional_header *internal);
  void (*swap_scnhdr_in)(kaz_file *file, const void *external, coff_section_header *internal);
  void (*swap_reloc_in)(kaz_file *file, const void *external, coff_reloc_record *internal);
  // True for a file header this flavour cannot read.
  bool (*bad_format)(const coff_file_header *header);
  bool (*set_arch_from_header)(kaz_file *file, const coff_file_header *header);
  bool (*make_file_data)(kaz_file *file, const coff_file_header *header,
                         const coff_optional_header *optional);
  bool (*section_flags_in)(kaz_file *file, const coff_section_header *header, const char *name,
                           kaz_section *section, std::uint32_t *flags);
  void (*set_alignment_from_header)(kaz_file *file, kaz_section *section,
                                    const coff_section_header *header);
  bool (*read_symbols)(kaz_file *file);
  bool (*name_in_debug_section)(kaz_file *file, const coff_symbol_record *record);
  // Null when the flavour has none.
  bool (*fix_aux_pointers)(kaz_file *file, coff_entry *table, coff_entry *symbol, unsigned index,
                           coff_entry *aux);
  bool (*print_aux)(kaz_file *file, std::FILE *stream, coff_entry *table, coff_entry *symbol,
                    coff_entry *aux, unsigned index);
  void (*reloc16_extra_cases)();
  int (*reloc16_estimate)();
  // Global, local, undefined or common.
  int (*classify_symbol)(kaz_file *file, const coff_symbol_record *record);
  bool (*compute_section_positions)(kaz_file *file);
  bool (*start_final_link)(kaz_file *file, kaz_link_context *context);
  bool (*relocate_section)(kaz_file *output, kaz_link_context *context, kaz_file *input,
                           kaz_section *section, unsigned char *contents,
                           coff_reloc_record *relocs, coff_entry *symbols,
                           kaz_section **sections);
  const kaz_howto *(*howto_for_link)(kaz_file *file, kaz_section *section,
                                     const coff_reloc_record *relocation, kaz_link_entry *entry,
                                     const coff_symbol_record *symbol, kaz_vma *addend);
  bool (*adjust_symbol_index)(kaz_file *output, kaz_link_context *context, kaz_file *input,
                              kaz_section *section, coff_reloc_record *relocation, bool *adjusted);
  bool (*add_link_symbol)(kaz_link_context *context, kaz_file *file, const char *name,
                          std::uint32_t flags, kaz_section *section, kaz_vma value,
                          const char *string, bool copy, bool collect, kaz_link_entry **entry);
  bool (*output_has_begun)(kaz_file *file, kaz_link_context *context);
  bool (*final_link_postscript)(kaz_file *file, kaz_link_context *context);
};

// The results of classify_symbol.
enum : int {
  coff_symbol_global = 0,
  coff_symbol_common = 1,
  coff_symbol_undefined = 2,
  coff_symbol_local = 3,
};

extern const coff_backend_table coff_i386_backend;

inline const coff_backend_table *coff_backend(const kaz_file *file)
{
  return static_cast<const coff_backend_table *>(file->file_vector->format_backend);
}
inline coff_file_data *coff_data(const kaz_file *file)
{
  return static_cast<coff_file_data *>(file->format_data);
}
// The section's COFF record, or null before one is made.
inline coff_section_data *coff_section_of(const kaz_section *section)
{
  return static_cast<coff_section_data *>(section->section_format_data);
}
// Makes the section's COFF record on first need; null when out of memory.
coff_section_data *coff_section_data_for(kaz_file *file, kaz_section *section);

// Conversions through the file's back end.
void coff_swap_sym_in(kaz_file *file, const void *external, coff_symbol_record *internal);
void coff_swap_aux_in(kaz_file *file, const void *external, unsigned type, unsigned storage_class,
                      unsigned index, unsigned count, coff_aux_record *internal);
void coff_swap_lineno_in(kaz_file *file, const void *external, coff_line_record *internal);

// The i386 record conversions of the back end.
void coff_i386_swap_filehdr_in(kaz_file *file, const void *external, coff_file_header *internal);
unsigned coff_i386_swap_filehdr_out(kaz_file *file, const coff_file_header *internal,
                                    void *external);
void coff_i386_swap_aouthdr_in(kaz_file *file, const void *external,
                               coff_optional_header *internal);
unsigned coff_i386_swap_aouthdr_out(kaz_file *file, const coff_optional_header *internal,
                                    void *external);
void coff_i386_swap_scnhdr_in(kaz_file *file, const void *external, coff_section_header *internal);
unsigned coff_i386_swap_scnhdr_out(kaz_file *file, const coff_section_header *internal,
                                   void *external);
void coff_i386_swap_sym_in(kaz_file *file, const void *external, coff_symbol_record *internal);
unsigned coff_i386_swap_sym_out(kaz_file *file, const coff_symbol_record *internal,
                                void *external);
void coff_i386_swap_aux_in(kaz_file *file, const void *external, unsigned type,
                           unsigned storage_class, unsigned index, unsigned count,
                           coff_aux_record *internal);
unsigned coff_i386_swap_aux_out(kaz_file *file, const coff_aux_record *internal, unsigned type,
                                unsigned storage_class, unsigned index, unsigned count,
                                void *external);
void coff_i386_swap_lineno_in(kaz_file *file, const void *external, coff_line_record *internal);
unsigned coff_i386_swap_lineno_out(kaz_file *file, const coff_line_record *internal,
                                   void *external);
void coff_i386_swap_reloc_in(kaz_file *file, const void *external, coff_reloc_record *internal);
unsigned coff_i386_swap_reloc_out(kaz_file *file, const coff_reloc_record *internal,
                                  void *external);

// Which auxiliary form the entries of a symbol of this class and type
// take.
coff_aux_form coff_aux_form_of(unsigned type, unsigned storage_class);
// Whether the symbol form of an auxiliary entry carries the line position
// and end index (rather than array dimensions).
bool coff_aux_has_function_fields(unsigned type, unsigned storage_class);

// Reading (the vector's slots and the steps the other COFF files share).
const kaz_target_vector *coff_object_recognizer(kaz_file *file);
bool coff_make_file_data(kaz_file *file);
bool coff_file_data_from_headers(kaz_file *file, const coff_file_header *header,
                                 const coff_optional_header *optional);
kaz_section *coff_section_of_number(kaz_file *file, int number);
bool coff_load_external_symbols(kaz_file *file);
const char *coff_load_string_table(kaz_file *file);
bool coff_free_symbol_buffers(kaz_file *file);
// The vector's close hook: frees the buffers whatever their keep flags.
bool coff_close_file(kaz_file *file);
coff_entry *coff_raw_symbol_table(kaz_file *file);
const char *coff_internal_symbol_name(kaz_file *file, const coff_symbol_record *record,
                                      char buffer[9]);
coff_symbol *coff_symbol_of(kaz_file *file, kaz_symbol *symbol);
bool coff_read_canonical_symbols(kaz_file *file);
int coff_classify_symbol(kaz_file *file, const coff_symbol_record *record);
bool coff_read_section_lines(kaz_file *file, kaz_section *section);
long coff_symtab_space(kaz_file *file);
long coff_read_symtab(kaz_file *file, kaz_symbol **symbols);
kaz_line_entry *coff_line_numbers(kaz_file *file, kaz_symbol *symbol);
coff_reloc_record *coff_load_internal_relocs(kaz_file *file, kaz_section *section, bool cache,
                                             unsigned char *external_buffer,
                                             bool require_internal,
                                             coff_reloc_record *internal_buffer);

// Relocations: the canonical records of a section (the vector's slot) and
// the i386 howto rows, one per relocation type up to the last defined.
long coff_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                           kaz_symbol **symbols);
constexpr unsigned coff_i386_howto_count = 21;
// The row of TYPE, or null above the last.
const kaz_howto *coff_i386_howto_of_type(unsigned type);
kaz_reloc_status coff_i386_reloc(kaz_file *file, kaz_reloc *relocation, kaz_symbol *symbol,
                                 void *data, kaz_section *section, kaz_file *output,
                                 char **message);
const kaz_howto *coff_i386_howto_for_code(kaz_file *file, unsigned code);
const kaz_howto *coff_i386_howto_for_link(kaz_file *file, kaz_section *section,
                                          const coff_reloc_record *relocation,
                                          kaz_link_entry *entry, const coff_symbol_record *symbol,
                                          kaz_vma *addend);

// The i386 decisions.
bool coff_i386_bad_format(const coff_file_header *header);
bool coff_i386_set_arch_from_header(kaz_file *file, const coff_file_header *header);
bool coff_i386_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
bool coff_i386_section_flags_in(kaz_file *file, const coff_section_header *header,
                                const char *name, kaz_section *section, std::uint32_t *flags);
std::uint32_t coff_i386_section_flags_out(const char *name, std::uint32_t flags);
bool coff_i386_section_created(kaz_file *file, kaz_section *section);

// Writing: the layout pass (also the back end's positions hook), the
// contents and object writers of the vector, and the steps of writing the
// symbol table, which the COFF linker shares.
bool coff_lay_out_file(kaz_file *file);
bool coff_store_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                 std::size_t offset, std::size_t count);
bool coff_write_object_contents(kaz_file *file);
unsigned coff_count_lines(kaz_file *file);
bool coff_order_symbols(kaz_file *file, unsigned *first_undefined);
bool coff_resolve_symbol_links(kaz_file *file);
bool coff_write_symbols(kaz_file *file);
bool coff_emit_lines(kaz_file *file);
bool coff_write_relocs(kaz_file *file, unsigned first_undefined);
// The two trailing arguments of both are unused.
bool coff_fix_symbol_name(kaz_file *file, kaz_symbol *symbol, coff_entry *native,
                          std::uint32_t *string_size, void *, void *);
bool coff_emit_symbol(kaz_file *file, kaz_symbol *symbol, coff_entry *native,
                      std::uint32_t *written, std::uint32_t *string_size, void *, void *);

// Symbol services (the vector's slots).
long coff_reloc_space(kaz_file *file, kaz_section *section);
kaz_symbol *coff_new_symbol(kaz_file *file);
kaz_symbol *coff_new_debug_symbol(kaz_file *file, void *pointer, std::size_t size);
void coff_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info);
void coff_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);
bool coff_local_label_test(kaz_file *file, const char *name);
bool coff_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                       kaz_vma offset, const char **file_name, const char **function_name,
                       unsigned *line);
int coff_headers_size(kaz_file *file, bool relocatable);
// Access for COFF-aware callers.
bool coff_symbol_record_of(kaz_file *file, kaz_symbol *symbol, coff_symbol_record *record);
bool coff_aux_record_of(kaz_file *file, kaz_symbol *symbol, unsigned index,
                        coff_aux_record *record);
bool coff_set_storage_class(kaz_file *file, kaz_symbol *symbol, unsigned storage_class);

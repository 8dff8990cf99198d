// Target vectors: one constant record per object-file format, with its
// name, byte orders, the flags it can represent and the operations that do
// its work.  Also the fixed list of the library's vectors, the choice of a
// vector by name or configuration pattern, and format recognition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include "objfile-lib/kaz_file.h"

struct kaz_section;
struct kaz_symbol;
struct kaz_symbol_info;
struct kaz_line_entry;
struct kaz_reloc;
struct kaz_howto;
struct kaz_window;
struct kaz_member_info;
struct kaz_map_entry;
struct kaz_map_symbol;
struct kaz_link_context;
struct kaz_link_order;
struct kaz_link_hash_table;

enum class kaz_format_family : std::uint32_t {
  none = 0,  // raw binary
  aout = 1,
  coff = 2,
  ecoff = 3,
  elf = 5,
  nlm = 7,
  tekhex = 9,
  srec = 10,
  ihex = 11,
};

enum class kaz_byte_order : std::uint32_t {
  big = 0,
  little = 1,
  unknown = 2,
};

constexpr std::size_t kaz_format_count = 4;

// Which symbol reader of the debugger reads a vector's files: the one of
// its format family, none (the memory images carry no symbols for it), or
// the one of flavour -2 (the "apollo" vectors).
enum class kaz_symbol_reading : std::uint8_t {
  by_family = 0,
  none = 1,
  apollo = 2,
};

struct kaz_target_vector {
  const char *vector_name;
  kaz_format_family format_family;
  kaz_symbol_reading symbol_reading = kaz_symbol_reading::by_family;
  kaz_byte_order data_order;
  kaz_byte_order header_order;
  // file_flags and section_flags bits the format can represent.
  std::uint32_t object_flags_mask;
  std::uint32_t section_flags_mask;
  // The character every symbol name starts with, 0 for none.
  char symbol_prefix_char;
  char archive_pad_char;
  // The longest member name that fits a member header.
  std::uint16_t archive_name_max;

  // Section data.
  std::uint64_t (*load64)(const void *bytes);
  std::int64_t (*load64_signed)(const void *bytes);
  void (*store64)(std::uint64_t value, void *bytes);
  std::uint32_t (*load32)(const void *bytes);
  std::int32_t (*load32_signed)(const void *bytes);
  void (*store32)(std::uint32_t value, void *bytes);
  std::uint16_t (*load16)(const void *bytes);
  std::int16_t (*load16_signed)(const void *bytes);
  void (*store16)(std::uint16_t value, void *bytes);
  // Header fields.
  std::uint64_t (*hdr_load64)(const void *bytes);
  std::int64_t (*hdr_load64_signed)(const void *bytes);
  void (*hdr_store64)(std::uint64_t value, void *bytes);
  std::uint32_t (*hdr_load32)(const void *bytes);
  std::int32_t (*hdr_load32_signed)(const void *bytes);
  void (*hdr_store32)(std::uint32_t value, void *bytes);
  std::uint16_t (*hdr_load16)(const void *bytes);
  std::int16_t (*hdr_load16_signed)(const void *bytes);
  void (*hdr_store16)(std::uint16_t value, void *bytes);

  // Indexed by kaz_format.
  const kaz_target_vector *(*format_recognizer[kaz_format_count])(kaz_file *file);
  bool (*format_initializer[kaz_format_count])(kaz_file *file);
  bool (*contents_writer[kaz_format_count])(kaz_file *file);

  bool (*on_close)(kaz_file *file);
  // Frees what the format keeps cached (symbol tables read for a link).
  bool (*drop_cached_info)(kaz_file *file);
  bool (*section_created_hook)(kaz_file *file, kaz_section *section);
  bool (*read_contents)(kaz_file *file, kaz_section *section, void *buffer, std::size_t offset,
                        std::size_t count);
  bool (*read_contents_window)(kaz_file *file, kaz_section *section, kaz_window *window,
                               std::size_t offset, std::size_t count);
  bool (*copy_file_private)(kaz_file *input, kaz_file *output);
  bool (*merge_file_private)(kaz_file *input, kaz_file *output);
  bool (*copy_section_private)(kaz_file *input, kaz_section *input_section, kaz_file *output,
                               kaz_section *output_section);
  bool (*copy_symbol_private)(kaz_file *input, kaz_symbol *input_symbol, kaz_file *output,
                              kaz_symbol *output_symbol);
  bool (*store_private_flags)(kaz_file *file, std::uint32_t flags);
  bool (*dump_file_private)(kaz_file *file, std::FILE *stream);

  const char *(*core_command)(kaz_file *core_file);
  int (*core_signal)(kaz_file *core_file);
  bool (*core_fits_executable)(kaz_file *core_file, kaz_file *executable);

  bool (*load_archive_map)(kaz_file *archive);
  bool (*load_long_name_table)(kaz_file *archive);
  bool (*build_long_name_table)(kaz_file *archive, char **table, std::uint32_t *length,
                                const char **member_name);
  // Puts a member name into the 60 bytes of a member header.
  void (*shorten_member_name)(kaz_file *archive, const char *path, char *member_header);
  bool (*write_archive_map)(kaz_file *archive, std::uint32_t long_name_length,
                            kaz_map_symbol *map, unsigned map_count, int string_size);
  kaz_member_info *(*read_member_header)(kaz_file *archive);
  kaz_file *(*open_next_member)(kaz_file *archive, kaz_file *previous);
  kaz_file *(*member_at_map_index)(kaz_file *archive, unsigned map_index);
  int (*member_status)(kaz_file *member, struct stat *status);
  // True when the map's date is acceptable or could not be checked.
  bool (*refresh_map_timestamp)(kaz_file *archive);

  // Bytes for the null-terminated symbol pointer array, or -1.
  long (*symtab_space)(kaz_file *file);
  long (*read_symtab)(kaz_file *file, kaz_symbol **symbols);
  kaz_symbol *(*new_symbol)(kaz_file *file);
  void (*dump_symbol)(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);
  void (*symbol_details)(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *summary);
  bool (*local_label_test)(kaz_file *file, const char *name);
  kaz_line_entry *(*line_numbers)(kaz_file *file, kaz_symbol *symbol);
  bool (*nearest_line)(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                       kaz_vma offset, const char **file_name, const char **function_name,
                       unsigned *line);
  kaz_symbol *(*new_debug_symbol)(kaz_file *file, void *data, std::size_t size);
  long (*load_minisymbols)(kaz_file *file, bool dynamic, void **array, unsigned *entry_size);
  kaz_symbol *(*expand_minisymbol)(kaz_file *file, bool dynamic, const void *compact,
                                   kaz_symbol *record);

  // Bytes for the section's null-terminated relocation pointer array, or -1.
  long (*reloc_space)(kaz_file *file, kaz_section *section);
  long (*read_reloc_table)(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                           kaz_symbol **symbols);
  const kaz_howto *(*howto_for_code)(kaz_file *file, unsigned code);

  bool (*set_arch_machine)(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
  bool (*store_section_contents)(kaz_file *file, kaz_section *section, const void *data,
                                 std::size_t offset, std::size_t count);

  // Bytes of headers before the first section.
  int (*headers_size)(kaz_file *file, bool relocatable);
  unsigned char *(*apply_relocs_to_contents)(kaz_file *file, kaz_link_context *context,
                                             kaz_link_order *order, unsigned char *buffer,
                                             bool relocatable, kaz_symbol **symbols);
  bool (*relax_section_pass)(kaz_file *file, kaz_section *section, kaz_link_context *context,
                             bool *again);
  kaz_link_hash_table *(*new_link_table)(kaz_file *file);
  void (*free_link_table)(kaz_link_hash_table *table);
  bool (*add_link_symbols)(kaz_file *file, kaz_link_context *context);
  void (*link_just_symbols)(kaz_file *file, kaz_link_context *context);
  bool (*link_final)(kaz_file *output, kaz_link_context *context);
  bool (*split_link_section)(kaz_file *file, kaz_section *section);
  bool (*link_gc_sections)(kaz_file *file, kaz_link_context *context);
  bool (*link_merge_sections)(kaz_file *file, kaz_link_context *context);
  bool (*link_discard_group)(kaz_file *file, kaz_section *group);

  long (*dyn_symtab_space)(kaz_file *file);
  long (*read_dyn_symtab)(kaz_file *file, kaz_symbol **symbols);
  long (*dyn_reloc_space)(kaz_file *file);
  long (*read_dyn_relocs)(kaz_file *file, kaz_reloc **relocs, kaz_symbol **symbols);

  // The vector of the same format in the other byte order.
  const kaz_target_vector *alternative_vector;
  // The format's back-end table (ELF, COFF, a.out, NLM).
  const void *format_backend;
};

extern const kaz_target_vector kaz_elf32_i386_vector;
extern const kaz_target_vector kaz_nlm32_i386_vector;
extern const kaz_target_vector kaz_coff_i386_vector;
extern const kaz_target_vector kaz_aout_i386_vector;
extern const kaz_target_vector kaz_elf32_little_vector;
extern const kaz_target_vector kaz_elf32_big_vector;
extern const kaz_target_vector kaz_srec_vector;
extern const kaz_target_vector kaz_symbolsrec_vector;
extern const kaz_target_vector kaz_tekhex_vector;
extern const kaz_target_vector kaz_binary_vector;
extern const kaz_target_vector kaz_ihex_vector;

// Every vector of the library in search order, null-terminated;
// kaz_target_list_length counts the terminator.
extern const kaz_target_vector *const kaz_target_list[];
extern const std::size_t kaz_target_list_length;
// The first entry is the default vector; kaz_choose_default_target changes it.
extern const kaz_target_vector *kaz_default_vectors[];
// Vectors that win alone among several matches; null-terminated.
extern const kaz_target_vector *const kaz_associated_vectors[];

// A configuration pattern and its vector; a null vector takes the vector
// of the next row that has one.
struct kaz_config_pattern {
  const char *pattern;
  const kaz_target_vector *vector;
};
extern const kaz_config_pattern kaz_config_patterns[];

// An exact vector name or a configuration pattern; null with
// kaz_err_bad_target.
const kaz_target_vector *kaz_find_target(const char *name);
// A null name takes "ZUBTARGET"; null or "default" takes the default vector
// and sets vector_defaulted.  Sets FILE's vector.
const kaz_target_vector *kaz_choose_target(const char *name, kaz_file *file);
bool kaz_choose_default_target(const char *name);
// The vector names from malloc, null-terminated (caller frees the array).
const char **kaz_target_names();
const kaz_target_vector *kaz_search_targets(int (*predicate)(const kaz_target_vector *vector,
                                                             void *data),
                                            void *data);

// Recognises FILE's format by trying the vectors.  On failure the file's
// vector and format are as before; when several vectors match, *NAMES gets
// their names (malloc'd, null-terminated; the caller frees the array).
bool kaz_recognize_format(kaz_file *file, kaz_format format);
bool kaz_recognize_format_matches(kaz_file *file, kaz_format format, const char ***names);
// The same search over LIST (null-terminated) with DEFAULT_VECTOR winning at
// once; the entries above pass kaz_target_list and kaz_default_vectors[0].
bool kaz_recognize_format_in(kaz_file *file, kaz_format format, const char ***names,
                             const kaz_target_vector *const *list,
                             const kaz_target_vector *default_vector);
bool kaz_assign_format(kaz_file *file, kaz_format format);
const char *kaz_format_name(kaz_format format);

// The NetWare Loadable Module side of the object-file library: the headers
// of a module as this library holds them, the per-file record, the NLM
// symbol, the constant record of an NLM back end, and the operations of
// the generic NLM layer and of the i386 back end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

constexpr unsigned nlm_magic_size = 24;
constexpr unsigned nlm_module_name_size = 14;
// Room of the length-prefixed texts of the variable header, the zero byte
// included.
constexpr unsigned nlm_description_room = 128;
constexpr unsigned nlm_name_room = 72;
constexpr unsigned nlm_old_thread_name_size = 5;
constexpr unsigned nlm_notice_room = 256;
constexpr unsigned nlm_extended_words = 29;
constexpr unsigned nlm_stamp_size = 8;

struct nlm_fixed_header {
  unsigned char nlm_magic[nlm_magic_size];
  std::uint32_t header_version;
  unsigned char module_name[nlm_module_name_size];
  std::uint32_t code_image_offset;
  std::uint32_t code_image_size;
  std::uint32_t data_image_offset;
  std::uint32_t data_image_size;
  std::uint32_t uninitialized_data_size;
  std::uint32_t custom_data_offset;
  std::uint32_t custom_data_size;
  std::uint32_t module_dependency_offset;
  std::uint32_t module_dependency_count;
  std::uint32_t fixup_offset;
  std::uint32_t fixup_count;
  std::uint32_t external_reference_offset;
  std::uint32_t external_reference_count;
  std::uint32_t publics_offset;
  std::uint32_t publics_count;
  std::uint32_t debug_info_offset;
  std::uint32_t debug_record_count;
  std::uint32_t code_start_offset;
  std::uint32_t exit_procedure_offset;
  std::uint32_t check_unload_procedure_offset;
  std::uint32_t module_type;
  std::uint32_t module_flags;
};

struct nlm_variable_header {
  std::uint8_t description_length;
  char description_text[nlm_description_room];
  std::uint32_t stack_size;
  std::uint32_t reserved_word;
  char old_thread_name[nlm_old_thread_name_size];
  std::uint8_t screen_name_length;
  char screen_name[nlm_name_room];
  std::uint8_t thread_name_length;
  char thread_name[nlm_name_room];
};

struct nlm_version_header {
  char stamp[nlm_stamp_size];
  std::uint32_t major_version;
  std::uint32_t minor_version;
  std::uint32_t revision;
  std::uint32_t year;
  std::uint32_t month;
  std::uint32_t day;
};

struct nlm_notice_header {
  char stamp[10];
  std::uint8_t notice_length;
  char notice_text[nlm_notice_room];
};

struct nlm_extended_header {
  char stamp[nlm_stamp_size];
  std::uint32_t words[nlm_extended_words];
};

struct nlm_custom_header {
  char stamp[nlm_stamp_size];
  // The bytes of extra data only (the file's length word counts 16 more
  // when there is a data stamp, 8 more without one).
  std::uint32_t header_length;
  std::uint32_t data_offset;
  std::uint32_t data_length;
  char data_stamp[nlm_stamp_size];
  unsigned char *custom_extra_data;
};

struct nlm_extra_sections_header {
  char stamp[nlm_stamp_size];
  std::uint32_t data_offset;
  std::uint32_t data_length;
};

// A relocation of an import, in the section its location lies in.
struct nlm_import_reloc {
  kaz_section *section;
  kaz_reloc reloc;
};

struct nlm_symbol {
  kaz_symbol symbol;
  unsigned import_reloc_count;
  nlm_import_reloc *import_relocs;
};

// A relocation against an undefined symbol, gathered for writing.
struct nlm_external_reloc {
  kaz_reloc *reloc;
  kaz_section *section;
};

struct nlm_file_data {
  nlm_fixed_header fixed;
  nlm_variable_header variable;
  nlm_version_header version;
  nlm_notice_header notice;
  nlm_extended_header extended;
  nlm_custom_header custom;
  nlm_extra_sections_header extra_sections;
  nlm_symbol *nlm_symbols;
  kaz_vma text_low;
  kaz_vma data_low;
  kaz_reloc *fixup_relocs;
  kaz_section **fixup_sections;
};

// The constant record of one NLM back end; a null operation is absent.
struct nlm_backend_table {
  unsigned char magic[nlm_magic_size];
  unsigned fixed_header_size;
  unsigned prefix_size;
  std::uint32_t arch;
  std::uint32_t machine;
  bool no_uninitialized_data;
  bool (*recognize_prefix)(kaz_file *file);
  bool (*write_prefix)(kaz_file *file);
  // SYMBOL is the import the word belongs to, or null for a fixup.
  bool (*read_reloc)(kaz_file *file, nlm_symbol *symbol, kaz_section **section,
                     kaz_reloc *reloc);
  // Folds what it can of the section's relocations into BYTES, the COUNT
  // bytes about to be written at OFFSET.
  bool (*fold_addends)(kaz_file *file, kaz_section *section, unsigned char *bytes,
                       std::size_t offset, std::size_t count);
  bool (*read_import)(kaz_file *file, nlm_symbol *symbol);
  bool (*write_reloc)(kaz_file *file, kaz_section *section, const kaz_reloc *reloc);
  kaz_section *(*public_section)(kaz_file *file, nlm_symbol *symbol);
  kaz_vma (*public_offset)(kaz_file *file, const kaz_symbol *symbol);
  void (*fixed_header_in)(kaz_file *file, const void *bytes, nlm_fixed_header *header);
  void (*fixed_header_out)(kaz_file *file, const nlm_fixed_header *header, void *bytes);
  bool (*write_external)(kaz_file *file, unsigned count, const kaz_symbol *symbol,
                         const nlm_external_reloc *relocs);
  bool (*write_public)(kaz_file *file, const kaz_symbol *symbol, kaz_vma offset);
};

inline nlm_file_data *nlm_data(const kaz_file *file)
{
  return static_cast<nlm_file_data *>(file->format_data);
}

inline const nlm_backend_table *nlm_backend(const kaz_file *file)
{
  return static_cast<const nlm_backend_table *>(file->file_vector->format_backend);
}

// ---- The generic NLM layer ----

const kaz_target_vector *nlm_recognize_object(kaz_file *file);
bool nlm_new_object(kaz_file *file);
bool nlm_add_section(kaz_file *file, const char *name, std::uint32_t position, std::uint32_t size,
                     std::uint32_t flags);
bool nlm_read_variable_header(kaz_file *file);
bool nlm_write_variable_header(kaz_file *file);
bool nlm_read_auxiliary_headers(kaz_file *file);
bool nlm_write_auxiliary_headers(kaz_file *file);
bool nlm_any_nonzero(const void *bytes, std::size_t count);
bool nlm_set_arch_machine(kaz_file *file, std::uint32_t arch, std::uint32_t machine);

long nlm_symtab_space(kaz_file *file);
long nlm_read_symtab(kaz_file *file, kaz_symbol **symbols);
kaz_symbol *nlm_new_symbol(kaz_file *file);
void nlm_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info);
void nlm_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style);
bool nlm_load_symbols(kaz_file *file);
bool nlm_load_fixups(kaz_file *file);
long nlm_reloc_space(kaz_file *file, kaz_section *section);
long nlm_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                          kaz_symbol **symbols);

bool nlm_compute_section_file_positions(kaz_file *file);
bool nlm_store_section_contents(kaz_file *file, kaz_section *section, const void *data,
                                std::size_t offset, std::size_t count);
bool nlm_write_object(kaz_file *file);
// The order externals are written in: by name, then by address.
int nlm_compare_external_relocs(const void *a, const void *b);

// Reads exactly COUNT bytes at the file's position; a short read records
// kaz_err_truncated unless the system failed.
bool nlm_read_exact(kaz_file *file, void *buffer, std::size_t count);
bool nlm_write_exact(kaz_file *file, const void *buffer, std::size_t count);

// ---- The i386 back end ----

extern const nlm_backend_table nlm_i386_backend;
extern const kaz_howto nlm_i386_howto_32;
extern const kaz_howto nlm_i386_howto_disp32;

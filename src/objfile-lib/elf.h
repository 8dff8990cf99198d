// The ELF side of the object-file library, private to src/objfile-lib/: the
// internal records of an ELF32 file (fields named as in the ELF standard),
// the back-end record each ELF vector carries, the per-file and per-section
// records, and the operations the ELF reader's files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

struct kaz_string_table;

// The symbol flag only the ELF code uses: a thread-local symbol.
constexpr std::uint32_t SYM_THREAD_LOCAL = 0x40000;

// Constants of the ELF standard that the reader uses.
enum : std::uint32_t {
  ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4,
  EM_NONE = 0, EM_SPARC = 2, EM_386 = 3,
  ELFCLASS32 = 1, ELFCLASS64 = 2, ELFDATA2LSB = 1, ELFDATA2MSB = 2, EV_CURRENT = 1,
  EI_CLASS = 4, EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7, ELFOSABI_FREEBSD = 9,
  SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2,
  SHN_XINDEX = 0xffff, SHN_HIRESERVE = 0xffff,
  SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_HASH = 5,
  SHT_DYNAMIC = 6, SHT_NOTE = 7, SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11,
  SHT_INIT_ARRAY = 14, SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16, SHT_GROUP = 17,
  SHT_SYMTAB_SHNDX = 18, SHT_VERDEF = 0x6ffffffd, SHT_VERNEED = 0x6ffffffe,
  SHT_VERSYM = 0x6fffffff,
  SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4, SHF_MERGE = 0x10, SHF_STRINGS = 0x20,
  SHF_GROUP = 0x200, SHF_TLS = 0x400,
  GRP_COMDAT = 0x1,
  PT_NULL = 0, PT_LOAD = 1,
  STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2,
  STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4, STT_TLS = 6,
};

// The RELA bit of a section's state word.
constexpr std::uint32_t SECTION_STATE_USE_RELA = SECTION_STATE_EXPLICIT_ADDENDS;

struct elf_file_header {
  unsigned char e_ident[16];
  kaz_vma e_entry;
  std::uint32_t e_phoff;
  std::uint32_t e_shoff;
  std::uint32_t e_version;
  std::uint32_t e_flags;
  std::uint16_t e_type;
  std::uint16_t e_machine;
  std::uint32_t e_ehsize;
  std::uint32_t e_phentsize;
  std::uint32_t e_phnum;
  std::uint32_t e_shentsize;
  // The true values, also when the file escapes them through header 0.
  std::uint32_t e_shnum;
  std::uint32_t e_shstrndx;
};

struct elf_section_header {
  std::uint32_t sh_name;
  std::uint32_t sh_type;
  std::uint32_t sh_flags;
  kaz_vma sh_addr;
  std::uint32_t sh_size;
  std::uint32_t sh_entsize;
  std::uint32_t sh_link;
  std::uint32_t sh_info;
  std::uint32_t sh_offset;
  std::uint32_t sh_addralign;
  kaz_section *owner_section;
  // A string section's bytes once read, followed by one NUL of our own.
  unsigned char *contents;
  // Set while the header's records are being made: meeting it again is a
  // loop in the file's links.
  bool being_made;
};

struct elf_program_header {
  std::uint32_t p_type;
  std::uint32_t p_flags;
  std::uint32_t p_offset;
  kaz_vma p_vaddr;
  kaz_vma p_paddr;
  std::uint32_t p_filesz;
  std::uint32_t p_memsz;
  std::uint32_t p_align;
};

struct elf_symbol_fields {
  kaz_vma st_value;
  std::uint32_t st_size;
  std::uint32_t st_name;
  std::uint8_t st_info;
  std::uint8_t st_other;
  std::uint32_t st_shndx;
  // The index came through the extension table, so 0xff00-0xffff are real
  // section indexes and not reserved values.
  bool shndx_extended;
};

constexpr unsigned elf_st_bind(std::uint8_t info) { return info >> 4; }
constexpr unsigned elf_st_type(std::uint8_t info) { return info & 0xf; }

struct elf_symbol {
  kaz_symbol symbol;
  elf_symbol_fields internal;
  std::uintptr_t backend_word;
  // Entry of the version-symbol table; 0x8000 marks a hidden version.
  std::uint16_t version;
};

struct elf_reloc_fields {
  std::uint32_t r_offset;
  std::uint32_t r_info;
  std::int32_t r_addend;
};

struct elf_dyn_entry {
  std::uint32_t d_tag;
  std::uint32_t d_val;
};

struct elf_verdaux {
  std::uint32_t vda_name;
  std::uint32_t vda_next;
  const char *name;
  elf_verdaux *next_aux;
};

struct elf_verdef {
  std::uint16_t vd_version;
  std::uint16_t vd_flags;
  std::uint16_t vd_ndx;
  std::uint16_t vd_cnt;
  std::uint32_t vd_hash;
  std::uint32_t vd_aux;
  std::uint32_t vd_next;
  kaz_file *owner;
  const char *name;
  elf_verdef *next_def;
  elf_verdaux *first_aux;
  std::uintptr_t export_reference;
};

struct elf_vernaux {
  std::uint32_t vna_hash;
  std::uint16_t vna_flags;
  std::uint16_t vna_other;
  std::uint32_t vna_name;
  std::uint32_t vna_next;
  const char *name;
  elf_vernaux *next_aux;
};

struct elf_verneed {
  std::uint16_t vn_version;
  std::uint16_t vn_cnt;
  std::uint32_t vn_file;
  std::uint32_t vn_aux;
  std::uint32_t vn_next;
  kaz_file *owner;
  const char *file_name;
  elf_vernaux *first_aux;
  elf_verneed *next_need;
};

// One entry of an output file's segment list.
struct elf_segment_entry {
  elf_segment_entry *next;
  std::uint32_t p_type;
  std::uint32_t p_flags;
  kaz_vma p_paddr;
  // Bit 0 flags valid, bit 1 address valid, bit 2 includes the file header,
  // bit 3 includes the program headers.
  std::uint32_t bits;
  unsigned count;
  kaz_section *sections[1];
};

// External sizes of the ELF32 structures and the conversion operations.
struct elf_size_record {
  std::uint8_t header_size;
  std::uint8_t phdr_size;
  std::uint8_t shdr_size;
  std::uint8_t rel_size;
  std::uint8_t rela_size;
  std::uint8_t sym_size;
  std::uint8_t dyn_size;
  std::uint8_t note_header_size;
  std::uint8_t hash_entry_size;
  std::uint8_t relocs_per_entry;
  std::uint8_t address_bits;
  std::uint8_t file_alignment;
  std::uint8_t elf_class;
  std::uint8_t elf_version;
  int (*write_phdrs)(kaz_file *file, const elf_program_header *headers, unsigned count);
  bool (*write_headers)(kaz_file *file);
  void (*write_relocs)(kaz_file *file, kaz_section *section, void *data);
  void (*symbol_in)(kaz_file *file, const void *external, const void *extension,
                    elf_symbol_fields *internal);
  void (*symbol_out)(kaz_file *file, const elf_symbol_fields *internal, void *external,
                     void *extension);
  bool (*read_relocs)(kaz_file *file, kaz_section *section, kaz_symbol **symbols, bool dynamic);
  long (*read_symbols)(kaz_file *file, kaz_symbol **symbols, bool dynamic);
  void (*dyn_in)(kaz_file *file, const void *external, elf_dyn_entry *internal);
  void (*dyn_out)(kaz_file *file, const elf_dyn_entry *internal, void *external);
  void (*rel_in)(kaz_file *file, const void *external, elf_reloc_fields *internal);
  void (*rel_out)(kaz_file *file, const elf_reloc_fields *internal, void *external);
  void (*rela_in)(kaz_file *file, const void *external, elf_reloc_fields *internal);
  void (*rela_out)(kaz_file *file, const elf_reloc_fields *internal, void *external);
};

extern const elf_size_record kaz_elf32_size_record;

// A hook of the back-end record whose callers (linker, output) are not part
// of this library yet; every such slot is null in this build.
using elf_unused_hook = void (*)();

enum : std::uint32_t {
  ELF_BACKEND_COLLECT = 0x1,
  ELF_BACKEND_MAY_USE_REL = 0x4,
  ELF_BACKEND_MAY_USE_RELA = 0x8,
  ELF_BACKEND_DEFAULT_RELA = 0x10,
  ELF_BACKEND_SIGN_EXTEND_VMA = 0x40,
  ELF_BACKEND_WANT_GOT_PLT = 0x80,
  ELF_BACKEND_PLT_READONLY = 0x100,
  ELF_BACKEND_WANT_PLT_SYM = 0x200,
  ELF_BACKEND_PLT_NOT_LOADED = 0x400,
  ELF_BACKEND_PLT_ALIGN_SHIFT = 11,
  ELF_BACKEND_PLT_ALIGN_MASK = 0x7800,
  ELF_BACKEND_CAN_GC_SECTIONS = 0x8000,
  ELF_BACKEND_CAN_REFCOUNT = 0x10000,
  ELF_BACKEND_WANT_GOT_SYM = 0x20000,
  ELF_BACKEND_WANT_DYNBSS = 0x40000,
  ELF_BACKEND_NO_PADDR_RELY = 0x80000,
};

// One note of a core file as read into memory: the name and descriptor
// point into the buffer the notes were read into.
struct elf_note {
  std::uint32_t name_size;
  std::uint32_t descriptor_size;
  std::uint32_t type;
  const char *name;
  const unsigned char *descriptor;
  // File offset of the descriptor.
  long descriptor_position;
};

// Classes of dynamic relocations, for sorting them.
enum elf_reloc_class : int {
  reloc_class_normal = 0,
  reloc_class_relative = 1,
  reloc_class_plt = 2,
  reloc_class_copy = 3,
};

// Sets a canonical relocation's howto from the entry it was read from.
using elf_howto_setter = void (*)(kaz_file *file, kaz_reloc *relocation,
                                  const elf_reloc_fields *fields);

struct ecoff_debug_swap;
struct elf_backend_record;
struct elf_link_entry;
struct kaz_link_context;

// May change a symbol's name, flags, section and value as it is added to a
// link; a null name afterwards skips it.  False fails the add.
using elf_add_symbol_hook = bool (*)(kaz_file *file, kaz_link_context *context,
                                     const elf_symbol_fields *symbol, const char **name,
                                     std::uint32_t *flags, kaz_section **section,
                                     kaz_vma *value);
using elf_dynamic_sections_hook = bool (*)(kaz_file *dynamic_object, kaz_link_context *context);
// RELOCS holds the section's relocation count of entries.
using elf_check_relocs_hook = bool (*)(kaz_file *file, kaz_link_context *context,
                                       kaz_section *section, const elf_reloc_fields *relocs);
using elf_gc_mark_hook = kaz_section *(*)(kaz_section *section, kaz_link_context *context,
                                          const elf_reloc_fields *relocation,
                                          elf_link_entry *entry, const elf_symbol_fields *symbol);
using elf_gc_sweep_hook = bool (*)(kaz_file *file, kaz_link_context *context,
                                   kaz_section *section, const elf_reloc_fields *relocs);
using elf_copy_indirect_hook = void (*)(const elf_backend_record *backend,
                                        elf_link_entry *direct, elf_link_entry *indirect);
using elf_hide_symbol_hook = void (*)(kaz_link_context *context, elf_link_entry *entry,
                                      bool force_local);
// Decides how a symbol that dynamic objects define or use is reached: a
// PLT entry, a copy in ".dynbss", or nothing of its own.
using elf_adjust_dynamic_symbol_hook = bool (*)(kaz_link_context *context, elf_link_entry *entry);
// Sizes the back end's own linker-made sections; the first runs for every
// link, the second only for one with a dynamic object.
using elf_size_sections_hook = bool (*)(kaz_file *output, kaz_link_context *context);
// Applies the relocations of SECTION (its relocation count of entries) to
// CONTENTS; LOCAL_SYMBOLS and LOCAL_SECTIONS are indexed by local symbol.
using elf_relocate_section_hook = bool (*)(kaz_file *output, kaz_link_context *context,
                                           kaz_file *input, kaz_section *section,
                                           unsigned char *contents, elf_reloc_fields *relocs,
                                           elf_symbol_fields *local_symbols,
                                           kaz_section **local_sections);
// May change SYMBOL, the output symbol of ENTRY, as it fills the entry's
// dynamic records.
using elf_finish_dynamic_symbol_hook = bool (*)(kaz_file *output, kaz_link_context *context,
                                                elf_link_entry *entry, elf_symbol_fields *symbol);
using elf_finish_dynamic_sections_hook = bool (*)(kaz_file *output, kaz_link_context *context);
struct elf_reloc_cursor;
// Removes a regular input's own entries that describe discarded places,
// asking elf_reloc_targets_discarded through CURSOR; true when any went.
using elf_discard_info_hook = bool (*)(kaz_file *file, elf_reloc_cursor *cursor,
                                       kaz_link_context *context);
// True when SECTION's relocations against discarded places stay as they
// are, for an editor of the section to judge.
using elf_ignore_discarded_relocs_hook = bool (*)(kaz_section *section);

struct elf_backend_record {
  std::uint32_t kaz_arch;
  std::uint32_t elf_machine;
  std::uint32_t max_page_size;
  elf_howto_setter rela_to_howto;
  elf_howto_setter rel_to_howto;
  elf_unused_hook symbol_is_global_hook;
  bool (*object_hook)(kaz_file *file);
  void (*symbol_hook)(kaz_file *file, elf_symbol *symbol);
  bool (*symbol_table_hook)(kaz_file *file, elf_symbol *symbols, unsigned count);
  elf_unused_hook symbol_type_hook;
  elf_unused_hook section_write_hook;
  bool (*section_from_header_hook)(kaz_file *file, elf_section_header *header, const char *name);
  bool (*section_flags_hook)(std::uint32_t *flags, const elf_section_header *header);
  elf_unused_hook section_from_segment_hook;
  // Adjusts an output section's header; false fails the write.
  bool (*fake_section_hook)(kaz_file *file, elf_section_header *header, kaz_section *section);
  elf_unused_hook section_index_hook;
  elf_add_symbol_hook add_symbol_hook;
  elf_unused_hook output_symbol_hook;
  elf_dynamic_sections_hook create_dynamic_sections;
  elf_check_relocs_hook check_relocs;
  elf_adjust_dynamic_symbol_hook adjust_dynamic_symbol;
  elf_size_sections_hook always_size_sections;
  elf_size_sections_hook size_dynamic_sections;
  elf_relocate_section_hook relocate_section;
  elf_finish_dynamic_symbol_hook finish_dynamic_symbol;
  elf_finish_dynamic_sections_hook finish_dynamic_sections;
  elf_unused_hook begin_write_hook;
  elf_unused_hook final_write_hook;
  elf_unused_hook extra_phdrs_hook;
  elf_unused_hook segment_map_hook;
  elf_gc_mark_hook gc_mark_hook;
  elf_gc_sweep_hook gc_sweep_hook;
  void (*post_process_headers)(kaz_file *file);
  elf_unused_hook print_symbol_hook;
  elf_unused_hook unused_hook_1;
  elf_copy_indirect_hook copy_indirect_symbol;
  elf_hide_symbol_hook hide_symbol;
  elf_unused_hook unused_hook_2;
  elf_unused_hook unused_hook_3;
  // False for a note the back end does not understand.
  bool (*read_prstatus_note)(kaz_file *file, const elf_note *note);
  bool (*read_psinfo_note)(kaz_file *file, const elf_note *note);
  // Writes VALUE as text into BUFFER (at least 9 bytes).
  void (*format_vma)(kaz_file *file, char *buffer, kaz_vma value);
  void (*print_vma)(kaz_file *file, std::FILE *stream, kaz_vma value);
  elf_reloc_class (*reloc_class)(const elf_reloc_fields *relocation);
  elf_discard_info_hook discard_info_hook;
  elf_ignore_discarded_relocs_hook ignore_discarded_relocs_hook;
  elf_unused_hook unused_hook_4;
  elf_unused_hook unused_hook_5;
  elf_unused_hook unused_hook_6;
  // The back end's ECOFF debug-swapping record; null when it has none.
  const ecoff_debug_swap *mdebug_swap;
  std::uint32_t alt_machine_code_1;
  std::uint32_t alt_machine_code_2;
  const elf_size_record *size_record;
  std::uint32_t got_symbol_offset;
  std::uint32_t got_header_size;
  std::uint32_t plt_header_size;
  std::uint32_t backend_flags;
};

extern const elf_backend_record kaz_elf32_i386_backend;
extern const elf_backend_record kaz_elf32_generic_backend;

struct elf_file_data {
  elf_file_header header;
  // Indexed by ELF section index, section_header_count entries.
  elf_section_header **section_headers;
  elf_program_header *program_headers;
  elf_segment_entry *segment_map;
  void *section_names;
  unsigned local_symbol_count;
  unsigned global_symbol_count;
  unsigned section_header_count;
  unsigned section_symbol_count;
  kaz_symbol **section_symbols;
  elf_section_header symtab_header;
  elf_section_header shstrtab_header;
  elf_section_header strtab_header;
  elf_section_header dynsym_header;
  elf_section_header dynstr_header;
  elf_section_header versym_header;
  elf_section_header verneed_header;
  elf_section_header verdef_header;
  elf_section_header shndx_header;
  unsigned symtab_index;
  unsigned shstrtab_index;
  unsigned strtab_index;
  unsigned dynsym_index;
  unsigned shndx_index;
  unsigned versym_index;
  unsigned verdef_index;
  unsigned verneed_index;
  std::uint32_t next_file_position;
  kaz_vma global_pointer_value;
  kaz_vma small_data_limit;
  elf_section_header **group_sections;
  // 0 not scanned yet, all ones none.
  unsigned group_section_count;
  // Per group of group_sections, its words: the flag word, then pointers
  // to the members' headers.  Kept apart from the headers' contents, which
  // a malformed file may also use as a string table.
  std::uintptr_t **group_tables;
  int core_signal;
  int core_pid;
  int core_lwpid;
  char *core_program;
  char *core_command;
  bool linker_output;
  void **symbol_link_entries;
  void *local_got;
  void **local_pointer_entries;
  const char *needed_name;
  const char *needed_soname;
  bool bad_symbol_table;
  std::uint32_t program_header_bytes;
  void *stabs_line_state;
  void *dwarf1_line_state;
  void *dwarf2_line_state;
  void *unused_words[3];
  kaz_section *eh_frame_header_section;
  bool header_flags_set;
  unsigned verdef_count;
  unsigned verneed_count;
  elf_verdef *verdefs;
  elf_verneed *verneeds;
  void *linker_sections[2];
};

struct elf_i386_file_data {
  elf_file_data elf;
  unsigned char *local_tls_types;
};

struct elf_section_data {
  elf_section_header this_header;
  elf_section_header reloc_header;
  elf_section_header *reloc_header_2;
  unsigned reloc_count_1;
  unsigned reloc_count_2;
  unsigned section_index;
  unsigned reloc_index;
  unsigned reloc_index_2;
  long dynamic_index;
  void **reloc_link_entries;
  void *cached_relocs;
  void *local_dyn_relocs;
  kaz_section *dyn_reloc_section;
  // While reading the group's name, while writing its key symbol.
  union {
    const char *name;
    kaz_symbol *key_symbol;
  } group;
  kaz_section *next_in_group;
  void *special_info;
  // Of a copied section: the name of the group it belongs to (of a group
  // section, its own), whose key symbol mapping the output symbols finds.
  const char *copied_group_name;
};

// Accessors.
inline elf_file_data *elf_data(const kaz_file *file)
{
  return static_cast<elf_file_data *>(file->format_data);
}
inline elf_file_header *elf_header(const kaz_file *file) { return &elf_data(file)->header; }
inline elf_section_data *elf_section_of(const kaz_section *section)
{
  return static_cast<elf_section_data *>(section->section_format_data);
}
inline const elf_backend_record *elf_backend(const kaz_file *file)
{
  return static_cast<const elf_backend_record *>(file->file_vector->format_backend);
}
inline bool elf_is_elf_file(const kaz_file *file)
{
  return file->file_vector->format_family == kaz_format_family::elf
         && file->file_vector->format_backend != nullptr;
}
// A header index that is a section (not a reserved value of a 16-bit field).
inline bool elf_is_real_index(std::uint32_t index)
{
  return index < SHN_LORESERVE || index > SHN_HIRESERVE;
}

// Conversions between the external form (the file's bytes, in its byte
// order) and the internal records; they never fail.
void kaz_elf32_swap_header_in(kaz_file *file, const void *external, elf_file_header *header);
void kaz_elf32_swap_header_out(kaz_file *file, const elf_file_header *header, void *external);
void kaz_elf32_swap_shdr_in(kaz_file *file, const void *external, elf_section_header *header);
void kaz_elf32_swap_shdr_out(kaz_file *file, const elf_section_header *header, void *external);
void kaz_elf32_swap_phdr_in(kaz_file *file, const void *external, elf_program_header *header);
void kaz_elf32_swap_phdr_out(kaz_file *file, const elf_program_header *header, void *external);
// EXTENSION is the symbol's word of the extension table, or null.
void kaz_elf32_swap_symbol_in(kaz_file *file, const void *external, const void *extension,
                              elf_symbol_fields *internal);
void kaz_elf32_swap_symbol_out(kaz_file *file, const elf_symbol_fields *internal, void *external,
                               void *extension);
void kaz_elf32_swap_rel_in(kaz_file *file, const void *external, elf_reloc_fields *internal);
void kaz_elf32_swap_rela_in(kaz_file *file, const void *external, elf_reloc_fields *internal);
void kaz_elf32_swap_rel_out(kaz_file *file, const elf_reloc_fields *internal, void *external);
void kaz_elf32_swap_rela_out(kaz_file *file, const elf_reloc_fields *internal, void *external);
void kaz_elf32_swap_dyn_in(kaz_file *file, const void *external, elf_dyn_entry *internal);
void kaz_elf32_swap_dyn_out(kaz_file *file, const elf_dyn_entry *internal, void *external);
// Version records: 20, 8, 16, 16 and 2 external bytes.
void kaz_elf_swap_verdef_in(kaz_file *file, const void *external, elf_verdef *internal);
void kaz_elf_swap_verdef_out(kaz_file *file, const elf_verdef *internal, void *external);
void kaz_elf_swap_verdaux_in(kaz_file *file, const void *external, elf_verdaux *internal);
void kaz_elf_swap_verdaux_out(kaz_file *file, const elf_verdaux *internal, void *external);
void kaz_elf_swap_verneed_in(kaz_file *file, const void *external, elf_verneed *internal);
void kaz_elf_swap_verneed_out(kaz_file *file, const elf_verneed *internal, void *external);
void kaz_elf_swap_vernaux_in(kaz_file *file, const void *external, elf_vernaux *internal);
void kaz_elf_swap_vernaux_out(kaz_file *file, const elf_vernaux *internal, void *external);
void kaz_elf_swap_versym_in(kaz_file *file, const void *external, std::uint16_t *internal);
void kaz_elf_swap_versym_out(kaz_file *file, const std::uint16_t *internal, void *external);

// Writing the ELF header and section headers (at e_shoff), and COUNT
// program headers at the file's position: -1 on a short write.
int kaz_elf32_write_phdrs(kaz_file *file, const elf_program_header *headers, unsigned count);
bool kaz_elf32_write_headers(kaz_file *file);

// Recognition and the per-file records.  A back end takes the machines it
// claims; a generic one (machine 0) those no specific ELF back end claims.
bool kaz_elf_machine_accepted(const elf_backend_record *backend, std::uint32_t machine);
// The start both recognisers share: FILE's ELF header read (magic, class,
// EI_VERSION when asked, and the byte order ORDER_WANTED checked) into a
// fresh elf_file_data installed under RUN.  Null when the file is refused
// (wrong format recorded and RUN undone) or a read or allocation fails.
class kaz_recognition_attempt;
elf_file_data *kaz_elf_start_recognition(kaz_file *file, kaz_recognition_attempt &run,
                                         bool check_version, kaz_byte_order order_wanted);
const kaz_target_vector *kaz_elf32_object_recognizer(kaz_file *file);
bool kaz_elf_make_object(kaz_file *file);
bool elf_i386_make_object(kaz_file *file);
bool elf_i386_object_hook(kaz_file *file);

// Sections from headers.
bool kaz_elf_section_from_header(kaz_file *file, unsigned index);
bool kaz_elf_make_section_from_header(kaz_file *file, elf_section_header *header,
                                      const char *name);
kaz_section *kaz_elf_section_of_index(kaz_file *file, unsigned index);
elf_section_header *kaz_elf_find_header(kaz_file *file, const char *name);
bool kaz_elf_setup_group(kaz_file *file, elf_section_header *header, kaz_section *section);
const char *kaz_elf_group_name(kaz_file *file, elf_section_header *group_header);
bool kaz_elf_new_section_hook(kaz_file *file, kaz_section *section);
// The link_merge_sections slot: merges what the ELF add step offered.
bool kaz_elf_merge_sections(kaz_file *file, kaz_link_context *context);
// The link_discard_group slot: every member of GROUP (a group section)
// goes nowhere in the output, which marks it discarded for the linker.
bool kaz_elf_discard_group(kaz_file *file, kaz_section *group);

// Section headers of an output file.  The two callbacks are for
// kaz_map_over_sections with a bool that the first failure sets.
void kaz_elf_fake_section(kaz_file *file, kaz_section *section, void *failed);
bool kaz_elf_init_reloc_header(kaz_file *file, elf_section_header *header, kaz_section *section,
                               bool use_rela);
bool kaz_elf_assign_section_numbers(kaz_file *file);
// -1 with kaz_err_unrepresentable for a section the output has no index for.
long kaz_elf_section_index(kaz_file *file, kaz_section *section);
void kaz_elf_set_group_contents(kaz_file *file, kaz_section *section, void *failed);
bool kaz_elf_write_section_contents(kaz_file *file, kaz_section *section, const void *bytes,
                                    std::size_t offset, std::size_t count);
bool kaz_elf_copy_section_private(kaz_file *input, kaz_section *input_section, kaz_file *output,
                                  kaz_section *output_section);
bool kaz_elf_copy_file_private(kaz_file *input, kaz_file *output);

// The symbol table of an output file: ordered locals first, then built
// into ".symtab", ".strtab" (handed back for writing) and ".symtab_shndx".
kaz_string_table *kaz_elf_new_string_table();
bool kaz_elf_map_symbols(kaz_file *file);
bool kaz_elf_write_symbols(kaz_file *file, kaz_string_table **strings, bool relocatable);
bool kaz_elf_copy_symbol_private(kaz_file *input, kaz_symbol *input_symbol, kaz_file *output,
                                 kaz_symbol *output_symbol);

// Output layout and writing.
bool kaz_elf_section_order(const kaz_section *a, const kaz_section *b);
bool kaz_elf_prepare_headers(kaz_file *file);
bool kaz_elf_compute_file_positions(kaz_file *file, kaz_link_context *context);
bool kaz_elf_map_sections_to_segments(kaz_file *file);
bool kaz_elf_assign_segment_positions(kaz_file *file);
std::uint32_t get_program_header_size(kaz_file *file);
bool kaz_elf_assign_positions_except_relocs(kaz_file *file);
void kaz_elf_assign_reloc_positions(kaz_file *file);
std::uint32_t kaz_elf_place_section(elf_section_header *header, std::uint32_t offset, bool align);
bool kaz_elf_write_object(kaz_file *file);
int kaz_elf_headers_size(kaz_file *file, bool relocatable);
bool kaz_elf_set_arch_mach(kaz_file *file, std::uint32_t arch, std::uint32_t machine);
bool kaz_elf_close(kaz_file *file);
// Gives OUTPUT the segment layout of INPUT's program headers.
bool copy_private_kaz_data(kaz_file *input, kaz_file *output);

// The private data of an ELF file (program headers, dynamic section,
// versions) and one symbol (mode 0 its name, 1 brief, 2 full) as text.
bool kaz_elf_print_private(kaz_file *file, std::FILE *stream);
void kaz_elf_print_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int mode);

// Addresses as text: "%08lx".
void kaz_elf_format_vma(kaz_file *file, char *buffer, kaz_vma value);
void kaz_elf_print_vma(kaz_file *file, std::FILE *stream, kaz_vma value);

// Strings, symbols and versions.
std::uint32_t kaz_elf_hash(const char *name);
// The hash of NAME up to its first STOP character.
std::uint32_t kaz_elf_hash_prefix(const char *name, char stop);
unsigned char *kaz_elf_read_block(kaz_file *file, long position, std::size_t size);
unsigned char *kaz_elf_string_section(kaz_file *file, unsigned index);
const char *kaz_elf_string_at(kaz_file *file, unsigned index, std::uint32_t offset);
elf_symbol_fields *kaz_elf_read_elf_symbols(kaz_file *file, elf_section_header *header,
                                            std::size_t count, std::size_t first,
                                            elf_symbol_fields *internal, void *external,
                                            void *extension);
const char *kaz_elf_symbol_name(kaz_file *file, const elf_symbol_fields *symbol);
long kaz_elf32_read_symbols(kaz_file *file, kaz_symbol **symbols, bool dynamic);
long kaz_elf_symtab_space(kaz_file *file);
long kaz_elf_dyn_symtab_space(kaz_file *file);
long kaz_elf_read_symtab(kaz_file *file, kaz_symbol **symbols);
long kaz_elf_read_dyn_symtab(kaz_file *file, kaz_symbol **symbols);
kaz_symbol *kaz_elf_new_symbol(kaz_file *file);
bool kaz_elf_read_versions(kaz_file *file);
bool kaz_elf_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                          kaz_vma offset, const char **file_name, const char **function_name,
                          unsigned *line);
bool kaz_elf_find_function(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                           kaz_vma offset, const char **file_name, const char **function_name);
bool kaz_elf_is_local_label(kaz_file *file, const char *name);
// The i386 vector's test also takes ".X".
bool elf_i386_is_local_label(kaz_file *file, const char *name);

// Relocation tables: the REL and RELA sections of a file read into
// canonical relocations hung on their sections (ordinary ones on the
// section they relocate, dynamic ones on the table's own section) and
// written back from a section's output relocations.
bool kaz_elf32_read_relocs(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                           bool dynamic);
bool kaz_elf32_read_reloc_section(kaz_file *file, kaz_section *section,
                                  const elf_section_header *header, std::size_t count,
                                  kaz_reloc *relocs, kaz_symbol **symbols, bool dynamic);
// A kaz_map_over_sections callback; DATA is a bool that the first failure
// sets and that stops every later call.
void kaz_elf32_write_relocs(kaz_file *file, kaz_section *section, void *data);
long kaz_elf_reloc_space(kaz_file *file, kaz_section *section);
long kaz_elf_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                              kaz_symbol **symbols);
long kaz_elf_dyn_reloc_space(kaz_file *file);
long kaz_elf_read_dyn_relocs(kaz_file *file, kaz_reloc **relocs, kaz_symbol **symbols);
long kaz_elf_symbol_index(kaz_file *file, kaz_symbol **symbol_slot);
// A relocation against another format's symbol takes this vector's howto
// of the same size and kind; false when there is none.
bool kaz_elf_validate_reloc(kaz_file *file, kaz_reloc *relocation);
// The special function of the ELF howtos: only a relocatable link of a
// relocation the output keeps as it is is handled here.
kaz_reloc_status kaz_elf_generic_reloc(kaz_file *file, kaz_reloc *relocation, kaz_symbol *symbol,
                                       void *data, kaz_section *section, kaz_file *output,
                                       char **message);
kaz_vma kaz_elf_local_symbol_relocation(kaz_file *file, const elf_symbol_fields *symbol,
                                        kaz_section *section, elf_reloc_fields *relocation);
kaz_vma kaz_elf_local_symbol_value(kaz_file *file, const elf_symbol_fields *symbol,
                                   kaz_section **section, kaz_vma addend);
// The offset of a place in the output copy of SECTION; all ones for a place
// that was deleted, all ones minus one for one that needs no run-time
// relocation.
kaz_vma kaz_elf_output_offset(kaz_file *file, kaz_link_context *context, kaz_section *section,
                              kaz_vma offset);
[[noreturn]] void _kaz_elf_no_info_to_howto(kaz_file *file, kaz_reloc *relocation,
                                            const elf_reloc_fields *fields);
// The generic back end's conversions: every entry gets "UNKNOWN".
extern const kaz_howto kaz_elf_generic_howto;
void kaz_elf_generic_rela_to_howto(kaz_file *file, kaz_reloc *relocation,
                                   const elf_reloc_fields *fields);
void kaz_elf_generic_rel_to_howto(kaz_file *file, kaz_reloc *relocation,
                                  const elf_reloc_fields *fields);
elf_reloc_class kaz_elf_reloc_class_normal(const elf_reloc_fields *relocation);

// Core notes: register sets become sections named "NAME/THREAD", and the
// first thread's also plain NAME.
long kaz_elf_thread_number(kaz_file *file);
bool kaz_elf_make_register_section(kaz_file *file, const char *name, std::uint32_t size,
                                   long position);
// The same with the per-thread name given, and PLAIN for the first thread.
bool kaz_elf_make_named_register_section(kaz_file *file, const char *per_thread,
                                         const char *plain, std::uint32_t size, long position);
// At most MAXIMUM bytes of TEXT, ending earlier at a NUL, copied into the
// file's pool with a NUL; null when memory runs out.
char *kaz_elf_copy_text(kaz_file *file, const void *text, std::size_t maximum);

// Core files: recognised by their program headers, a section per segment
// (named after its type and index; "a" and "b" halves when only part of it
// is in the file), notes walked for the process and its register sets.
const kaz_target_vector *kaz_elf32_core_recognizer(kaz_file *file);
bool kaz_elf_make_core(kaz_file *file);
bool kaz_elf_section_from_segment(kaz_file *file, const elf_program_header *header,
                                  unsigned index);
bool kaz_elf_make_segment_section(kaz_file *file, const elf_program_header *header,
                                  unsigned index, const char *type_name);
bool kaz_elf_read_notes(kaz_file *file, std::uint32_t offset, std::uint32_t size);
const char *kaz_elf_core_command(kaz_file *file);
int kaz_elf_core_signal(kaz_file *file);
bool kaz_elf_core_matches_executable(kaz_file *core, kaz_file *executable);
// Appends a note to BUFFER (malloc'd, *SIZE bytes; null starts one): the
// grown buffer, or null with the old one freed when memory runs out.
unsigned char *kaz_elf_write_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                  const char *name, std::uint32_t type, const void *descriptor,
                                  std::uint32_t descriptor_size);
unsigned char *kaz_elf_write_xfp_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                      const void *registers, std::uint32_t length);
unsigned char *kaz_elf_write_fp_note(kaz_file *file, unsigned char *buffer, std::size_t *size,
                                     const void *registers, std::uint32_t length);
// Bytes of the file's program headers, and their copy into BUFFER (the
// count); -1 with kaz_err_wrong_format for a file that is not ELF.
long kaz_elf_phdr_space(kaz_file *file);
int kaz_elf_copy_phdrs(kaz_file *file, void *buffer);

// The i386 back end's relocations and core notes.
extern const kaz_howto elf_i386_howto_table[29];
const kaz_howto *elf_i386_howto_for_code(kaz_file *file, unsigned code);
void elf_i386_rel_to_howto(kaz_file *file, kaz_reloc *relocation, const elf_reloc_fields *fields);
[[noreturn]] void elf_i386_info_to_howto(kaz_file *file, kaz_reloc *relocation,
                                         const elf_reloc_fields *fields);
bool elf_i386_read_prstatus_note(kaz_file *file, const elf_note *note);
bool elf_i386_read_psinfo_note(kaz_file *file, const elf_note *note);
bool elf_i386_fake_section_hook(kaz_file *file, elf_section_header *header, kaz_section *section);
elf_reloc_class elf_i386_reloc_class(const elf_reloc_fields *relocation);
void elf_i386_mark_freebsd(kaz_file *file);

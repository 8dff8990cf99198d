// The "maintenance" command family: its commands, the section view that
// "maintenance info sections" and "maintenance translate-address" read the
// sections of the executable, the core file and the object files from, and
// the hooks through which the family reaches the files and symbol tables.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <vector>

struct kaz_file;
struct kaz_section;
struct ui_file;

// One section as the maintenance commands see it.
struct section_view {
  const char *name;
  unsigned flags;
  core_addr vma;
  core_addr size;
  unsigned long filepos;
};

// One file and its sections.
struct section_file_view {
  const char *file_name;
  const char *target_name;  // the file's format, "elf32-i386"
  std::vector<section_view> sections;
  kaz_file *file = nullptr;  // the object file, where one is open
};

// FILE's sections in the order the object-file library lists them.
section_file_view sections_of_file(kaz_file *file);

// The minimal symbol that translate-address names.
struct minimal_symbol_view {
  const char *name;
  const char *demangled_name;  // null when the name is not mangled
  core_addr address;
};

// What the maintenance commands read of the subsystems above the command
// tables: the exec-file target's files, the symbol tables and their dumps,
// the type dump, the architecture vector's dump.  Each subsystem installs its operations from its
// initialiser; until then an operation answers as if nothing were loaded.
struct maintenance_hooks {
  // The open executable and core file, or null.
  kaz_file *(*exec_file)();
  kaz_file *(*core_file)();
  // Every objfile with its table of sections.
  std::vector<section_file_view> (*objfile_sections)();
  // The minimal symbol at or below PC, only among those of SECTION when it
  // is given; false when there is none.
  bool (*minimal_symbol_at)(core_addr pc, kaz_section *section, minimal_symbol_view *found);
  // The commands' bodies: ARGS is the command's argument text.
  void (*print_type)(const char *args);
  void (*print_symbols)(const char *args);
  void (*print_psymbols)(const char *args);
  void (*print_msymbols)(const char *args);
  void (*print_objfiles)();
  void (*print_statistics)();
  void (*check_symtabs)();
  // The current architecture vector's dump on STREAM.
  void (*print_architecture)(ui_file *stream);
};
extern maintenance_hooks maint_hooks;

// 1 when WORD occurs in TEXT with a blank, a tab or the start of TEXT before
// it and a blank, a tab or the end of TEXT after it.  An empty word never
// occurs.
int match_substring(const char *text, const char *word);
// 1 when TEXT names, as a word, one of the flags set in FLAGS.
int match_section_flags(const char *text, unsigned flags);

// "HEADING    `NAME', file type TARGET.\n" for FILE.
void print_section_file_header(const char *heading, const section_file_view &file);
// The line of SECTION, unless ARG (null or empty: everything) names neither
// the section nor any of its flags.
void print_section_line(const section_view &section, const char *arg);

// The commands, for the registration table and for tests.
void maintenance_info_sections(const char *arg, int from_tty);
void maintenance_translate_address(const char *arg, int from_tty);
void maintenance_time_display(const char *arg, int from_tty);
void maintenance_space_display(const char *arg, int from_tty);
void maintenance_deprecate(const char *text, int from_tty);
void maintenance_undeprecate(const char *text, int from_tty);

// The variable of "maintenance set profile".
extern int maintenance_profile;

// Registers the family, its sub-lists, "watchdog" and "profile".
void init_maintenance_commands();

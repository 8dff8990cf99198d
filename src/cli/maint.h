// The "maintenance" command family: its commands, and the section view
// that "maintenance info sections" and "maintenance translate-address" read
// the sections of the executable, the core file and the object files from.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <vector>

// The object-file library's section flags that have a name here, in the
// order a section line lists them.
struct section_flag_name {
  unsigned bit;
  const char *name;
};
inline constexpr section_flag_name section_flag_names[] = {
    {0x1, "ALLOC"},        {0x2, "LOAD"},         {0x4, "RELOC"},
    {0x10, "READONLY"},    {0x20, "CODE"},        {0x40, "DATA"},
    {0x80, "ROM"},         {0x100, "CONSTRUCTOR"}, {0x200, "HAS_CONTENTS"},
    {0x400, "NEVER_LOAD"}, {0x800, "COFF_SHARED_LIBRARY"}, {0x8000, "IS_COMMON"},
};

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
};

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

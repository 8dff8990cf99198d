// The symbol record every format reader delivers and every writer takes.
// Formats may make larger records that begin with these fields; the
// generic formats make exactly this one from the file's pool.
#pragma once

#include <cstdint>

struct kaz_file;
struct kaz_section;

enum : std::uint32_t {
  SYM_LOCAL = 0x1,
  SYM_GLOBAL = 0x2,
  SYM_DEBUG = 0x8,
  SYM_FUNCTION = 0x10,
  SYM_WEAK = 0x80,
  SYM_SECTION = 0x100,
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

// A zeroed symbol owned by FILE (from its pool), or null with
// kaz_err_no_memory.
kaz_symbol *kaz_generic_new_symbol(kaz_file *file);

// What a front end of the ELF linker hands to the dynamic sizing step
// that runs between adding the inputs and the final link: the version
// script as a list of version records, the tags of ".dynamic", and the
// sizing entry itself.
#pragma once

#include <cstdint>

#include "objfile-lib/kaz_link.h"

// Tags of ".dynamic" entries.
enum : std::uint32_t {
  DT_NULL = 0,
  DT_NEEDED = 1,
  DT_PLTRELSZ = 2,
  DT_PLTGOT = 3,
  DT_HASH = 4,
  DT_STRTAB = 5,
  DT_SYMTAB = 6,
  DT_STRSZ = 10,
  DT_SYMENT = 11,
  DT_INIT = 12,
  DT_FINI = 13,
  DT_SONAME = 14,
  DT_RPATH = 15,
  DT_SYMBOLIC = 16,
  DT_REL = 17,
  DT_RELSZ = 18,
  DT_RELENT = 19,
  DT_PLTREL = 20,
  DT_DEBUG = 21,
  DT_TEXTREL = 22,
  DT_JMPREL = 23,
  DT_INIT_ARRAY = 25,
  DT_FINI_ARRAY = 26,
  DT_INIT_ARRAYSZ = 27,
  DT_FINI_ARRAYSZ = 28,
  DT_RUNPATH = 29,
  DT_FLAGS = 30,
  DT_PREINIT_ARRAY = 32,
  DT_PREINIT_ARRAYSZ = 33,
  DT_VERSYM = 0x6ffffff0,
  DT_FLAGS_1 = 0x6ffffffb,
  DT_VERDEF = 0x6ffffffc,
  DT_VERDEFNUM = 0x6ffffffd,
  DT_VERNEED = 0x6ffffffe,
  DT_VERNEEDNUM = 0x6fffffff,
  DT_AUXILIARY = 0x7ffffffd,
  DT_FILTER = 0x7fffffff,
};

// Bits of kaz_link_context::dynamic_flags.
enum : std::uint32_t {
  DF_SYMBOLIC = 0x2,
  DF_TEXTREL = 0x4,
  DF_STATIC_TLS = 0x10,
};

// The standard name of a dynamic tag ("NEEDED"), or null for one this
// library does not know.
const char *kaz_elf_dynamic_tag_name(std::uint32_t tag);

struct version_node;

// Bits of version_pattern::pattern_bits.
enum : unsigned {
  // A versioned definition NAME@VERSION or NAME@@VERSION exists.
  VERSION_DEFINED_BY_SYMVER = 0x1,
  // The pattern gave some symbol its version.
  VERSION_USED_BY_SCRIPT = 0x2,
};

struct version_pattern {
  version_pattern *next;
  // May hold wildcards; the caller's match function knows which.
  const char *pattern;
  bool (*match)(const version_pattern *pattern, const char *name);
  unsigned pattern_bits;
};

struct version_dependency {
  version_dependency *next;
  // Null after an error in the script.
  version_node *version;
};

// One version of a version script, in script order; the caller owns the
// list, and versions the sizing appends for an executable come from the
// output file's pool.
struct version_node {
  version_node *next;
  const char *name;
  // 1-based; 0 marks the anonymous version of a script without names.
  unsigned version_number;
  version_pattern *global_patterns;
  version_pattern *local_patterns;
  version_dependency *dependencies;
  // Index of the name in ".dynstr"; all ones until the definitions are
  // written.
  std::uint32_t name_index;
  bool used;
};

// Decides and sizes everything dynamic of the link of OUTPUT: which
// symbols are dynamic, their versions, GOT and PLT entries and copies,
// and the contents of ".interp", ".dynsym", ".dynstr", ".hash", ".dynamic"
// and the version sections.  AUXILIARY_FILTERS ends with a null; VERSIONS
// may be null.  *INTERPRETER gets the ".interp" section of an executable
// with dynamic sections, null otherwise.  False with the library's error
// code when the link cannot go on.
bool kaz_elf32_size_dynamic_sections(kaz_file *output, const char *soname, const char *rpath,
                                     const char *filter_library,
                                     const char *const *auxiliary_filters,
                                     kaz_link_context *context, kaz_section **interpreter,
                                     version_node *versions);

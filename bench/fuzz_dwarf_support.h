// What the symbol-reader fuzz targets share: the debugger started with its
// output swallowed, the scratch file loaded as the main symbol file with
// every psymtab read in (errors are the expected end of damaged
// input), and the object-file library's nearest line asked of it at
// addresses over the crafted text, through the given lookup.
#pragma once

#include "quiet_streams.h"

#include "core/complaints.h"
#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <string>

// Start-up as the program has it, quiet: the library's reports dropped,
// the standard streams swallowing output, and every complaint formatted
// and printed, so that its arguments are used.
inline void start_quiet_debugger(const char *argv0, void (*report)(const char *, ...))
{
  initialize_everything(argv0);
  kaz_error_hook = report;
  quiet_standard_streams();
  complaint_limit = 1000;
}

// Reads in every psymtab of every objfile, then drops them all, after
// BEFORE_DROPPING (when given) has looked at what was read.
inline void read_in_everything(void (*before_dropping)() = nullptr)
{
  // Each unit on its own: one that fails to read in leaves the others.
  for (objfile *loaded : all_objfiles())
    for (psymtab *p = loaded->psymtabs; p != nullptr; p = p->next) {
      try {
        full_symtab_of_psymtab(p);
      } catch (const wyr_exception &) {
      }
    }
  if (before_dropping != nullptr)
    before_dropping();
  destroy_all_objfiles();
}

inline void load_and_read_in(const std::string &path, void (*before_dropping)() = nullptr)
{
  try {
    load_symbol_file(path.c_str(), 0, nullptr, 1, 0);
  } catch (const wyr_exception &) {
  }
  read_in_everything(before_dropping);
}

template <typename Lookup> void ask_nearest_lines(const std::string &path, Lookup lookup)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), nullptr);
  if (file == nullptr)
    return;
  if (kaz_recognize_format(file, kaz_format_object)) {
    kaz_section *text = kaz_find_section(file, ".text");
    void *slot = nullptr;
    const char *file_name = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
    for (kaz_vma offset = 0; text != nullptr && offset < 0x100; offset += 0x11)
      lookup(file, text, offset, &file_name, &function, &line, &slot);
  }
  kaz_close_file(file);
}

// Functions the pc lookups can find, for tests without a program file:
// each function is an objfile of its own whose one code section spans the
// function and whose one minimal symbol names it.  The objfiles go with
// the object.
#pragma once

#include "core/cleanups.h"
#include "objfile-lib/kaz.h"
#include "support/obstack.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <deque>
#include <vector>

class function_symbols {
public:
  function_symbols() = default;
  ~function_symbols() { clear(); }
  function_symbols(const function_symbols &) = delete;
  function_symbols &operator=(const function_symbols &) = delete;

  void add(core_addr start, core_addr end, const char *name)
  {
    sections.emplace_back();
    kaz_section *section = &sections.back();
    section->section_flags = SECTION_ALLOC | SECTION_CODE;
    section->section_vma = start;
    objfile *file = create_objfile(nullptr, 0);
    file->sect_index_text = 0;
    auto *row = static_cast<objfile_section *>(obstack_take(&file->psymbol_obstack, sizeof(objfile_section)));
    *row = {start, end, 0, section, file, 0};
    file->sections = row;
    file->sections_end = row + 1;
    begin_minimal_symbol_collection();
    cleanup_entry *back_to = defer_minimal_symbol_discard();
    add_minimal_symbol_full(name, start, msym_text, 0, 0, section, file);
    install_collected_minimal_symbols(file);
    run_cleanups(back_to);
    files.push_back(file);
  }

  void clear()
  {
    for (objfile *file : files)
      destroy_objfile(file);
    files.clear();
    sections.clear();
  }

private:
  std::deque<kaz_section> sections;
  std::vector<objfile *> files;
};

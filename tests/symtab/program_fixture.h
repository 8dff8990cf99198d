// A fixture for tests on real programs: the debugger initialised once as
// the program starts it, a fixture program loaded as the main symbol file,
// and its sections served as target memory.
#pragma once

#include "core/capture_fixture.h"

#include "common/debugger_start.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"
#include "values/value_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string fixture_program(const std::string &name)
{
  return std::string(WYR_FIXTURE_DIR) + "/" + name;
}

class program_fixture : public capture_fixture {
protected:
  static void SetUpTestSuite() { start_debugger_once(); }

  void TearDown() override
  {
    free_all_chained_values();
    discard_frame_chain();
    clear_current_regcache();
    clear_target_memory();
    destroy_all_objfiles();
    capture_fixture::TearDown();
  }

  // Loads NAME as the main symbol file; its objfile.
  objfile *load(const std::string &name)
  {
    const std::string path = fixture_program(name);
    int kind = catch_kind([&] { load_symbol_file(path.c_str(), 0, nullptr, 1, 0); });
    EXPECT_EQ(kind, 0) << last_error();
    return object_files;
  }

  // Makes the allocated sections of FILE readable at their addresses.
  static void serve_sections(objfile *file)
  {
    for (kaz_section *s = file->obkaz->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_ALLOC) == 0 || (s->section_flags & SECTION_HAS_CONTENTS) == 0)
        continue;
      std::vector<unsigned char> bytes(s->stored_size);
      if (kaz_read_section_contents(file->obkaz, s, bytes.data(), 0, bytes.size()))
        register_target_memory(s->section_vma, bytes.data(), bytes.size());
    }
  }

  static psymtab *psymtab_named(objfile *file, const char *name)
  {
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (std::string(p->filename) == name)
        return p;
    return nullptr;
  }

  static int symtab_count(objfile *file)
  {
    int count = 0;
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      count++;
    return count;
  }
};

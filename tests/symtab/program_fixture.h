// A fixture for tests on real programs: the debugger initialised once as
// the program starts it, and a fixture program opened as the executable
// (whose sections are then target memory) and loaded as the main symbol
// file, as the file command does.
#pragma once

#include "core/capture_fixture.h"

#include "common/debugger_start.h"
#include "exec/exec_file.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "exec/made_frames.h"
#include "exec/test_target.h"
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
    destroy_all_objfiles();
    attach_exec_file(nullptr, 0);
    capture_fixture::TearDown();
  }

  // Loads NAME as the main symbol file; its objfile.
  objfile *load(const std::string &name)
  {
    const std::string path = fixture_program(name);
    int kind = catch_kind([&] {
      attach_exec_file(path.c_str(), 0);
      load_symbol_file(path.c_str(), 0, nullptr, 1, 0);
    });
    EXPECT_EQ(kind, 0) << last_error();
    return object_files;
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

// A fixture for tests of the target stack with the real i386 architecture:
// the command roots of command_fixture, a fresh stack holding the dummy
// target, the exec-file target registered, and the architecture, register
// cache and program file put back afterwards.
#pragma once

#include "arch/arch.h"
#include "arch/i386/i386.h"
#include "cli/command_fixture.h"
#include "cli/settings.h"
#include "exec/exec.h"
#include "exec/exec_file.h"
#include "exec/memory_regions.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "objfile-lib/kaz_arch.h"
#include "readers/readers.h"
#include "symtab/symtab.h"
#include "values/expression.h"
#include "values/values.h"

#include <string>

class exec_fixture : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    register_architectures_once();
    previous_arch = current_wyrarch;
    previous_cache = current_regcache;
    init_target_stack();
    init_exec_target_module();
    init_print_commands();
    init_memory_region_module();
    // Command arguments are literals, which need no frame.
    expression_env.selected_frame_block = [](core_addr *) -> const block * { return nullptr; };
  }

  void TearDown() override
  {
    attach_exec_file(nullptr, 0);
    delete_all_memory_regions();
    trust_readonly_sections = 0;
    // Leaving a vector keeps its swapped globals for its next turn.
    if (current_wyrarch != previous_arch) {
      save_swapped_variables(current_wyrarch);
      current_wyrarch = previous_arch;
      restore_swapped_variables(previous_arch);
    }
    current_regcache = previous_cache;
    command_fixture::TearDown();
  }

  std::string output_of_line(const std::string &line, int from_tty = 0)
  {
    return output_of([&] { run(line, from_tty); });
  }

  std::string error_of_line(const std::string &line, int from_tty = 0)
  {
    return error_of([&] { run(line, from_tty); });
  }

  // What loading a program's symbols needs: the symbol-file commands, the
  // ELF reader, and the symbol tables' hooks (names in expressions).
  static void register_program_loading()
  {
    install_symbol_table_hooks();
    init_symbol_file_commands();
    static bool reader = false;
    if (!reader) {
      init_elf_reader();
      reader = true;
    }
  }

  // Makes the i386 vector current, as opening an i386 program does.
  static void select_i386()
  {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
    info.byte_order = 1;
    ASSERT_EQ(wyrarch_update_p(info), 1);
  }

  static std::string fixture(const char *name) { return std::string(WYR_FIXTURE_DIR) + "/" + name; }

private:
  // Registrations live for the whole program, as start-up makes them.
  static void register_architectures_once()
  {
    static bool done = false;
    if (done)
      return;
    done = true;
    init_type_system();
    register_regcache_architecture_data();
    init_osabi_module();
    init_register_groups();
    init_unwinder_table_module();
    init_i386_architecture();
  }

  wyrarch *previous_arch = nullptr;
  regcache *previous_cache = nullptr;
};

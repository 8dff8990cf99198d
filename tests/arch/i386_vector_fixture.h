// A fixture that makes an i386 vector current for one test: built by the
// real builder (once per machine and OS ABI for the whole program, as the
// registry would keep it), with its swapped globals set up, and the
// previous vector put back afterwards.  Target memory, the register cache
// and the frame chain start empty.
#pragma once

#include "arch/arch.h"
#include "arch/i386/i386_tdep.h"
#include "arch_test_world.h"
#include "cli/command_fixture.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "exec/test_target.h"
#include "objfile-lib/kaz_arch.h"
#include "values/builtin_types.h"
#include "values/values.h"

#include <deque>
#include <memory>
#include <vector>

class i386_vector_fixture : public command_fixture {
public:
  // A test program whose other tests start the whole debugger names its
  // start here: it runs before the first vector is built, in place of the
  // registrations below, which start-up makes itself and cannot make twice.
  static inline void (*start_up)() = nullptr;

protected:
  void SetUp() override
  {
    // Start-up's commands go into the real command lists, not the empty
    // ones of the test.
    if (start_up != nullptr)
      start_up();
    command_fixture::SetUp();
    discard_frame_chain();
    register_i386_once();
    previous = current_wyrarch;
    previous_cache = current_regcache;
    select_vector(kaz_mach_i386, 0);
    target = std::make_unique<test_target>();
  }

  void TearDown() override
  {
    discard_frame_chain();
    target.reset();
    leave_vector();
    current_wyrarch = previous;
    restore_swapped_variables(previous);
    current_regcache = previous_cache;
    command_fixture::TearDown();
  }

  // Makes the vector of MACHINE and OSABI current, building it first when
  // this program has not yet.
  wyrarch *select_vector(unsigned machine, int osabi)
  {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, machine);
    info.byte_order = 1;
    info.osabi = osabi;
    leave_vector();
    wyrarch *arch = nullptr;
    if (arch_list_entry *found = find_arch_in_list(built_list(), &info))
      arch = found->vector;
    if (arch == nullptr) {
      current_wyrarch = nullptr;
      arch = i386_build_wyrarch(info, built_list());
      owned().emplace_back(arch);
      entries().push_back(arch_list_entry{arch, built_list()});
      arch->installed = 1;
      current_wyrarch = arch;
      verify_wyrarch(arch);
      init_swapped_variables(arch);
    } else {
      current_wyrarch = arch;
      restore_swapped_variables(arch);
    }
    return arch;
  }

  // The register cache of the current vector over a target whose
  // registers are all zero.
  regcache *fresh_registers()
  {
    target->registers.clear();
    invalidate_all_registers();
    discard_frame_chain();
    return current_regcache;
  }

  std::unique_ptr<test_target> target;

private:
  // What start-up registers once for the program: the folder's registries,
  // the built-in types (rebuilt for each vector), the i386 OS ABI handlers and sniffers and the i386 register groups.
  static void register_i386_once()
  {
    static bool done = false;
    if (done)
      return;
    done = true;
    if (start_up != nullptr)
      return;
    arch_world::register_arch_test_world();
    init_type_system();
    register_regcache_architecture_data();
    register_i386_osabis();
    create_i386_register_groups();
  }

  void leave_vector()
  {
    if (current_wyrarch != nullptr)
      save_swapped_variables(current_wyrarch);
  }

  static std::deque<arch_list_entry> &entries()
  {
    static std::deque<arch_list_entry> list;
    return list;
  }
  // Kept until exit, as the registry keeps its vectors: the swapped
  // globals of other modules (a register snapshot, say) hold heap memory
  // that only a vector's copy of them points at.
  static std::vector<wyrarch *> &owned()
  {
    static auto *vectors = new std::vector<wyrarch *>;
    return *vectors;
  }
  static arch_list_entry *built_list() { return entries().empty() ? nullptr : &entries().back(); }

  wyrarch *previous = nullptr;
  regcache *previous_cache = nullptr;
};

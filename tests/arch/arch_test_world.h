// What every architecture test in this program registers, once for the
// life of the program because registrations cannot be undone: a builder
// for architecture 9 (the i386 one, which a test can tell to refuse), a
// swapped global and two data keys of a module of the tests', and the
// register-group key and OS ABI registry of the folder under test.
#pragma once

#include "arch/arch.h"

#include "core/errors.h"
#include "exec/exec.h"
#include "objfile-lib/kaz_arch.h"
#include "values/builtin_types.h"
#include "values/values.h"

#include <cstring>

namespace arch_world {

// A global of another module, of an odd size with padding inside.
struct swapped_sample {
  int number;
  char text[13];
  double weight;
};
inline swapped_sample sample;
inline int sample_inits = 0;

inline void init_sample()
{
  sample_inits++;
  std::memset(&sample, 0, sizeof sample);
  sample.number = 1000 + current_wyrarch->byte_order;
}

// The builder can be told to refuse, and it records what per-architecture
// data it sees of the vector it builds.
inline bool refuse_next = false;
inline const wyrarch_data_key *sample_key = nullptr;
inline int key_inits = 0;
inline void *data_seen_while_building = &sample;
// A key whose first init fails with an error.
inline const wyrarch_data_key *flaky_key = nullptr;
inline int flaky_inits = 0;

// A request for the i386 machine with a byte order and an OS ABI.
inline arch_selection_info i386_request(int byte_order, int osabi = 0)
{
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
  info.byte_order = byte_order;
  info.osabi = osabi;
  return info;
}

// A vector built by hand with the i386 values that verification and the
// dump need, so that the registry's tests and its golden dump do not move
// with the i386 description.
inline wyrarch *hand_built_i386(arch_selection_info info, arch_list_entry *arches)
{
  if (arch_list_entry *found = find_arch_in_list(arches, &info))
    return found->vector;
  wyrarch *arch = new_wyrarch(&info, nullptr);
  set_wyrarch_num_regs(arch, 32);
  set_wyrarch_register_size(arch, 4);
  set_wyrarch_register_bytes(arch, 176);
  // Every register an int: the register cache, once a test of this program
  // has registered it, sizes each register of every vector selected.
  set_wyrarch_register_virtual_type(arch, [](int) { return builtin_type_int; });
  set_wyrarch_call_dummy_start_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset(arch, 0);
  set_wyrarch_call_dummy_breakpoint_offset_p(arch, 1);
  set_wyrarch_call_dummy_length(arch, 0);
  set_wyrarch_call_dummy_p(arch, 1);
  set_wyrarch_call_dummy_words(arch, nullptr);
  set_wyrarch_sizeof_call_dummy_words(arch, 0);
  set_wyrarch_call_dummy_stack_adjust_p(arch, 0);
  set_wyrarch_decr_pc_after_break(arch, 1);
  set_wyrarch_function_start_offset(arch, 0);
  set_wyrarch_frame_args_skip(arch, 8);
  apply_osabi_handler(info, arch);
  return arch;
}

inline wyrarch *test_builder(arch_selection_info info, arch_list_entry *arches)
{
  if (refuse_next)
    return nullptr;
  wyrarch *arch = hand_built_i386(info, arches);
  if (!arch->installed)
    data_seen_while_building = wyrarch_data(arch, sample_key);
  return arch;
}

inline void register_arch_test_world()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  // The defaults that execution control and the value layer give every
  // vector, installed before any vector is made, as at start-up.
  install_execution_control();
  install_value_layer();
  sample_key = new_wyrarch_data_key(
      [](wyrarch *arch) -> void * {
        key_inits++;
        return arch;
      },
      nullptr);
  flaky_key = new_wyrarch_data_key(
      [](wyrarch *arch) -> void * {
        if (++flaky_inits == 1)
          report_error("not yet");
        return arch;
      },
      nullptr);
  add_wyrarch_swap_variable(&sample, sizeof sample, init_sample);
  add_wyrarch_swap_variable(nullptr, 0, [] {});
  register_wyrarch_init_no_dump(kaz_arch_i386, test_builder);
  init_osabi_module();
  init_register_groups();
}

}  // namespace arch_world

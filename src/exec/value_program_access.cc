// What execution control gives the layers below it: to the value layer
// target memory, registers as frames see them, the selected frame (none
// without a program), the built-in registers and the current thread's pc;
// to the symbol tables the function around a pc.

#include "exec/exec.h"

#include "core/errors.h"
#include "exec/builtin_registers.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/target.h"
#include "exec/target_memory.h"
#include "symtab/function_bounds.h"
#include "values/expression.h"
#include "values/value_environment.h"

namespace {

// Connects the lower layers to the running program by filling tables of function pointers, through
// which values, expressions and symbol lookup reach target memory, registers and frames. Many
// entries point straight at execution control's functions; small adapters add a null check, a
// missing-cache check or a fixed answer where one is needed. install_program_access has to run
// before those layers use the tables.
void read_memory_or_error(core_addr address, void *buffer, int length)
{
  read_memory_checked(address, buffer, length);
}

// Builds the cache on first use, so a caller need not care whether registers were read before; a
// target without registers gives an error instead.
regcache *current_regcache_of_thread()
{
  if (!active_target.provides_registers)
    report_error("No registers.");
  if (current_regcache == nullptr)
    build_current_regcache();
  return current_regcache;
}

int read_memory_quietly(core_addr address, void *buffer, int length)
{
  // Failure comes back as a nonzero result rather than an error, which lets the base-class printer
  // show an invalid address and go on.
  return read_target_bytes(address, buffer, length);
}

frame_record *caller_of(frame_record *frame)
{
  // Null in gives null out, so a walk outward may start from an absent selected frame.
  return frame != nullptr ? get_prev_frame(frame) : nullptr;
}

int no_thread_local_addresses(objfile *, core_addr, core_addr *)
{
  // 0 says that no address was found; the output is left untouched.
  return 0;
}

// The innermost block at the selected frame's pc; null without a program.
const block *selected_frame_scope(core_addr *address)
{
  frame_record *frame = selected_frame_if_any();
  return frame != nullptr ? frame_innermost_block(frame, address) : nullptr;
}

int program_is_running()
{
  return program_has_execution() ? 1 : 0;
}

}  // namespace

void install_program_access()
{
  // Callers of this entry get an error on failure, while read_bytes and read_memory_quietly hand
  // back the status of read_target_bytes.
  program_access.read_memory = read_memory_or_error;
  program_access.read_bytes = read_target_bytes;
  program_access.frame_register = frame_register;
  program_access.register_validity = register_validity;
  program_access.largest_raw_register_size = largest_raw_register_size;
  program_access.frame_base_of = frame_base_of;
  program_access.value_of_builtin_reg = value_of_builtin_reg;
  program_access.selected_frame = selected_frame_if_any;
  program_access.current_regcache = current_regcache_of_thread;
  program_access.register_cache_bytes = register_cache_bytes;
  program_access.thread_local_address = no_thread_local_addresses;
  program_access.target_has_execution = program_is_running;
  program_access.current_pc = read_current_pc;
  program_access.frame_function = frame_function_symbol;
  program_access.read_memory_quietly = read_memory_quietly;
  program_access.write_memory = write_memory_checked;
  program_access.innermost_frame = innermost_frame;
  program_access.get_prev_frame = caller_of;
  program_access.frame_id_of_frame = frame_id_of_frame;
  program_access.find_frame_with_id = find_frame_with_id;
  program_access.set_selected_frame = set_selected_frame;
  program_access.rebuild_frame_chain = rebuild_frame_chain;
  program_access.innermost_frame_in_block = innermost_frame_in_block;
  program_access.read_frame_register_bytes = read_frame_register_bytes;
  install_call_access();
  function_bounds_hook = function_bounds_for_pc;
  expression_env.selected_frame_block = selected_frame_scope;
  expression_env.register_number = frame_map_name_to_regnum;
  expression_env.register_name = frame_map_regnum_to_name;
}

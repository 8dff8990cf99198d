// What a call into the program needs of run control: the run-control
// state saved around the call and put back after it, the return
// registers, and the run of the call dummy itself to its breakpoint.

#include "exec/exec.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "values/value_environment.h"

namespace {

inferior_status_snapshot *snapshot_for_call()
{
  return snapshot_inferior_status(1);
}

regcache *new_return_registers()
{
  return regcache_xmalloc(current_wyrarch);
}

void free_return_registers(regcache *cache)
{
  if (cache != nullptr)
    regcache_xfree(cache);
}

void pop_innermost()
{
  pop_frame_to_caller(innermost_frame());
}

void write_register_through(int regnum, const void *buffer)
{
  regcache_cooked_write(program_access.current_regcache(), regnum, buffer);
}

}  // namespace

void install_call_access()
{
  program_access.write_register = write_register_through;
  program_access.read_sp = read_current_sp;
  program_access.write_sp = write_current_sp;
  program_access.new_register_cache = new_return_registers;
  program_access.free_register_cache = free_return_registers;
  program_access.snapshot_inferior_status = snapshot_for_call;
  program_access.restore_inferior_status = restore_inferior_status;
  program_access.drop_inferior_status_snapshot = drop_inferior_status_snapshot;
  program_access.run_call_dummy_to_completion = run_call_dummy_to_completion;
  program_access.push_call_dummy_record = push_call_dummy_record;
  program_access.set_dummy_call_bounds = set_dummy_call_bounds;
  program_access.pop_innermost_frame = pop_innermost;
}

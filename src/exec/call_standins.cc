// What a call into the program needs of run control while run control has
// no resuming of its own: the saved state is a copy of the registers, put
// back when the call ends.  Running the dummy itself waits for run control.

#include "exec/exec.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "values/value_environment.h"

struct inferior_status_snapshot {
  regcache_ptr registers;
};

namespace {

regcache *registers_of_thread()
{
  return program_access.current_regcache();
}

inferior_status_snapshot *snapshot_registers()
{
  return new inferior_status_snapshot{regcache_ptr(regcache_dup(registers_of_thread()))};
}

void restore_registers(inferior_status_snapshot *snapshot)
{
  if (snapshot == nullptr)
    return;
  std::unique_ptr<inferior_status_snapshot> owned(snapshot);
  regcache_cpy(registers_of_thread(), snapshot->registers.get());
  discard_frame_chain();
}

void drop_snapshot(inferior_status_snapshot *snapshot)
{
  delete snapshot;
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
  program_access.snapshot_inferior_status = snapshot_registers;
  program_access.restore_inferior_status = restore_registers;
  program_access.drop_inferior_status_snapshot = drop_snapshot;
  program_access.push_call_dummy_record = push_call_dummy_record;
  program_access.set_dummy_call_bounds = set_dummy_call_bounds;
  program_access.pop_innermost_frame = pop_innermost;
}

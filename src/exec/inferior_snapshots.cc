// Run control's state saved around an inferior function call and put back
// afterwards: the stop, the stepping state, the registers (the program's
// and those kept at the stop) and the selected frame; and the registers
// kept at a stop, one cache per architecture.

#include "exec/run_control.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/run_control_breakpoints.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"

#include <map>

struct inferior_status_snapshot {
  target_signal_number stopped_signal;
  core_addr stopped_pc;
  bpstat *stop_chain;
  int stopped_by_step;
  int stopped_in_call_dummy;
  int stopped_by_program_signal;
  int expecting_trap;
  core_addr step_range_low;
  core_addr step_range_high;
  frame_key step_frame_key;
  int step_call_mode;
  int stop_at_next_trap;
  int stop_quietly;
  regcache_ptr registers_at_stop;
  regcache_ptr registers;
  frame_key selected_frame_key;
  int resumed_since_stop;
  int restore_frame;
  int save_stop_registers;
};

namespace {

std::map<wyrarch *, regcache_ptr> stop_registers_by_arch;

void restore_selected_frame(const inferior_status_snapshot &snapshot)
{
  const frame_key key = snapshot.selected_frame_key;
  const int found = guarded_call(
      [key] {
        frame_record *frame = find_frame_with_id(key);
        // The frame standing in at the program's entry has no stack
        // address to find it by; it is the same frame when it is back.
        if (frame == nullptr && !frame_key_valid(key)) {
          frame_record *innermost = innermost_frame();
          const frame_key here = frame_id_of_frame(innermost);
          if (here.stack_addr == key.stack_addr && here.code_addr == key.code_addr)
            frame = innermost;
        }
        if (frame == nullptr)
          return 0;
        set_selected_frame(frame);
        return 1;
      },
      "Unable to restore previously selected frame:\n", 2);
  if (!found) {
    report_warning("Unable to restore previously selected frame.\n");
    set_selected_frame(innermost_frame());
  }
}

void restore_on_cleanup(void *snapshot)
{
  restore_inferior_status(static_cast<inferior_status_snapshot *>(snapshot));
}

}  // namespace

regcache *registers_at_stop()
{
  regcache_ptr &cache = stop_registers_by_arch[current_wyrarch];
  // A vector made at the address of a freed one has a layout of its own.
  if (cache == nullptr || cache->descr != regcache_descr_of(current_wyrarch))
    cache.reset(regcache_xmalloc(current_wyrarch));
  return cache.get();
}

inferior_status_snapshot *snapshot_inferior_status(int restore_frame)
{
  auto *snapshot = new inferior_status_snapshot{};
  snapshot->stopped_signal = stopped_signal;
  snapshot->stopped_pc = stopped_pc;
  // The snapshot takes the chain; the program goes on with a copy.
  snapshot->stop_chain = stop_chain;
  stop_chain = copy_stop_chain(snapshot->stop_chain);
  snapshot->stopped_by_step = stopped_by_step;
  snapshot->stopped_in_call_dummy = stopped_in_call_dummy;
  snapshot->stopped_by_program_signal = stopped_by_program_signal;
  snapshot->expecting_trap = expecting_trap;
  snapshot->step_range_low = step_range_low;
  snapshot->step_range_high = step_range_high;
  snapshot->step_frame_key = step_frame_key;
  snapshot->step_call_mode = step_call_mode;
  snapshot->stop_at_next_trap = stop_at_next_trap;
  snapshot->stop_quietly = stop_quietly;
  snapshot->registers_at_stop.reset(regcache_dup_no_passthrough(registers_at_stop()));
  snapshot->registers.reset(regcache_dup(current_regcache));
  snapshot->selected_frame_key = frame_id_of_frame(selected_frame_if_any());
  snapshot->resumed_since_stop = resumed_since_stop;
  snapshot->restore_frame = restore_frame;
  snapshot->save_stop_registers = save_stop_registers;
  return snapshot;
}

void restore_inferior_status(inferior_status_snapshot *snapshot)
{
  std::unique_ptr<inferior_status_snapshot> owned(snapshot);
  stopped_signal = snapshot->stopped_signal;
  stopped_pc = snapshot->stopped_pc;
  clear_stop_chain(&stop_chain);
  stop_chain = snapshot->stop_chain;
  snapshot->stop_chain = nullptr;
  stopped_by_step = snapshot->stopped_by_step;
  stopped_in_call_dummy = snapshot->stopped_in_call_dummy;
  stopped_by_program_signal = snapshot->stopped_by_program_signal;
  expecting_trap = snapshot->expecting_trap;
  step_range_low = snapshot->step_range_low;
  step_range_high = snapshot->step_range_high;
  step_frame_key = snapshot->step_frame_key;
  step_call_mode = snapshot->step_call_mode;
  stop_at_next_trap = snapshot->stop_at_next_trap;
  stop_quietly = snapshot->stop_quietly;
  stop_registers_by_arch[snapshot->registers_at_stop->descr->wyrarch] = std::move(snapshot->registers_at_stop);
  if (program_has_execution()) {
    regcache_cpy(current_regcache, snapshot->registers.get());
    discard_frame_chain();
  }
  resumed_since_stop = snapshot->resumed_since_stop;
  save_stop_registers = snapshot->save_stop_registers;
  if (active_target.provides_stack && snapshot->restore_frame)
    restore_selected_frame(*snapshot);
}

cleanup_entry *restore_inferior_status_on_cleanup(inferior_status_snapshot *snapshot)
{
  return push_cleanup(restore_on_cleanup, snapshot);
}

void drop_inferior_status_snapshot(inferior_status_snapshot *snapshot)
{
  if (snapshot == nullptr)
    return;
  clear_stop_chain(&snapshot->stop_chain);
  delete snapshot;
}

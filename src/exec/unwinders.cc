// The unwinders that frames name: the innermost one reads the live
// register cache, the dummy one the registers saved when the debugger
// called a function in the program; a per-architecture list of sniffers
// chooses between them, and the older scheme's saved-registers unwinder
// serves when none answers.  Also the stack of dummy-frame records that
// inferior calls push and pop.

#include "exec/frame.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/regcache.h"

#include <vector>

namespace {

// The innermost unwinder's cache slot holds the register cache the
// sentinel was made over.
regcache *sentinel_cache(void **cache)
{
  return *static_cast<regcache **>(*cache);
}

void innermost_id_unwind(frame_record *, void **, frame_key *caller)
{
  *caller = frame_key{read_current_fp(), read_current_pc()};
}

void innermost_register_unwind(frame_record *, void **cache, int regnum, int *optimized, int *lval,
                               core_addr *addr, int *realnum, void *buffer)
{
  *optimized = 0;
  *lval = 2;
  *addr = static_cast<core_addr>(wyrarch_register_byte(current_wyrarch, regnum));
  *realnum = regnum;
  if (buffer != nullptr)
    regcache_cooked_read(sentinel_cache(cache), regnum, buffer);
}

dummy_frame_record *dummy_stack = nullptr;

void free_dummy_record(dummy_frame_record *record)
{
  regcache_xfree(record->saved_registers);
  delete record;
}

// The dummy record of FRAME, looked up once and kept in its cache slot.
dummy_frame_record *dummy_of_frame(frame_record *frame, void **cache)
{
  if (*cache == nullptr)
    *cache = find_dummy_frame(frame_pc_of(frame), frame_base_of(frame));
  return static_cast<dummy_frame_record *>(*cache);
}

void dummy_frame_this_id(frame_record *frame, void **cache, frame_key *caller)
{
  dummy_frame_record *dummy = dummy_of_frame(frame, cache);
  *caller = dummy != nullptr ? dummy->key : frame_key{0, 0};
}

void dummy_frame_register_unwind(frame_record *frame, void **cache, int regnum, int *optimized,
                                 int *lval, core_addr *addr, int *realnum, void *buffer)
{
  dummy_frame_record *dummy = dummy_of_frame(frame, cache);
  if (dummy == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "dummy != NULL");
  *optimized = 0;
  *lval = 0;
  *addr = 0;
  *realnum = -1;
  if (buffer != nullptr)
    regcache_cooked_read(dummy->saved_registers, regnum, buffer);
}

// The architecture's own call-dummy test, whose default is
// pc_inside_dummy_frame.
const frame_unwinder *dummy_frame_sniffer(core_addr pc)
{
  return wyrarch_deprecated_pc_in_call_dummy(current_wyrarch, pc, 0, 0) ? &dummy_frame_unwinder : nullptr;
}

// One architecture's sniffers, made on first request with the dummy
// sniffer in it.
struct unwinder_sniffer_list {
  std::vector<frame_sniffer> sniffers;
};

const wyrarch_data_key *sniffer_list_key = nullptr;

void *new_sniffer_list(wyrarch *)
{
  auto *list = new unwinder_sniffer_list;
  list->sniffers.push_back(dummy_frame_sniffer);
  return list;
}

void free_sniffer_list(wyrarch *, void *data)
{
  delete static_cast<unwinder_sniffer_list *>(data);
}

// Null for a vector still being built.
unwinder_sniffer_list *sniffers_of(wyrarch *arch)
{
  return static_cast<unwinder_sniffer_list *>(wyrarch_data(arch, sniffer_list_key));
}

}  // namespace

const frame_unwinder innermost_unwinder = {innermost_id_unwind, innermost_register_unwind};
const frame_unwinder dummy_frame_unwinder = {dummy_frame_this_id, dummy_frame_register_unwind};

const frame_unwinder *unwinder_for_frame(wyrarch *arch, core_addr pc)
{
  if (!wyrarch_deprecated_use_generic_dummy_frames(arch))
    return &saved_registers_unwinder;
  unwinder_sniffer_list *list = sniffer_list_key != nullptr ? sniffers_of(arch) : nullptr;
  if (list == nullptr) {
    const frame_unwinder *dummy = dummy_frame_sniffer(pc);
    return dummy != nullptr ? dummy : &saved_registers_unwinder;
  }
  for (frame_sniffer sniffer : list->sniffers)
    if (const frame_unwinder *unwinder = sniffer(pc))
      return unwinder;
  return &saved_registers_unwinder;
}

void append_frame_sniffer(wyrarch *arch, frame_sniffer sniffer)
{
  unwinder_sniffer_list *list = sniffers_of(arch);
  wyr_assert(list != nullptr);
  list->sniffers.push_back(sniffer);
}

void push_call_dummy_record()
{
  frame_record *innermost = innermost_frame();
  const core_addr base = frame_base_of(innermost);
  // Calls abandoned when the stack was unwound past them.
  while (dummy_stack != nullptr &&
         wyrarch_inner_than(current_wyrarch, dummy_stack->frame_base, base)) {
    dummy_frame_record *gone = dummy_stack;
    dummy_stack = gone->next;
    free_dummy_record(gone);
  }
  auto *record = new dummy_frame_record{};
  record->saved_registers = regcache_xmalloc(current_wyrarch);
  record->pc = read_current_pc();
  record->sp = read_current_sp();
  record->frame_base = base;
  record->key = frame_id_of_frame(innermost);
  regcache_cpy(record->saved_registers, current_regcache);
  record->next = dummy_stack;
  dummy_stack = record;
}

void set_dummy_call_bounds(core_addr low, core_addr high)
{
  wyr_assert(dummy_stack != nullptr);
  dummy_stack->call_low = low;
  dummy_stack->call_high = high;
}

dummy_frame_record *newest_dummy_frame()
{
  return dummy_stack;
}

dummy_frame_record *find_dummy_frame(core_addr pc, core_addr frame_base)
{
  for (dummy_frame_record *d = dummy_stack; d != nullptr; d = d->next)
    if (d->call_low <= pc && pc < d->call_high && (frame_base == d->frame_base || frame_base == d->sp))
      return d;
  return nullptr;
}

int pc_inside_dummy_frame(core_addr pc)
{
  if (dummy_stack == nullptr)
    return 0;
  // The pc may sit just past a breakpoint at the dummy's end.
  const core_addr allowance = wyrarch_decr_pc_after_break(current_wyrarch);
  for (dummy_frame_record *d = dummy_stack; d != nullptr; d = d->next)
    if (d->call_low <= pc && pc < d->call_high + allowance)
      return 1;
  return 0;
}

void pop_current_frame_or_dummy(void (*pop)(frame_record *frame))
{
  frame_record *frame = innermost_frame();
  if (get_frame_type(frame) != DUMMY_FRAME) {
    pop(frame);
    return;
  }
  dummy_frame_record *dummy = dummy_stack;
  if (dummy == nullptr)
    report_error("Can't pop dummy frame!");
  dummy_stack = dummy->next;
  regcache_cpy(current_regcache, dummy->saved_registers);
  discard_frame_chain();
  free_dummy_record(dummy);
}

void init_unwinder_table_module()
{
  if (sniffer_list_key == nullptr)
    sniffer_list_key = new_wyrarch_data_key(new_sniffer_list, free_sniffer_list);
}

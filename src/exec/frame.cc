// The frame chain: frames from one pool that is freed whole whenever the
// target's state changes, the innermost frame over a sentinel that reads
// the live registers, frame identities, selection and its language, and
// the frame settings.

#include "exec/frame.h"

#include "arch/arch.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/inferior.h"
#include "exec/target.h"
#include "languages/languages.h"
#include "support/checked_memory.h"
#include "support/obstack.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"

#include <cstdlib>
#include <cstring>

// Builds, caches and discards the chain of frames. A request for the selected frame falls back to
// the innermost one, which is unwound from a level -1 sentinel over the live registers; outer
// frames are linked on with next and prev. Frames, their saved-address arrays and the sentinel's
// cache slot share one pool, so discarding the chain invalidates every frame pointer at once, and
// code that must outlive a discard keeps a frame_key and searches again. Selecting a frame also
// tells the level hook and may switch the language.
frame_record *selected_frame = nullptr;
// Receives the level of each newly selected frame, or -1 when the selection is cleared; null means
// nobody listens.
void (*selected_frame_level_changed_hook)(int level) = nullptr;
int backtrace_below_main = 0;
unsigned frame_debug = 0;

namespace {

obstack frame_pool;
bool frame_pool_started = false;
// The innermost frame once asked for: the level-0 frame, or the sentinel
// when the first unwind failed.
frame_record *current_frame = nullptr;

// Handed to obstack_start together with alloc_or_die; the two must stay a matching pair.
void free_chunk(void *chunk)
{
  std::free(chunk);
}

// The sentinel: level -1, its own next frame, reading the register cache
// it is made over; its pc is the program's when WITH_PC.
frame_record *make_innermost_sentinel_frame(regcache *cache, bool with_pc)
{
  auto *sentinel = static_cast<frame_record *>(frame_pool_zalloc(sizeof(frame_record)));
  sentinel->level = -1;
  sentinel->type = ORDINARY_FRAME;
  // next_inner_frame never hands the sentinel out, because following this self-link would loop for
  // ever.
  sentinel->next = sentinel;
  sentinel->unwinder = &innermost_unwinder;
  auto *slot = static_cast<regcache **>(frame_pool_zalloc(sizeof(regcache *)));
  *slot = cache;
  sentinel->unwind_cache = slot;
  // Runs last because the unwinder reads through the cache slot set just above.
  if (with_pc)
    sentinel->pc = frame_unwound_pc(sentinel);
  return sentinel;
}

// Runs under guarded_call. The assignment happens only once get_prev_frame has returned, so an
// error leaves current_frame null, which innermost_frame takes as a failed unwind.
int unwind_first_frame(void *data)
{
  auto *sentinel = static_cast<frame_record *>(data);
  current_frame = get_prev_frame(sentinel);
  return 0;
}

// The symtab whose blocks hold PC.
symtab *symtab_holding_pc(core_addr pc)
{
  int index = 0;
  blockvector *bv = blockvector_at_pc(pc, &index);
  if (bv == nullptr)
    return nullptr;
  // Blockvectors are matched by pointer, so the first symtab in objfile order that refers to this
  // one wins.
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      if (s->blockvector == bv)
        return s;
  return nullptr;
}

void follow_frame_language(frame_record *frame)
{
  if (language_is_manual)
    return;
  // The lookup address is used instead of the pc: a caller whose return address is 0x1005 is
  // looked up at 0x1004, inside its call, even if 0x1005 already belongs to another file.
  symtab *s = symtab_holding_pc(frame_lookup_address(frame));
  if (s == nullptr || s->language == language_unknown || s->language == current_language_id())
    return;
  select_language_by_id(s->language);
}

}  // namespace

void *frame_pool_zalloc(std::size_t size)
{
  if (!frame_pool_started) {
    obstack_start(&frame_pool, 0, 0, alloc_or_die, free_chunk);
    frame_pool_started = true;
  }
  void *memory = obstack_take(&frame_pool, size);
  // New frames rely on this: prev_computed and pc_unwound must start false, and the pointers null.
  std::memset(memory, 0, size);
  return memory;
}

void allocate_saved_addresses(frame_record *frame)
{
  // With 16 raw and 4 pseudo registers this gives 20 slots; a count of zero still asks for one, so
  // the request is never empty.
  const int count = wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
  frame->saved_addresses = static_cast<core_addr *>(
      frame_pool_zalloc(sizeof(core_addr) * static_cast<std::size_t>(count > 0 ? count : 1)));
}

bool frame_key_valid(frame_key key)
{
  return key.stack_addr != 0;
}

// The pc half is ignored: {0x7f00, 0x10} equals {0x7f00, 0x20}. A search from the innermost frame
// therefore stops at the first one with that stack base.
bool frame_keys_equal(frame_key a, frame_key b)
{
  return a.stack_addr == b.stack_addr;
}

bool frame_key_inner(frame_key a, frame_key b)
{
  return wyrarch_inner_than(current_wyrarch, a.stack_addr, b.stack_addr) != 0;
}

frame_key frame_id_of_frame(frame_record *frame)
{
  if (frame == nullptr)
    return frame_key{0, 0};
  return frame_key{frame->stack_base, frame->pc};
}

frame_record *innermost_frame()
{
  // The target is tested on every call, even when current_frame is already cached.
  if (!active_target.provides_registers)
    report_error("No registers.");
  if (!active_target.provides_stack)
    report_error("No stack.");
  if (!active_target.provides_memory)
    report_error("No memory.");
  if (current_frame == nullptr) {
    // Built outside the guard, so an error while reading the pc reaches the caller, whereas an
    // error in the unwind below falls back to this sentinel.
    frame_record *sentinel = make_innermost_sentinel_frame(current_regcache, true);
    guarded_call(unwind_first_frame, sentinel, "", RETURN_MASK_ERROR);
    if (current_frame == nullptr) {
      // Without a frame pointer yet (the program's entry) the sentinel
      // stands in; its pc may be a call dummy's return there.
      sentinel->type = frame_kind_for_pc(sentinel->pc);
      current_frame = sentinel;
    }
  }
  return current_frame;
}

frame_record *get_selected_frame()
{
  if (selected_frame == nullptr)
    set_selected_frame(innermost_frame());
  return selected_frame;
}

// A frame that is already selected is returned without asking the target anything.
frame_record *selected_frame_if_any()
{
  if (selected_frame == nullptr &&
      (!active_target.provides_registers || !active_target.provides_memory))
    return nullptr;
  return get_selected_frame();
}

void set_selected_frame(frame_record *frame)
{
  // Stored before the hook runs, so a hook that reads selected_frame sees the new one. Clearing
  // the selection leaves the language as it was.
  selected_frame = frame;
  if (selected_frame_level_changed_hook != nullptr)
    selected_frame_level_changed_hook(frame_level_of(frame));
  if (frame != nullptr)
    follow_frame_language(frame);
}

frame_record *next_inner_frame(frame_record *frame)
{
  // Level 0 has the sentinel as its next, which is an internal frame and must not be shown as a
  // callee.
  if (frame == nullptr || frame->level <= 0)
    return nullptr;
  return frame->next;
}

frame_record *find_frame_with_id(frame_key key)
{
  if (!frame_key_valid(key))
    return nullptr;
  for (frame_record *frame = innermost_frame(); frame != nullptr; frame = get_prev_frame(frame)) {
    const frame_key here = frame_id_of_frame(frame);
    if (frame_keys_equal(key, here))
      return frame;
    // Frames only grow outwards: a key inner to this one is in no frame.
    if (frame_key_inner(key, here))
      return nullptr;
  }
  return nullptr;
}

frame_record *frame_for_address(core_addr stack_base, core_addr pc)
{
  // The sentinel skips the pc read because the caller supplies the pc. This pair is not stored in
  // current_frame, so the cached chain stays untouched.
  frame_record *sentinel = make_innermost_sentinel_frame(current_regcache, false);
  auto *frame = static_cast<frame_record *>(frame_pool_zalloc(sizeof(frame_record)));
  frame->stack_base = stack_base;
  frame->pc = pc;
  frame->level = 0;
  frame->next = sentinel;
  sentinel->prev = frame;
  // Marks the link as done, so that get_prev_frame on the sentinel yields this frame instead of
  // unwinding the registers.
  sentinel->prev_computed = true;
  frame->type = frame_kind_for_pc(pc);
  frame->unwinder = unwinder_for_frame(current_wyrarch, pc);
  if (wyrarch_deprecated_init_extra_frame_info_p(current_wyrarch))
    wyrarch_deprecated_init_extra_frame_info(current_wyrarch, 0, frame);
  return frame;
}

// Replaces whatever caller INNER had. The kind comes from the walk and is not derived from the pc,
// unlike in frame_for_address.
frame_record *create_caller_frame(frame_record *inner, core_addr stack_base, core_addr pc,
                                  frame_kind kind)
{
  auto *frame = static_cast<frame_record *>(frame_pool_zalloc(sizeof(frame_record)));
  frame->stack_base = stack_base;
  frame->pc = pc;
  frame->type = kind;
  frame->level = inner->level + 1;
  frame->next = inner;
  inner->prev = frame;
  inner->prev_computed = true;
  frame->unwinder = unwinder_for_frame(current_wyrarch, pc);
  return frame;
}

core_addr frame_pc_of(frame_record *frame)
{
  return frame->pc;
}

core_addr frame_base_of(frame_record *frame)
{
  return frame->stack_base;
}

int frame_level_of(frame_record *frame)
{
  return frame != nullptr ? frame->level : -1;
}

frame_kind get_frame_type(frame_record *frame)
{
  // Without generic dummy frames, frame_kind_for_pc never answers DUMMY_FRAME, so the question is
  // asked here on each call and the stored type stays ordinary.
  if (!wyrarch_deprecated_use_generic_dummy_frames(current_wyrarch) && frame->type == ORDINARY_FRAME &&
      pc_in_call_dummy(frame))
    return DUMMY_FRAME;
  return frame->type;
}

void update_frame_pc(frame_record *frame, core_addr pc)
{
  frame->pc = pc;
  if (frame->next != nullptr) {
    // Keeps the inner frame's cached answer in step; otherwise frame_unwound_pc on it could still
    // give the old pc.
    frame->next->unwound_pc = pc;
    frame->next->pc_unwound = true;
  }
}

void discard_frame_chain()
{
  if (frame_pool_started) {
    // Releasing to null frees the whole pool; clearing the flag makes the next allocation start it
    // afresh.
    obstack_release_to(&frame_pool, nullptr);
    frame_pool_started = false;
  }
  current_frame = nullptr;
  // The old selection already points at freed memory here, so it is only overwritten and never
  // read.
  set_selected_frame(nullptr);
  annot_frames_invalid();
}

void rebuild_frame_chain()
{
  discard_frame_chain();
  // Pid 0 means no process, and nothing is selected then. An error from innermost_frame leaves the
  // chain already discarded.
  if (inferior_ptid.pid != 0)
    set_selected_frame(innermost_frame());
}

void frame_debug_reason(const char *text)
{
  // TEXT goes through "%s" so that a percent sign in it is printed as it stands.
  if (frame_debug)
    print_paged_to(log_stream, "%s", text);
}

void init_frame_module()
{
  register_set_show_on_off("backtrace-below-main", hc_stack, &backtrace_below_main,
                           "Set whether backtraces should continue past \"main\".",
                           "Show whether backtraces should continue past \"main\".", nullptr,
                           nullptr, &command_list_roots.set_list, &command_list_roots.show_list);
  command_list_element *set = register_set_command("frame", hc_internals, var_plain_uint, &frame_debug,
                                                   "Set frame debugging.",
                                                   &command_list_roots.set_debug_list);
  add_show_from_set(set, &command_list_roots.show_debug_list);
}

// The walk from a frame to its caller, with the reasons it stops, the
// older frame-chain walk through the architecture's frame methods, and
// registers as frames see them: each frame's caller sees a register where
// the frame's unwinder says it lives.

#include "exec/frame.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "exec/target_memory.h"

#include <cstring>
#include <vector>

namespace {

// Per-register contents read from memory by the saved-registers unwinder,
// one buffer per register once read (null until then).
struct saved_register_buffers {
  unsigned char **by_register;
};

int cooked_register_count(wyrarch *arch)
{
  return wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
}

// One older hook, or one missing dummy-frame method, is enough to put the architecture on the
// older walk; get_prev_frame asks this before it unwinds a pc.
bool uses_legacy_walk(wyrarch *arch)
{
  return wyrarch_deprecated_init_frame_pc_p(arch) || wyrarch_deprecated_init_frame_pc_first_p(arch) ||
         wyrarch_deprecated_init_extra_frame_info_p(arch) || wyrarch_frame_chain_p(arch) ||
         !wyrarch_unwind_dummy_id_p(arch) || !wyrarch_save_dummy_frame_tos_p(arch);
}

[[noreturn]] void missing_method(const char *what)
{
  report_internal_error(__FILE__, __LINE__, "%s", what);
}

void assert_that(bool holds, const char *what)
{
  if (!holds)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "frame_register_unwind",
                          ": ", what);
}

// The caller's pc as FRAME unwinds it; a pc of 0 ends the walk.
bool unwound_caller_pc(frame_record *frame, core_addr *pc)
{
  *pc = frame_unwound_pc(frame);
  if (*pc != 0)
    return true;
  frame_debug_reason("Outermost frame - unwound PC zero\n");
  return false;
}

// The first frame of the older walk, made from the sentinel.
frame_record *legacy_frame_from_sentinel(frame_record *sentinel)
{
  wyrarch *arch = current_wyrarch;
  core_addr pc = 0;
  if (!unwound_caller_pc(sentinel, &pc))
    return nullptr;
  const frame_kind kind = frame_kind_for_pc(pc);
  frame_key key{0, 0};
  // The architecture identifies a dummy frame when it can; otherwise the key is made from the
  // frame pointer and pc read for the current state.
  if (kind == DUMMY_FRAME && wyrarch_unwind_dummy_id_p(arch))
    key = wyrarch_unwind_dummy_id(arch, sentinel);
  else
    key = frame_key{read_current_fp(), read_current_pc()};
  if (!frame_key_valid(key)) {
    frame_debug_reason("Outermost legacy sentinel frame - unwound frame ID invalid\n");
    return nullptr;
  }
  frame_record *frame = create_caller_frame(sentinel, key.stack_addr, pc, kind);
  frame->id = key;
  if (wyrarch_deprecated_init_extra_frame_info_p(arch))
    wyrarch_deprecated_init_extra_frame_info(arch, 0, frame);
  return frame;
}

frame_record *legacy_get_prev_frame(frame_record *frame)
{
  if (frame->level < 0)
    return legacy_frame_from_sentinel(frame);
  wyrarch *arch = current_wyrarch;
  // Frame 0 alone is asked whether it is frameless. Such a function set up no frame, so its caller
  // is given the same base and the chain is not followed.
  const int fromleaf = frame->level == 0 ? wyrarch_frameless_function_invocation(arch, frame) : 0;
  core_addr base = 0;
  if (fromleaf) {
    base = frame_base_of(frame);
  } else {
    if (!wyrarch_frame_chain_p(arch))
      missing_method("FRAME_CHAIN_P ()");
    base = wyrarch_frame_chain(arch, frame);
    if (!frame_chain_is_valid(base, frame))
      return nullptr;
  }
  if (base == 0)
    return nullptr;

  frame_record *prev = create_caller_frame(frame, base, 0, ORDINARY_FRAME);
  // The caller starts with pc 0. This hook can set it before the extra information is made, the
  // later one afterwards, when it can draw on that information; with both defined the later result
  // stands.
  if (wyrarch_deprecated_init_frame_pc_first_p(arch))
    prev->pc = wyrarch_deprecated_init_frame_pc_first(arch, fromleaf, prev);
  if (wyrarch_deprecated_init_extra_frame_info_p(arch))
    wyrarch_deprecated_init_extra_frame_info(arch, fromleaf, prev);
  if (wyrarch_deprecated_init_frame_pc_p(arch))
    prev->pc = wyrarch_deprecated_init_frame_pc(arch, fromleaf, prev);

  // The same base and pc again: the walk would loop.  The record is the
  // newest in the pool, so only it is unlinked; the pool takes it back
  // with the chain.
  if (prev->stack_base == frame->stack_base && prev->pc == frame->pc) {
    // get_prev_frame has already set prev_computed, so later calls return this null without
    // walking again. Recursion does not end here: its frames share a pc but differ in base.
    frame->prev = nullptr;
    return nullptr;
  }
  // Both depend on the pc, which was not yet known when create_caller_frame was given 0 and
  // ORDINARY_FRAME.
  prev->unwinder = unwinder_for_frame(arch, prev->pc);
  prev->type = frame_kind_for_pc(prev->pc);
  return prev;
}

// The saved-registers unwinder of the older scheme.
void saved_regs_id_unwind(frame_record *frame, void **, frame_key *caller)
{
  wyrarch *arch = current_wyrarch;
  *caller = frame_key{0, 0};
  core_addr base = 0;
  if (frame->level <= 0 && wyrarch_frameless_function_invocation(arch, frame)) {
    base = frame_base_of(frame);
  } else {
    if (!wyrarch_frame_chain_p(arch))
      missing_method("FRAME_CHAIN_P ()");
    base = wyrarch_frame_chain(arch, frame);
    if (!frame_chain_is_valid(base, frame))
      return;
  }
  // Without a base the key stays {0, 0}. get_prev_frame checks the key and ends the walk when it
  // is not valid.
  if (base != 0)
    *caller = frame_key{base, frame_unwound_pc(frame)};
}

// Finds REGNUM as FRAME's caller sees it: an unsaved register is looked up further in, the stack
// pointer is taken from the table itself, and the others are read from their save slots. *LVAL
// becomes 1 for a value in memory and 0 for one with no location.
void saved_regs_register_unwind(frame_record *frame, void **cache, int regnum, int *optimized,
                                int *lval, core_addr *addr, int *realnum, void *buffer)
{
  wyrarch *arch = current_wyrarch;
  if (frame == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "frame != NULL");
  if (wyrarch_deprecated_use_generic_dummy_frames(arch) && get_frame_type(frame) == DUMMY_FRAME)
    report_internal_error(
        __FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
        "!(DEPRECATED_USE_GENERIC_DUMMY_FRAMES && (get_frame_type (frame) == DUMMY_FRAME))");
  if (!wyrarch_deprecated_frame_init_saved_regs_p(arch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "DEPRECATED_FRAME_INIT_SAVED_REGS_P ()");
  if (frame->saved_addresses == nullptr)
    wyrarch_deprecated_frame_init_saved_regs(arch, frame);
  const core_addr saved = frame->saved_addresses != nullptr ? frame->saved_addresses[regnum] : 0;
  // A zero address means FRAME did not save the register, so the caller's value is the one FRAME
  // itself sees. frame_register normally gets that from the next inner frame, which may pass the
  // question further in.
  if (saved == 0) {
    frame_register(frame, regnum, optimized, lval, addr, realnum, buffer);
    return;
  }
  *optimized = 0;
  *realnum = -1;
  const int size = wyrarch_register_raw_size(arch, regnum);
  if (regnum == wyrarch_sp_regnum(arch)) {
    // The caller's stack pointer is the recorded value itself.
    *lval = 0;
    *addr = 0;
    if (buffer != nullptr) {
      // At most 8 bytes are stored below, so the rest of a wider register must be cleared. A
      // recorded 0x7f00 is returned as 0x7f00, not as the memory at that address.
      std::memset(buffer, 0, static_cast<std::size_t>(size));
      store_target_unsigned(buffer, size < 8 ? size : 8, saved);
    }
    return;
  }
  *lval = 1;
  *addr = saved;
  // A null buffer asks just where the register is, so no target memory is read for it.
  if (buffer == nullptr)
    return;
  // This refers to the frame's own cache slot, so buffers allocated below are found again by later
  // calls. The zeroed memory makes the entries start as null, that is, unread.
  auto *&buffers = reinterpret_cast<saved_register_buffers *&>(*cache);
  if (buffers == nullptr) {
    buffers = static_cast<saved_register_buffers *>(frame_pool_zalloc(sizeof(saved_register_buffers)));
    buffers->by_register = static_cast<unsigned char **>(frame_pool_zalloc(
        sizeof(unsigned char *) * static_cast<std::size_t>(cooked_register_count(arch))));
  }
  unsigned char *&contents = buffers->by_register[regnum];
  if (contents == nullptr) {
    auto *bytes = static_cast<unsigned char *>(frame_pool_zalloc(static_cast<std::size_t>(size)));
    // The entry is set after the read, so if the read ends in an error it stays null and a later
    // call tries again instead of copying zeros.
    read_memory_checked(saved, bytes, size);
    contents = bytes;
  }
  std::memcpy(buffer, contents, static_cast<std::size_t>(size));
}

// The snapshot reader of popping: registers as FRAME's caller sees them.
int register_as_caller_sees_it(void *source, int regnum, void *buffer)
{
  int optimized = 0;
  int lval = 0;
  core_addr addr = 0;
  int realnum = 0;
  // Unwinding from FRAME gives its caller's registers; frame_register would give FRAME's own.
  frame_register_unwind(static_cast<frame_record *>(source), regnum, &optimized, &lval, &addr,
                        &realnum, buffer);
  return !optimized;
}

}  // namespace

// get_prev_frame calls the first method for the caller's identity, frame_register_unwind the
// second for its registers.
const frame_unwinder saved_registers_unwinder = {saved_regs_id_unwind, saved_regs_register_unwind};

frame_record *get_prev_frame(frame_record *frame)
{
  if (frame == nullptr)
    return innermost_frame();
  // Tested ahead of the stored answer, so a change of backtrace_below_main also affects frames
  // already walked. The sentinel is exempt, since frame 0 has to be made from it.
  if (frame->level >= 0 && !backtrace_below_main && pc_in_main_function(frame->pc)) {
    frame_debug_reason("Outermost frame - inside main func.\n");
    return nullptr;
  }
  if (frame->prev_computed)
    return frame->prev;
  // Set before the walk, so a stop or an error below is remembered too and the next call does not
  // repeat the work.
  frame->prev_computed = true;
  // The sentinel passes this test, so frame 0 is still made when the program is stopped in the
  // entry file.
  if (frame->type != DUMMY_FRAME && frame->level >= 0 && pc_in_entry_file(frame->pc)) {
    frame_debug_reason("Outermost frame - inside entry file\n");
    return nullptr;
  }

  wyrarch *arch = current_wyrarch;
  if (uses_legacy_walk(arch)) {
    frame_record *prev = legacy_get_prev_frame(frame);
    if (prev == nullptr)
      frame_debug_reason("Outermost frame - legacy_get_prev_frame NULL.\n");
    return prev;
  }

  core_addr pc = 0;
  if (!unwound_caller_pc(frame, &pc))
    return nullptr;
  const frame_kind kind = frame_kind_for_pc(pc);
  frame_key key{0, 0};
  switch (kind) {
  case ORDINARY_FRAME:
  case SIGNAL_TRAMPOLINE_FRAME:
    frame->unwinder->id_unwind(frame, &frame->unwind_cache, &key);
    if (!frame_key_valid(key)) {
      frame_debug_reason("Outermost frame - unwound frame ID invalid\n");
      return nullptr;
    }
    // A caller must not lie further in than the frame it called. On a stack that grows down, a
    // frame at 0x7f20 with a caller at 0x7f00 breaks this, and the error stops the walk before it
    // follows a bad chain.
    if (frame->level >= 0 && frame_key_inner(key, frame_id_of_frame(frame)))
      report_error("Unwound frame inner-to selected frame (corrupt stack?)");
    break;
  case DUMMY_FRAME:
    if (!wyrarch_unwind_dummy_id_p(arch))
      missing_method("wyrarch_unwind_dummy_id_p (current_wyrarch)");
    if (!wyrarch_save_dummy_frame_tos_p(arch))
      missing_method("SAVE_DUMMY_FRAME_TOS_P ()");
    key = wyrarch_unwind_dummy_id(arch, frame);
    break;
  default:
    missing_method("bad switch");
  }
  frame_record *prev = create_caller_frame(frame, key.stack_addr, pc, kind);
  prev->id = key;
  return prev;
}

core_addr frame_unwound_pc(frame_record *frame)
{
  // A separate flag marks the answer as known, because 0 is a real answer: it ends the walk.
  if (!frame->pc_unwound) {
    wyrarch *arch = current_wyrarch;
    if (wyrarch_unwind_pc_p(arch))
      frame->unwound_pc = wyrarch_unwind_pc(arch, frame);
    else if (frame->level < 0)
      frame->unwound_pc = read_current_pc();
    else if (wyrarch_deprecated_frame_saved_pc_p(arch))
      frame->unwound_pc = wyrarch_deprecated_frame_saved_pc(arch, frame);
    else
      missing_method("No wyrarch_unwind_pc method");
    frame->pc_unwound = true;
  }
  return frame->unwound_pc;
}

void frame_register_unwind(frame_record *frame, int regnum, int *optimized, int *lval,
                           core_addr *addr, int *realnum, void *buffer)
{
  assert_that(frame != nullptr, "frame != NULL");
  assert_that(optimized != nullptr, "optimizedp != NULL");
  assert_that(lval != nullptr, "lvalp != NULL");
  assert_that(addr != nullptr, "addrp != NULL");
  assert_that(realnum != nullptr, "realnump != NULL");
  // The buffer is the one pointer not asserted above, since null is a request for the location
  // alone.
  frame->unwinder->register_unwind(frame, &frame->unwind_cache, regnum, optimized, lval, addr,
                                   realnum, buffer);
}

// Gives REGNUM as FRAME itself sees it, which is what the next inner frame unwinds for its caller.
void frame_register(frame_record *frame, int regnum, int *optimized, int *lval, core_addr *addr,
                    int *realnum, void *buffer)
{
  wyrarch *arch = current_wyrarch;
  if (wyrarch_deprecated_get_saved_register_p(arch)) {
    wyrarch_deprecated_get_saved_register(arch, static_cast<char *>(buffer), optimized, addr, frame,
                                          regnum, lval);
    *realnum = -1;
    // Here 2 means the value is in a register and *ADDR is its byte offset. With 8-byte registers
    // laid end to end, offset 24 gives number 3; an offset where no register begins is an internal
    // error.
    if (*lval == 2) {
      const int count = cooked_register_count(arch);
      for (int n = 0; n < count; n++)
        if (static_cast<core_addr>(wyrarch_register_byte(arch, n)) == *addr) {
          *realnum = n;
          return;
        }
      report_internal_error(__FILE__, __LINE__,
                            "Failed to compute the register number corresponding to 0x%s",
                            address_hex_short(*addr));
    }
    return;
  }
  if (frame == nullptr || frame->next == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "frame != NULL && frame->next != NULL");
  frame_register_unwind(frame->next, regnum, optimized, lval, addr, realnum, buffer);
}

std::uint64_t frame_unwound_register_unsigned(frame_record *frame, int regnum)
{
  const int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  // At least one byte, so that data() points at storage even for a size of 0.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(size > 0 ? size : 1));
  int optimized = 0;
  int lval = 0;
  core_addr addr = 0;
  int realnum = 0;
  frame_register_unwind(frame, regnum, &optimized, &lval, &addr, &realnum, buffer.data());
  return extract_target_unsigned(buffer.data(), size < 8 ? size : 8);
}

int read_frame_register_bytes(frame_record *frame, int regnum, void *buffer)
{
  int optimized = 0;
  int lval = 0;
  core_addr addr = 0;
  int realnum = 0;
  frame_register(frame, regnum, &optimized, &lval, &addr, &realnum, buffer);
  if (optimized)
    return 0;
  // A raw register the target could not give is unavailable.
  regcache *cache = current_regcache;
  // Registers numbered from nr_raw_registers up are not looked up in register_valid and count as
  // available, as does any register when there is no cache. A negative mark on a raw register
  // makes the result 0.
  return cache == nullptr || regnum >= cache->descr->nr_raw_registers ||
         cache->register_valid[regnum] >= 0;
}

void pop_frame_to_caller(frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  if (wyrarch_deprecated_pop_frame_p(arch)) {
    wyrarch_deprecated_pop_frame(arch);
    return;
  }
  // Unwinding can read the current registers, so the caller's set is gathered whole in a scratch
  // copy first. Writing them one by one would change values that others still have to be unwound
  // from.
  std::unique_ptr<regcache, regcache_deleter> scratch(regcache_xmalloc(arch));
  regcache_save(scratch.get(), register_as_caller_sees_it, frame);
  regcache_cpy(current_regcache, scratch.get());
  active_target.target_store_registers(-1);
  // The frames describe the registers from before the pop. They are dropped last because
  // regcache_save still unwinds through them.
  discard_frame_chain();
}

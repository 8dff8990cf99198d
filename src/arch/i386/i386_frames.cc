// i386 frames: the caller's frame base and the return address, read from
// the standard frame layout (saved %ebp at the base, the return address
// above it), from a signal context for signal trampolines and the frames
// they interrupted, or from the registers inside a call dummy.

#include "arch/i386/i386_tdep.h"

#include "core/errors.h"
#include "exec/entry_point_standin.h"
#include "exec/frame.h"
#include "exec/target_memory.h"

#include <cstring>

namespace {

bool in_call_dummy(frame_record *frame)
{
  return wyrarch_deprecated_pc_in_call_dummy(current_wyrarch, frame_pc_of(frame), 0, 0) != 0;
}

bool is_signal_trampoline(frame_record *frame)
{
  return get_frame_type(frame) == SIGNAL_TRAMPOLINE_FRAME;
}

// The address of FRAME's signal context and the offset of a saved word in
// it; false when this OS ABI does not say where the context is.
bool signal_context_slot(frame_record *frame, int offset, core_addr *slot)
{
  const i386_arch_private *tdep = i386_private_of(current_wyrarch);
  if (tdep->sigcontext_addr == nullptr || offset < 0)
    return false;
  *slot = tdep->sigcontext_addr(frame) + offset;
  return true;
}

core_addr read_word(core_addr address)
{
  return static_cast<core_addr>(read_memory_unsigned(address, 4));
}

core_addr return_address_in_frame(frame_record *frame)
{
  return read_word(frame_base_of(frame) + 4);
}

}  // namespace

int i386_frameless_in_signal(frame_record *frame)
{
  frame_record *next = next_inner_frame(frame);
  if (next == nullptr || !is_signal_trampoline(next))
    return 0;
  return frameless_by_prologue(frame) ||
         frame_pc_of(frame) == function_start_for_pc(frame_pc_of(frame));
}

core_addr i386_caller_frame_base(frame_record *frame)
{
  if (in_call_dummy(frame) || is_signal_trampoline(frame) || i386_frameless_in_signal(frame))
    return frame_base_of(frame);
  if (pc_in_entry_file(frame_pc_of(frame)))
    return 0;
  return read_word(frame_base_of(frame));
}

int i386_frame_has_no_setup(frame_record *frame)
{
  if (is_signal_trampoline(frame))
    return 0;
  return frameless_by_prologue(frame);
}

int i386_frame_torn_down_at(wyrarch *, core_addr pc)
{
  // At the return of a function that set up a frame, %ebp already holds
  // the caller's frame pointer, so the frame base read from it names the
  // caller's frame under this function's name.
  unsigned char op = 0;
  if (read_target_bytes(pc, &op, 1) != 0 || (op != 0xC3 && op != 0xC2))
    return 0;
  const core_addr start = function_start_for_pc(pc);
  return start != 0 && start < pc && i386_analyze_frame_setup(start) >= 0;
}

core_addr i386_return_address_of_frame(frame_record *frame)
{
  if (in_call_dummy(frame)) {
    return static_cast<core_addr>(
        frame_unwound_register_unsigned(frame, wyrarch_pc_regnum(current_wyrarch)));
  }
  const i386_arch_private *tdep = i386_private_of(current_wyrarch);
  core_addr slot;
  // Without a known signal context a trampoline is read as an ordinary
  // frame rather than through a context that is not there.
  if (is_signal_trampoline(frame)) {
    if (signal_context_slot(frame, tdep->sc_pc_offset, &slot))
      return read_word(slot);
    return return_address_in_frame(frame);
  }
  if (i386_frameless_in_signal(frame) &&
      signal_context_slot(next_inner_frame(frame), tdep->sc_sp_offset, &slot))
    return read_word(read_word(slot));
  return return_address_in_frame(frame);
}

core_addr i386_return_address_after_call(frame_record *frame)
{
  core_addr slot;
  if (is_signal_trampoline(frame) &&
      signal_context_slot(frame, i386_private_of(current_wyrarch)->sc_pc_offset, &slot))
    return read_word(slot);
  return read_word(read_current_sp());
}

int i386_in_signal_trampoline(core_addr, const char *name)
{
  return name != nullptr && std::strcmp(name, "_sigtramp") == 0;
}

namespace {

struct svr4_trampoline {
  const char *name;
  int sigcontext_offset;
};
constexpr svr4_trampoline svr4_trampolines[] = {
    {"_sigreturn", 132},
    {"_sigacthandler", 80},
    {"sigvechandler", 120},
};

}  // namespace

int i386_svr4_in_signal_trampoline(core_addr, const char *name)
{
  if (name == nullptr)
    return 0;
  for (const svr4_trampoline &t : svr4_trampolines)
    if (std::strcmp(name, t.name) == 0)
      return 1;
  return 0;
}

core_addr i386_svr4_sigcontext_addr(frame_record *frame)
{
  const char *name = nullptr;
  function_bounds_for_pc(frame_pc_of(frame), &name, nullptr, nullptr);
  int sigcontext_offset = -1;
  for (const svr4_trampoline &t : svr4_trampolines)
    if (name != nullptr && std::strcmp(name, t.name) == 0)
      sigcontext_offset = t.sigcontext_offset;
  if (sigcontext_offset == -1)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, ": ",
                          "sigcontext_offset != -1");
  frame_record *next = next_inner_frame(frame);
  const core_addr base = next != nullptr ? frame_base_of(next) : read_current_sp();
  return base + sigcontext_offset;
}

const unsigned char *i386_breakpoint_bytes(core_addr *, int *length)
{
  static constexpr unsigned char int3[] = {0xCC};
  *length = 1;
  return int3;
}

// The registers a standard prologue pushes after its frame setup, the
// saved frame pointer at the base and the return address above it.
void i386_find_saved_registers(frame_record *frame)
{
  if (frame->saved_addresses != nullptr)
    return;
  allocate_saved_addresses(frame);
  core_addr *saved = frame->saved_addresses;
  const core_addr base = frame_base_of(frame);

  insn_byte_reader reader;
  const core_addr start = function_start_for_pc(frame_pc_of(frame));
  const int locals = start != 0 ? i386_analyze_frame_setup(reader, start) : -1;
  if (locals >= 0) {
    core_addr address = base - locals - 4;
    for (int i = 0; i < 8; ++i) {
      const unsigned char op = insn_reader_get(reader);
      if (!i386_is_register_push(op))
        break;
      saved[op - 0x50] = address;
      address -= 4;
    }
  }
  saved[wyrarch_pc_regnum(current_wyrarch)] = base + 4;
  saved[wyrarch_fp_regnum(current_wyrarch)] = base;
}

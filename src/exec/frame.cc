// The frame chain of made frames and reads of registers through it.  A register of an outer frame lives where the
// nearest inner frame saved it, or in the register cache when none did.

#include "exec/frame.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "exec/target_memory.h"

#include <cstring>
#include <vector>

frame_record *deprecated_selected_frame = nullptr;

namespace {

std::vector<std::unique_ptr<frame_record>> &frame_chain_records()
{
  static std::vector<std::unique_ptr<frame_record>> records;
  return records;
}

int cooked_register_count(wyrarch *arch)
{
  return wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
}

void check_frame_regnum(int regnum)
{
  if (regnum < 0 || regnum >= cooked_register_count(current_wyrarch))
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "", "",
                          "regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS");
}

void assert_non_null(const void *pointer, const char *what)
{
  if (pointer == nullptr)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "frame_register", ": ", what);
}

}  // namespace

frame_record *create_standin_frame(core_addr pc, core_addr base, frame_kind kind, frame_record *next_inner)
{
  auto frame = std::make_unique<frame_record>();
  frame->pc = pc;
  frame->base = base;
  frame->kind = kind;
  if (next_inner != nullptr) {
    frame->next = next_inner;
    frame->level = next_inner->level + 1;
    next_inner->prev = frame.get();
  }
  frame_chain_records().push_back(std::move(frame));
  return frame_chain_records().back().get();
}

core_addr frame_pc_of(frame_record *frame)
{
  return frame->pc;
}

core_addr frame_base_of(frame_record *frame)
{
  return frame->base;
}

frame_kind get_frame_type(frame_record *frame)
{
  return frame->kind;
}

frame_record *next_inner_frame(frame_record *frame)
{
  return frame->next;
}

frame_record *get_prev_frame(frame_record *frame)
{
  return frame->prev;
}

frame_key frame_id_of_frame(frame_record *frame)
{
  if (frame == nullptr)
    return frame_key{0, 0};
  return frame_key{frame->base, frame->pc};
}

frame_record *find_frame_with_id(frame_key key)
{
  for (auto &frame : frame_chain_records())
    if (frame->base == key.stack_addr && frame->pc == key.code_addr)
      return frame.get();
  return nullptr;
}

void alloc_frame_saved_addresses(frame_record *frame)
{
  const int count = cooked_register_count(current_wyrarch);
  frame->saved_regs = std::make_unique<core_addr[]>(count > 0 ? count : 1);
}

core_addr *frame_saved_addresses(frame_record *frame)
{
  return frame->saved_regs.get();
}

frame_record *innermost_frame()
{
  for (auto &frame : frame_chain_records())
    if (frame->next == nullptr)
      return frame.get();
  if (!active_target.provides_registers)
    report_error("No registers.");
  wyrarch *arch = current_wyrarch;
  const int pc_regnum = wyrarch_pc_regnum(arch);
  const int fp_regnum = wyrarch_fp_regnum(arch) >= 0 ? wyrarch_fp_regnum(arch) : wyrarch_sp_regnum(arch);
  const core_addr pc = pc_regnum >= 0 ? static_cast<core_addr>(read_register_unsigned(pc_regnum)) : 0;
  const core_addr base = fp_regnum >= 0 ? static_cast<core_addr>(read_register_unsigned(fp_regnum)) : 0;
  return create_standin_frame(pc, base);
}

frame_record *get_selected_frame()
{
  if (deprecated_selected_frame == nullptr)
    deprecated_selected_frame = innermost_frame();
  return deprecated_selected_frame;
}

void set_selected_frame(frame_record *frame)
{
  deprecated_selected_frame = frame;
}

void discard_frame_chain()
{
  deprecated_selected_frame = nullptr;
  frame_chain_records().clear();
}

void rebuild_frame_chain()
{
  discard_frame_chain();
  if (active_target.provides_registers)
    get_selected_frame();
}

void frame_register(frame_record *frame, int regnum, int *optimized, int *lval, core_addr *addr, int *realnum,
                    void *buf)
{
  assert_non_null(frame, "frame != NULL");
  assert_non_null(optimized, "optimizedp");
  assert_non_null(lval, "lvalp");
  assert_non_null(addr, "addrp");
  assert_non_null(realnum, "realnump");
  assert_non_null(buf, "bufferp");
  check_frame_regnum(regnum);
  wyrarch *arch = current_wyrarch;
  *optimized = 0;
  *realnum = -1;
  *addr = 0;
  for (frame_record *inner = frame->next; inner != nullptr; inner = inner->next) {
    if (inner->saved_regs == nullptr && wyrarch_deprecated_frame_init_saved_regs_p(arch))
      wyrarch_deprecated_frame_init_saved_regs(arch, inner);
    const core_addr saved = inner->saved_regs != nullptr ? inner->saved_regs[regnum] : 0;
    if (saved == 0)
      continue;
    const int size = wyrarch_register_raw_size(arch, regnum);
    if (regnum == wyrarch_sp_regnum(arch)) {
      // The caller's stack pointer is the saved value itself, not a slot.
      std::memset(buf, 0, size);
      store_target_unsigned(buf, size < 8 ? size : 8, saved);
      *lval = 0;
      return;
    }
    *lval = 1;
    *addr = saved;
    if (read_target_bytes(saved, buf, size) != 0)
      *optimized = 1;
    return;
  }
  *lval = 2;
  *realnum = regnum;
  regcache_cooked_read(current_regcache, regnum, buf);
}

int read_frame_register_bytes(frame_record *frame, int regnum, void *buf)
{
  int optimized = 0;
  int lval = 0;
  core_addr addr = 0;
  int realnum = 0;
  frame_register(frame, regnum, &optimized, &lval, &addr, &realnum, buf);
  return !optimized;
}

std::uint64_t frame_unwound_register_unsigned(frame_record *frame, int regnum, std::uint64_t *value)
{
  const int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  std::vector<unsigned char> buffer(size > 0 ? size : 1);
  // The caller sees the register where this frame or one inside it saved it.
  frame_record caller;
  caller.next = frame;
  read_frame_register_bytes(&caller, regnum, buffer.data());
  *value = extract_target_unsigned(buffer.data(), size < 8 ? size : 8);
  return *value;
}

int frame_is_frameless_by_prologue(frame_record *frame)
{
  const core_addr start = function_start_for_pc(frame->pc);
  if (start == 0)
    return frame->pc == 0;
  return wyrarch_prologue_frameless_p(current_wyrarch, start + wyrarch_function_start_offset(current_wyrarch));
}

void pop_current_frame_or_dummy(void (*pop)(frame_record *frame))
{
  frame_record *frame = innermost_frame();
  if (frame->kind == DUMMY_FRAME)
    report_error("Can't pop dummy frame!");
  pop(frame);
}


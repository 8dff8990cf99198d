// Calling functions in the program on i386: arguments pushed last to first
// with the structure-return address on top, the entry point as the return
// address of the call dummy, popping a frame by its saved registers, and
// the pc a longjmp will resume at.

#include "arch/i386/i386_tdep.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "values/arch_method_standins.h"

#include <vector>

namespace {

// The stack grows down, so sp drops first and the word fills the four bytes from the new sp: with
// sp 0x1000 it goes to 0xffc, which is also returned.
core_addr push_word(core_addr sp, core_addr word)
{
  unsigned char bytes[4];
  store_target_unsigned(bytes, 4, word);
  sp -= 4;
  write_memory_checked(sp, bytes, 4);
  return sp;
}

void i386_restore_frame(frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  const core_addr base = frame_base_of(frame);
  i386_find_saved_registers(frame);
  const core_addr *saved = frame->saved_addresses;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(largest_raw_register_size()));
  for (int regnum = 0; regnum < wyrarch_num_regs(arch); ++regnum) {
    // Zero marks a register with no known save slot; the loop leaves its present value alone.
    if (saved[regnum] == 0)
      continue;
    read_memory_checked(saved[regnum], buffer.data(), wyrarch_register_raw_size(arch, regnum));
    deprecated_write_register_gen(regnum, buffer.data());
  }
  write_register_value(wyrarch_fp_regnum(arch), read_memory_unsigned(base, 4));
  write_register_value(wyrarch_pc_regnum(arch), read_memory_unsigned(base + 4, 4));
  // The saved %ebp is at base and the return address at base + 4, so base + 8 is where %esp stands
  // once the function has returned.
  write_register_value(wyrarch_sp_regnum(arch), base + 8);
  discard_frame_chain();
}

}  // namespace

core_addr i386_push_call_arguments(int nargs, value_object **args, core_addr sp, int struct_return,
                                   core_addr struct_addr)
{
  sp = push_arguments_in_reverse(nargs, args, sp, struct_return, struct_addr);
  // Pushed after the arguments, the address ends up lowest, where the callee expects it as a
  // hidden first argument.
  if (struct_return)
    sp = push_word(sp, struct_addr);
  return sp;
}

core_addr i386_push_dummy_return(core_addr, core_addr sp)
{
  return push_word(sp, wyrarch_call_dummy_address(current_wyrarch));
}

void i386_pop_innermost_frame()
{
  pop_current_frame_or_dummy(i386_restore_frame);
}

// Works at the entry of longjmp, where sp points at the return address and the word above it is
// the jmp_buf pointer. With 4-byte pointers and the SVR4 offset 20, the pc comes from jmp_buf +
// 20. Zero is returned, and *pc left alone, when the offset is unknown (-1) or a read fails.
int i386_longjmp_target(core_addr *pc)
{
  const int jb_pc_offset = i386_private_of(current_wyrarch)->jb_pc_offset;
  if (jb_pc_offset == -1)
    return 0;
  const int width = wyrarch_ptr_bit(current_wyrarch) / 8;
  unsigned char bytes[8];
  if (width <= 0 || width > static_cast<int>(sizeof bytes))
    return 0;
  const core_addr sp =
      static_cast<core_addr>(read_register_unsigned(wyrarch_sp_regnum(current_wyrarch)));
  if (read_target_bytes(sp + width, bytes, width) != 0)
    return 0;
  const core_addr jmp_buf = static_cast<core_addr>(extract_target_unsigned(bytes, width));
  if (read_target_bytes(jmp_buf + jb_pc_offset, bytes, width) != 0)
    return 0;
  *pc = static_cast<core_addr>(extract_target_unsigned(bytes, width));
  return 1;
}

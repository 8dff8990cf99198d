// Register access as the rest of the debugger uses it: registers of the
// current or another thread as integers, and the pc, stack pointer and
// frame pointer through the architecture's methods with their generic
// defaults.

#include "exec/regcache.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/inferior.h"
#include "exec/target_memory.h"

#include <algorithm>
#include <vector>

namespace {

// Makes THREAD current for the guard's lifetime.
struct thread_switch {
  // The thread that was current before the switch. It is put back by the destructor, so an error
  // thrown as an exception out of a register access restores it too.
  ptid saved;
  explicit thread_switch(ptid thread) : saved(inferior_ptid) { inferior_ptid = thread; }
  ~thread_switch() { inferior_ptid = saved; }
  // A copy would restore the saved thread a second time, at the end of its own lifetime, so
  // copying is ruled out.
  thread_switch(const thread_switch &) = delete;
  thread_switch &operator=(const thread_switch &) = delete;
};

std::vector<unsigned char> register_buffer()
{
  // The larger of the raw and virtual maxima, and at least 8 bytes, so one buffer fits any
  // register in either form as well as a full 64-bit integer. The vector starts zeroed.
  const int largest = std::max({largest_raw_register_size(), largest_virtual_register_size(), 8});
  return std::vector<unsigned char>(static_cast<std::size_t>(largest));
}

// Turns a negative register number, which stands for a register the architecture does not have,
// into an internal error naming METHOD. Other numbers pass through unchanged, so callers can use
// the result directly.
int required_regnum(int regnum, const char *method)
{
  if (regnum < 0)
    report_internal_error(__FILE__, __LINE__, "%s", method);
  return regnum;
}

}  // namespace

std::uint64_t read_register_unsigned(int regnum)
{
  std::vector<unsigned char> bytes = register_buffer();
  deprecated_read_register_gen(regnum, bytes.data());
  // The width comes from the architecture's raw size, not the buffer's length, so the spare bytes
  // after the register never enter the value.
  return extract_target_unsigned(bytes.data(), wyrarch_register_raw_size(current_wyrarch, regnum));
}

std::int64_t read_register_signed(int regnum)
{
  const std::uint64_t value = read_register_unsigned(regnum);
  const int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  if (size >= 8)
    return static_cast<std::int64_t>(value);
  // Sign extension by flipping the sign bit and subtracting it. For a 2-byte register holding
  // 0xfffe, sign is 0x8000: the flip gives 0x7ffe and the subtraction -2. A positive 5 becomes
  // 0x8005 and returns to 5. Registers of 8 bytes or more returned earlier, as the shift would
  // exceed 64 bits.
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

std::uint64_t read_register_of_thread(int regnum, ptid thread)
{
  // The current thread is read directly; another one is made current just for the read and the old
  // one returns on exit.
  if (same_ptid(thread, inferior_ptid))
    return read_register_unsigned(regnum);
  thread_switch in_thread(thread);
  return read_register_unsigned(regnum);
}

std::int64_t read_signed_register_of_thread(int regnum, ptid thread)
{
  if (same_ptid(thread, inferior_ptid))
    return read_register_signed(regnum);
  thread_switch in_thread(thread);
  return read_register_signed(regnum);
}

void write_register_value(int regnum, std::uint64_t value)
{
  std::vector<unsigned char> bytes = register_buffer();
  store_target_unsigned(bytes.data(), wyrarch_register_raw_size(current_wyrarch, regnum), value);
  deprecated_write_register_gen(regnum, bytes.data());
}

void write_register_of_thread(int regnum, std::uint64_t value, ptid thread)
{
  if (same_ptid(thread, inferior_ptid)) {
    write_register_value(regnum, value);
    return;
  }
  thread_switch in_thread(thread);
  write_register_value(regnum, value);
}

core_addr generic_target_read_pc(ptid thread)
{
  const int pc = required_regnum(wyrarch_pc_regnum(current_wyrarch), "generic_target_read_pc");
  const core_addr value = static_cast<core_addr>(read_register_of_thread(pc, thread));
  // Strips whatever bits the architecture does not count as part of the address, so callers get a
  // plain code address.
  return wyrarch_addr_bits_remove(current_wyrarch, value);
}

void generic_target_write_pc(core_addr pc, ptid thread)
{
  // Unlike the read, a missing pc register is no error here: each of the two registers is written
  // just when the architecture numbers it. The next-pc register gets the following 4-byte
  // instruction, so a pc of 0x1000 sets it to 0x1004.
  wyrarch *arch = current_wyrarch;
  if (wyrarch_pc_regnum(arch) >= 0)
    write_register_of_thread(wyrarch_pc_regnum(arch), pc, thread);
  if (wyrarch_npc_regnum(arch) >= 0)
    write_register_of_thread(wyrarch_npc_regnum(arch), pc + 4, thread);
}

core_addr generic_target_read_sp()
{
  const int sp = required_regnum(wyrarch_sp_regnum(current_wyrarch), "generic_target_read_sp");
  return static_cast<core_addr>(read_register_unsigned(sp));
}

void generic_target_write_sp(core_addr value)
{
  const int sp = required_regnum(wyrarch_sp_regnum(current_wyrarch), "generic_target_write_sp");
  write_register_value(sp, value);
}

core_addr generic_target_read_fp()
{
  const int fp = required_regnum(wyrarch_fp_regnum(current_wyrarch), "generic_target_read_fp");
  return static_cast<core_addr>(read_register_unsigned(fp));
}

core_addr read_thread_pc(ptid thread)
{
  // The switch comes first so that an architecture method which looks at inferior_ptid instead of
  // its argument still sees THREAD. The generic method then finds the two equal and reads without
  // switching again.
  thread_switch in_thread(thread);
  return wyrarch_read_pc(current_wyrarch, thread);
}

core_addr read_current_pc()
{
  return read_thread_pc(inferior_ptid);
}

void write_thread_pc(core_addr pc, ptid thread)
{
  thread_switch in_thread(thread);
  wyrarch_write_pc(current_wyrarch, pc, thread);
}

void write_current_pc(core_addr pc)
{
  write_thread_pc(pc, inferior_ptid);
}

core_addr read_current_sp()
{
  return wyrarch_read_sp(current_wyrarch);
}

void write_current_sp(core_addr sp)
{
  wyrarch_write_sp(current_wyrarch, sp);
}

core_addr read_current_fp()
{
  return wyrarch_read_fp(current_wyrarch);
}

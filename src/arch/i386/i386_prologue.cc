// Reading i386 function prologues: the one-byte code-reading cache, the
// jump a function may start with, the frame setup (push %ebp; mov %esp,
// %ebp; sub $n,%esp or enter), the register pushes and the PIC base
// set-up that follow it.

#include "arch/i386/i386_tdep.h"

#include "exec/target_memory.h"

namespace {

// Positioned anew by every analysis; nothing in it outlives one.
insn_byte_reader code_reader;

// One byte is fetched at a time, so code that ends close to unreadable memory can still be
// analysed. next_fetch stays one past base, ready for the following byte.
void fill(insn_byte_reader &reader)
{
  reader.base = reader.next_fetch;
  reader.next_fetch += 1;
  reader.offset = 0;
  reader.count = 1;
  read_memory_checked(reader.base, reader.buffer, 1);
}

// The little-endian integer of LENGTH bytes at the reader, consumed.
std::uint32_t read_le(insn_byte_reader &reader, int length)
{
  unsigned char bytes[4];
  insn_reader_read(reader, bytes, length);
  std::uint32_t value = 0;
  for (int i = length - 1; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

// Moves the value's sign bit up to bit 31 and shifts back arithmetically: the one byte 0xFE is
// shifted by 24 and comes back as -2.
std::int32_t sign_extend(std::uint32_t value, int length)
{
  if (length == 4)
    return static_cast<std::int32_t>(value);
  const int shift = 32 - 8 * length;
  return static_cast<std::int32_t>(value << shift) >> shift;
}

}  // namespace

unsigned char insn_reader_get(insn_byte_reader &reader)
{
  if (reader.count == 0)
    fill(reader);
  reader.count--;
  return reader.buffer[reader.offset++];
}

unsigned char insn_reader_peek(insn_byte_reader &reader)
{
  if (reader.count == 0)
    fill(reader);
  return reader.buffer[reader.offset];
}

void insn_reader_seek(insn_byte_reader &reader, core_addr address)
{
  reader.count = 0;
  reader.next_fetch = address;
  fill(reader);
  while (insn_reader_tell(reader) != address)
    insn_reader_get(reader);
}

void insn_reader_read(insn_byte_reader &reader, unsigned char *buffer, int length)
{
  for (int i = 0; i < length; ++i)
    buffer[i] = insn_reader_get(reader);
}

core_addr insn_reader_tell(const insn_byte_reader &reader)
{
  return reader.base + reader.offset;
}

void i386_skip_jump(insn_byte_reader &reader)
{
  const core_addr start = insn_reader_tell(reader);
  bool data16 = false;
  if (insn_reader_peek(reader) == 0x66) {
    insn_reader_get(reader);
    data16 = true;
  }
  int displacement_length;
  int insn_length;
  switch (insn_reader_get(reader)) {
  case 0xE9:
    displacement_length = data16 ? 2 : 4;
    insn_length = data16 ? 4 : 5;
    break;
  case 0xEB:
    displacement_length = 1;
    insn_length = 2;
    break;
  default:
    insn_reader_seek(reader, start);
    return;
  }
  const std::int32_t delta = sign_extend(read_le(reader, displacement_length), displacement_length);
  // The displacement counts from the end of the jump: E9 10 00 00 00 at 0x1000 leads to 0x1000 +
  // 0x10 + 5 = 0x1015. One jump is followed, not a chain.
  insn_reader_seek(reader, start + delta + insn_length);
}

// Returns the size of the locals, 0 for a frame without them, or -1 when no frame setup is found.
// On success the reader stands just after the setup, and both i386_after_prologue and
// i386_find_saved_registers go on from there to read the register pushes.
int i386_analyze_frame_setup(insn_byte_reader &reader, core_addr start)
{
  insn_reader_seek(reader, start);
  i386_skip_jump(reader);
  unsigned char op = insn_reader_get(reader);

  // popl %eax followed by xchgl %eax,(%esp): a stub that swaps the return
  // address with its argument.
  if (op == 0x58) {
    core_addr position = insn_reader_tell(reader);
    unsigned char bytes[4];
    insn_reader_read(reader, bytes, 4);
    if (bytes[0] == 0x87 && bytes[1] == 0x04 && bytes[2] == 0x24)
      position += 3;
    else if (bytes[0] == 0x87 && bytes[1] == 0x44 && bytes[2] == 0x24 && bytes[3] == 0x00)
      position += 4;
    insn_reader_seek(reader, position);
    op = insn_reader_get(reader);
  }

  // push $constant; call f; addl $4,%esp: a call made before the frame.
  if (op == 0x68 || op == 0x6A) {
    // The position moves past the constant, 4 bytes for 0x68 and 1 for 0x6A, then past the 5-byte
    // call and 3-byte addl if they follow. Otherwise the analysis resumes right after the push.
    core_addr position = insn_reader_tell(reader) + (op == 0x68 ? 4 : 1);
    insn_reader_seek(reader, position);
    unsigned char bytes[8];
    insn_reader_read(reader, bytes, 8);
    if (bytes[0] == 0xE8 && bytes[6] == 0xC4 && bytes[7] == 0x04)
      position += 8;
    insn_reader_seek(reader, position);
    op = insn_reader_get(reader);
  }

  if (op == 0x55) {
    // movl %esp,%ebp has two encodings.
    switch (insn_reader_get(reader)) {
    case 0x89:
      if (insn_reader_get(reader) != 0xE5)
        return -1;
      break;
    case 0x8B:
      if (insn_reader_get(reader) != 0xEC)
        return -1;
      break;
    default:
      return -1;
    }
    // Only peeked at, because a byte that does not start a sub may be the first register push,
    // which the caller has to see.
    const unsigned char next = insn_reader_peek(reader);
    if (next != 0x83 && next != 0x81)
      return 0;
    insn_reader_get(reader);
    // Opcodes 0x83 and 0x81 cover several operations; the byte 0xEC selects sub on %esp. For
    // another one the reader goes back two bytes to the opcode.
    if (insn_reader_get(reader) != 0xEC) {
      insn_reader_seek(reader, insn_reader_tell(reader) - 2);
      return 0;
    }
    // 83 EC 18 gives 24 from its one-byte constant; 81 EC 00 01 00 00 gives 256 from four bytes.
    if (next == 0x83)
      return insn_reader_get(reader);
    return static_cast<std::int32_t>(read_le(reader, 4));
  }

  if (op == 0xC8) {
    const int locals = static_cast<int>(read_le(reader, 2));
    insn_reader_get(reader);
    return locals;
  }
  return -1;
}

int i386_analyze_frame_setup(core_addr start)
{
  return i386_analyze_frame_setup(code_reader, start);
}

core_addr i386_after_prologue(core_addr pc)
{
  insn_byte_reader &reader = code_reader;
  if (i386_analyze_frame_setup(reader, pc) == -1)
    return pc;

  for (int i = 0; i < 8 && i386_is_register_push(insn_reader_peek(reader)); ++i)
    insn_reader_get(reader);

  // call .+5; popl %ebx; [movl %ebx,d(%ebp);] addl $imm32,%ebx: the
  // position-independent code's base register.
  core_addr position = insn_reader_tell(reader);
  static constexpr unsigned char pic_call[6] = {0xE8, 0, 0, 0, 0, 0x5B};
  int matched = 0;
  while (matched < 6 && insn_reader_get(reader) == pic_call[matched])
    matched++;
  if (matched == 6) {
    // Length matched so far: 6 bytes for call and popl, plus 3 for a movl with a one-byte offset
    // or 6 with a four-byte one. The addl adds 6 more, so the prologue grows by 12, 15 or 18
    // bytes, or by none if the pattern breaks off.
    int delta = 6;
    unsigned char op = insn_reader_get(reader);
    if (op == 0x89) {
      switch (insn_reader_get(reader)) {
      case 0x5D:
        insn_reader_get(reader);
        delta = 9;
        break;
      case 0x9D:
        read_le(reader, 4);
        delta = 12;
        break;
      default:
        delta = -1;
        break;
      }
      op = insn_reader_get(reader);
    }
    if (delta > 0 && op == 0x81 && insn_reader_get(reader) == 0xC3)
      position += delta + 6;
  }

  // The matching above consumed bytes whether or not it succeeded, so the reader is put back at
  // the last accepted position.
  insn_reader_seek(reader, position);
  i386_skip_jump(reader);
  return insn_reader_tell(reader);
}

bool i386_is_register_push(unsigned char op)
{
  // Opcodes 0x50 to 0x57 push registers 0 to 7 in order, which lets i386_find_saved_registers use
  // op - 0x50 as the register number.
  return op >= 0x50 && op <= 0x57;
}

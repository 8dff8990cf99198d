// "info float" on i386 vectors: the eight physical registers with their
// tags and contents, then the status, control and tag words and the last
// instruction's pointers and opcode.

#include "arch/i386/i387_tdep.h"

#include "arch/arch.h"
#include "arch/i386/i387_fields.h"
#include "core/pager.h"
#include "exec/frame.h"
#include "exec/target_memory.h"

#include <iterator>
#include <vector>

namespace {

// A flag's name in a three-column cell, blank when clear.
void print_flag(ui_file *file, unsigned word, int bit, const char *name)
{
  print_paged_to(file, " %s", (word >> bit) & 1 ? name : "  ");
}

struct flag_name {
  int bit;
  const char *name;
};

// Cells come out in table order, and a clear flag still takes its blank cell, so the columns stay
// put. With status 0x0005, exception_flags gives IE, a blank, ZE and three blanks.
void print_flags(ui_file *file, unsigned word, const flag_name *flags, int count)
{
  for (int i = 0; i < count; i++)
    print_flag(file, word, flags[i].bit, flags[i].name);
}

constexpr flag_name exception_flags[] = {{0, "IE"}, {1, "DE"}, {2, "ZE"}, {3, "OE"}, {4, "UE"}, {5, "PE"}};
// C3 sits apart at bit 14 because bits 11-13 hold the top of stack.
constexpr flag_name condition_flags[] = {{8, "C0"}, {9, "C1"}, {10, "C2"}, {14, "C3"}};
constexpr flag_name mask_flags[] = {{0, "IM"}, {1, "DM"}, {2, "ZM"}, {3, "OM"}, {4, "UM"}, {5, "PM"}};

// Indexed by the two-bit tag; the padding gives the names one width, so the hex values after them
// line up.
constexpr const char *tag_names[] = {"Valid   ", "Zero    ", "Special ", "Empty   "};
constexpr const char *precisions[] = {"Single Precision (24-bits)\n", "Reserved\n", "Double Precision (53-bits)\n",
                                      "Extended Precision (64-bits)\n"};
constexpr const char *roundings[] = {"Round to nearest\n", "Round down\n", "Round up\n", "Round toward zero\n"};

// Register REGNUM of FRAME; a register that cannot be read shows what the
// read left in the zeroed buffer.
std::vector<unsigned char> frame_register_bytes(frame_record *frame, int regnum)
{
  const int size = wyrarch_register_raw_size(current_wyrarch, regnum);
  // At least 16 bytes, so the four-byte extraction in control_register and the ten-byte loop in
  // print_fpu_state stay inside the buffer even for a narrower register.
  std::vector<unsigned char> bytes(size > 16 ? size : 16, 0);
  read_frame_register_bytes(frame, regnum, bytes.data());
  return bytes;
}

unsigned control_register(frame_record *frame, int offset)
{
  const auto bytes = frame_register_bytes(frame, i387_fp0_regnum() + offset);
  return static_cast<unsigned>(extract_target_unsigned(bytes.data(), 4));
}

void print_status_word(ui_file *file, unsigned status)
{
  print_paged_to(file, "Status Word:         %s", i387_hex_text(status, 4).c_str());
  fputs_paged("  ", file);
  print_flags(file, status, exception_flags, std::size(exception_flags));
  fputs_paged("  ", file);
  print_flag(file, status, 7, "ES");
  fputs_paged("  ", file);
  print_flag(file, status, 6, "SF");
  fputs_paged("  ", file);
  print_flags(file, status, condition_flags, std::size(condition_flags));
  fputs_paged("\n", file);
  print_paged_to(file, "                       TOP: %d\n", i387_top_of(status));
}

void print_control_word(ui_file *file, unsigned control)
{
  print_paged_to(file, "Control Word:        %s", i387_hex_text(control, 4).c_str());
  fputs_paged("  ", file);
  print_flags(file, control, mask_flags, std::size(mask_flags));
  fputs_paged("\n", file);
  fputs_paged("                       PC: ", file);
  // For control word 0x037f, bits 8-9 are 3, extended precision, and bits 10-11 are 0, round to
  // nearest.
  fputs_paged(precisions[(control >> 8) & 3], file);
  fputs_paged("                       RC: ", file);
  fputs_paged(roundings[(control >> 10) & 3], file);
}

}  // namespace

// Register numbers and sizes come from current_wyrarch, so FRAME must belong to that vector. The
// status and tag words are needed before the loop, which labels each data register from them.
void print_fpu_state(wyrarch *, ui_file *file, frame_record *frame, const char *)
{
  const unsigned fctrl = control_register(frame, i387_fctrl_offset);
  const unsigned fstat = control_register(frame, i387_fstat_offset);
  const unsigned ftag = control_register(frame, i387_ftag_offset);
  const unsigned fiseg = control_register(frame, i387_fiseg_offset);
  const unsigned fioff = control_register(frame, i387_fioff_offset);
  const unsigned foseg = control_register(frame, i387_foseg_offset);
  const unsigned fooff = control_register(frame, i387_fooff_offset);
  const unsigned fop = control_register(frame, i387_fop_offset);
  const int top = i387_top_of(fstat);

  for (int physical = 7; physical >= 0; physical--) {
    // Tags go by physical register, two bits each: with 0x3fff, R7 has tag 0 and R6 to R0 have tag
    // 3.
    const int tag = (ftag >> (2 * physical)) & 3;
    print_paged_to(file, "%sR%d: %s", physical == top ? "=>" : "  ", physical, tag_names[tag]);
    // The cache numbers data registers from the top of the stack, so the physical number must be
    // converted. With top 7, R7 is slot 0 and R0 is slot 1; adding 8 keeps the dividend positive,
    // as % would otherwise give a negative slot.
    const int stack_slot = (physical - top + 8) % 8;
    const auto value = frame_register_bytes(frame, i387_fp0_regnum() + stack_slot);
    fputs_paged("0x", file);
    // The value is stored little-endian, so counting down puts the sign and exponent first and the
    // significand after them.
    for (int i = 9; i >= 0; i--)
      print_paged_to(file, "%02x", value[i]);
    // An empty register still shows its raw bytes, but they are not interpreted as a number.
    if (tag != 3)
      print_i387_value_text(value.data(), file);
    fputs_paged("\n", file);
  }

  fputs_paged("\n", file);
  print_status_word(file, fstat);
  print_control_word(file, fctrl);
  print_paged_to(file, "Tag Word:            %s\n", i387_hex_text(ftag, 4).c_str());
  print_paged_to(file, "Instruction Pointer: %s:", i387_hex_text(fiseg, 2).c_str());
  print_paged_to(file, "%s\n", i387_hex_text(fioff, 8).c_str());
  print_paged_to(file, "Operand Pointer:     %s:", i387_hex_text(foseg, 2).c_str());
  print_paged_to(file, "%s\n", i387_hex_text(fooff, 8).c_str());
  // The register keeps only the low 11 bits of the opcode; the five above them are the same for
  // all x87 instructions and are put back here, so 0x1c0 prints as d9c0. Zero stays zero.
  print_paged_to(file, "Opcode:              %s\n", i387_hex_text(fop != 0 ? (fop | 0xd800) : 0, 4).c_str());
}

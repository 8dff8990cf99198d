// The older one-line printouts of the x87 control and status words, kept
// for targets that show the unit's state that way.

#include "arch/i386/i387_tdep.h"

#include "arch/i386/i387_fields.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

namespace {

// Indexed by bit number. The control word uses the first six as masks; the status word uses all
// seven, the last being the stack fault at bit 6.
constexpr const char *exception_names[] = {" INVAL", " DENOR", " DIVZ", " OVERF", " UNDER", " LOS", " STACK"};

}  // namespace

// With 0x037f the pieces after the number are " 64 bit; ", "NEAR; " and "mask" with all six names.
void print_x87_control_terse(unsigned control)
{
  static constexpr const char *precisions[] = {" 24 bit; ", " (bad); ", " 53 bit; ", " 64 bit; "};
  static constexpr const char *roundings[] = {"NEAR; ", "DOWN; ", "UP; ", "CHOP; "};
  print_paged("control %s:", i387_hex_text(control, 0).c_str());
  print_raw("%s", precisions[(control >> 8) & 3]);
  print_raw("%s", roundings[(control >> 10) & 3]);
  if ((control & 0x3f) != 0) {
    print_raw("mask");
    for (int bit = 0; bit < 6; bit++)
      if ((control >> bit) & 1)
        print_raw("%s", exception_names[bit]);
    print_raw(";");
  }
  // Bits 7 and 13-15; the warning text starts with a newline because the line being printed is
  // still open.
  const unsigned reserved = control & 0xe080;
  if (reserved != 0)
    report_warning("\nreserved bits on: %s", i387_hex_text(reserved, 0).c_str());
  print_raw("\n");
}

void print_x87_status_terse(unsigned status)
{
  print_paged("status %s:", i387_hex_text(status, 0).c_str());
  // Condition codes from C3 down to C0; C3 is bit 14, beyond the top-of-stack field.
  print_raw(" flags %d%d%d%d; ", static_cast<int>((status >> 14) & 1), static_cast<int>((status >> 10) & 1),
            static_cast<int>((status >> 9) & 1), static_cast<int>((status >> 8) & 1));
  print_raw("top %d; ", i387_top_of(status));
  if ((status & 0xff) != 0) {
    print_raw("excep");
    // Bit 7 summarises the others and has no name here, so the loop stops at bit 6.
    for (int bit = 0; bit < 7; bit++)
      if ((status >> bit) & 1)
        print_raw("%s", exception_names[bit]);
  }
  print_raw("\n");
}

// Locations of symbols computed by DWARF expressions, over the expression
// machine: the callbacks that reach a frame's registers and memory, and
// the question whether a location needs a frame at all.

#include "readers/dwarf_location.h"

#include "readers/dwarf_expr.h"

#include <cstring>
#include <memory>

namespace {

// The callbacks of the frame question: each that would need a frame says
// so and gives an answer that lets the run go on.
core_addr needs_frame_register(void *baton, int, int *kind, core_addr *save_address)
{
  *static_cast<bool *>(baton) = true;
  *kind = dwarf_register_in_register;
  *save_address = 0;
  return 1;
}

void needs_frame_memory(void *, unsigned char *buffer, core_addr, int length)
{
  std::memset(buffer, 0, static_cast<std::size_t>(length));
}

void needs_frame_base(void *baton, const unsigned char **start, std::size_t *length)
{
  static const unsigned char lit0[] = {DW_OP_lit0};
  *static_cast<bool *>(baton) = true;
  *start = lit0;
  *length = sizeof lit0;
}

core_addr needs_frame_tls(void *baton, core_addr)
{
  *static_cast<bool *>(baton) = true;
  return 1;
}

}  // namespace

bool dwarf_location_needs_frame(const unsigned char *start, std::size_t size)
{
  bool needs_frame = false;
  std::unique_ptr<dwarf_expr_machine> machine = new_dwarf_expr_machine();
  machine->access = {&needs_frame, needs_frame_register, needs_frame_memory, needs_frame_base,
                     needs_frame_tls};
  run_dwarf_expression(machine.get(), start, size);
  return needs_frame;
}

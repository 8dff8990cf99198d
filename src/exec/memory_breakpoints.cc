// Software breakpoints planted in target memory: the bytes the breakpoint
// instruction replaces go to the shadow buffer, and removal writes them
// back.  Every transfer goes through the target's memory path, so memory
// regions and the data cache apply.

#include "exec/memory_breakpoints.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/target.h"

int insert_software_breakpoint(core_addr address, char *shadow)
{
  return wyrarch_memory_insert_breakpoint(current_wyrarch, address, shadow);
}

int remove_software_breakpoint(core_addr address, char *shadow)
{
  return wyrarch_memory_remove_breakpoint(current_wyrarch, address, shadow);
}

namespace {

// The instruction at ADDRESS (which the architecture may move) and its
// length.
const unsigned char *breakpoint_instruction(core_addr *address, int *length)
{
  *length = 0;
  const unsigned char *bytes = wyrarch_breakpoint_from_pc(current_wyrarch, address, length);
  if (bytes == nullptr || *length <= 0)
    report_error("Software breakpoints not implemented for this target.");
  return bytes;
}

}  // namespace

int default_memory_insert_breakpoint(core_addr address, char *shadow)
{
  int length = 0;
  const unsigned char *bytes = breakpoint_instruction(&address, &length);
  if (const int status = read_target_bytes(address, shadow, length))
    return status;
  return write_target_bytes(address, bytes, length);
}

int default_memory_remove_breakpoint(core_addr address, char *shadow)
{
  int length = 0;
  breakpoint_instruction(&address, &length);
  return write_target_bytes(address, shadow, length);
}

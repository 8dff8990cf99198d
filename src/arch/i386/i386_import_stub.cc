// Recognising a jump through an import-address slot ("jmp *slot" where a
// minimal symbol "__imp_NAME" or "_imp_NAME" labels the slot): the stub
// of a function imported from a dynamic library.

#include "arch/i386/i386_tdep.h"

#include "exec/target_memory.h"
#include "symtab/minsyms.h"

#include <cstring>

core_addr i386_skip_import_stub(core_addr pc, int name_wanted)
{
  // FF 25 disp32: jmp *disp32.
  if (pc == 0 || read_memory_unsigned(pc, 2) != 0x25FF)
    return 0;
  const core_addr slot = static_cast<core_addr>(read_memory_unsigned(pc + 2, 4));
  const minimal_symbol *label = slot != 0 ? minimal_symbol_at_pc(slot) : nullptr;
  const char *name = label != nullptr ? label->name : nullptr;
  if (name == nullptr ||
      (std::strncmp(name, "__imp_", 6) != 0 && std::strncmp(name, "_imp_", 5) != 0))
    return 0;
  if (name_wanted)
    return 1;
  return static_cast<core_addr>(read_memory_unsigned(slot, 4));
}

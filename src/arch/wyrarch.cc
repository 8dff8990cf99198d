// The architecture vector.  Until the full vector exists, one i386
// description with a 32-bit address width is current from load time on.

#include "arch/arch.h"

struct wyrarch {
  int addr_bit;
};

static wyrarch i386_arch = {32};
wyrarch *current_wyrarch = &i386_arch;

int wyrarch_addr_bit(const wyrarch *arch)
{
  return arch ? arch->addr_bit : 32;
}

void initialize_current_architecture()
{
  current_wyrarch = &i386_arch;
}

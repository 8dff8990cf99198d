// The services through which the disassembly output and the disassemble
// command reach target memory, symbols and frames; x itself and the
// one-instruction disassembly it shares are the value printers'.
#pragma once

#include "values/print_commands.h"

// Installs the services through which the disassembly output and the
// disassemble command reach target memory, symbols and frames.
void install_disassembly_services();

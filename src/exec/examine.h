// Examining memory with x, and the one-instruction disassembly x/i shares
// with the value printers.
#pragma once

#include "core/format_cells.h"

struct ui_file;

// Disassembles the instruction at ADDRESS onto STREAM with the shared
// disassembler record; its length in bytes.
int disassemble_one_for_examine(core_addr address, ui_file *stream);
void register_examine_command();
// Where x goes without an address, also kept in "$_" as a data pointer.
void set_next_examine_address(core_addr address);

// Installs the services through which the disassembly output and the
// disassemble command reach target memory, symbols and frames.
void install_disassembly_services();

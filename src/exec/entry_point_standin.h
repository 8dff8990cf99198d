// What the i386 vector asks of the main symbol file and the minimal
// symbols before either exists: each answers "none".  The symbol tables
// replace these with the real questions.
#pragma once

#include "core/format_cells.h"

// The entry point of the main symbol file; 0 without one.
core_addr entry_point_address();
// Whether the section holding PC is named ".plt".
int pc_in_plt_section(core_addr pc);
// The function a trampoline at PC leads to; 0 when PC is in none.
core_addr trampoline_target(core_addr pc);

// Overlays: sections linked to run at shared addresses (their run address)
// while each is stored at its own load address.  Which overlay is mapped
// is asserted by the user (manual mode) or read from the program's table
// "_ovly_table" of "_novlys" rows (automatic mode); addresses convert
// between the run and load ranges.
#pragma once

#include "core/format_cells.h"

struct kaz_section;
struct objfile_section;

enum overlay_debugging_mode : int {
  overlay_off = 0,
  overlay_manual = 1,
  overlay_auto = 2,
};
extern int overlay_mode;
// Set when the program was loaded again: the next automatic query first
// forgets every overlay's mapped state.
extern int overlay_cache_invalid;
// Refreshes the mapped state of one objfile section (all of them for
// null) from the target; simple_overlay_update unless a target replaces it.
extern void (*overlay_update_hook)(objfile_section *section);

int is_overlay_section(const kaz_section *section);
void invalidate_overlay_states();
int objfile_section_is_mapped(objfile_section *section);
int is_overlay_section_mapped(const kaz_section *section);
int pc_in_load_range(core_addr pc, const kaz_section *section);
int pc_in_run_range(core_addr pc, const kaz_section *section);
int sections_overlap(const kaz_section *a, const kaz_section *b);
core_addr to_load_address(core_addr pc, const kaz_section *section);
core_addr to_mapped_address(core_addr pc, const kaz_section *section);
core_addr overlay_adjusted_symbol_address(core_addr address, const kaz_section *section);
// The overlay section of PC: a mapped one whose run range holds it, else
// the last unmapped one whose run or load range does; null.
kaz_section *overlay_section_at_pc(core_addr pc);
void simple_overlay_update(objfile_section *section);
// Forgets the table read from the program.
void forget_overlay_table();

// Registers "overlay" with its sub-commands and the aliases "ovly", "ov".
void register_overlay_commands();

// Memory regions: address ranges the user describes with an access mode,
// the access width the hardware needs and whether the data cache may hold
// them.  Every memory transfer is split at region bounds and checked
// against the region that governs each piece.
#pragma once

#include "core/format_cells.h"

enum memory_access_mode : int { mem_read_write = 0, mem_read_only = 1, mem_write_only = 2 };
enum memory_access_width : int { mem_width_any = 0, mem_width_8 = 1, mem_width_16 = 2, mem_width_32 = 3, mem_width_64 = 4 };

struct memory_region_attributes {
  memory_access_mode mode = mem_read_write;
  memory_access_width width = mem_width_any;
  int hardware_breakpoints = 0;  // no command sets it
  int cache = 0;
  int verify = 0;  // no command sets it
};

struct memory_region {
  memory_region *next;
  core_addr low;
  // The first address after the region; 0 is the end of the address space.
  core_addr high;
  int number;
  int enabled;
  memory_region_attributes attributes;
};

// Newest first.
extern memory_region *memory_region_list;

// The new region, or null after printing why it was refused (bad bounds,
// an overlap).
memory_region *define_memory_region(core_addr low, core_addr high,
                                    const memory_region_attributes &attributes);
// The enabled region holding ADDRESS, or a shared default region spanning
// the gap around it with the default attributes; the default is
// overwritten by the next lookup.
memory_region *find_memory_region_for_address(core_addr address);
void enable_memory_region(int number);
void disable_memory_region(int number);
void delete_memory_region(int number);
void delete_all_memory_regions();

// The mem command's text: bounds and attribute words.
void mem_command(const char *args, int from_tty);

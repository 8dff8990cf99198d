// The architecture vector's defaults that belong to execution control: the
// methods that read and write the program's registers, size registers and
// place them in groups by their types, move return values through the
// register cache, test dummy frames, plant breakpoints in memory, print
// registers and give a frame's base.  install_arch_defaults gives them,
// with the disassembler's memory callbacks, to the vector.
#pragma once

#include "arch/arch.h"
#include "core/format_cells.h"

struct ui_file;
struct frame_record;
struct register_group;
struct regcache;
struct type;

// Gives the vector the defaults above and the disassembler record these
// memory callbacks (arch/arch.h); install_execution_control calls it.
void install_arch_defaults();

// The generic pc, stack pointer and frame pointer methods: the
// architecture's register of each, read or written for the thread.
core_addr generic_target_read_pc(ptid thread);
void generic_target_write_pc(core_addr pc, ptid thread);
core_addr generic_target_read_fp();
core_addr generic_target_read_sp();
void generic_target_write_sp(core_addr val);

// Whether the pc lies inside the call-dummy area of a pushed dummy frame;
// the stack pointer and frame address are not used.
int pc_in_dummy_frame_code(core_addr pc, core_addr sp, core_addr frame_address);
int pc_inside_dummy_frame(core_addr pc);

// The memory breakpoint methods: the breakpoint instruction written over
// the program's code, the replaced bytes kept in CONTENTS_CACHE.
int default_memory_insert_breakpoint(core_addr addr, char *contents_cache);
int default_memory_remove_breakpoint(core_addr addr, char *contents_cache);

void print_registers_default(wyrarch *arch, ui_file *file, frame_record *frame, int regnum, int all);
core_addr frame_base_of(frame_record *frame);

// A register's size is its type's length; its byte offset the sum of the
// sizes before it.
int generic_register_size(int regnum);
int generic_register_byte(int regnum);
// The default register_reggroup_p: unnamed registers are in no group; float
// and vector follow the register's type, save and restore hold the raw
// registers.
int default_register_group_member(wyrarch *arch, int regnum, register_group *group);
// The return value through the older methods, which work on the whole
// register buffer.
void extract_return_value_from_buffer(type *value_type, regcache *cache, void *valbuf);
void legacy_store_return_value(type *value_type, regcache *cache, const void *valbuf);
// The pc of PREV from the frame it called: after a call from a leaf, else
// that frame's saved pc, else (the innermost frame) the current pc.
core_addr default_init_frame_pc(int fromleaf, frame_record *prev);

// The words joined by single blanks, shell characters escaped with a
// backslash and an empty word as two single quotes; the caller frees it.
char *quote_program_arguments(wyrarch *arch, int argc, char **argv);

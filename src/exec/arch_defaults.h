// The architecture vector's defaults that belong to execution control: the
// methods that read and write the program's registers, size registers and
// place them in groups by their types, move return values through the
// register cache, test dummy frames, insert breakpoint bytes, print
// registers and give a frame's base, with the disassembler's memory
// callbacks.  Until the program can run, those that need a live program
// raise an error.  install_arch_defaults gives them to the vector.
#pragma once

#include "arch/arch.h"
#include "core/format_cells.h"
#include "disasm/disasm.h"

struct ui_file;
struct frame_record;
struct register_group;
struct regcache;
struct type;

// Gives the vector the defaults above and the disassembler record these
// memory callbacks (arch/arch.h); install_execution_control calls it.
void install_arch_defaults();

core_addr generic_target_read_pc(ptid thread);
void write_pc_and_next_pc(core_addr val, ptid thread);
core_addr generic_target_read_fp();
core_addr generic_target_read_sp();
void generic_target_write_sp(core_addr val);

// Whether the pc lies inside the call-dummy area of a pushed dummy frame;
// the stack pointer and frame address are not used.
int pc_in_dummy_frame_code(core_addr pc, core_addr sp, core_addr frame_address);
int pc_inside_dummy_frame(core_addr pc);

int insert_breakpoint_bytes(core_addr addr, char *contents_cache);
int remove_breakpoint_bytes(core_addr addr, char *contents_cache);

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

// The disassembler's callbacks for target memory: read it, report a read
// that failed (does not return), print an address.
int disasm_read_memory(disasm_vma address, std::uint8_t *buffer, unsigned length,
                       disasm_info_record &info);
[[noreturn]] void disasm_memory_error(int status, disasm_vma address, disasm_info_record &info);
void disasm_print_address(disasm_vma address, disasm_info_record &info);

// The words joined by single blanks, shell characters escaped with a
// backslash and an empty word as two single quotes; the caller frees it.
char *quote_program_arguments(wyrarch *arch, int argc, char **argv);

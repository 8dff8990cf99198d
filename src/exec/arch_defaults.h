// What the architecture vector's defaults need of execution control: the
// thread identity, the frame identity, and the default methods that read
// and write the program's registers, test dummy frames, insert breakpoint
// bytes, print registers and give a frame's base.  Until the program can
// run, those that need a live program raise an error.
#pragma once

#include "core/format_cells.h"
#include "disasm/disasm.h"

struct wyrarch;
struct ui_file;
struct frame_record;

// A thread of the program being debugged.
struct ptid {
  int pid;
  long lwp;
  long tid;
};

// The identity of a frame: its stack address and its code address.
struct frame_key {
  core_addr stack_addr;
  core_addr code_addr;
};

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

// The disassembler's callbacks for target memory: read it, report a read
// that failed (does not return), print an address.
int disasm_read_memory(disasm_vma address, std::uint8_t *buffer, unsigned length,
                       disasm_info_record &info);
[[noreturn]] void disasm_memory_error(int status, disasm_vma address, disasm_info_record &info);
void disasm_print_address(disasm_vma address, disasm_info_record &info);

// The words joined by single blanks, shell characters escaped with a
// backslash and an empty word as two single quotes; the caller frees it.
char *quote_program_arguments(wyrarch *arch, int argc, char **argv);

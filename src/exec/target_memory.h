// Target memory as the rest of the debugger reads and writes it: the
// transfers of the target stack (exec/target.h) with their failures raised
// as the standard memory errors, integers and addresses in the target's
// byte order, strings, and the disassembler's callbacks.
#pragma once

#include "core/format_cells.h"
#include "disasm/disasm.h"
#include "exec/target.h"

#include <cstdint>

struct type;

// "Cannot access memory at address 0x..." for EIO, else "Error accessing
// memory address 0x...: <text>.".
[[noreturn]] void raise_memory_error(int error_number, core_addr address);

// The whole transfers; a failure raises the memory error of ADDRESS.
void read_memory_checked(core_addr address, void *buffer, int length);
void write_memory_checked(core_addr address, const void *buffer, int length);

// LENGTH bytes (1 to 8) of target memory as an integer in the current
// architecture's byte order; a longer length is an error.
std::int64_t read_memory_signed(core_addr address, int length);
std::uint64_t read_memory_unsigned(core_addr address, int length);

// A NUL-terminated string of at most LIMIT bytes read into BUFFER in pieces
// of up to 8 bytes, stopping after the piece that holds the NUL; when LIMIT
// bytes hold no NUL, the last of them becomes one.  A LIMIT of 0 reads and
// writes nothing.
void read_memory_text(core_addr address, char *buffer, int limit);

// The pointer of POINTER_TYPE stored at ADDRESS.
core_addr read_memory_address_of_type(core_addr address, type *pointer_type);

// The disassembler's callbacks: target memory, its errors, and addresses
// printed with their symbols on the record's stream.
int read_memory_for_disassembler(disasm_vma address, std::uint8_t *buffer, unsigned length,
                                 disasm_info_record &info);
[[noreturn]] void report_memory_error_for_disassembler(int status, disasm_vma address,
                                                       disasm_info_record &info);
void print_address_for_disassembler(disasm_vma address, disasm_info_record &info);

// The integer of LENGTH bytes (1 to 8) at BYTES in the current
// architecture's byte order, and its inverse.
std::uint64_t extract_target_unsigned(const void *bytes, int length);
void store_target_unsigned(void *bytes, int length, std::uint64_t value);

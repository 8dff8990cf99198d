// Target memory until the program can run: byte ranges that a test (or a
// later loader) registers are the whole of the program's memory, and any
// other address fails with errno 5.  The readers that raise the memory
// error and the integer readers in the target's byte order sit on top.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdint>

// Makes LENGTH bytes at ADDRESS readable and writable, with a copy of BYTES
// (zeros when BYTES is null); a later range wins where ranges overlap.
void register_target_memory(core_addr address, const void *bytes, std::size_t length);
// Forgets every registered range.
void clear_target_memory();

// 0 or an errno value (5 when any byte of the range is not registered).
int read_target_bytes(core_addr address, void *buffer, int length);
int write_target_bytes(core_addr address, const void *buffer, int length);
int target_read_memory(core_addr address, void *buffer, int length);

// Raises "Cannot access memory at address 0x..." for errno 5, else
// "Error accessing memory address 0x...: <text>.".
[[noreturn]] void memory_error(int status, core_addr address);

// Like read_target_bytes, but a failure raises the memory error.
void read_memory_checked(core_addr address, void *buffer, int length);
void read_memory(core_addr address, void *buffer, int length);
void write_memory_checked(core_addr address, const void *buffer, int length);

// LENGTH bytes (1 to 8) of target memory as an integer in the current
// architecture's byte order; a failed read raises the memory error and a
// length outside 1 .. 8 is an error.
std::int64_t read_memory_integer(core_addr address, int length);
std::uint64_t read_memory_unsigned_integer(core_addr address, int length);
std::int64_t read_memory_signed(core_addr address, int length);
std::uint64_t read_memory_unsigned(core_addr address, int length);

// The integer of LENGTH bytes (1 to 8) at BYTES in the current
// architecture's byte order, and its inverse.
std::uint64_t extract_target_unsigned(const void *bytes, int length);
void store_target_unsigned(void *bytes, int length, std::uint64_t value);

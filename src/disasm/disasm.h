// The i386 disassembler: one call turns the bytes of one instruction into
// one line of assembler text, in AT&T or Intel syntax, and answers its
// length.  The caller describes where the bytes come from and where the
// text goes in a `disasm_info_record`.
#pragma once

#include <cstddef>
#include <cstdint>

struct ui_file;
struct disasm_info_record;

using disasm_vma = std::uint64_t;

// Writes formatted text to the record's stream (print_raw_to has this form).
using disasm_print_fn = void (*)(ui_file *stream, const char *format, ...);
// Reads LENGTH bytes at ADDRESS into BUFFER: 0, or an error status.
using disasm_read_memory_fn = int (*)(disasm_vma address, std::uint8_t *buffer, unsigned length,
                                      disasm_info_record &info);
// Told when not even the first byte of an instruction could be read.
using disasm_memory_error_fn = void (*)(int status, disasm_vma address, disasm_info_record &info);
// Prints ADDRESS, symbolically where the caller can.
using disasm_print_address_fn = void (*)(disasm_vma address, disasm_info_record &info);
// Nonzero when a symbol is known at ADDRESS.
using disasm_symbol_at_address_fn = int (*)(disasm_vma address, disasm_info_record &info);

// Defaults offered with the record.  read_insn_buffer serves the record's
// buffer and answers 5 for any byte outside it.
int read_insn_buffer(disasm_vma address, std::uint8_t *buffer, unsigned length,
                     disasm_info_record &info);
void report_insn_memory_error(int status, disasm_vma address, disasm_info_record &info);
void print_insn_address_hex(disasm_vma address, disasm_info_record &info);
int no_symbol_at_address(disasm_vma address, disasm_info_record &info);

// The object-file library's i386 machine numbers.
enum : unsigned long {
  disasm_mach_i386 = 1,
  disasm_mach_i8086 = 2,
  disasm_mach_i386_intel = 3,
  disasm_mach_x86_64 = 64,
  disasm_mach_x86_64_intel = 65,
};

// What the disassembler is handed for one instruction.
struct disasm_info_record {
  disasm_print_fn print_function = nullptr;
  ui_file *stream = nullptr;
  // The caller's own data, untouched by the disassembler.
  void *application_data = nullptr;
  int flavour = 0;
  unsigned long machine = disasm_mach_i386;
  // 0 big-endian, 1 little-endian, 2 not chosen.
  int display_byte_order = 2;
  // The decoder's fetch state while a call runs.
  void *private_data = nullptr;

  disasm_read_memory_fn read_memory = read_insn_buffer;
  disasm_memory_error_fn memory_error = report_insn_memory_error;
  disasm_print_address_fn print_address = print_insn_address_hex;
  disasm_symbol_at_address_fn symbol_at_address = no_symbol_at_address;

  // The bytes read_insn_buffer serves: BUFFER_LENGTH octets holding the
  // target bytes from BUFFER_VMA on.
  const std::uint8_t *buffer = nullptr;
  disasm_vma buffer_vma = 0;
  std::size_t buffer_length = 0;
  // Octets per target byte; 0 counts as 1.
  unsigned octets_per_byte = 1;

  int bytes_per_line = 0;
  int bytes_per_chunk = 0;
  // Comma-separated option words, or null.
  const char *disassembler_options = nullptr;
};

// Each decodes and prints the instruction at ADDRESS and answers its
// length, or -1 when its first byte cannot be read.  The first two force a
// syntax; the third takes Intel syntax for machines 3 and 65.  The options
// text may still change syntax, mode and sizes.
int i386_disasm_att(disasm_vma address, disasm_info_record &info);
int i386_disasm_intel(disasm_vma address, disasm_info_record &info);
int i386_disasm_by_options(disasm_vma address, disasm_info_record &info);

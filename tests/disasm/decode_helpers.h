// Decoding a byte buffer the way the debugger's output path will: the
// record reads from the buffer through read_insn_buffer and prints into a
// memory stream, whose text is the instruction's line.
#pragma once

#include "core/pager.h"
#include "core/ui_file.h"
#include "disasm/disasm.h"

#include <cstdint>
#include <string>
#include <vector>

struct decoded_insn {
  std::string text;
  int length;
};

// Prints a branch target as llvm-objdump's listing does, in hex without
// leading zeros.
inline void print_hex_address(disasm_vma address, disasm_info_record &info)
{
  info.print_function(info.stream, "0x%lx", static_cast<unsigned long>(address));
}

// How to decode: syntax entry, machine, options text and the buffer's
// address.
struct decode_setup {
  bool intel = false;
  unsigned long machine = disasm_mach_i386;
  const char *options = nullptr;
  disasm_vma vma = 0x1000;
  disasm_print_address_fn print_address = print_insn_address_hex;
};

// Owns a memory stream and a record pointed at it.
class insn_printer {
public:
  insn_printer() : stream_(new_memory_stream())
  {
    info_.print_function = print_raw_to;
    info_.stream = stream_;
  }
  ~insn_printer() { delete_stream(stream_); }
  insn_printer(const insn_printer &) = delete;
  insn_printer &operator=(const insn_printer &) = delete;

  disasm_info_record &info() { return info_; }

  // Decodes the instruction at OFFSET of BYTES[0, SIZE).
  decoded_insn decode(const std::uint8_t *bytes, std::size_t size, std::size_t offset,
                      const decode_setup &setup)
  {
    info_.buffer = bytes;
    info_.buffer_length = size;
    info_.buffer_vma = setup.vma;
    info_.machine = setup.machine;
    info_.disassembler_options = setup.options;
    info_.print_address = setup.print_address;
    stream_rewind(stream_);
    const disasm_vma address = setup.vma + offset;
    int length = setup.intel ? i386_disasm_intel(address, info_) : i386_disasm_att(address, info_);
    return {stream_to_string(stream_), length};
  }

  decoded_insn decode(const std::vector<std::uint8_t> &bytes, const decode_setup &setup)
  {
    return decode(bytes.data(), bytes.size(), 0, setup);
  }

private:
  ui_file *stream_;
  disasm_info_record info_;
};

// The defaults a disasm_info_record starts with: reading from the record's
// own buffer, reporting an unreadable instruction, printing an address in
// hex, and knowing no symbols.

#include "disasm/disasm.h"

#include "support/catalog.h"

namespace {
// The message domain of the disassembler's texts.
const char *translate(const char *msgid)
{
  return catalog_translate_in_domain("dismo", msgid);
}

constexpr int status_out_of_bounds = 5;
}  // namespace

int read_insn_buffer(disasm_vma address, std::uint8_t *buffer, unsigned length,
                     disasm_info_record &info)
{
  // Counted in octets throughout, so that no request reaches past the
  // buffer whatever the octets per byte.
  const std::uint64_t octets = info.octets_per_byte ? info.octets_per_byte : 1;
  if (address < info.buffer_vma)
    return status_out_of_bounds;
  const std::uint64_t offset = address - info.buffer_vma;
  if (offset > info.buffer_length / octets)
    return status_out_of_bounds;
  const std::uint64_t start = offset * octets;
  if (length > info.buffer_length - start)
    return status_out_of_bounds;
  for (unsigned i = 0; i < length; ++i)
    buffer[i] = info.buffer[start + i];
  return 0;
}

void report_insn_memory_error(int status, disasm_vma address, disasm_info_record &info)
{
  if (!info.print_function)
    return;
  if (status == status_out_of_bounds)
    info.print_function(info.stream, translate("Address 0x%x is out of bounds.\n"),
                        static_cast<unsigned>(address));
  else
    info.print_function(info.stream, translate("Unknown error %d\n"), status);
}

void print_insn_address_hex(disasm_vma address, disasm_info_record &info)
{
  if (info.print_function)
    info.print_function(info.stream, "0x%08lx", static_cast<unsigned long>(address));
}

int no_symbol_at_address(disasm_vma, disasm_info_record &)
{
  return 1;
}

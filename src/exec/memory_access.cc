// The error-raising layer over the memory transfers: checked reads and
// writes, integers and addresses in the target's byte order, strings read
// in small pieces, the texts of memory errors and the callbacks through
// which the disassembler reads target memory.

#include "exec/target_memory.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "symtab/symtab.h"
#include "values/types.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Little-endian is assumed while no architecture is current, and otherwise every nonzero
// byte_order counts as little-endian.
bool little_endian()
{
  return current_wyrarch == nullptr || current_wyrarch->byte_order != 0;
}

// Eight bytes is the width of the 64-bit values used here and of the buffer in
// read_memory_unsigned. Zero and negative lengths get the same message as lengths above 8.
void check_integer_length(int length)
{
  if (length < 1 || length > 8)
    report_error("That operation is not available on integers of more than %d bytes.", 8);
}

}  // namespace

void raise_memory_error(int error_number, core_addr address)
{
  if (error_number == EIO)
    report_error("Cannot access memory at address %s", local_hex_string_default(address));
  report_error("Error accessing memory address %s: %s.", local_hex_string_default(address),
               errno_text(error_number));
}

void read_memory_checked(core_addr address, void *buffer, int length)
{
  const int status = read_target_bytes(address, buffer, length);
  if (status != 0)
    raise_memory_error(status, address);
}

void write_memory_checked(core_addr address, const void *buffer, int length)
{
  const int status = write_target_bytes(address, buffer, length);
  if (status != 0)
    raise_memory_error(status, address);
}

// Bytes are taken from the most significant down. With 34 12 in little-endian order, index 1 gives
// 0x12, then index 0 gives 0x1234.
std::uint64_t extract_target_unsigned(const void *bytes, int length)
{
  check_integer_length(length);
  const auto *in = static_cast<const unsigned char *>(bytes);
  std::uint64_t value = 0;
  for (int i = 0; i < length; i++) {
    const int index = little_endian() ? length - 1 - i : i;
    value = (value << 8) | in[index];
  }
  return value;
}

// The low byte is peeled off first, so bits that do not fit LENGTH are dropped without an error:
// 0x12345 in two little-endian bytes is stored as 45 23.
void store_target_unsigned(void *bytes, int length, std::uint64_t value)
{
  check_integer_length(length);
  auto *out = static_cast<unsigned char *>(bytes);
  for (int i = 0; i < length; i++) {
    const int index = little_endian() ? i : length - 1 - i;
    out[index] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

std::uint64_t read_memory_unsigned(core_addr address, int length)
{
  // The check has to precede the read, which would overrun the eight-byte buffer with a larger
  // length.
  check_integer_length(length);
  unsigned char bytes[8];
  read_memory_checked(address, bytes, length);
  return extract_target_unsigned(bytes, length);
}

std::int64_t read_memory_signed(core_addr address, int length)
{
  const std::uint64_t value = read_memory_unsigned(address, length);
  if (length == 8)
    return static_cast<std::int64_t>(value);
  // Flipping the sign bit and subtracting it extends the sign. For one byte 0xfe the sign is 0x80,
  // the flip gives 0x7e, and 0x7e - 0x80 is -2.
  const std::uint64_t sign = std::uint64_t{1} << (8 * length - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

// Reading stops after the piece that holds the NUL, so memory beyond that piece is not touched,
// though the buffer may hold bytes after the NUL. If no NUL turns up, the last byte is overwritten
// with one: a limit of 10 reads pieces of 8 and 2 and keeps 9 characters.
void read_memory_text(core_addr address, char *buffer, int limit)
{
  int done = 0;
  while (done < limit) {
    const int piece = std::min(8, limit - done);
    read_memory_checked(address + done, buffer + done, piece);
    const bool has_nul = std::memchr(buffer + done, '\0', piece) != nullptr;
    done += piece;
    if (has_nul)
      return;
  }
  if (limit > 0)
    buffer[limit - 1] = '\0';
}

core_addr read_memory_address_of_type(core_addr address, type *pointer_type)
{
  const int length = static_cast<int>(pointer_type->length);
  return static_cast<core_addr>(read_memory_unsigned(address, length));
}

int read_memory_for_disassembler(disasm_vma address, std::uint8_t *buffer, unsigned length,
                                 disasm_info_record &)
{
  // Wider addresses are refused before the cast below, which would wrap them to a low address.
  if (address > 0xffffffffu)
    return EIO;
  return read_target_bytes(static_cast<core_addr>(address), buffer, static_cast<int>(length));
}

void report_memory_error_for_disassembler(int status, disasm_vma address, disasm_info_record &)
{
  raise_memory_error(status, static_cast<core_addr>(address));
}

void print_address_for_disassembler(disasm_vma address, disasm_info_record &info)
{
  print_address_with_symbol(static_cast<core_addr>(address), info.stream);
}

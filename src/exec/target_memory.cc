// Registered byte ranges standing in for the program's memory, and the
// checked and integer readers over them.

#include "exec/target_memory.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/memory.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct memory_range {
  core_addr start;
  std::vector<unsigned char> bytes;
};

// Searched newest first so that a later range shadows an older one.
std::vector<memory_range> &ranges()
{
  static std::vector<memory_range> list;
  return list;
}

// The byte at ADDRESS, or null when no range covers it.
unsigned char *byte_at(core_addr address)
{
  auto &list = ranges();
  for (auto range = list.rbegin(); range != list.rend(); ++range) {
    const std::uint64_t offset = static_cast<std::uint64_t>(address) - range->start;
    if (address >= range->start && offset < range->bytes.size())
      return &range->bytes[offset];
  }
  return nullptr;
}

// Every byte is checked before any is copied, so a failed transfer leaves
// the buffer or the memory as it was.
bool covered(core_addr address, int length)
{
  for (std::int64_t i = 0; i < length; i++) {
    const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
    if (at > UINT32_MAX || byte_at(static_cast<core_addr>(at)) == nullptr)
      return false;
  }
  return true;
}

bool little_endian()
{
  return current_wyrarch == nullptr || current_wyrarch->byte_order != 0;
}

void check_integer_length(int length)
{
  if (length < 1 || length > 8)
    report_error("That operation is not available on integers of more than %d bytes.", 8);
}

}  // namespace

void register_target_memory(core_addr address, const void *bytes, std::size_t length)
{
  memory_range range{address, std::vector<unsigned char>(length)};
  if (bytes != nullptr && length > 0)
    std::memcpy(range.bytes.data(), bytes, length);
  ranges().push_back(std::move(range));
}

void clear_target_memory()
{
  ranges().clear();
}

int read_target_bytes(core_addr address, void *buffer, int length)
{
  if (length < 0)
    return EINVAL;
  if (!covered(address, length))
    return EIO;
  auto *out = static_cast<unsigned char *>(buffer);
  for (int i = 0; i < length; i++)
    out[i] = *byte_at(address + i);
  return 0;
}

int write_target_bytes(core_addr address, const void *buffer, int length)
{
  if (length < 0)
    return EINVAL;
  if (!covered(address, length))
    return EIO;
  const auto *in = static_cast<const unsigned char *>(buffer);
  for (int i = 0; i < length; i++)
    *byte_at(address + i) = in[i];
  return 0;
}

int target_read_memory(core_addr address, void *buffer, int length)
{
  return read_target_bytes(address, buffer, length);
}

void memory_error(int status, core_addr address)
{
  if (status == EIO)
    report_error("Cannot access memory at address %s", hex_short_0x(address));
  report_error("Error accessing memory address %s: %s.", hex_short_0x(address), errno_text(status));
}

void read_memory_checked(core_addr address, void *buffer, int length)
{
  const int status = read_target_bytes(address, buffer, length);
  if (status != 0)
    memory_error(status, address);
}

void read_memory(core_addr address, void *buffer, int length)
{
  read_memory_checked(address, buffer, length);
}

void write_memory_checked(core_addr address, const void *buffer, int length)
{
  const int status = write_target_bytes(address, buffer, length);
  if (status != 0)
    memory_error(status, address);
}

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

std::uint64_t read_memory_unsigned_integer(core_addr address, int length)
{
  check_integer_length(length);
  unsigned char bytes[8];
  read_memory_checked(address, bytes, length);
  return extract_target_unsigned(bytes, length);
}

std::int64_t read_memory_integer(core_addr address, int length)
{
  const std::uint64_t value = read_memory_unsigned_integer(address, length);
  if (length == 8)
    return static_cast<std::int64_t>(value);
  const std::uint64_t sign = std::uint64_t{1} << (8 * length - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

std::int64_t read_memory_signed(core_addr address, int length)
{
  return read_memory_integer(address, length);
}

std::uint64_t read_memory_unsigned(core_addr address, int length)
{
  return read_memory_unsigned_integer(address, length);
}

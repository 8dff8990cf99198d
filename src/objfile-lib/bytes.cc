// Allocation that records the library's out-of-memory code, byte-order
// loads and stores of 16, 32 and 64 bits, bounded reads at a position,
// whole-field bit access and the byte-order check between an input and an
// output file.

#include <cstdlib>
#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_target.h"

// The fixed-width loads and stores are thin wrappers around one pair of loops, load_field and
// store_field, which work a byte at a time and so need no alignment and do not depend on the
// host's byte order. File access builds on these: kaz_read_at checks a range with kaz_fits_in_file
// before it seeks and reads. Failures are returned to the caller, with an error code recorded
// where the function sets one. A null result for a request of zero bytes is not treated as a
// failure.
void *kaz_alloc(std::size_t size)
{
  void *memory = std::malloc(size);
  if (memory == nullptr && size != 0)
    kaz_record_error(kaz_err_no_memory);
  return memory;
}

// When growing fails the old block is still valid and still the caller's, so the result should not
// overwrite the only pointer to it before it is checked.
void *kaz_realloc(void *pointer, std::size_t size)
{
  void *memory = pointer == nullptr ? std::malloc(size) : std::realloc(pointer, size);
  if (memory == nullptr && size != 0)
    kaz_record_error(kaz_err_no_memory);
  return memory;
}

void *kaz_zalloc(std::size_t size)
{
  if (size == 0)
    return std::malloc(0);
  void *memory = std::calloc(1, size);
  if (memory == nullptr)
    kaz_record_error(kaz_err_no_memory);
  return memory;
}

namespace {

// Byte I of a field of WIDTH bytes, most significant first when BIG.
std::uint64_t load_field(const void *bytes, unsigned width, bool big)
{
  // The bytes 12 34 (hex) give 0x1234 when BIG and 0x3412 otherwise. A width of 0 gives 0, and
  // beyond 8 bytes the earliest ones are shifted out.
  auto *p = static_cast<const unsigned char *>(bytes);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; i++)
    value = value << 8 | p[big ? i : width - 1 - i];
  return value;
}

// Works from the least significant byte up, so value bits beyond WIDTH bytes are silently dropped:
// 0x12345 stored in two bytes leaves 0x2345.
void store_field(std::uint64_t value, void *bytes, unsigned width, bool big)
{
  auto *p = static_cast<unsigned char *>(bytes);
  for (unsigned i = 0; i < width; i++) {
    p[big ? width - 1 - i : i] = static_cast<unsigned char>(value & 0xff);
    value >>= 8;
  }
}

} // namespace

std::uint16_t kaz_load_be16(const void *bytes)
{
  return static_cast<std::uint16_t>(load_field(bytes, 2, true));
}
std::uint16_t kaz_load_le16(const void *bytes)
{
  return static_cast<std::uint16_t>(load_field(bytes, 2, false));
}
// Reads the same bits as a two's complement number, so ff fe becomes -2. The wider signed loads
// work in the same way.
std::int16_t kaz_load_be16_signed(const void *bytes)
{
  return static_cast<std::int16_t>(kaz_load_be16(bytes));
}
std::int16_t kaz_load_le16_signed(const void *bytes)
{
  return static_cast<std::int16_t>(kaz_load_le16(bytes));
}
void kaz_store_be16(std::uint16_t value, void *bytes)
{
  store_field(value, bytes, 2, true);
}
void kaz_store_le16(std::uint16_t value, void *bytes)
{
  store_field(value, bytes, 2, false);
}

std::uint32_t kaz_load_be32(const void *bytes)
{
  return static_cast<std::uint32_t>(load_field(bytes, 4, true));
}
std::uint32_t kaz_load_le32(const void *bytes)
{
  return static_cast<std::uint32_t>(load_field(bytes, 4, false));
}
std::int32_t kaz_load_be32_signed(const void *bytes)
{
  return static_cast<std::int32_t>(kaz_load_be32(bytes));
}
std::int32_t kaz_load_le32_signed(const void *bytes)
{
  return static_cast<std::int32_t>(kaz_load_le32(bytes));
}
void kaz_store_be32(std::uint32_t value, void *bytes)
{
  store_field(value, bytes, 4, true);
}
void kaz_store_le32(std::uint32_t value, void *bytes)
{
  store_field(value, bytes, 4, false);
}

// Real 64-bit access: 8-byte debugging fields are read through these and
// keep at least their low 32 bits.
std::uint64_t kaz_load_be64(const void *bytes)
{
  return load_field(bytes, 8, true);
}
std::uint64_t kaz_load_le64(const void *bytes)
{
  return load_field(bytes, 8, false);
}
std::int64_t kaz_load_be64_signed(const void *bytes)
{
  return static_cast<std::int64_t>(kaz_load_be64(bytes));
}
std::int64_t kaz_load_le64_signed(const void *bytes)
{
  return static_cast<std::int64_t>(kaz_load_le64(bytes));
}
void kaz_store_be64(std::uint64_t value, void *bytes)
{
  store_field(value, bytes, 8, true);
}
void kaz_store_le64(std::uint64_t value, void *bytes)
{
  store_field(value, bytes, 8, false);
}

// Always big-endian, whatever the file's target; a short write returns false.
bool kaz_write_be32_to_file(kaz_file *file, std::uint32_t value)
{
  unsigned char bytes[4];
  kaz_store_be32(value, bytes);
  return kaz_write_bytes(bytes, 4, file) == 4;
}

// Tells whether COUNT items of SIZE bytes starting at OFFSET lie inside the file. A file whose
// size cannot be found fits nothing.
bool kaz_fits_in_file(kaz_file *file, std::uint64_t offset, std::uint64_t count,
                      std::uint64_t size)
{
  long file_size = kaz_file_size(file);
  if (file_size < 0)
    return false;
  auto limit = static_cast<std::uint64_t>(file_size);
  if (offset > limit)
    return false;
  // Dividing the room left avoids a product that could overflow. In a 100-byte file at offset 40,
  // items of 8 bytes have 60 / 8 = 7 places, so a count of 8 fails. A size of 0 needs only a valid
  // offset.
  return size == 0 || count <= (limit - offset) / size;
}

bool kaz_read_at(kaz_file *file, std::uint64_t position, void *buffer, std::size_t count)
{
  // The read is passed as one item of COUNT bytes, which also lets a count of 0 through. Checking
  // first keeps a position past the end from reaching the conversion to long.
  if (!kaz_fits_in_file(file, position, 1, count)) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  if (kaz_seek_to(file, static_cast<long>(position), 0) != 0)
    return false;
  if (kaz_read_bytes(buffer, count, file) != count) {
    // A system error already recorded says more than truncation does, so it is kept.
    if (kaz_last_error() != kaz_err_system)
      kaz_record_error(kaz_err_truncated);
    return false;
  }
  return true;
}

// BITS must be a multiple of 8 and at most 64 to suit the value; 24 stores three bytes. Any other
// remainder is a caller's mistake and goes to the internal abort.
void kaz_put_bits(std::uint64_t value, void *buffer, unsigned bits, bool big_endian)
{
  if (bits % 8 != 0)
    kaz_internal_abort("libkaz", __LINE__, "kaz_put_bits");
  store_field(value, buffer, bits / 8, big_endian);
}

std::uint64_t kaz_get_bits(const void *buffer, unsigned bits, bool big_endian)
{
  if (bits % 8 != 0)
    kaz_internal_abort("libkaz", __LINE__, "kaz_get_bits");
  return load_field(buffer, bits / 8, big_endian);
}

// Rounds down: 40 halves to 20, 10, 5, 2 and 1, giving 5. Both 0 and 1 give 0, so a caller that
// must tell them apart has to test first.
unsigned kaz_floor_log2(std::uint32_t value)
{
  unsigned halvings = 0;
  while (value > 1) {
    value >>= 1;
    halvings++;
  }
  return halvings;
}

// An unknown order on either side matches anything, so only two known and different orders are
// refused.
bool kaz_check_byte_orders(kaz_file *input, kaz_file *output)
{
  kaz_byte_order in = input->file_vector->data_order;
  kaz_byte_order out = output->file_vector->data_order;
  if (in == out || in == kaz_byte_order::unknown || out == kaz_byte_order::unknown)
    return true;
  // The text is chosen by the input's order alone, as the output is known to differ by now. A
  // translation must keep the %s, since the result is used as the format.
  const char *message =
      in == kaz_byte_order::big
          ? "%s: compiled for a big endian system and target is little endian"
          : "%s: compiled for a little endian system and target is big endian";
  kaz_error_hook(kaz_translate(message), kaz_display_name(input));
  kaz_record_error(kaz_err_wrong_format);
  return false;
}

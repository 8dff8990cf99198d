// Intel hex files.  Reading checks every record's checksum and scans runs of
// data at consecutive addresses into ".secN" sections, following the
// segment and linear base records; writing keeps the stored bytes sorted by
// address and emits records of at most 16 bytes at close.

#include <cstring>
#include <string>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"
#include "objfile-lib/memory_images.h"
#include "objfile-lib/srec_chunks.h"

namespace {

// The state kept in a file's format_data: the list of chunks that kaz_ihex_store_contents hands to
// kaz_keep_chunk and kaz_ihex_write_contents later walks from first_chunk. It comes zeroed from
// the file's pool, so the list starts out empty.
struct kaz_ihex_data {
  kaz_srec_chunk *first_chunk;
  kaz_srec_chunk *last_chunk;
};

void kaz_ihex_bad_char(kaz_file *file, unsigned line, int c, bool error_flag)
{
  kaz_report_bad_hex_char(file, line, c, error_flag,
                          "%s:%d: unexpected character `%s' in Intel Hex file\n");
}

// Reads COUNT hexadecimal digits into DIGITS; a short read or a character
// that is not a digit is reported.
bool read_digits(kaz_file *file, kaz_char_reader &reader, unsigned line, std::string &digits,
                 std::size_t count)
{
  digits.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    int c = reader.next();
    if (kaz_hex_value(c) < 0) {
      kaz_ihex_bad_char(file, line, c, reader.failed());
      return false;
    }
    digits[i] = static_cast<char>(c);
  }
  return true;
}

// Four digits, high byte first: "1234" gives 0x12 << 8 | 0x34 = 0x1234. The digits must have
// passed read_digits, as a negative result from kaz_hex_byte would vanish in the cast.
unsigned hex16(const char *digits)
{
  return static_cast<unsigned>(kaz_hex_byte(digits)) << 8
         | static_cast<unsigned>(kaz_hex_byte(digits + 2));
}

bool fail_record(kaz_file *file, const char *format, unsigned line)
{
  kaz_error_hook(format, kaz_display_name(file), line);
  kaz_record_error(kaz_err_bad_value);
  return false;
}

// Walks the records once and notes only where each section starts and how long it is;
// ihex_read_section decodes the bytes later. Ends with success at a type 1 record, or at the end
// of input when there is none.
bool kaz_ihex_scan(kaz_file *file)
{
  kaz_char_reader reader(file);
  if (!reader.seek(0))
    return false;
  kaz_vma entry = 0;
  std::uint64_t segment_base = 0;
  std::uint64_t linear_base = 0;
  kaz_section *section = nullptr;
  unsigned line = 1;
  std::string header;
  std::string body;
  for (;;) {
    int c = reader.next();
    if (c < 0)
      break;
    if (c == '\r')
      continue;
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c != ':') {
      kaz_ihex_bad_char(file, line, c, reader.failed());
      return false;
    }
    // The colon has just been read, so the record starts one character back. ihex_read_section
    // seeks here and expects to meet that colon first.
    long position = reader.position() - 1;
    if (!read_digits(file, reader, line, header, 8))
      return false;
    unsigned length = static_cast<unsigned>(kaz_hex_byte(header.data()));
    unsigned address = hex16(header.data() + 2);
    unsigned type = static_cast<unsigned>(kaz_hex_byte(header.data() + 6));
    // Two digits for each data byte and two for the checksum: a length of 16 reads 34 digits.
    if (!read_digits(file, reader, line, body, 2 * length + 2))
      return false;
    unsigned sum = length + (address & 0xff) + (address >> 8) + type;
    std::string data(length, '\0');
    for (unsigned i = 0; i < length; ++i) {
      data[i] = static_cast<char>(kaz_hex_byte(body.data() + 2 * i));
      sum += static_cast<unsigned char>(data[i]);
    }
    // The checksum brings the sum of the record's bytes to zero modulo 256. A sum of 0x16 expects
    // 0xea; the outer mask turns 0x100 into 0 when the low byte of the sum is already 0.
    unsigned expected = (0x100 - (sum & 0xff)) & 0xff;
    unsigned found = static_cast<unsigned>(kaz_hex_byte(body.data() + 2 * length));
    if (expected != found) {
      kaz_error_hook("%s:%u: bad checksum in Intel Hex file (expected %u, found %u)",
                     kaz_display_name(file), line, expected, found);
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    // Goes through unsigned char because plain char may be signed, and a byte such as 0x80 would
    // then spread its sign bit over the shifted values below.
    auto byte = [&data](unsigned i) { return static_cast<unsigned>(static_cast<unsigned char>(data[i])); };
    switch (type) {
    case 0: {
      // Both bases count, since neither base record clears the other's. The sum is taken in 64
      // bits so that one past 32 bits reaches the range check instead of wrapping.
      std::uint64_t absolute = linear_base + segment_base + address;
      if (!kaz_image_range_fits(absolute, length)) {
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      // A record that starts where the section ends extends it: 16 bytes at 0x100 are continued by
      // a record at 0x110. Any other address starts a new section, unless the record is empty,
      // which leaves the current section in place.
      if (section != nullptr
          && std::uint64_t{section->section_vma} + section->stored_size == absolute) {
        section->stored_size += length;
      } else if (length > 0) {
        section = kaz_new_numbered_section(file);
        if (section == nullptr)
          return false;
        section->section_flags = SECTION_HAS_CONTENTS | SECTION_LOAD | SECTION_ALLOC;
        section->section_vma = section->section_lma = static_cast<kaz_vma>(absolute);
        section->stored_size = length;
        section->contents_pos = position;
      }
      break;
    }
    case 1:
      // The end record's own address serves as the entry only when the start records left it at
      // zero. Whatever follows this record is not read.
      if (entry == 0)
        entry = address;
      file->entry_address = entry;
      return true;
    case 2:
      if (length != 2)
        return fail_record(file, "%s:%u: bad extended address record length in Intel Hex file",
                           line);
      // The two bytes are a segment number in units of 16: 0x12 0x34 gives 0x1234 << 4 = 0x12340.
      segment_base = (byte(0) << 8 | byte(1)) << 4;
      // The next data record must open a new section even if its address follows on, because
      // ihex_read_section fails on a record of any type but 0 inside a section. The other non-data
      // records below do the same.
      section = nullptr;
      break;
    case 3:
      if (length != 4)
        return fail_record(file, "%s:%u: bad extended start address length in Intel Hex file",
                           line);
      // A segment and an offset: the bytes 12 34 00 10 add 0x12340 + 0x10 = 0x12350.
      entry += ((byte(0) << 8 | byte(1)) << 4) + (byte(2) << 8 | byte(3));
      section = nullptr;
      break;
    case 4:
      if (length != 2)
        return fail_record(
            file, "%s:%u: bad extended linear address record length in Intel Hex file", line);
      linear_base = std::uint64_t{byte(0) << 8 | byte(1)} << 16;
      section = nullptr;
      break;
    case 5:
      // The two-byte form adds an upper half to the entry gathered so far; the four-byte form
      // replaces it.
      if (length == 2)
        entry += (byte(0) << 8 | byte(1)) << 16;
      else if (length == 4)
        entry = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      else
        return fail_record(
            file, "%s:%u: bad extended linear start address length in Intel Hex file", line);
      section = nullptr;
      break;
    default:
      kaz_error_hook("%s:%u: unrecognized ihex type %u in Intel Hex file\n",
                     kaz_display_name(file), line, type);
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
  }
  // A negative character stands for the end of input as well as a failed read; only the reader's
  // flag tells them apart.
  if (reader.failed()) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  file->entry_address = entry;
  return true;
}

// Decodes the data records from contents_pos on; never writes past
// stored_size, so a file changed since the scan fails instead.
bool ihex_read_section(kaz_file *file, kaz_section *section, unsigned char *buffer)
{
  kaz_char_reader reader(file);
  if (!reader.seek(section->contents_pos))
    return false;
  std::size_t stored = 0;
  char header[8];
  std::string digits;
  for (;;) {
    int c = reader.next();
    if (c < 0)
      break;
    if (c == '\r' || c == '\n')
      continue;
    if (c != ':')
      kaz_report_assertion("ihex", __LINE__);
    if (!reader.read(header, 8))
      break;
    int length = kaz_hex_byte(header);
    int type = kaz_hex_byte(header + 6);
    if (length < 0 || type != 0) {
      kaz_error_hook("%s: internal error in ihex_read_section", kaz_display_name(file));
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    digits.resize(2 * static_cast<std::size_t>(length));
    if (!reader.read(digits.data(), digits.size()))
      break;
    // Checked for the whole record before any of its bytes is stored. Leaving the loop here ends
    // in the bad section length error below.
    if (stored + static_cast<std::size_t>(length) > section->stored_size)
      break;
    for (int i = 0; i < length; ++i) {
      int value = kaz_hex_byte(digits.data() + 2 * i);
      if (value < 0) {
        kaz_record_error(kaz_err_bad_value);
        return false;
      }
      buffer[stored++] = static_cast<unsigned char>(value);
    }
    if (stored == section->stored_size)
      return true;
    // Read only to get past them, so that the next character is a line end or a colon. The scan
    // has already compared the checksum.
    char checksum[2];
    if (!reader.read(checksum, 2))
      break;
  }
  if (reader.failed()) {
    kaz_record_error(kaz_err_system);
    return false;
  }
  kaz_error_hook("%s: bad section length in ihex_read_section", kaz_display_name(file));
  kaz_record_error(kaz_err_bad_value);
  return false;
}

// Writes one record as a single line. Count 2, address 0, type 4 and the bytes 00 10 sum to 0x16,
// so the line is ":020000040010EA". Only the low 16 bits of the address are written, so callers
// take off the base first. DATA may be null when COUNT is 0.
bool kaz_ihex_put_record(kaz_file *file, unsigned count, unsigned address, unsigned type,
                         const unsigned char *data)
{
  // The count is one byte of the record.
  if (count > 255) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  // The 13 are the colon, two digits of count, four of address, two of type, two of checksum, and
  // the CR and LF. No terminating zero is stored; the length comes from p.
  char line[13 + 2 * 255];
  char *p = line;
  unsigned sum = 0;
  auto put = [&p, &sum](unsigned byte) {
    *p++ = kaz_upper_digits[byte >> 4 & 0xf];
    *p++ = kaz_upper_digits[byte & 0xf];
    sum += byte;
  };
  *p++ = ':';
  put(count);
  put(address >> 8 & 0xff);
  put(address & 0xff);
  put(type);
  for (unsigned i = 0; i < count; ++i)
    put(data[i]);
  unsigned checksum = (0x100 - (sum & 0xff)) & 0xff;
  *p++ = kaz_upper_digits[checksum >> 4];
  *p++ = kaz_upper_digits[checksum & 0xf];
  *p++ = '\r';
  *p++ = '\n';
  auto length = static_cast<std::size_t>(p - line);
  return kaz_write_bytes(line, length, file) == length;
}

kaz_ihex_data *ihex_data(kaz_file *file)
{
  return static_cast<kaz_ihex_data *>(file->format_data);
}

} // namespace

bool kaz_ihex_new(kaz_file *file)
{
  auto *data = static_cast<kaz_ihex_data *>(kaz_pool_zalloc(file, sizeof(kaz_ihex_data)));
  if (data == nullptr)
    return false;
  file->format_data = data;
  return true;
}

// Tests the first nine characters, a colon and eight digits with a type of at most 5, before
// paying for a full scan. The scan adds sections to the file, so the state is saved first and
// restored if it fails.
const kaz_target_vector *kaz_ihex_recognize(kaz_file *file)
{
  char header[9];
  if (kaz_seek_to(file, 0, 0) != 0 || kaz_read_bytes(header, 9, file) != 9) {
    // A file too short for one record header is simply not in this format; other read errors keep
    // their own code.
    if (kaz_last_error() == kaz_err_truncated)
      kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  bool digits = header[0] == ':';
  for (int i = 1; i < 9 && digits; ++i)
    digits = kaz_hex_value(static_cast<unsigned char>(header[i])) >= 0;
  if (!digits || kaz_hex_byte(header + 7) > 5) {
    kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  kaz_saved_state saved;
  if (!kaz_save_state(file, &saved))
    return nullptr;
  kaz_vma entry_before = file->entry_address;
  auto *data = static_cast<kaz_ihex_data *>(kaz_pool_zalloc(file, sizeof(kaz_ihex_data)));
  saved.marker = data;
  if (data != nullptr)
    file->format_data = data;
  if (data == nullptr || !kaz_ihex_scan(file)) {
    kaz_restore_state(file, &saved);
    file->entry_address = entry_before;
    return nullptr;
  }
  kaz_drop_saved_state(file, &saved);
  return file->file_vector;
}

bool kaz_ihex_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                            std::size_t offset, std::size_t count)
{
  // ihex_read_section can only decode a section from its first record, so the offset and count are
  // left to kaz_decoded_read.
  return kaz_decoded_read(file, section, buffer, offset, count, ihex_read_section);
}

// Emits nothing itself: the bytes wait in the chunk list, placed by load address (section_lma),
// until kaz_ihex_write_contents. Empty writes, and sections that are not both allocated and
// loaded, succeed without being kept.
bool kaz_ihex_store_contents(kaz_file *file, kaz_section *section, const void *data,
                             std::size_t offset, std::size_t count)
{
  if (count == 0 || (section->section_flags & (SECTION_ALLOC | SECTION_LOAD))
                        != (SECTION_ALLOC | SECTION_LOAD))
    return true;
  if (!kaz_image_range_fits(std::uint64_t{section->section_lma} + offset, count)) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  kaz_ihex_data *ihex = ihex_data(file);
  return kaz_keep_chunk(file, &ihex->first_chunk, &ihex->last_chunk, data,
                        section->section_lma + static_cast<kaz_vma>(offset), count);
}

// Emits the data records, with base records where needed, then the entry and the end record. It
// relies on chunks in ascending address order: the bases only move up, and an address below them
// would wrap the subtraction that gives the record address.
bool kaz_ihex_write_contents(kaz_file *file)
{
  kaz_ihex_data *ihex = ihex_data(file);
  if (ihex == nullptr) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  std::uint64_t segment_base = 0;
  std::uint64_t linear_base = 0;
  for (const kaz_srec_chunk *chunk = ihex->first_chunk; chunk != nullptr; chunk = chunk->next) {
    std::uint64_t address = chunk->address;
    const unsigned char *bytes = chunk->data;
    std::size_t left = chunk->size;
    while (left > 0) {
      std::size_t now = left < 16 ? left : 16;
      // A record address has 16 bits, so a new base is due only once the address leaves the
      // current 64 KiB window. Both bases start at zero, and data below 0x10000 needs no base
      // record.
      if (address > linear_base + segment_base + 0xffff) {
        if (address <= 0xfffff) {
          if (linear_base != 0)
            kaz_report_assertion("ihex", __LINE__);
          // Up to 0xfffff a type 2 record is enough. Address 0x12345 gives base 0x10000, written
          // as the bytes 10 00, and record address 0x2345.
          segment_base = address & 0xf0000;
          unsigned char value[2] = {static_cast<unsigned char>((segment_base >> 12) & 0xff), 0};
          if (!kaz_ihex_put_record(file, 2, 0, 2, value))
            return false;
        } else {
          // A reader adds both bases, as kaz_ihex_scan does, so a segment base still in force must
          // be set to zero before the linear one is written.
          if (segment_base != 0) {
            unsigned char zero[2] = {0, 0};
            if (!kaz_ihex_put_record(file, 2, 0, 2, zero))
              return false;
            segment_base = 0;
          }
          // Address 0x123456 gives base 0x120000, written as the bytes 00 12, and record address
          // 0x3456.
          linear_base = address & 0xffff0000;
          unsigned char value[2] = {static_cast<unsigned char>(linear_base >> 24),
                                    static_cast<unsigned char>((linear_base >> 16) & 0xff)};
          if (!kaz_ihex_put_record(file, 2, 0, 4, value))
            return false;
        }
      }
      std::uint64_t record_address = address - (linear_base + segment_base);
      // A record must not run past its window. With 16 bytes left at 0xfff8 only 8 go out, and the
      // next round moves the base for the rest.
      if (record_address + now > 0x10000)
        now = static_cast<std::size_t>(0x10000 - record_address);
      if (!kaz_ihex_put_record(file, static_cast<unsigned>(now),
                               static_cast<unsigned>(record_address), 0, bytes))
        return false;
      address += now;
      bytes += now;
      left -= now;
    }
  }
  kaz_vma entry = file->entry_address;
  // A zero entry gets no start record; the scan also starts from zero, so it reads back the same.
  if (entry != 0) {
    if (entry <= 0xfffff) {
      // Segment and offset, as the scan reads type 3: 0x12345 becomes 10 00 23 45, that is 0x10000
      // + 0x2345.
      unsigned char start[4] = {static_cast<unsigned char>((entry & 0xf0000) >> 12), 0,
                                static_cast<unsigned char>(entry >> 8 & 0xff),
                                static_cast<unsigned char>(entry & 0xff)};
      if (!kaz_ihex_put_record(file, 4, 0, 3, start))
        return false;
    } else {
      unsigned char start[4] = {static_cast<unsigned char>(entry >> 24),
                                static_cast<unsigned char>(entry >> 16 & 0xff),
                                static_cast<unsigned char>(entry >> 8 & 0xff),
                                static_cast<unsigned char>(entry & 0xff)};
      if (!kaz_ihex_put_record(file, 4, 0, 5, start))
        return false;
    }
  }
  return kaz_ihex_put_record(file, 0, 0, 1, nullptr);
}

bool kaz_ihex_set_arch(kaz_file *file, std::uint32_t arch, std::uint32_t machine)
{
  // Architecture 0 is accepted even when kaz_assign_arch_mach refuses it.
  return kaz_assign_arch_mach(file, arch, machine) || arch == 0;
}

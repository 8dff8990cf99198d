// What the S-record, Intel hex and Tektronix formats share: the address
// range every image can hold, the sorted list of data chunks a writer keeps
// until close, the decoded bytes a reader keeps per section, hexadecimal
// digits, and a buffered character reader that tells the end of a file from
// a failed read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objfile-lib/kaz_file.h"

struct kaz_section;

struct kaz_srec_chunk {
  kaz_srec_chunk *next;
  // A pool copy of the bytes.
  unsigned char *data;
  // The load address of the first byte.
  kaz_vma address;
  std::size_t size;
};

// Whether COUNT bytes from address START stay inside the 32-bit address
// space.  Bytes that would wrap round to 0 cannot be placed by any memory
// image: the readers refuse such records and the writers such stores.
constexpr std::uint64_t kaz_address_space = std::uint64_t{1} << 32;
constexpr bool kaz_image_range_fits(std::uint64_t start, std::uint64_t count)
{
  return start <= kaz_address_space && count <= kaz_address_space - start;
}

// Keeps a pool copy of COUNT bytes at ADDRESS in the list from *FIRST to
// *LAST, sorted by address (appended when at or above the last chunk's
// address); false with kaz_err_no_memory.
bool kaz_keep_chunk(kaz_file *file, kaz_srec_chunk **first, kaz_srec_chunk **last,
                    const void *data, kaz_vma address, std::size_t count);

// A new section named ".secN", N one past the file's section count (the
// name in the file's pool); null when it cannot be made.
kaz_section *kaz_new_numbered_section(kaz_file *file);

// The value of a hexadecimal digit, or -1.
int kaz_hex_value(int c);
// Two digits as a byte, or -1 when either is not a digit.
int kaz_hex_byte(const char *digits);
extern const char kaz_upper_digits[17];

// Serves a section's bytes from the decoded copy in section_format_data,
// filling it first with DECODE; a section of size 0 decodes nothing.
bool kaz_decoded_read(kaz_file *file, kaz_section *section, void *buffer, std::size_t offset,
                      std::size_t count,
                      bool (*decode)(kaz_file *file, kaz_section *section, unsigned char *buffer));

// Characters of a file through a buffer of its own.  The end of the file
// gives -1 with failed() false; a failed read gives -1 with failed() true.
class kaz_char_reader {
public:
  explicit kaz_char_reader(kaz_file *file) : file_(file) {}
  bool seek(long position);
  int next()
  {
    if (pos_ == len_ && !refill())
      return -1;
    return buffer_[pos_++];
  }
  // The position of the character the next call to next() gives.
  long position() const { return base_ + static_cast<long>(pos_); }
  // Reads COUNT characters into OUT; false at the end or on a failure.
  bool read(char *out, std::size_t count);
  bool failed() const { return failed_; }

private:
  bool refill();
  kaz_file *file_;
  unsigned char buffer_[8192];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  long base_ = 0;
  bool failed_ = false;
  bool at_end_ = false;
};

// Reports the character C (-1 for the end of the file, which records only
// "File truncated" unless a read failed) met at LINE with MESSAGE, a format
// taking the file's name, the line and the character as shown, and records
// "Bad value".
void kaz_report_bad_hex_char(kaz_file *file, unsigned line, int c, bool error_flag,
                             const char *message);

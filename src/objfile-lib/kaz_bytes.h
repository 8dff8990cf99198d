// The library's small shared pieces: allocation that records
// kaz_err_no_memory, 16/32/64-bit loads and stores in either byte order
// (the vectors' byte-order slots point here), bounded reads at a file
// position, whole-field bit helpers, the
// generic section-contents reader and writer, and the stub operations that
// fill the vector slots a format does not support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "objfile-lib/kaz_file.h"

struct kaz_section;
struct kaz_target_vector;

// Each records kaz_err_no_memory when it returns null for a nonzero size.
// kaz_zalloc(0) gives whatever malloc gives, with no error.
void *kaz_alloc(std::size_t size);
void *kaz_realloc(void *pointer, std::size_t size);
void *kaz_zalloc(std::size_t size);

// Loads read from BYTES; stores take the value first.
std::uint16_t kaz_load_be16(const void *bytes);
std::uint16_t kaz_load_le16(const void *bytes);
std::int16_t kaz_load_be16_signed(const void *bytes);
std::int16_t kaz_load_le16_signed(const void *bytes);
void kaz_store_be16(std::uint16_t value, void *bytes);
void kaz_store_le16(std::uint16_t value, void *bytes);
std::uint32_t kaz_load_be32(const void *bytes);
std::uint32_t kaz_load_le32(const void *bytes);
std::int32_t kaz_load_be32_signed(const void *bytes);
std::int32_t kaz_load_le32_signed(const void *bytes);
void kaz_store_be32(std::uint32_t value, void *bytes);
void kaz_store_le32(std::uint32_t value, void *bytes);
std::uint64_t kaz_load_be64(const void *bytes);
std::uint64_t kaz_load_le64(const void *bytes);
std::int64_t kaz_load_be64_signed(const void *bytes);
std::int64_t kaz_load_le64_signed(const void *bytes);
void kaz_store_be64(std::uint64_t value, void *bytes);
void kaz_store_le64(std::uint64_t value, void *bytes);

// True when all 4 bytes were written.
bool kaz_write_be32_to_file(kaz_file *file, std::uint32_t value);

// Whether COUNT entries of SIZE bytes at OFFSET lie inside FILE.
bool kaz_fits_in_file(kaz_file *file, std::uint64_t offset, std::uint64_t count,
                      std::uint64_t size);
// Exactly COUNT bytes at POSITION into BUFFER.  A range past the end of the
// file fails with kaz_err_truncated before anything is read, so a forged
// offset or size costs nothing; a short read records kaz_err_truncated
// unless the system failed.
bool kaz_read_at(kaz_file *file, std::uint64_t position, void *buffer, std::size_t count);

// A whole field of BITS bits (a multiple of 8) stored or loaded in the given
// byte order; bytes beyond the value's 64 bits store as zeros.
void kaz_put_bits(std::uint64_t value, void *buffer, unsigned bits, bool big_endian);
std::uint64_t kaz_get_bits(const void *buffer, unsigned bits, bool big_endian);

// Number of times VALUE halves before it reaches 1 (0 for 0 and 1).
unsigned kaz_floor_log2(std::uint32_t value);

// Section contents straight from and to the file at contents_pos.
bool kaz_generic_read_contents(kaz_file *file, kaz_section *section, void *buffer,
                               std::size_t offset, std::size_t count);
bool kaz_generic_store_contents(kaz_file *file, kaz_section *section, const void *data,
                                std::size_t offset, std::size_t count);
// Windowed reading is not supported by any vector: reaching it is an
// internal error.
struct kaz_window;
[[noreturn]] bool kaz_generic_get_section_contents_in_window(kaz_file *file, kaz_section *section,
                                                             kaz_window *window,
                                                             std::size_t offset,
                                                             std::size_t count);

// 'L' starts local labels of vectors whose symbols carry the prefix '_',
// '.' those of every other vector.
bool kaz_generic_local_label_test(kaz_file *file, const char *name);
// False, with a report and kaz_err_wrong_format, when the two data byte
// orders are known and differ.
bool kaz_check_byte_orders(kaz_file *input, kaz_file *output);

// Stubs.  Each ignores its arguments; the templates take the shape of the
// slot they are stored in, so one stub fits every slot of its kind.
template <typename... Args>
bool kaz_stub_refuse(Args...)
{
  kaz_record_error(kaz_err_bad_operation);
  return false;
}

template <typename... Args>
bool kaz_stub_true(Args...)
{
  return true;
}

template <typename T, typename... Args>
T *kaz_stub_refuse_null(Args...)
{
  kaz_record_error(kaz_err_bad_operation);
  return nullptr;
}

template <typename T, typename... Args>
T kaz_stub_zero(Args...)
{
  return 0;
}

template <typename T, typename... Args>
T kaz_stub_refuse_minus_one(Args...)
{
  kaz_record_error(kaz_err_bad_operation);
  return -1;
}

template <typename... Args>
void kaz_stub_nothing(Args...)
{
}

const char *kaz_stub_no_core_command(kaz_file *file);
int kaz_stub_no_core_signal(kaz_file *file);
bool kaz_stub_no_core_match(kaz_file *core_file, kaz_file *executable);
// The recogniser of a format the vector does not read: kaz_err_wrong_format.
const kaz_target_vector *kaz_stub_not_this_format(kaz_file *file);

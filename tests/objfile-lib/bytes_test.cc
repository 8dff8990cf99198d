// Byte-order loads and stores (the 64-bit ones are real), bounded reads at
// a position, whole-field bit access, floor of log2, the local-label test, the byte-order check, the
// allocation wrappers and the generic section-contents reader and writer.

#include "objfile-lib/report_capture.h"
#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Results are widened to 64 signed bits so that signed and unsigned loads share one table: a
// missing sign extension shows up as a large positive number instead of a negative one.
struct load_case {
  const char *name;
  std::vector<unsigned char> bytes;
  std::int64_t (*load)(const unsigned char *);
  std::int64_t expected;
};

TEST(byte_order, loads_give_the_value_in_their_order)
{
  // The same two bytes give four answers. FF FE is 0xfffe in big-endian order, or -2 when signed;
  // in little-endian order it is 0xfeff = 65279, and signed that is 65279 - 65536 = -257.
  const std::vector<load_case> cases = {
      {"be16 signed FF FE", {0xff, 0xfe}, [](const unsigned char *p) -> std::int64_t { return kaz_load_be16_signed(p); }, -2},
      {"le16 FF FE", {0xff, 0xfe}, [](const unsigned char *p) -> std::int64_t { return kaz_load_le16(p); }, 0xfeff},
      {"be16 FF FE", {0xff, 0xfe}, [](const unsigned char *p) -> std::int64_t { return kaz_load_be16(p); }, 0xfffe},
      {"le16 signed FF FE", {0xff, 0xfe}, [](const unsigned char *p) -> std::int64_t { return kaz_load_le16_signed(p); }, -257},
      {"be32", {0x80, 0, 0, 1}, [](const unsigned char *p) -> std::int64_t { return kaz_load_be32(p); }, 0x80000001},
      {"be32 signed", {0x80, 0, 0, 1}, [](const unsigned char *p) -> std::int64_t { return kaz_load_be32_signed(p); }, -0x7fffffff},
      {"le32", {0x80, 0, 0, 1}, [](const unsigned char *p) -> std::int64_t { return kaz_load_le32(p); }, 0x01000080},
      {"le32 signed", {0, 0, 0, 0xff}, [](const unsigned char *p) -> std::int64_t { return kaz_load_le32_signed(p); }, -0x1000000},
      // 8-byte debugging fields must keep at least their low 32 bits.
      {"be64 small", {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}, [](const unsigned char *p) -> std::int64_t { return static_cast<std::int64_t>(kaz_load_be64(p)); }, 0x12345678},
      {"le64 small", {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, [](const unsigned char *p) -> std::int64_t { return static_cast<std::int64_t>(kaz_load_le64(p)); }, 0x12345678},
      {"be64 wide", {1, 2, 3, 4, 5, 6, 7, 8}, [](const unsigned char *p) -> std::int64_t { return static_cast<std::int64_t>(kaz_load_be64(p)); }, 0x0102030405060708},
      {"le64 wide", {1, 2, 3, 4, 5, 6, 7, 8}, [](const unsigned char *p) -> std::int64_t { return static_cast<std::int64_t>(kaz_load_le64(p)); }, 0x0807060504030201},
      {"be64 signed", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, [](const unsigned char *p) -> std::int64_t { return kaz_load_be64_signed(p); }, -2},
      {"le64 signed", {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, [](const unsigned char *p) -> std::int64_t { return kaz_load_le64_signed(p); }, -2},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.load(c.bytes.data()), c.expected);
  }
}

TEST(byte_order, stores_write_the_bytes_the_loads_read)
{
  // One buffer serves every store, so each comparison looks at just the 2, 4 or 8 bytes the
  // preceding store wrote; what lies after them is left from earlier stores.
  unsigned char bytes[8];
  kaz_store_be16(0xabcd, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 2), (std::vector<unsigned char>{0xab, 0xcd}));
  kaz_store_le16(0xabcd, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 2), (std::vector<unsigned char>{0xcd, 0xab}));
  kaz_store_be32(0x01020304, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
  kaz_store_le32(0x01020304, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{4, 3, 2, 1}));
  kaz_store_be64(0x0102030405060708, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The load must undo the store, which shows that the pair agrees on the upper 32 bits as well.
  EXPECT_EQ(kaz_load_be64(bytes), 0x0102030405060708u);
  kaz_store_le64(0x0102030405060708, bytes);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(kaz_load_le64(bytes), 0x0102030405060708u);
}

// The length of stored is the field's width in bytes, bits / 8; the test sizes its buffer from it.
struct bits_case {
  unsigned bits;
  bool big_endian;
  std::vector<unsigned char> stored;
};

TEST(bit_fields, whole_fields_in_either_order)
{
  // The four low bytes differ from one another, so a wrong order or a wrong choice of bytes is
  // visible. A 24-bit field keeps the low bytes 0b 0c 0d and drops 0a.
  const std::uint64_t value = 0x0a0b0c0d;
  const std::vector<bits_case> cases = {
      {32, true, {0x0a, 0x0b, 0x0c, 0x0d}},
      {32, false, {0x0d, 0x0c, 0x0b, 0x0a}},
      {24, true, {0x0b, 0x0c, 0x0d}},
      {24, false, {0x0d, 0x0c, 0x0b}},
      {8, true, {0x0d}},
      {64, true, {0, 0, 0, 0, 0x0a, 0x0b, 0x0c, 0x0d}},
      // Bytes past the value's 64 bits are zeros.
      {72, false, {0x0d, 0x0c, 0x0b, 0x0a, 0, 0, 0, 0, 0}},
  };
  for (const bits_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << (c.big_endian ? " big" : " little"));
    // The filler is neither zero nor a byte of the value, so a byte that kaz_put_bits failed to
    // write, such as a leading zero of the 64-bit case, would be noticed.
    std::vector<unsigned char> buffer(c.stored.size(), 0xee);
    kaz_put_bits(value, buffer.data(), c.bits, c.big_endian);
    EXPECT_EQ(buffer, c.stored);
    // Shifting a 64-bit number by 64 or more is undefined, so wide fields take an all-ones mask.
    // For 24 bits the mask is 0xffffff and the value read back is 0x0b0c0d.
    std::uint64_t mask = c.bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << c.bits) - 1;
    EXPECT_EQ(kaz_get_bits(c.stored.data(), c.bits, c.big_endian), value & mask);
  }
}

TEST(bit_fields_death, a_partial_byte_is_an_internal_error)
{
  // In this style the child process runs the test binary afresh up to the death statement instead
  // of continuing from a bare fork, which is sounder if threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unsigned char buffer[4] = {};
  // Neither 12 nor 7 is a multiple of 8. The call must end the process with status 1, and the
  // pattern leaves the reported line number open so that edits to the library don't break the
  // test.
  EXPECT_EXIT(kaz_put_bits(1, buffer, 12, true), testing::ExitedWithCode(1),
              "KAZ 20030315 20030315 internal error, aborting at libkaz line [0-9]+ in "
              "kaz_put_bits\n\nKAZ: Please report this bug.");
  EXPECT_EXIT(kaz_get_bits(buffer, 7, false), testing::ExitedWithCode(1),
              "aborting at libkaz line [0-9]+ in kaz_get_bits");
}

TEST(floor_log2, counts_halvings)
{
  // Zero has no logarithm, and the function answers 0 for it as it does for 1. The pair 4096 and
  // 4097 shows rounding down, and the all-ones word gives the highest result, 31.
  const std::vector<std::pair<std::uint32_t, unsigned>> cases = {
      {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4096, 12}, {4097, 12}, {0xffffffff, 31}};
  for (auto [value, expected] : cases)
    EXPECT_EQ(kaz_floor_log2(value), expected) << value;
}

TEST(local_labels, prefix_depends_on_the_symbol_prefix)
{
  // These files are never opened: they are zeroed objects with just the vector set, which is
  // enough for the label test to pick its prefix.
  kaz_file aout{};
  aout.file_vector = &kaz_aout_i386_vector;
  kaz_file elf{};
  elf.file_vector = &kaz_elf32_i386_vector;
  EXPECT_TRUE(kaz_generic_local_label_test(&aout, "L12"));
  EXPECT_FALSE(kaz_generic_local_label_test(&aout, ".L12"));
  EXPECT_TRUE(kaz_generic_local_label_test(&elf, ".L12"));
  EXPECT_FALSE(kaz_generic_local_label_test(&elf, "L12"));
  // An empty name has no first character to match and must simply be no local label.
  EXPECT_FALSE(kaz_generic_local_label_test(&elf, ""));
  // The same question asked through the vector's own entry, as a caller holding only the vector
  // would.
  EXPECT_TRUE(kaz_elf32_i386_vector.local_label_test(&elf, ".Ltmp"));
}

using kaz_test::reports;
using kaz_test::capture_report;

// The member's initializer installs the hook and keeps the one it replaced; the body then empties
// the shared list, so messages from an earlier test are not counted. The destructor restores the
// old hook even when a failed ASSERT leaves the test early.
struct report_capture {
  kaz_report_fn previous = kaz_install_report_hook(capture_report);
  report_capture() { reports.clear(); }
  ~report_capture() { kaz_install_report_hook(previous); }
};

TEST(byte_order_check, known_orders_must_agree)
{
  report_capture capture;
  kaz_file little{};
  little.file_name = "in.o";
  little.file_vector = &kaz_elf32_little_vector;
  kaz_file big{};
  big.file_name = "big.o";
  big.file_vector = &kaz_elf32_big_vector;
  kaz_file srec{};
  srec.file_name = "out.srec";
  srec.file_vector = &kaz_srec_vector;

  // The S-record file has no byte order to disagree with, so it passes on either side, against big
  // and little alike. Agreement must also leave no message.
  EXPECT_TRUE(kaz_check_byte_orders(&srec, &big));
  EXPECT_TRUE(kaz_check_byte_orders(&little, &srec));
  EXPECT_TRUE(kaz_check_byte_orders(&little, &little));
  EXPECT_TRUE(reports.empty());

  // Resets the last error, so the wrong-format code seen below must come from the refusal itself.
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_check_byte_orders(&little, &big));
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
  EXPECT_FALSE(kaz_check_byte_orders(&big, &little));
  // One message for each refusal. It names the first argument's file and order, then the second's
  // order as the target, so swapping the arguments changes the text.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "in.o: compiled for a little endian system and target is big endian");
  EXPECT_EQ(reports[1], "big.o: compiled for a big endian system and target is little endian");
}

TEST(allocation, empty_requests_record_no_error)
{
  // The C library may return null for a request of zero bytes, and the wrappers must not take that
  // for running out of memory. Passing the result straight to free is fine, since free accepts
  // null.
  kaz_record_error(kaz_err_none);
  std::free(kaz_zalloc(0));
  std::free(kaz_alloc(0));
  EXPECT_EQ(kaz_last_error(), kaz_err_none);

  auto *zeroed = static_cast<unsigned char *>(kaz_zalloc(64));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 64, 0), 64);
  // Growing may move the block, so zeroed must not be used or freed after this succeeds. Byte 63
  // is the last one of the old block and must have been carried over.
  auto *grown = static_cast<unsigned char *>(kaz_realloc(zeroed, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[63], 0);
  std::free(grown);
  // With a null pointer, reallocation acts as a plain allocation.
  std::free(kaz_realloc(nullptr, 16));
}

// A section of 5 bytes at offset 2 of the file "0123456789".
struct contents_file : testing::Test {
  // Must stay ahead of path, whose initializer calls dir.write; members are initialized in the
  // order they are declared.
  scratch_dir dir;
  std::string path = dir.write("data.bin", "0123456789");
  kaz_section section{};

  void SetUp() override
  {
    // The section is filled in by hand and belongs to no file's section list; the tests hand it to
    // the generic reader and writer directly. It covers the characters "23456".
    section.section_flags = SECTION_HAS_CONTENTS;
    section.contents_pos = 2;
    section.stored_size = 5;
  }
};

TEST_F(contents_file, generic_reader_reads_inside_the_section_only)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  // Offsets count from the section's start: offset 1 is file position 2 + 1 = 3, hence "345".
  EXPECT_TRUE(kaz_generic_read_contents(file, &section, buffer, 1, 3));
  EXPECT_EQ(std::string(buffer, 3), "345");
  // Offset 5 is the section's very end, which is allowed as long as no bytes are asked for.
  EXPECT_TRUE(kaz_generic_read_contents(file, &section, buffer, 5, 0));
  EXPECT_TRUE(kaz_generic_read_contents(file, &section, buffer, 0, 5));
  EXPECT_EQ(std::string(buffer, 5), "23456");

  kaz_record_error(kaz_err_none);
  // 4 + 2 = 6 is past the section's 5 bytes, although the file itself has bytes there.
  EXPECT_FALSE(kaz_generic_read_contents(file, &section, buffer, 4, 2));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  // An offset that would wrap the end round to a small number.
  kaz_record_error(kaz_err_none);
  // With a 64-bit size_t, SIZE_MAX + 2 comes round to 1, which a check on the sum alone would
  // accept.
  EXPECT_FALSE(kaz_generic_read_contents(file, &section, buffer, SIZE_MAX, 2));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);

  // A section that claims more than the file holds: a short read fails.
  section.stored_size = 50;
  // Offset 6 is file position 8, and 4 bytes from there would end at 12 in a file of 10. The
  // request lies within the claimed 50, so the error is truncation and not a bad operation.
  EXPECT_FALSE(kaz_generic_read_contents(file, &section, buffer, 6, 4));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_TRUE(kaz_close_file_only(file));
}

TEST_F(contents_file, reads_at_a_position_stay_inside_the_file)
{
  kaz_file *file = kaz_open_for_reading(path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  // The question is whether count items of size bytes each, starting at offset, lie within the
  // file's 10 bytes.
  struct fit_case {
    std::uint64_t offset, count, size;
    bool fits;
  };
  // Products and sums that wrap 64 bits must not pass for small ones.
  const fit_case fits[] = {
      {0, 1, 10, true},          {10, 1, 0, true},          {10, 0, 4, true},
      {0, 5, 2, true},           {2, 4, 2, true},           {0, 1, 11, false},
      {11, 0, 0, false},         {9, 1, 2, false},          {2, 5, 2, false},
      {1, 1ull << 63, 2, false}, {~0ull, 1, 2, false},      {0, ~0ull, ~0ull, false},
  };
  // In the last row group, 2^63 * 2 wraps to 0, ~0 + 2 wraps to 1 and ~0 * ~0 wraps to 1, so each
  // would look small. An empty request passes at offset 10, the end, but not at 11.
  for (const fit_case &c : fits)
    EXPECT_EQ(kaz_fits_in_file(file, c.offset, c.count, c.size), c.fits)
        << c.offset << " " << c.count << " " << c.size;

  char buffer[10] = {};
  // 7 + 3 = 10 ends exactly at the end of the file, the last position at which 3 bytes fit.
  EXPECT_TRUE(kaz_read_at(file, 7, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "789");
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_read_at(file, 8, buffer, 3));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  kaz_record_error(kaz_err_none);
  // The start is 2^64 - 2, so adding 3 wraps to 1; the read must still be refused as truncated.
  EXPECT_FALSE(kaz_read_at(file, ~0ull - 1, buffer, 3));
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_TRUE(kaz_close_file_only(file));
}

TEST_F(contents_file, generic_writer_and_big_endian_words_reach_the_file)
{
  std::string out_path = dir.file("out.bin");
  kaz_file *file = kaz_openw(out_path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  // Big-endian order puts 0x41 first, so the word reaches the file as "ABCD" in positions 0 to 3.
  EXPECT_TRUE(kaz_write_be32_to_file(file, 0x41424344));
  // The write begins at file position 2 + 1 = 3 and covers 3 to 5, which turns "ABCD" into
  // "ABCxyz".
  EXPECT_TRUE(kaz_generic_store_contents(file, &section, "xyz", 1, 3));
  // A store of no bytes succeeds and leaves the file as it was.
  EXPECT_TRUE(kaz_generic_store_contents(file, &section, "", 0, 0));
  // The close comes before the file is read back by name, so that output still held in a buffer is
  // not missed.
  EXPECT_TRUE(kaz_close_file_only(file));
  // The section starts at 2, so its byte 1 overwrites the word's last byte.
  EXPECT_EQ(read_whole_file(out_path), "ABCxyz");
}

} // namespace

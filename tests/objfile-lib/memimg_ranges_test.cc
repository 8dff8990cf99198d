// What every memory-image writer does with bytes whose addresses would run
// past 0xFFFFFFFF: a section there cannot be written where its own reader
// would find it, so the store fails with "Bad value" and no byte of it
// reaches the file, while a section that ends exactly at the top is written
// and read back.

#include "memimg_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using memimg::loadable;
using memimg::read_back;
using memimg::read_section;

// The end (one past the last byte) of the highest section each format
// holds.  A Tektronix section record carries its end address, which must
// itself be an address.
struct image_target {
  const char *name;
  // Without symbols a "symbolsrec" file has no symbol block and reads as
  // plain S-records.
  const char *reader;
  std::uint64_t top;
};
const image_target image_targets[] = {
    {"srec", "srec", 1ull << 32},
    {"symbolsrec", "srec", 1ull << 32},
    {"ihex", "ihex", 1ull << 32},
    {"tekhex", "tekhex", (1ull << 32) - 1},
};

std::string pattern(std::size_t size, char first)
{
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    bytes.push_back(static_cast<char>(first + static_cast<char>(i)));
  return bytes;
}

// Stores BYTES into one loadable section at LMA; the result of the store,
// the code it left, and the result of the close.
struct store_outcome {
  bool stored;
  kaz_error_code error;
  bool closed;
};

store_outcome store_one(const std::string &path, const char *target, kaz_vma lma,
                        const std::string &bytes, std::size_t offset = 0)
{
  store_outcome outcome{};
  kaz_file *file = kaz_openw(path.c_str(), target);
  if (file == nullptr || !kaz_assign_format(file, kaz_format_object))
    return outcome;
  kaz_section *s = kaz_make_new_section(file, ".data");
  s->section_flags = loadable;
  s->section_vma = s->section_lma = lma;
  kaz_store_section_size(file, s, static_cast<std::uint32_t>(offset + bytes.size()));
  kaz_error = kaz_err_none;
  outcome.stored = kaz_write_section_contents(file, s, bytes.data(), offset, bytes.size());
  outcome.error = kaz_last_error();
  outcome.closed = kaz_close_file(file);
  if (!outcome.closed)
    kaz_close_file_only(file);
  return outcome;
}

TEST(memimg_ranges, bytes_past_the_top_of_the_address_space_are_a_bad_value)
{
  scratch_dir dir;
  // Each case ends PAST bytes beyond the format's top.
  struct range_case {
    const char *what;
    std::uint64_t past;
    std::size_t offset;
    std::size_t size;
  };
  const range_case cases[] = {
      {"a section across the top", 8, 0, 16},
      {"one byte past the top", 1, 0, 17},
      {"a store whose offset reaches past the top", 1, 0x100, 1},
  };
  for (const image_target &target : image_targets)
    for (const range_case &c : cases) {
      SCOPED_TRACE(std::string(target.name) + ": " + c.what);
      std::string path = dir.file(std::string("wrapped.") + target.name);
      auto lma = static_cast<kaz_vma>(target.top + c.past - c.offset - c.size);
      store_outcome outcome = store_one(path, target.name, lma, pattern(c.size, 'a'), c.offset);
      EXPECT_FALSE(outcome.stored);
      EXPECT_EQ(outcome.error, kaz_err_bad_value);
      // Nothing of the section reached the file: what is there reads back
      // with no section at all.
      auto image = read_back(path, target.reader);
      if (image.recognized) {
        EXPECT_TRUE(image.sections.empty());
      }
      EXPECT_EQ(read_whole_file(path).find("616263"), std::string::npos);
    }
}

TEST(memimg_ranges, a_section_ending_at_the_top_is_written_and_read_back)
{
  scratch_dir dir;
  for (const image_target &target : image_targets) {
    SCOPED_TRACE(target.name);
    std::string path = dir.file(std::string("top.") + target.name);
    std::string bytes = pattern(16, 'a');
    auto lma = static_cast<kaz_vma>(target.top - bytes.size());
    store_outcome outcome = store_one(path, target.name, lma, bytes);
    EXPECT_TRUE(outcome.stored);
    EXPECT_TRUE(outcome.closed);
    auto image = read_back(path, target.reader);
    ASSERT_TRUE(image.recognized);
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].vma, lma);
    EXPECT_EQ(image.sections[0].bytes, bytes);
  }
}

// Other sections of the same file are written as before (a Tektronix file
// refuses them all, below).
TEST(memimg_ranges, a_refused_section_leaves_the_others_written)
{
  scratch_dir dir;
  for (const image_target &target : image_targets) {
    if (std::string(target.name) == "tekhex")
      continue;
    SCOPED_TRACE(target.name);
    std::string path = dir.file(std::string("mixed.") + target.name);
    EXPECT_FALSE(memimg::write_image(path, target.name,
                                     {{".good", loadable, 0x1000, "xy"},
                                      {".bad", loadable, 0xFFFFFFF8, pattern(16, 'a')}}));
    auto image = read_back(path, target.reader);
    ASSERT_TRUE(image.recognized);
    ASSERT_EQ(image.sections.size(), 1u);
    EXPECT_EQ(image.sections[0].vma, 0x1000u);
    EXPECT_EQ(image.sections[0].bytes, "xy");
  }
}

// A Tektronix file names every section with its range, and no record can
// carry one that wraps: the whole file is refused and nothing is written.
TEST(memimg_ranges, a_tektronix_section_that_wraps_writes_nothing)
{
  scratch_dir dir;
  std::string path = dir.file("mixed.tek");
  kaz_file *file = kaz_openw(path.c_str(), "tekhex");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  kaz_section *good = kaz_make_new_section(file, ".good");
  kaz_section *wraps = kaz_make_new_section(file, ".wraps");
  ASSERT_NE(good, nullptr);
  ASSERT_NE(wraps, nullptr);
  good->section_flags = loadable;
  good->section_vma = good->section_lma = 0x1000;
  kaz_store_section_size(file, good, 2);
  wraps->section_flags = SECTION_ALLOC;
  wraps->section_vma = wraps->section_lma = 0xFFFFFFF8;
  kaz_store_section_size(file, wraps, 16);
  ASSERT_TRUE(kaz_write_section_contents(file, good, "xy", 0, 2));
  kaz_error = kaz_err_none;
  EXPECT_FALSE(kaz_close_file(file));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  kaz_close_file_only(file);
  EXPECT_EQ(read_whole_file(path), "");
}

} // namespace

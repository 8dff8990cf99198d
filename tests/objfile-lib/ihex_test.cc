// Intel hex: the records written for each base, reading with checksums and
// base records, the messages for bad records, and agreement with
// llvm-objcopy on ELF fixtures linked at chosen addresses.

#include "elf_test_files.h"
#include "memimg_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using memimg::loadable;
using memimg::read_back;
using memimg::read_section;

// A record with its checksum, computed here independently of the writer.
std::string record(unsigned type, unsigned address, const std::string &data)
{
  // The bytes go in record order: length, address with the high byte first, type, data. Each cast
  // keeps the low eight bits, so data may be at most 255 bytes and the address must fit in 16
  // bits. A type 2 record holding 0x1000 becomes 02 00 00 02 10 00.
  std::string bytes;
  bytes.push_back(static_cast<char>(data.size()));
  bytes.push_back(static_cast<char>(address >> 8));
  bytes.push_back(static_cast<char>(address));
  bytes.push_back(static_cast<char>(type));
  bytes += data;
  unsigned sum = 0;
  std::string text = ":";
  // The loop variable must be unsigned: a signed 0x80 would widen to 0xFFFFFF80, and snprintf
  // would cut that to "FF" in the three-byte buffer.
  for (unsigned char c : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", c);
    text += pair;
    sum += c;
  }
  char checksum[3];
  // The checksum is the two's complement of the low byte of the sum, so that a whole record adds
  // up to 0 modulo 256. For 02 00 00 02 10 00 the sum is 0x14 and the checksum EC. The outer mask
  // turns 0x100 into 00 when the low byte of the sum is already zero.
  std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xff)) & 0xff);
  return text + checksum + "\r\n";
}

// Returns n bytes that count up from start and wrap after 256. Within 256 bytes no value repeats,
// so data that is moved, dropped or written twice shows in a comparison.
std::string counting(std::size_t n, int start = 0)
{
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i)
    bytes.push_back(static_cast<char>(start + static_cast<int>(i)));
  return bytes;
}

// Written out as a literal, so it does not depend on record(): length 0, address 0 and type 1 sum
// to 1, which gives the checksum FF.
const std::string end_record = ":00000001FF\r\n";

// Each row writes one ".data" section through memimg::write_image and compares the whole file as
// text, so the order of the records, their split and the line ends count as much as the data.
TEST(ihex_writing, base_records_and_record_lengths)
{
  struct row {
    const char *what;
    kaz_vma address;
    std::size_t size;
    kaz_vma entry;
    std::string expected;
  };
  const std::string d20 = counting(20), d32 = counting(32);
  // Data is cut into records of at most 16 bytes, so 20 bytes at 0x12345 give 16 at offset 0x2345
  // and 4 at 0x2355, under segment 0x1000 (0x1000 * 16 = 0x10000). An entry of 0 writes no start
  // record. Base values are built with an explicit length because a plain literal would end at its
  // first zero byte.
  const std::vector<row> rows = {
      {"a segment base", 0x12345, 20, 0,
       record(2, 0, std::string("\x10\x00", 2)) + record(0, 0x2345, d20.substr(0, 16))
           + record(0, 0x2355, d20.substr(16)) + end_record},
      {"a record never crosses 64 KiB", 0xFFF8, 32, 0,
       record(0, 0xFFF8, d32.substr(0, 8)) + record(2, 0, std::string("\x10\x00", 2))
           + record(0, 0, d32.substr(8, 16)) + record(0, 0x10, d32.substr(24)) + end_record},
      {"a linear base and a linear start", 0x100000, 20, 0x100004,
       record(4, 0, std::string("\x00\x10", 2)) + record(0, 0, d20.substr(0, 16))
           + record(0, 0x10, d20.substr(16)) + record(5, 0, std::string("\x00\x10\x00\x04", 4))
           + end_record},
      {"a segment start", 0x100, 4, 0x12345,
       record(0, 0x100, d20.substr(0, 4)) + record(3, 0, std::string("\x10\x00\x23\x45", 4))
           + end_record},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    std::string path = dir.file("out.hex");
    ASSERT_TRUE(memimg::write_image(path, "ihex",
                                    {{".data", loadable, r.address, counting(r.size)}}, r.entry))
        << r.what;
    EXPECT_EQ(read_whole_file(path), r.expected) << r.what;
  }
}

// The sections are given with the higher address first, yet ".lo" is expected first, so the writer
// has to order them by address. 0x12000 is written as segment 0x1000 plus 0x2000. For 0x200000 the
// segment goes back to 0 before the linear base 0x0020, as a reader could otherwise add both.
// ".none" is not loadable and leaves no record.
TEST(ihex_writing, a_segment_base_is_cleared_before_a_linear_one)
{
  scratch_dir dir;
  std::string path = dir.file("out.hex");
  ASSERT_TRUE(memimg::write_image(path, "ihex",
                                  {{".hi", loadable, 0x200000, "H"}, {".lo", loadable, 0x12000, "L"},
                                   {".none", SECTION_ALLOC | SECTION_HAS_CONTENTS, 0, "N"}}));
  EXPECT_EQ(read_whole_file(path), record(2, 0, std::string("\x10\x00", 2)) + record(0, 0x2000, "L")
                                       + record(2, 0, std::string(2, '\0'))
                                       + record(4, 0, std::string("\x00\x20", 2))
                                       + record(0, 0, "H") + end_record);
}

// Reading names the sections ".sec1", ".sec2" and so on in file order. A record that starts where
// the last one ended extends the same section; another address starts a new one.
TEST(ihex_reading, records_become_sections)
{
  struct row {
    const char *what;
    std::string text;
    std::vector<read_section> sections;
    kaz_vma entry;
  };
  const std::string b16 = counting(16);
  // In the linear row the base 0x0010 stands for 0x100000. The 16 bytes there and the 2 at
  // 0x100010 meet, while 0x100020 lies past the end at 0x100012 and opens ".sec2". The segment
  // start 1000:0005 is 0x1000 * 16 + 5 = 0x10005. The first row ends in a bare newline, so a
  // carriage return is not required.
  const std::vector<row> rows = {
      {"one record and the end record", record(0, 0, b16) + ":00000001FF\n",
       {{".sec1", 0, loadable, b16}}, 0},
      {"a segment base moves the data", record(2, 0, std::string("\x10\x00", 2)) + record(0, 0x10, "ab")
                                            + end_record,
       {{".sec1", 0x10010, loadable, "ab"}}, 0},
      {"a linear base, consecutive records join, a gap splits",
       record(4, 0, std::string("\x00\x10", 2)) + record(0, 0, b16) + record(0, 0x10, "xy")
           + record(0, 0x20, "z") + end_record,
       {{".sec1", 0x100000, loadable, b16 + "xy"}, {".sec2", 0x100020, loadable, "z"}}, 0},
      {"the end record's address is the entry", record(0, 0, "a") + record(1, 0x1234, ""),
       {{".sec1", 0, loadable, "a"}}, 0x1234},
      {"a linear start wins over the end record",
       record(0, 0, "a") + record(5, 0, std::string("\x00\x10\x00\x04", 4)) + record(1, 0x1234, ""),
       {{".sec1", 0, loadable, "a"}}, 0x100004},
      {"a segment start", record(3, 0, std::string("\x10\x00\x00\x05", 4)) + end_record, {}, 0x10005},
      {"a zero-length data record changes nothing", record(0, 0x40, "") + end_record, {}, 0},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    auto image = read_back(dir.write("in.hex", r.text), "ihex");
    ASSERT_TRUE(image.recognized) << r.what;
    EXPECT_EQ(image.sections, r.sections) << r.what;
    EXPECT_EQ(image.entry, r.entry) << r.what;
  }
}

// Each row must be refused with the given error code and exactly the given report. An empty report
// means that the error code is set without any message.
TEST(ihex_reading, bad_records_are_reported_and_fail)
{
  struct row {
    const char *what;
    std::string text;
    kaz_error_code error;
    std::string report;
  };
  std::string good = record(0, 0, "abcd");
  std::string off_by_one = good;
  // The text ends in two checksum digits, a carriage return and a newline, so size() - 3 is the
  // last digit. The bytes of "abcd" and the length 4 sum to 0x18E, which gives checksum 0x72
  // (114); the change makes it 0x73 (115). This works because the digit is neither 9 nor F.
  off_by_one[off_by_one.size() - 3] += 1;
  const std::vector<row> rows = {
      {"a checksum off by one", off_by_one, kaz_err_bad_value,
       ":1: bad checksum in Intel Hex file (expected 114, found 115)"},
      {"type 6", good + record(6, 0, ""), kaz_err_bad_value,
       ":2: unrecognized ihex type 6 in Intel Hex file\n"},
      {"a stray character", good + "x", kaz_err_bad_value,
       ":2: unexpected character `x' in Intel Hex file\n"},
      {"a non-hexadecimal data character", ":02000000GG00\r\n", kaz_err_bad_value,
       ":1: unexpected character `G' in Intel Hex file\n"},
      {"type 2 of length 1", good + record(2, 0, "a"), kaz_err_bad_value,
       ":2: bad extended address record length in Intel Hex file"},
      {"type 3 of length 2", good + record(3, 0, "ab"), kaz_err_bad_value,
       ":2: bad extended start address length in Intel Hex file"},
      {"type 4 of length 3", good + record(4, 0, "abc"), kaz_err_bad_value,
       ":2: bad extended linear address record length in Intel Hex file"},
      {"type 5 of length 3", good + record(5, 0, "abc"), kaz_err_bad_value,
       ":2: bad extended linear start address length in Intel Hex file"},
      {"data past 0xFFFFFFFF", record(4, 0, "\xff\xff") + record(0, 0xfffe, "abc"),
       kaz_err_bad_value, ""},
      {"a record cut short", good + ":0400000061", kaz_err_truncated, ""},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    // The capture is made anew for each row, so its text holds the reports of that row alone.
    memimg::report_capture capture;
    std::string path = dir.write("in.hex", r.text);
    auto image = read_back(path, "ihex");
    EXPECT_FALSE(image.recognized) << r.what;
    EXPECT_EQ(image.error, r.error) << r.what;
    EXPECT_EQ(capture.text(), r.report.empty() ? "" : path + r.report + "|") << r.what;
  }
}

// Cuts the file at each length from one byte up to the whole and reads what is left. Whether a cut
// is recognized is not checked, only that the sections it yields have readable contents.
TEST(ihex_reading, every_cut_of_a_file_fails_or_reads_without_a_crash)
{
  const std::string whole = record(4, 0, std::string("\x00\x01", 2)) + record(0, 0, counting(16))
                            + record(0, 0x10, "ab") + record(5, 0, "\x00\x01\x00\x00")
                            + end_record;
  scratch_dir dir;
  // Keeps the reports of the many bad cuts out of the test's output; their text is not compared.
  memimg::report_capture capture;
  for (std::size_t length = 1; length <= whole.size(); ++length) {
    auto image = read_back(dir.write("cut.hex", whole.substr(0, length)), "ihex");
    for (const read_section &s : image.sections)
      EXPECT_NE(s.bytes, "<unreadable>") << length;
  }
}

// Recognizing the file fixes the section's size, while its contents are read from the file later.
// The test changes the file between the two steps, so it opens the file itself instead of using
// read_back.
TEST(ihex_reading, a_file_changed_after_the_scan_fails_with_bad_value)
{
  memimg::report_capture capture;
  scratch_dir dir;
  std::string path = dir.write("in.hex", record(0, 0, "ab") + record(0, 2, "cd") + end_record);
  kaz_file *file = kaz_open_for_reading(path.c_str(), "ihex");
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  // The two records join into one section of 2 + 2 bytes, the size that the changed file will
  // contradict.
  ASSERT_EQ(file->section_list->stored_size, 4u);
  // The first record stays the same and the second grows from two bytes to six, so the data runs
  // to offset 8 where the section holds 4.
  dir.write("in.hex", record(0, 0, "ab") + record(0, 2, "cdefgh") + end_record);
  std::string bytes(4, '\0');
  EXPECT_FALSE(kaz_read_section_contents(file, file->section_list, bytes.data(), 0, 4));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  kaz_close_file(file);
}

// ELF fixtures linked at chosen addresses: our copies against llvm-objcopy.
struct fixture {
  const char *name;
  // Hexadecimal text that goes unchanged into the linker's --section-start option.
  const char *section_start;
  // Used twice: as the argument of the linker's -e option and, parsed in base 16, as the entry
  // expected after reading back.
  const char *entry;
  std::size_t size;
};

// Writes, assembles and links a source with one ".data" section. Returns the path of the linked
// image, or an empty string when either tool fails, which the caller must check.
std::string build_fixture(const scratch_dir &dir, const fixture &f)
{
  std::string source = dir.file(std::string(f.name) + ".s");
  std::string text = ".section .data,\"aw\"\n";
  // 37 is odd, so the pattern runs through 256 different values before it repeats: 5, 42, 79 and
  // so on, with 264 wrapping to 8 at i = 7.
  for (std::size_t i = 0; i < f.size; ++i)
    text += ".byte " + std::to_string((i * 37 + 5) & 0xff) + "\n";
  dir.write(std::string(f.name) + ".s", text);
  std::string object = dir.file(std::string(f.name) + ".o");
  std::string image = dir.file(f.name);
  bool ok = false;
  elf_test::run("clang -m32 -c " + source + " -o " + object, &ok);
  if (!ok)
    return "";
  elf_test::run(std::string("ld.lld -m elf_i386 --section-start=.data=") + f.section_start
                    + " -e " + f.entry + " " + object + " -o " + image,
                &ok);
  return ok ? image : "";
}

// Copies every ALLOC, LOAD and HAS_CONTENTS section of ELF to OUTPUT.
bool copy_image(const std::string &elf, const std::string &output, const char *target)
{
  kaz_file *in = kaz_open_for_reading(elf.c_str(), nullptr);
  if (in == nullptr || !kaz_recognize_format(in, kaz_format_object))
    return false;
  kaz_file *out = kaz_openw(output.c_str(), target);
  bool ok = out != nullptr && kaz_assign_format(out, kaz_format_object);
  std::vector<std::pair<kaz_section *, kaz_section *>> pairs;
  // The first pass creates the output sections with their addresses and sizes, and only the second
  // writes contents, so the layout is complete before any data arrives. The first failure ends
  // this loop through ok.
  for (kaz_section *s = in->section_list; ok && s != nullptr; s = s->next_section) {
    // Comparing with the full mask demands that each of the flags is set; a plain nonzero test
    // would let through sections with only some of them.
    if ((s->section_flags & loadable) != loadable)
      continue;
    kaz_section *o = kaz_make_new_section(out, s->section_name);
    ok = o != nullptr;
    if (ok) {
      o->section_flags = s->section_flags;
      o->section_vma = s->section_vma;
      o->section_lma = s->section_lma;
      kaz_store_section_size(out, o, s->stored_size);
      pairs.emplace_back(s, o);
    }
  }
  for (auto [s, o] : pairs) {
    std::string bytes(s->stored_size, '\0');
    ok = ok && kaz_read_section_contents(in, s, bytes.data(), 0, bytes.size())
         && kaz_write_section_contents(out, o, bytes.data(), 0, bytes.size());
  }
  // The entry is set before the close, while the output can still take it. The close stands on the
  // left of && so that it runs even after an earlier failure.
  if (out != nullptr) {
    kaz_set_entry_address(out, in->entry_address);
    ok = kaz_close_file(out) && ok;
  }
  kaz_close_file(in);
  return ok;
}

// Our ihex and binary copies of ELF against llvm-objcopy's, and each
// tool's ihex read back as the binary image.
void compare_copies(const scratch_dir &dir, const std::string &elf, const std::string &name,
                    kaz_vma entry)
{
  std::string ours_hex = dir.file(name + ".ours.hex");
  std::string ours_bin = dir.file(name + ".ours.bin");
  ASSERT_TRUE(copy_image(elf, ours_hex, "ihex")) << name;
  ASSERT_TRUE(copy_image(elf, ours_bin, "binary")) << name;
  std::string their_hex = dir.file(name + ".hex");
  std::string their_bin = dir.file(name + ".bin");
  bool ok = false;
  elf_test::run("llvm-objcopy -O ihex " + elf + " " + their_hex, &ok);
  ASSERT_TRUE(ok);
  elf_test::run("llvm-objcopy -O binary " + elf + " " + their_bin, &ok);
  ASSERT_TRUE(ok);
  // The hex files are compared as text, so record lengths, base records and line ends must agree
  // with llvm-objcopy, not just the data they describe.
  EXPECT_EQ(read_whole_file(ours_hex), read_whole_file(their_hex)) << name;
  EXPECT_EQ(read_whole_file(ours_bin), read_whole_file(their_bin)) << name;

  std::string image = read_whole_file(their_bin);
  auto read = read_back(their_hex, "ihex");
  ASSERT_TRUE(read.recognized) << name;
  ASSERT_FALSE(read.sections.empty()) << name;
  // Rebuilds the flat image from the sections read. Offsets count from the first section, which
  // must therefore have the lowest address, or the subtraction would wrap around. Sections at
  // 0x100 with 4 bytes and 0x110 with 2 would give 18 bytes, with zeros from 4 to 15.
  std::string placed;
  for (const read_section &s : read.sections) {
    std::size_t at = s.vma - read.sections[0].vma;
    placed.resize(std::max(placed.size(), at + s.bytes.size()), '\0');
    placed.replace(at, s.bytes.size(), s.bytes);
  }
  EXPECT_EQ(placed, image) << name;
  EXPECT_EQ(read.entry, entry) << name;
  // The opposite direction: llvm-objcopy reads our hex file and must arrive at the same binary
  // image.
  std::string converted = dir.file(name + ".conv.bin");
  elf_test::run("llvm-objcopy -I ihex -O binary " + ours_hex + " " + converted, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(read_whole_file(converted), image) << name;
}

// The addresses and sizes match the first three rows of the record-writing test, now with a real
// linker and llvm-objcopy as the reference instead of records built by hand.
TEST(ihex_copies, match_llvm_objcopy_on_linked_fixtures)
{
  const std::vector<fixture> fixtures = {
      {"segment", "0x12345", "0", 20},
      {"crossing", "0xFFF8", "0", 32},
      {"linear", "0x100000", "0x100004", 20},
  };
  scratch_dir dir;
  for (const fixture &f : fixtures) {
    std::string elf = build_fixture(dir, f);
    ASSERT_FALSE(elf.empty()) << "clang or ld.lld could not build " << f.name;
    // Base 16 accepts both spellings used in the table, "0" and "0x100004".
    compare_copies(dir, elf, f.name, static_cast<kaz_vma>(std::stoul(f.entry, nullptr, 16)));
  }
}

TEST(ihex_copies, match_llvm_objcopy_on_the_example_program)
{
  std::string program = std::string(WYR_FIXTURE_DIR) + "/../../examples/primes";
  if (!std::filesystem::exists(program))
    GTEST_SKIP() << "the example program is not built";
  kaz_file *file = kaz_open_for_reading(program.c_str(), nullptr);
  ASSERT_TRUE(file != nullptr && kaz_recognize_format(file, kaz_format_object));
  // The entry of this program is not known beforehand, so it is taken from the ELF file and later
  // compared with the one read back from hex.
  kaz_vma entry = file->entry_address;
  kaz_close_file(file);
  scratch_dir dir;
  compare_copies(dir, program, "primes", entry);
}

} // namespace

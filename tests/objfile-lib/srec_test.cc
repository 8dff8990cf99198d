// S-records: scanning records into ".secN" sections and symbol lines,
// the exact texts the writer produces, round trips, and bad input.

#include "memimg_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using memimg::loadable;
using memimg::read_back;
using memimg::read_section;

// Runs S-record files through the library in both directions. Reading tests write literal records
// to a scratch file, read it back under a named target and compare sections, symbols and entry
// address, or the error and report when the file is rejected. Writing tests hand over section
// descriptions and compare the text produced, leaving out the header where it depends on the
// scratch path. The round trip joins the two, and shows that section names do not survive while
// addresses and bytes do.
std::string sixteen_bytes()
{
  std::string bytes;
  for (int i = 0; i < 16; ++i)
    bytes.push_back(static_cast<char>(i * 17));
  return bytes;
}

// "S1" records of 16 bytes 00 11 22 ... FF at ADDRESS (checksum ignored).
std::string s1_at(const char *address)
{
  // The count 13 is hexadecimal, 19 bytes: two of address, sixteen of data and one of checksum.
  // ADDRESS therefore has to be exactly four hexadecimal digits.
  return std::string("S113") + address + "00112233445566778899AABBCCDDEEFF00\n";
}

TEST(srec_reading, records_become_numbered_sections)
{
  struct row {
    const char *what;
    std::string text;
    std::vector<read_section> sections;
    kaz_vma entry;
  };
  const std::uint32_t flags = loadable;
  const std::string b = sixteen_bytes();
  // Records join only when one begins where the last ended: 0x0010 plus 16 is 0x20, so data at
  // 0x100 opens ".sec2". Anything between them, such as an S5 record, also ends the section. The
  // entry comes from the terminator and is 0 when there is none.
  const std::vector<row> rows = {
      {"one record and its terminator",
       "S1130000" "00112233445566778899AABBCCDDEEFF" "B8\nS9030000FC\n",
       {{".sec1", 0, flags, b}}, 0},
      {"contiguous records join, a gap starts the next",
       s1_at("0000") + s1_at("0010") + s1_at("0100"),
       {{".sec1", 0, flags, b + b}, {".sec2", 0x100, flags, b}}, 0},
      {"an S5 record splits contiguous records",
       s1_at("0000") + "S5030002FA\n" + s1_at("0010"),
       {{".sec1", 0, flags, b}, {".sec2", 0x10, flags, b}}, 0},
      {"a wrong checksum is accepted, S2 and S8 addresses",
       "S2080123450102030400\r\nS804012345FF\r\n",
       {{".sec1", 0x12345, flags, std::string("\1\2\3\4", 4)}}, 0x12345},
      {"S3 and S7, the scan stops at the terminator",
       "S30A10000000AABBCCDDEE00\nS70510000004E6\nnot looked at",
       {{".sec1", 0x10000000, flags, "\xAA\xBB\xCC\xDD\xEE"}}, 0x10000004},
      {"a header record and blank lines",
       "S00600004844521B\n\n\r\n" + s1_at("0020"), {{".sec1", 0x20, flags, b}}, 0},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    // Each row overwrites the same file, so a row must be read completely before the next is
    // written.
    auto image = read_back(dir.write("in.srec", r.text), "srec");
    ASSERT_TRUE(image.recognized) << r.what;
    EXPECT_EQ(image.sections, r.sections) << r.what;
    EXPECT_EQ(image.entry, r.entry) << r.what;
  }
}

TEST(srec_reading, symbol_lines)
{
  scratch_dir dir;
  // A blank at the start of a line reads symbols, in an "srec" file too.
  auto plain = read_back(dir.write("a.srec", s1_at("0000") + " main $1234 start $0\r\n"), "srec");
  // Two symbols share one line here, with no "$$" block around them.
  ASSERT_TRUE(plain.recognized);
  EXPECT_EQ(plain.symbols,
            (std::vector<std::pair<std::string, kaz_vma>>{{"main", 0x1234}, {"start", 0}}));

  auto with_block = read_back(
      dir.write("b.srec", "$$ prog\r\n  main $1234\r\n  _exit $ff\r\n$$ \r\n" + s1_at("0000")),
      "symbolsrec");
  ASSERT_TRUE(with_block.recognized);
  EXPECT_EQ(with_block.symbols,
            (std::vector<std::pair<std::string, kaz_vma>>{{"main", 0x1234}, {"_exit", 0xff}}));
  // The symbol block adds no section and does not disturb the record after it.
  ASSERT_EQ(with_block.sections.size(), 1u);
  EXPECT_EQ(with_block.sections[0].bytes, sixteen_bytes());
}

TEST(srec_reading, bad_input_fails_with_a_clear_error)
{
  struct row {
    const char *what;
    std::string text;
    kaz_error_code error;
    std::string report;
  };
  // The count covers address, data and checksum, so S1 with count 1 would leave 1 - 2 - 1 = -2
  // data bytes, and S3 with count 4 leaves -1. In the row past 0xFFFFFFFF the first byte fits at
  // the top address and the second would need 0x100000000. An empty report means the failure
  // prints nothing.
  const std::vector<row> rows = {
      {"a stray character", "S1050000AABB00\nX\n", kaz_err_bad_value,
       "in.srec:2: Unexpected character `X' in S-record file\n"},
      {"a non-printable character", "S1050000AABB00\n\x01", kaz_err_bad_value,
       "in.srec:2: Unexpected character `\\001' in S-record file\n"},
      {"a non-hexadecimal count", "S1050000AABB00\nS10G0000AABB00\n", kaz_err_bad_value,
       "in.srec:2: Unexpected character `G' in S-record file\n"},
      {"non-hexadecimal data", "S1050000AZBB00\n", kaz_err_bad_value,
       "in.srec:1: Unexpected character `Z' in S-record file\n"},
      // The count leaves no room for the address: the length would go
      // negative.
      {"an S1 record of count 01", "S101FE\n", kaz_err_bad_value, ""},
      {"an S3 record of count 04", "S304000000FB\n", kaz_err_bad_value, ""},
      {"an S9 record of count 02", "S1050000AABB00\nS90200FD\n", kaz_err_bad_value, ""},
      {"data past 0xFFFFFFFF", "S307FFFFFFFFAABB00\n", kaz_err_bad_value, ""},
      {"a record cut short", "S1050000AAB", kaz_err_truncated, ""},
      {"a symbol line cut short", "S1050000AABB00\n main", kaz_err_truncated, ""},
      {"a module line cut short", "S1050000AABB00\n$$ name", kaz_err_truncated, ""},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    // Made anew for each row, so the text compared below holds this row's reports only.
    memimg::report_capture capture;
    std::string path = dir.write("in.srec", r.text);
    auto image = read_back(path, "srec");
    EXPECT_FALSE(image.recognized) << r.what;
    EXPECT_EQ(image.error, r.error) << r.what;
    // Reports begin with the full path of the file, and the capture puts a bar after each one.
    std::string expected = r.report.empty() ? "" : dir.path() + "/" + r.report + "|";
    EXPECT_EQ(capture.text(), expected) << r.what;
  }
}

TEST(srec_reading, every_cut_of_a_file_fails_or_reads_without_a_crash)
{
  const std::string whole = "$$ m\r\n  a $1\r\n$$ \r\n" + s1_at("0000") + s1_at("0010")
                            + "S5030002FA\nS9030000FC\n";
  scratch_dir dir;
  memimg::report_capture capture;
  // Cuts fall inside counts, addresses, data and symbol lines alike, and the last length is the
  // whole file. Whether a cut is recognized is left open; only sections that were accepted must be
  // readable.
  for (std::size_t length = 1; length <= whole.size(); ++length) {
    for (const char *target : {"srec", "symbolsrec"}) {
      auto image = read_back(dir.write("cut.srec", whole.substr(0, length)), target);
      for (const read_section &s : image.sections)
        EXPECT_NE(s.bytes, "<unreadable>") << length;
    }
  }
}

TEST(srec_reading, a_file_changed_after_the_scan_fails_with_bad_value)
{
  scratch_dir dir;
  std::string path = dir.write("in.srec", s1_at("0000") + s1_at("0010"));
  kaz_file *file = kaz_open_for_reading(path.c_str(), "srec");
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  // The two records of 16 bytes touch, so they form one section of 32.
  ASSERT_EQ(file->section_list->stored_size, 32u);
  // The second record now carries more bytes than the scan counted.
  dir.write("in.srec", s1_at("0000") + "S1230010" + std::string(64, 'A') + "00\n");
  // The rewritten second record has count 0x23, 35 bytes, of which 32 are data. Together with the
  // first that makes 48 bytes for a section of 32, and the read has to fail instead of running
  // past the buffer.
  std::string bytes(32, '\0');
  EXPECT_FALSE(kaz_read_section_contents(file, file->section_list, bytes.data(), 0, 32));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  kaz_close_file(file);
}

TEST(srec_writing, exact_texts)
{
  struct row {
    const char *what;
    std::vector<memimg::section_spec> sections;
    kaz_vma entry;
    std::string records;
  };
  // Twenty bytes do not fit one record of 16, so the rest goes into a second at 0x10010.
  const std::string twenty = "0123456789abcdefghij";
  // The checksum is the complement of the low byte of the sum over count, address and data: for
  // S104001041AA, 04 + 00 + 10 + 41 is 55, and FF - 55 is AA. The record type follows the address
  // width needed, and section ".n", which has contents but not the loadable flags, produces no
  // record.
  const std::vector<row> rows = {
      {"S2 records and an S8 terminator", {{".data", loadable, 0x10000, twenty}}, 0,
       "S2140100003031323334353637383961626364656688\r\n"
       "S2080100106768696A44\r\n"
       "S804000000FB\r\n"},
      {"S3 and S7 above 16 MiB", {{".data", loadable, 0x1000000, "Z"}}, 0,
       "S306010000005A9E\r\nS70500000000FA\r\n"},
      {"chunks sorted by address, S1 and S9",
       {{".b", loadable, 0x20, "BB"}, {".a", loadable, 0x10, "A"}, {".n", SECTION_HAS_CONTENTS, 0, "N"}},
       0x10, "S104001041AA\r\nS1050020424256\r\nS9030010EC\r\n"},
      // The terminator widens to hold an entry above the data's addresses.
      {"an entry of 0x12345 after S1 data", {{".a", loadable, 0x10, "A"}}, 0x12345,
       "S104001041AA\r\nS80401234592\r\n"},
      {"an entry above 16 MiB after S1 data", {{".a", loadable, 0x10, "A"}}, 0x1234567,
       "S104001041AA\r\nS705012345672A\r\n"},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    std::string path = dir.file("out.srec");
    ASSERT_TRUE(memimg::write_image(path, "srec", r.sections, r.entry)) << r.what;
    std::string text = read_whole_file(path);
    std::string header_end = "\r\n";
    std::size_t after_header = text.find(header_end);
    ASSERT_NE(after_header, std::string::npos);
    // The header carries the output path, which changes from run to run, so only its type is
    // compared and the exact match begins after its line end.
    EXPECT_EQ(text.substr(0, 2), "S0") << r.what;
    EXPECT_EQ(text.substr(after_header + 2), r.records) << r.what;
  }
}

TEST(srec_writing, the_header_holds_the_first_40_characters_of_the_name)
{
  scratch_dir dir;
  // The path needs room for a slash and a file name of at least four letters within its 50
  // characters.
  if (dir.path().size() > 45)
    GTEST_SKIP() << "the scratch directory's name is too long for a 50-character path";
  // One character is taken off for the slash that file() puts in between.
  std::string path = dir.file(std::string(50 - dir.path().size() - 1, 'n'));
  ASSERT_EQ(path.size(), 50u);
  ASSERT_TRUE(memimg::write_image(path, "srec", {{".a", loadable, 0, "x"}}));
  std::string text = read_whole_file(path);
  std::string name = path.substr(0, 40);
  std::string digits;
  // 43 is the count, 2B in the header: two address bytes, forty characters and the checksum. The
  // zeros are the address.
  unsigned sum = 43 + 0 + 0;
  // Unsigned, so that a path byte above 0x7f prints as two digits and adds its plain value to the
  // sum.
  for (unsigned char c : name) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", c);
    digits += pair;
    sum += c;
  }
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", 255 - (sum & 0xff));
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "S02B0000" + digits + checksum);
}

TEST(srec_writing, symbolsrec_writes_the_symbol_block_first)
{
  scratch_dir dir;
  std::string path = dir.file("out.srec");
  ASSERT_TRUE(memimg::write_image(path, "symbolsrec", {{".a", loadable, 0, "x"}}, 0,
                                  {{"main", 0x1234}, {"zero", 0}}));
  std::string text = read_whole_file(path);
  // The block ends where the first record's line starts; the scratch path
  // itself may hold the letters of a record type.
  std::size_t records = text.find("\r\nS0");
  ASSERT_NE(records, std::string::npos) << text;
  // The search found the line end before "S0"; adding 2 keeps that line end as part of the block.
  // Symbol values are written without leading zeros, so 0 is "$0".
  EXPECT_EQ(text.substr(0, records + 2),
            "$$ " + path + "\r\n  main $1234\r\n  zero $0\r\n$$ \r\n");
}

TEST(srec_writing, written_files_read_back)
{
  // Multiples of 7 modulo 256 run through every byte value. The length of 1000 is no multiple of
  // 16, so the last record is a short one.
  std::string big;
  for (int i = 0; i < 1000; ++i)
    big.push_back(static_cast<char>(i * 7));
  const std::vector<memimg::section_spec> sections = {
      {".text", loadable, 0x8000, big}, {".data", loadable, 0x9000, "hello"}};
  scratch_dir dir;
  for (const char *target : {"srec", "symbolsrec"}) {
    std::string path = dir.file("rt.srec");
    ASSERT_TRUE(memimg::write_image(path, target, sections, 0x8004, {{"main", 0x8010}}));
    auto image = read_back(path, target);
    ASSERT_TRUE(image.recognized) << target;
    ASSERT_EQ(image.sections.size(), 2u);
    // The first section ends at 0x83e8, well short of 0x9000, so the gap keeps the two apart and
    // they come back numbered in address order.
    EXPECT_EQ(image.sections[0], (read_section{".sec1", 0x8000, loadable, big}));
    EXPECT_EQ(image.sections[1], (read_section{".sec2", 0x9000, loadable, "hello"}));
    EXPECT_EQ(image.entry, 0x8004u);
    // The symbol was passed to both targets, but it is expected back only from the one that writes
    // a symbol block.
    if (std::string(target) == "symbolsrec") {
      EXPECT_EQ(image.symbols, (std::vector<std::pair<std::string, kaz_vma>>{{"main", 0x8010}}));
    }
  }
}

} // namespace

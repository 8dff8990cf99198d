// Tektronix extended hex: the numbers, names and records the writer
// produces, reading data, section and symbol records, round trips,
// transfers at an offset, a failing device, and bad input.

#include "memimg_test_support.h"
#include "tekhex_record_text.h"
#include "support/block_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using memimg::loadable;
using memimg::read_back;
using memimg::read_section;

using tekhex_text::end_record;
using tekhex_text::record;

// A symbol for write_tekhex to create. Its value counts from the start of its section: value 0x10
// in a section at 0x100 comes out in the file as 0x110.
struct symbol_spec {
  std::string name;
  std::uint32_t flags;
  // Index into the sections passed in the same call. It is used without a bounds check, so it must
  // be below their number.
  std::size_t section;
  kaz_vma value;
};

// Writes SECTIONS and SYMBOLS (values relative to their section) to PATH.
bool write_tekhex(const std::string &path, const std::vector<memimg::section_spec> &sections,
                  const std::vector<symbol_spec> &symbols = {})
{
  kaz_file *file = kaz_openw(path.c_str(), "tekhex");
  if (file == nullptr || !kaz_assign_format(file, kaz_format_object))
    return false;
  // Runs parallel to SECTIONS, so that symbols and contents can find a section by its index.
  std::vector<kaz_section *> made;
  for (const auto &spec : sections) {
    kaz_section *s = kaz_make_new_section(file, spec.name.c_str());
    s->section_flags = spec.flags;
    s->section_vma = s->section_lma = spec.lma;
    // The size is set before any contents are written, and a section without bytes gets size 0.
    kaz_store_section_size(file, s, static_cast<std::uint32_t>(spec.bytes.size()));
    made.push_back(s);
  }
  std::vector<kaz_symbol *> table;
  for (const symbol_spec &spec : symbols) {
    kaz_symbol *symbol = file->file_vector->new_symbol(file);
    // The symbol keeps this pointer, not a copy of the text. SPEC is a reference into SYMBOLS,
    // whose strings outlive the close below; a loop variable held by value would leave the pointer
    // dangling.
    symbol->symbol_name = spec.name.c_str();
    symbol->symbol_flags = spec.flags;
    symbol->symbol_value = spec.value;
    symbol->symbol_section = made[spec.section];
    table.push_back(symbol);
  }
  // The table ends in a null pointer that the count passed next leaves out: three symbols make a
  // table of four and a count of 3.
  table.push_back(nullptr);
  kaz_set_output_symbols(file, table.data(), static_cast<unsigned>(table.size() - 1));
  bool ok = true;
  // The write stands before "&& ok", so one failed section does not keep the later ones from being
  // written, and the failure still reaches the result.
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (!sections[i].bytes.empty())
      ok = kaz_write_section_contents(file, made[i], sections[i].bytes.data(), 0,
                                      sections[i].bytes.size()) && ok;
  // The close comes first in the condition so that it runs even after a failed write; with "ok" in
  // front the file would stay open.
  return kaz_close_file(file) && ok;
}

// The sections have a size of zero, so the file is one section record and the end record. In the
// body the name is followed by item "1" with the start and the end, which are equal here.
TEST(tekhex_writing, numbers_and_names_in_section_records)
{
  struct row {
    std::string name;
    kaz_vma vma;
    std::string body;
  };
  // A number is its digit count and then its digits: 0x1234 is "41234", and zero still takes one
  // digit, "10". Names carry a count in the same way. The 20-letter name is cut to 16 letters, and
  // a count of 16 is written as "0".
  const std::vector<row> rows = {
      {".text", 0x1234, "5.text1" "41234" "41234"},
      {"z", 0, "1z1" "10" "10"},
      {"five", 5, "4five1" "15" "15"},
      {"top", 0xFFFFFFFF, "3top1" "8FFFFFFFF" "8FFFFFFFF"},
      {"abcdefghijklmnopqrst", 0x10, "0abcdefghijklmnop1" "210" "210"},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    std::string path = dir.file("out.tek");
    ASSERT_TRUE(write_tekhex(path, {{r.name, SECTION_ALLOC, r.vma, ""}})) << r.name;
    // For ".text" the body has 7 + 5 + 5 = 17 characters. The length field adds 5 for itself, the
    // type and the checksum, so the record begins "%16", which is 22 in hexadecimal.
    EXPECT_EQ(read_whole_file(path), record('3', r.body) + end_record) << r.name;
  }
}

// Of the 40 bytes only number 35 is not zero. The first 32, at 0x2000 to 0x201F, are all zero and
// must give no data record.
TEST(tekhex_writing, only_blocks_with_stored_bytes_are_written)
{
  std::string bytes(40, '\0');
  bytes[35] = '\x5A';
  scratch_dir dir;
  std::string path = dir.file("out.tek");
  ASSERT_TRUE(write_tekhex(path, {{".data", loadable, 0x2000, bytes}}));
  // The block begins at 0x2020, so byte 35 is its fourth: three zero bytes, 5A, then 28 more zero
  // bytes make 32. The block runs on to 0x203F although the section ends at 0x2028.
  std::string block = "000000" "5A" + std::string(56, '0');
  EXPECT_EQ(read_whole_file(path), record('6', "42020" + block)
                                       + record('3', "5.data1" "42000" "42028") + end_record);
  // The omitted block must read back as zeros, and the section record's end, 0x2028, must limit
  // the result to 40 bytes.
  auto image = read_back(path, "tekhex");
  ASSERT_TRUE(image.recognized);
  ASSERT_EQ(image.sections.size(), 1u);
  EXPECT_EQ(image.sections[0], (read_section{".data", 0x2000, loadable, bytes}));
}

// The digit after the section name gives the kind of item: 1 for the section's range, 3 for the
// global symbol, 7 for the local one. The weak symbol yields no record, and the write still
// succeeds.
TEST(tekhex_writing, symbols_by_class_and_those_that_cannot_be_written)
{
  scratch_dir dir;
  std::string path = dir.file("out.tek");
  ASSERT_TRUE(write_tekhex(path, {{".text", SECTION_ALLOC | SECTION_CODE, 0x100, ""}},
                           {{"main", SYM_GLOBAL, 0, 0x10},
                            {"helper", SYM_LOCAL, 0, 0x20},
                            {"weak", SYM_WEAK, 0, 0x30}}));
  EXPECT_EQ(read_whole_file(path), record('3', "5.text1" "3100" "3100")
                                       + record('3', "5.text3" "4main" "3110")
                                       + record('3', "5.text7" "6helper" "3120") + end_record);

  // An undefined symbol, by contrast, makes the whole write fail, and the failure shows only at
  // the close.
  kaz_file *file = kaz_openw(dir.file("undef.tek").c_str(), "tekhex");
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  kaz_symbol *undefined = file->file_vector->new_symbol(file);
  undefined->symbol_name = "ext";
  undefined->symbol_section = &kaz_und_section;
  kaz_symbol *table[] = {undefined, nullptr};
  kaz_set_output_symbols(file, table, 1);
  EXPECT_FALSE(kaz_close_file(file));
  EXPECT_EQ(kaz_last_error(), kaz_err_wrong_format);
  // The failed close has left the file open, so it is released here without another attempt to
  // write it.
  kaz_close_file_only(file);
}

// On Linux /dev/full opens normally and refuses each write for lack of space. Storing the contents
// therefore succeeds, and the error comes from the close, which puts the records out.
TEST(tekhex_writing, a_failed_write_returns_the_system_error)
{
  kaz_file *file = kaz_openw("/dev/full", "tekhex");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  kaz_section *s = kaz_make_new_section(file, ".data");
  s->section_flags = loadable;
  std::string bytes(64 * 1024, '\x11');
  kaz_store_section_size(file, s, static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(kaz_write_section_contents(file, s, bytes.data(), 0, bytes.size()));
  // Cleared so that the code checked below can only come from the close.
  kaz_error = kaz_err_none;
  EXPECT_FALSE(kaz_close_file(file));
  EXPECT_EQ(kaz_last_error(), kaz_err_system);
  kaz_close_file_only(file);
}

// The data records come before the section record that covers them, and one section record holds a
// range and two symbols. The reader has to match bytes to sections by address, not by their order
// in the file.
TEST(tekhex_reading, records_give_sections_bytes_and_symbols)
{
  const std::string text = record('6', "42000" "AABBCC") + record('6', "42010" "DD")
                           + record('3', "5.text1" "42000" "42012" "3" "4main" "42004"
                                         "7" "6helper" "42010")
                           + record('3', "5.data1" "45000" "45004") + end_record;
  scratch_dir dir;
  std::string path = dir.write("in.tek", text);
  auto image = read_back(path, "tekhex");
  ASSERT_TRUE(image.recognized);
  // The range 0x2000 to 0x2012 is 0x12 bytes long. Only bytes 0 to 2 and byte 0x10 come from data
  // records; the others must read as zero, as must all of ".data", which has no data record.
  std::string code(0x12, '\0');
  code.replace(0, 3, "\xAA\xBB\xCC");
  code[0x10] = '\xDD';
  EXPECT_EQ(image.sections,
            (std::vector<read_section>{{".text", 0x2000, loadable, code},
                                       {".data", 0x5000, loadable, std::string(4, '\0')}}));
  // The file holds absolute addresses, and the reader gives them back relative to the section:
  // 0x2004 becomes 4 and 0x2010 becomes 0x10.
  EXPECT_EQ(image.symbols,
            (std::vector<std::pair<std::string, kaz_vma>>{{"main", 4}, {"helper", 0x10}}));

  // Opened again because the image above gives only names and values, while the checks below need
  // each symbol's flags and section.
  kaz_file *file = kaz_open_for_reading(path.c_str(), "tekhex");
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  kaz_symbol *symbols[3];
  ASSERT_EQ(file->file_vector->read_symtab(file, symbols), 2);
  EXPECT_EQ(symbols[0]->symbol_flags, SYM_GLOBAL);
  EXPECT_EQ(symbols[1]->symbol_flags, SYM_LOCAL);
  EXPECT_STREQ(symbols[0]->symbol_section->section_name, ".text");
  EXPECT_NE(file->file_flags & FILE_HAS_SYMBOLS, 0u);
  // A transfer at an offset starts at that offset.
  char four[4];
  ASSERT_TRUE(kaz_read_section_contents(file, file->section_list, four, 2, 4));
  // Offset 2 is the last of the three stored bytes, and the next three were never stored. The
  // explicit length keeps the zeros, at which a plain string literal would stop.
  EXPECT_EQ(std::string(four, 4), std::string("\xCC\0\0\0", 4));
  kaz_close_file(file);
}

// The end record also shows the checksum at work: in "%0781010" the characters of the length, type
// and body add up to 0 + 7 + 8 + 1 + 0 = 16, which is the "10" after the type.
TEST(tekhex_reading, only_the_end_record)
{
  scratch_dir dir;
  auto image = read_back(dir.write("in.tek", end_record), "tekhex");
  EXPECT_TRUE(image.recognized);
  EXPECT_TRUE(image.sections.empty());
}

// The section is filled by two stores of four bytes each. If the second ignored its offset, it
// would overwrite "ABCD" and leave the upper half zero.
TEST(tekhex_writing, a_store_at_an_offset_lands_at_that_offset)
{
  scratch_dir dir;
  std::string path = dir.file("out.tek");
  kaz_file *file = kaz_openw(path.c_str(), "tekhex");
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  kaz_section *s = kaz_make_new_section(file, ".data");
  s->section_flags = loadable;
  s->section_vma = s->section_lma = 0x100;
  kaz_store_section_size(file, s, 8);
  ASSERT_TRUE(kaz_write_section_contents(file, s, "ABCD", 0, 4));
  ASSERT_TRUE(kaz_write_section_contents(file, s, "WXYZ", 4, 4));
  ASSERT_TRUE(kaz_close_file(file));
  auto image = read_back(path, "tekhex");
  ASSERT_EQ(image.sections.size(), 1u);
  EXPECT_EQ(image.sections[0].bytes, "ABCDWXYZ");
}

TEST(tekhex_round_trip, sections_bytes_and_symbols_come_back)
{
  // The values run from 1 to 251 and are never zero, so a lost byte cannot pass for an absent one.
  // The start, 0x1ff0, lies in the middle of a 32-byte block, which makes the first and last
  // blocks partial.
  std::string big;
  for (int i = 0; i < 20000; ++i)
    big.push_back(static_cast<char>(i % 251 + 1));
  const std::vector<memimg::section_spec> sections = {{".text", loadable, 0x1ff0, big},
                                                      {".data", loadable, 0x40000, "hi"}};
  scratch_dir dir;
  std::string path = dir.file("rt.tek");
  // "counter" belongs to section 1, so it is stored as 0x40001 and must come back as 1.
  ASSERT_TRUE(write_tekhex(path, sections,
                           {{"start", SYM_GLOBAL, 0, 4}, {"counter", SYM_LOCAL, 1, 1}}));
  auto image = read_back(path, "tekhex");
  ASSERT_TRUE(image.recognized);
  EXPECT_EQ(image.sections, (std::vector<read_section>{{".text", 0x1ff0, loadable, big},
                                                      {".data", 0x40000, loadable, "hi"}}));
  EXPECT_EQ(image.symbols,
            (std::vector<std::pair<std::string, kaz_vma>>{{"start", 4}, {"counter", 1}}));
}

// Bytes the file's pool holds (each chunk counted at its smallest).
std::size_t pool_bytes(const kaz_file *file)
{
  std::size_t chunks = 0;
  for (const block_pool_chunk *c = file->file_pool->newest_chunk; c != nullptr; c = c->next)
    ++chunks;
  return chunks * block_pool_chunk_size;
}

// One-byte records far apart cost memory in proportion to their data, not a
// whole chunk of bytes and flags each, and read back where they were.
TEST(tekhex_reading, sparse_records_cost_what_their_data_costs)
{
  constexpr unsigned records = 2000;
  std::string text;
  char body[32];
  for (unsigned i = 0; i < records; ++i) {
    // The body is a digit count of 8, the address in eight digits and one byte. The byte is
    // between 1 and 200, so it can't be mistaken for absent data.
    std::snprintf(body, sizeof body, "8%08X%02X", i * 8192 + 7, i % 200 + 1);
    text += record('6', body);
  }
  text += record('3', "2.s1" "5A000C" "5A000D") + end_record;
  scratch_dir dir;
  std::string path = dir.write("sparse.tek", text);
  kaz_file *file = kaz_open_for_reading(path.c_str(), "tekhex");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_recognize_format(file, kaz_format_object));
  // The limit is 512,000 bytes for the 2000 records. Keeping the full 8192-byte stride for each of
  // them would take over 16 million.
  EXPECT_LE(pool_bytes(file), records * 256) << pool_bytes(file) / records << " bytes a record";
  // 0xA000C is record 80's byte 5 bytes past its own: absent, so 0; and
  // record 80 itself at 0xA0007.
  ASSERT_NE(file->section_list, nullptr);
  char byte = 'x';
  ASSERT_TRUE(kaz_read_section_contents(file, file->section_list, &byte, 0, 1));
  EXPECT_EQ(byte, 0);
  // The same section is moved onto record 80 and read again. The reader looks bytes up by the
  // section's address at the time of the call, so the result is that record's byte, 80 % 200 + 1 =
  // 81.
  file->section_list->section_vma = 80 * 8192 + 7;
  ASSERT_TRUE(kaz_read_section_contents(file, file->section_list, &byte, 0, 1));
  EXPECT_EQ(byte, 81);
  kaz_close_file(file);
}

// Each text starts with a good section and its data, which must survive whatever follows, and the
// file must still be recognized.
TEST(tekhex_reading, bad_records_are_skipped_or_end_the_pass)
{
  struct row {
    const char *what;
    std::string text;
    std::vector<read_section> sections;
  };
  const std::string good = record('3', "2.a1" "210" "212") + record('6', "210" "4142");
  const std::vector<read_section> just_good = {{".a", 0x10, loadable, "AB"}};
  // In the first two rows a valid ".b" record follows the bad one, so its absence shows that
  // reading stopped there. In the row with the unknown item "Z", the range behind it would move
  // ".a" to 0 if it were read. In the last row "41" fits at 0xFFFFFFFF and "42" has no address
  // left.
  const std::vector<row> rows = {
      {"a length below 5 ends the pass", good + "%036\n" + record('3', "2.b1" "10" "11"),
       just_good},
      {"non-hexadecimal length digits end the pass", good + "%G7800\n" + record('3', "2.b1" "10" "11"),
       just_good},
      // The section is named before its items fail.
      {"a number running past the body", good + record('3', "2.b1" "8123"),
       {{".a", 0x10, loadable, "AB"}, {".b", 0, 0, ""}}},
      {"a name running past the body", good + record('3', "9.b"), just_good},
      {"an end below the start", good + record('3', "2.b1" "220" "210"),
       {{".a", 0x10, loadable, "AB"}, {".b", 0, 0, ""}}},
      {"an unknown item ends its record", good + record('3', "2.a" "Z" "1" "10" "11"), just_good},
      {"a record cut short", good + "%1A3", just_good},
      {"data past 0xFFFFFFFF stops", good + record('6', "8FFFFFFFF" "4142"), just_good},
  };
  scratch_dir dir;
  for (const row &r : rows) {
    auto image = read_back(dir.write("in.tek", r.text), "tekhex");
    ASSERT_TRUE(image.recognized) << r.what;
    EXPECT_EQ(image.sections, r.sections) << r.what;
  }
  // One character is too little for a record, even when it is the right "%": such a file is not
  // recognized at all.
  for (const char *one : {"%", "x"}) {
    auto image = read_back(dir.write("one.tek", one), "tekhex");
    EXPECT_FALSE(image.recognized);
    EXPECT_EQ(image.error, kaz_err_wrong_format);
  }
}

// What a cut file contains depends on where it is cut, so the test asks only that the sections
// found can be read. The last length is the whole file.
TEST(tekhex_reading, every_cut_of_a_file_reads_without_a_crash)
{
  const std::string whole = record('6', "42000" "AABBCC") + record('3', "5.text1" "42000"
                                                                       "42003" "3" "4main" "42001")
                            + end_record;
  scratch_dir dir;
  for (std::size_t length = 1; length <= whole.size(); ++length) {
    auto image = read_back(dir.write("cut.tek", whole.substr(0, length)), "tekhex");
    for (const read_section &s : image.sections)
      EXPECT_NE(s.bytes, "<unreadable>") << length;
  }
}

} // namespace

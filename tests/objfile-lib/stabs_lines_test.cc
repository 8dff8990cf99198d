// Source lines from hand-made ".stab"/".stabstr" sections: directory and
// file pairs, functions, units without functions, included files, the
// lookup cache, entries whose strings or bytes lie outside the sections,
// and stabs relocated in memory.

#include <gtest/gtest.h>

#include "symbol_test_support.h"

namespace {

using namespace symbol_test;

// Stabs written by hand are packed into small ELF images, and the library is asked which file,
// function and line cover an offset in .text. A stabs_image gathers entries and strings, build()
// turns them into sections and file bytes, and open_image makes a file record from those bytes.
// Stabs must be added before build(), which copies what has been gathered so far. The
// kaz_stab_info pointer starts null for a file and is passed to the later queries on it.
struct stab {
  std::uint8_t type;
  std::string name;  // "" for string offset 0
  std::uint16_t description;
  std::uint32_t value;
  // A string offset to use instead of NAME's.
  std::uint32_t raw_offset = 0;
};

struct stabs_image {
  std::string entries;
  elf_image_builder::strings strings;
  elf_image_builder builder;

  // A nonzero raw_offset wins over the name and adds no string, so a stab can point outside
  // .stabstr. Zero means not set: {0x44, "", 3, 0} is written with string offset 0.
  void add(const stab &s)
  {
    std::uint32_t offset = s.raw_offset != 0 ? s.raw_offset
                           : s.name.empty()  ? 0
                                             : strings.add(s.name);
    // An entry takes 12 bytes: string offset at 0, type at 4, a zero byte at 5, description at 6,
    // value at 8. The relocation tests count on this: the second entry's value is at 12 + 8 = 20.
    entries += builder.u32(offset);
    entries += static_cast<char>(s.type);
    entries += '\0';
    entries += builder.u16(s.description);
    entries += builder.u32(s.value);
  }
  // The tail goes in raw after the last whole entry, so .stab can end in a size that is no
  // multiple of 12.
  std::string build(kaz_vma text_address, bool with_strings = true, std::string tail = "")
  {
    builder.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
                 .addr = text_address, .data = std::string(0x100, '\x90')});
    builder.add({.name = ".stab", .type = SHT_PROGBITS, .data = entries + tail});
    if (with_strings)
      builder.add({.name = ".stabstr", .type = SHT_STRTAB, .data = strings.bytes});
    return builder.build();
  }
};

struct lookup {
  kaz_vma offset;
  bool found;
  const char *file_name;  // null: expect no name
  const char *function;
  unsigned line;
};

struct stabs_case {
  const char *what;
  std::vector<stab> stabs;
  std::vector<lookup> lookups;
  // At address 0 a stab's absolute value and an offset in .text are the same number. At 0x1000, a
  // function at 0x1010 must answer for offset 0x10.
  kaz_vma text_address = 0;
};

const std::vector<stabs_case> &cases()
{
  static const std::vector<stabs_case> table = {
      {"directory and file, one function",
       {{0x00, "", 0, 0},
        {0x64, "/src/", 0, 0x10},
        {0x64, "a.c", 0, 0x10},
        {0x24, "main:F1", 0, 0x10},
        {0x44, "", 3, 0},
        {0x44, "", 4, 5},
        {0x24, "", 0, 0x20},
        {0x64, "", 0, 0x30}},
       {{0x16, true, "/src/a.c", "main", 4},
        {0x10, true, "/src/a.c", "main", 3},
        {0x14, true, "/src/a.c", "main", 3},
        {0x0f, false, nullptr, nullptr, 0}}},
      {"an absolute file name is given alone",
       {{0x64, "/src/", 0, 0x10}, {0x64, "/abs/b.c", 0, 0x10}, {0x24, "f:F1", 0, 0x10},
        {0x44, "", 8, 0}, {0x44, "", 9, 4}},
       {{0x13, true, "/abs/b.c", "f", 8}}},
      {"a unit without functions still gets its range",
       {{0x64, "/src/", 0, 0x40}, {0x64, "d.c", 0, 0x40}, {0x46, "", 7, 0x40}, {0x46, "", 9, 0x48}},
       {{0x44, true, "/src/d.c", nullptr, 7}, {0x49, true, "/src/d.c", nullptr, 9}}},
      {"a unit without functions closed by an empty name keeps its range",
       {{0x64, "data.c", 0, 0x40},
        {0x46, "", 12, 0x40},
        {0x64, "", 0, 0x50},
        {0x64, "code.c", 0, 0x60},
        {0x24, "k:F1", 0, 0x60},
        {0x44, "", 30, 0}},
       {{0x42, true, "data.c", nullptr, 12}, {0x61, true, "code.c", "k", 30}}},
      {"an included file takes over the name",
       {{0x64, "m.c", 0, 0x10}, {0x24, "g:f1", 0, 0x10}, {0x44, "", 1, 0},
        {0x84, "inc.h", 0, 0x18}, {0x44, "", 20, 8}},
       {{0x19, true, "inc.h", "g", 20}}},
      {"two functions in one file",
       {{0x64, "two.c", 0, 0x10},
        {0x24, "first:F1", 0, 0x10},
        {0x44, "", 10, 0},
        {0x24, "second:F1", 0, 0x30},
        {0x44, "", 20, 0},
        {0x44, "", 21, 6}},
       // In address order, then back: the cache must not carry a line over.
       {{0x11, true, "two.c", "first", 10},
        {0x37, true, "two.c", "second", 21},
        {0x31, true, "two.c", "second", 20},
        {0x12, true, "two.c", "first", 10}}},
      {"the section address is added to the offset",
       {{0x64, "v.c", 0, 0x1010}, {0x24, "h:F1", 0, 0x1010}, {0x44, "", 5, 0}},
       {{0x10, true, "v.c", "h", 5}},
       0x1000},
      {"strings outside the string section are skipped",
       {{0x64, "ok.c", 0, 0x10},
        {0x24, "", 0, 0x10, 0x7fffffff},
        {0x24, "fine:F1", 0, 0x20},
        {0x44, "", 6, 0},
        {0x84, "", 0, 0x20, 0x7ffffff0}},
       {{0x21, true, "ok.c", "fine", 6}}},
  };
  return table;
}

TEST(stabs_nearest_line, lookups_in_hand_made_stabs)
{
  for (const stabs_case &c : cases()) {
    SCOPED_TRACE(c.what);
    stabs_image image;
    for (const stab &s : c.stabs)
      image.add(s);
    // A partial entry at the end is never read.
    auto file = open_image(std::string("stabs_") + std::to_string(&c - cases().data()),
                           image.build(c.text_address, true, "\x44\x44\x44\x44\x44"));
    ASSERT_NE(file, nullptr);
    kaz_section *text = kaz_find_section(file.get(), ".text");
    ASSERT_NE(text, nullptr);
    kaz_stab_info *info = nullptr;
    for (const lookup &l : c.lookups) {
      SCOPED_TRACE(l.offset);
      // Each result starts with a value the case does not expect, so one the call leaves unwritten
      // fails the comparison.
      bool found = !l.found;
      const char *file_name = "unset";
      const char *function = "unset";
      unsigned line = 999;
      // An offset that nothing covers is still a true return, with found false. No symbols are
      // passed, as these images hold no relocations.
      ASSERT_TRUE(kaz_stab_nearest_line(file.get(), nullptr, text, l.offset, &found, &file_name,
                                        &function, &line, &info));
      EXPECT_EQ(found, l.found);
      if (!l.found)
        continue;
      if (l.file_name == nullptr)
        EXPECT_EQ(file_name, nullptr);
      else
        EXPECT_STREQ(file_name, l.file_name);
      if (l.function == nullptr)
        EXPECT_EQ(function, nullptr);
      else
        EXPECT_STREQ(function, l.function);
      EXPECT_EQ(line, l.line);
    }
  }
}

TEST(stabs_nearest_line, without_a_string_section_nothing_is_found)
{
  stabs_image image;
  image.add({0x64, "a.c", 0, 0x10});
  image.add({0x24, "main:F1", 0, 0x10});
  auto file = open_image("stabs_no_strings", image.build(0, false));
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  kaz_stab_info *info = nullptr;
  // The first round starts with a null info, the second with what the first left there; both must
  // answer alike.
  for (int round = 0; round < 2; round++) {
    bool found = true;
    const char *file_name = nullptr;
    const char *function = "unset";
    unsigned line = 7;
    // Missing strings are not an error: the call succeeds, clears function and line, and gives the
    // object's own name as the file.
    EXPECT_TRUE(kaz_stab_nearest_line(file.get(), nullptr, text, 0x10, &found, &file_name,
                                      &function, &line, &info));
    EXPECT_FALSE(found);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(line, 0u);
    EXPECT_STREQ(file_name, file->file_name);
    ASSERT_NE(info, nullptr);
  }
}

// The image is built with a true size first. Then the size word, 20 bytes into the ELF32 section
// header, is overwritten, so .stabstr claims far more bytes than the file has.
TEST(stabs_nearest_line, a_string_section_larger_than_the_file_is_refused)
{
  stabs_image image;
  image.add({0x64, "a.c", 0, 0x10});
  image.add({0x24, "main:F1", 0, 0x10});
  std::string bytes = image.build(0);
  // .stabstr is section 3, after .text and .stab.
  image.builder.put32(bytes, image.builder.header_at(3) + 20, 0x7ffffff0);
  auto file = open_image("stabs_huge_strings", bytes);
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  kaz_stab_info *info = nullptr;
  bool found = true;
  const char *file_name = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  // Unlike an absent string section, one that is present but cannot fit in the file makes the call
  // fail.
  EXPECT_FALSE(kaz_stab_nearest_line(file.get(), nullptr, text, 0x10, &found, &file_name,
                                     &function, &line, &info));
}

TEST(stabs_nearest_line, the_elf_lookup_answers_from_stabs)
{
  stabs_image image;
  image.add({0x64, "/src/", 0, 0x10});
  image.add({0x64, "a.c", 0, 0x10});
  image.add({0x24, "main:F1", 0, 0x10});
  image.add({0x44, "", 3, 0});
  image.add({0x44, "", 4, 5});
  auto file = open_image("stabs_elf", image.build(0));
  ASSERT_NE(file, nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  const char *file_name = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  ASSERT_TRUE(file->file_vector->nearest_line(file.get(), text, nullptr, 0x16, &file_name,
                                              &function, &line));
  EXPECT_STREQ(file_name, "/src/a.c");
  EXPECT_STREQ(function, "main");
  EXPECT_EQ(line, 4u);
  // Outside every range, and without symbols to fall back on.
  EXPECT_FALSE(file->file_vector->nearest_line(file.get(), text, nullptr, 0x4, &file_name,
                                               &function, &line));
}

// Stabs of an object whose ".rel.stab" holds ENTRIES against the section
// symbol of ".text" (symbol 1), which starts at 0x1000.  Headers 1 to 3
// come first; build() adds .text (4), .stab (5) and .stabstr (6).
elf_test::file_ptr relocated_stabs(const std::string &name, stabs_image &image,
                                   const std::string &entries)
{
  std::string symbols(16, '\0');
  symbols += image.builder.symbol(0, 0, 0, 0, 3, 4);
  // The indexes are fixed numbers, so the builder must hold no sections yet. Link 2 is .strtab,
  // and info 2 is one past the last local symbol, since the null symbol and the section symbol are
  // both local.
  image.builder.add({.name = ".symtab", .type = SHT_SYMTAB, .link = 2, .info = 2, .addralign = 4,
                     .entsize = 16, .data = symbols});
  image.builder.add({.name = ".strtab", .type = SHT_STRTAB, .data = std::string(1, '\0')});
  image.builder.add({.name = ".rel.stab", .type = SHT_REL, .link = 1, .info = 5, .addralign = 4,
                     .entsize = 8, .data = entries});
  return open_image(name, image.build(0x1000));
}

struct stab_answer {
  bool ok;
  bool found;
  std::string function;
};

// The symbols are read first because the relocations of .stab refer to them. The caller keeps
// info, so calls with the same pointer share it; a null function name becomes an empty string.
stab_answer ask(kaz_file *file, kaz_vma offset, kaz_stab_info **info)
{
  symbol_table table = read_table(file, false);
  kaz_section *text = kaz_find_section(file, ".text");
  bool found = false;
  const char *file_name = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  bool ok = kaz_stab_nearest_line(file, table.pointers.data(), text, offset, &found, &file_name,
                                  &function, &line, info);
  return {ok, found, function != nullptr ? function : ""};
}

TEST(stabs_nearest_line, relocated_stabs_give_function_addresses)
{
  // The function's value holds its offset in .text; its relocation adds
  // where .text is.  Fields outside the stabs are skipped.
  stabs_image image;
  image.add({0x64, "a.c", 0, 0});
  image.add({0x24, "main:F1", 0, 0x40});
  image.add({0x44, "", 7, 0});
  // The second word is symbol << 8 | type, so 0x101 is symbol 1 with R_386_32. At offset 20 it
  // turns main's value 0x40 into 0x1040, which is offset 0x40 in a .text at 0x1000.
  std::string entries = image.builder.u32(12 + 8) + image.builder.u32(0x101);
  // A word at 34 would end at 38, past the 36 bytes of three stabs; 0x1000 lies wholly beyond
  // them.
  entries += image.builder.u32(34) + image.builder.u32(0x101);
  entries += image.builder.u32(0x1000) + image.builder.u32(0x101);
  auto file = relocated_stabs("stabs_relocated", image, entries);
  ASSERT_NE(file, nullptr);
  kaz_stab_info *info = nullptr;
  stab_answer at_main = ask(file.get(), 0x40, &info);
  EXPECT_TRUE(at_main.ok);
  EXPECT_TRUE(at_main.found);
  EXPECT_EQ(at_main.function, "main");
  // Before main nothing is found, which the unrelocated value 0x40 would
  // have claimed.
  stab_answer before = ask(file.get(), 0, &info);
  // Offset 0 is address 0x1000, which is below the relocated 0x1040 but above the raw 0x40.
  EXPECT_TRUE(before.ok);
  EXPECT_FALSE(before.found);
}

TEST(stabs_nearest_line, other_relocations_of_stabs_are_refused)
{
  stabs_image image;
  image.add({0x64, "a.c", 0, 0});
  image.add({0x24, "main:F1", 0, 0});
  // R_386_PC32 is not a plain word.
  auto file = relocated_stabs("stabs_pc_relative", image,
                              image.builder.u32(20) + image.builder.u32(0x102));
  ASSERT_NE(file, nullptr);
  // The catcher must exist before the query: it clears old reports, and restores the previous hook
  // when the test ends.
  report_catcher catcher;
  kaz_stab_info *info = nullptr;
  stab_answer answer = ask(file.get(), 0, &info);
  EXPECT_FALSE(answer.ok);
  EXPECT_FALSE(answer.found);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  EXPECT_EQ(caught_reports(), std::vector<std::string>{"Unsupported .stab relocation"});
}

} // namespace

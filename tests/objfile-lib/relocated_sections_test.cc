// Debugging sections of relocatable objects read with their relocations
// applied, against llvm-objcopy's raw bytes plus llvm-readelf's R_386_32
// values; the file as it was left; sections without relocations; the
// relocated stabs of a gcc object; and damaged relocation tables.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "reloc_test_support.h"
#include "symbol_test_support.h"

namespace {

using reloc_test::readelf_reloc;
using symbol_test::caught_reports;
using symbol_test::report_catcher;

// Checks relocated section reads by computing the same bytes independently. The expected side
// takes a section's dumped bytes and adds each symbol value at its relocation offset; the library
// side opens the same object, gets every section placed at zero, and is then asked for the
// contents. Placement has to come before the relocated read in the tests on compiled objects. The
// later tests build a small ELF image in memory instead, where a single relocation or header field
// can be made wrong, and look at the null result, the recorded error or the caught report. Buffers
// the library allocates are released with std::free.
struct free_deleter {
  void operator()(unsigned char *bytes) const { std::free(bytes); }
};
using owned_bytes = std::unique_ptr<unsigned char, free_deleter>;

// Makes each section its own output section at offset 0. The expected bytes add only the symbol
// value to a word, so a placement anywhere else would have to show up on that side too.
void place_at_zero(kaz_file *, kaz_section *section, void *)
{
  section->output_section_of = section;
  section->offset_in_output = 0;
}

// The raw bytes with each R_386_32 value added to its word.
std::string expected_relocated(const std::string &path, const std::string &name)
{
  // An i386 REL table carries no addend of its own; the addend is the word already stored in the
  // section, which is why the raw dump is the starting point.
  std::string bytes = reloc_test::dumped_section(path, name);
  for (const readelf_reloc &row : reloc_test::readelf_relocs(path, ".rel" + name)) {
    // A fatal assertion cannot be used in a function that returns a value, so an unexpected type
    // is recorded as a failure here and the row is then skipped.
    EXPECT_EQ(row.type, "R_386_32") << name << " at " << row.offset;
    if (row.type != "R_386_32" || row.offset + 4 > bytes.size())
      continue;
    // The sum is taken modulo 2^32, as the field is 32 bits wide: a stored 0xfffffffc (minus 4)
    // with a symbol value of 0x10 becomes 0xc.
    std::uint32_t word = kaz_load_le32(&bytes[row.offset]);
    kaz_store_le32(word + static_cast<std::uint32_t>(row.symbol_value), &bytes[row.offset]);
  }
  return bytes;
}

// The section fields that a relocated read must leave as it found them, captured as a value so
// that before and after compare in one expectation.
struct section_state {
  std::uint32_t flags;
  std::uint32_t state_bits;
  std::uint32_t stored_size;
  std::uint32_t final_size;
  bool operator==(const section_state &) const = default;
};

section_state state_of(const kaz_section *s)
{
  return {s->section_flags, s->section_state_bits, s->stored_size, s->final_size};
}

// The clang path goes in even when it is empty, so the caller has to check each path; the gcc path
// is added only when there is one.
std::vector<std::string> dwarf_objects()
{
  std::vector<std::string> paths = {reloc_test::clang_object()};
  if (std::string gcc = reloc_test::gcc_object(); !gcc.empty())
    paths.push_back(gcc);
  return paths;
}

TEST(relocated_sections, debugging_sections_of_both_compilers_match_the_oracles)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  for (const std::string &path : dwarf_objects()) {
    ASSERT_FALSE(path.empty());
    auto file = elf_test::open_object(path);
    ASSERT_NE(file, nullptr) << path;
    // The callback ignores its data argument, hence the null. This must precede the reads, which
    // run on the placed sections.
    kaz_map_over_sections(file.get(), place_at_zero, nullptr);
    for (const char *name : {".debug_info", ".debug_line"}) {
      SCOPED_TRACE(path + " " + name);
      kaz_section *section = kaz_find_section(file.get(), name);
      ASSERT_NE(section, nullptr);
      // Without this flag the comparison would prove nothing about relocation, since raw and
      // relocated bytes would be equal.
      ASSERT_NE(section->section_flags & SECTION_RELOC, 0u);
      std::string expected = expected_relocated(path, name);
      // The sizes must agree before going on, because the strings built below take expected.size()
      // bytes from buffers made for the section.
      ASSERT_EQ(expected.size(), section->stored_size);
      section_state before = state_of(section);

      // With no buffer given the library allocates one, and the caller owns it.
      owned_bytes fresh(kaz_simple_get_relocated_section_contents(file.get(), section, nullptr));
      ASSERT_NE(fresh, nullptr);
      // The explicit length matters: section bytes contain zeros, and a plain C string would end
      // at the first.
      EXPECT_EQ(std::string(reinterpret_cast<char *>(fresh.get()), expected.size()), expected);
      EXPECT_EQ(state_of(section), before);
      EXPECT_EQ(section->section_state_bits & SECTION_STATE_RELOC_DONE, 0u);

      // Into the caller's buffer, and a second time from the relocations
      // already read.
      std::vector<unsigned char> given(expected.size() + 1, 0xee);
      // The result is the caller's own pointer, so it must not be wrapped in owned_bytes as the
      // allocated one was.
      EXPECT_EQ(kaz_simple_get_relocated_section_contents(file.get(), section, given.data()),
                given.data());
      EXPECT_EQ(std::string(reinterpret_cast<char *>(given.data()), expected.size()), expected);
      // The buffer is one byte longer than the section and was filled with 0xee; the last byte
      // still holding it shows that the write stopped at the section's end.
      EXPECT_EQ(given.back(), 0xee);
      EXPECT_EQ(state_of(section), before);
    }
  }
}

TEST(relocated_sections, a_section_without_relocations_reads_as_stored)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = reloc_test::clang_object();
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  for (const char *name : {".debug_abbrev", ".debug_str"}) {
    kaz_section *section = kaz_find_section(file.get(), name);
    ASSERT_NE(section, nullptr) << name;
    // With no relocations to apply, the sections need no placement here.
    ASSERT_EQ(section->section_flags & SECTION_RELOC, 0u);
    owned_bytes bytes(kaz_simple_get_relocated_section_contents(file.get(), section, nullptr));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.get()), section->stored_size),
              reloc_test::dumped_section(path, name))
        << name;
  }
}

// The value of the function stab whose string starts with NAME.
bool function_stab_value(const std::string &stabs, const std::string &strings,
                         const std::string &name, std::uint32_t *value)
{
  // String offsets are relative to the current unit. A type 0 entry opens a unit and its value is
  // the size of that unit's strings, so base advances by the previous unit's size: headers of 100
  // and then 60 put the units at 0 and 100.
  std::size_t base = 0;
  std::uint32_t unit_size = 0;
  // A stab takes 12 bytes: offset at 0, type at 4, value at 8. A shorter remainder is ignored.
  for (std::size_t at = 0; at + 12 <= stabs.size(); at += 12) {
    std::uint32_t offset = kaz_load_le32(&stabs[at]);
    auto type = static_cast<unsigned char>(stabs[at + 4]);
    if (type == 0) {
      base += unit_size;
      unit_size = kaz_load_le32(&stabs[at + 8]);
      continue;
    }
    // The bound also keeps compare from throwing, which it does for a start past the end of the
    // string.
    if (type != 0x24 || base + offset >= strings.size())
      continue;
    // The colon is part of the match, so looking for "main" does not accept "main2:F1".
    if (strings.compare(base + offset, name.size() + 1, name + ":") == 0) {
      *value = kaz_load_le32(&stabs[at + 8]);
      return true;
    }
  }
  return false;
}

TEST(relocated_sections, stabs_of_an_object_name_their_functions)
{
  if (!reloc_test::have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = reloc_test::stabs_object();
  ASSERT_FALSE(path.empty());
  auto file = elf_test::open_object(path);
  ASSERT_NE(file, nullptr);
  kaz_section *stab = kaz_find_section(file.get(), ".stab");
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(stab, nullptr);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(stab->section_flags & SECTION_RELOC, 0u);

  symbol_test::symbol_table table = symbol_test::read_table(file.get(), false);
  ASSERT_TRUE(table.ok);
  kaz_symbol *main_symbol = symbol_test::find_symbol(table, "main");
  ASSERT_NE(main_symbol, nullptr);
  // If main sat at 0, a stab left unrelocated could hold the same value as a relocated one and the
  // final comparison would pass either way.
  ASSERT_NE(main_symbol->symbol_value, 0u) << "main must not start its section";

  kaz_map_over_sections(file.get(), place_at_zero, nullptr);
  owned_bytes relocated(kaz_simple_get_relocated_section_contents(file.get(), stab, nullptr));
  ASSERT_NE(relocated, nullptr);
  std::string stabs(reinterpret_cast<char *>(relocated.get()), stab->stored_size);
  EXPECT_EQ(stabs, expected_relocated(path, ".stab"));
  std::uint32_t value = 0;
  ASSERT_TRUE(function_stab_value(stabs, reloc_test::dumped_section(path, ".stabstr"), "main",
                                  &value));
  EXPECT_EQ(value, main_symbol->symbol_value);

  const char *file_name = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  // The same function is now looked up by address through the file's vector, using main's offset
  // within .text.
  ASSERT_TRUE(file->file_vector->nearest_line(file.get(), text, table.pointers.data(),
                                              main_symbol->symbol_value, &file_name, &function,
                                              &line));
  ASSERT_NE(function, nullptr);
  EXPECT_STREQ(function, "main");
  EXPECT_NE(line, 0u);
}

// An i386 object with .text, .debug_info and their relocation tables,
// crafted so each test can damage one part.
struct crafted_object {
  elf_image_builder builder;
  elf_image_builder::strings names;
  std::string rel_text;
  std::string rel_debug;

  // One 8-byte REL entry. The info word is the symbol index shifted left by 8 plus the type, so
  // 0x201 is symbol 2 with type 1, R_386_32.
  std::string rel(std::uint32_t offset, std::uint32_t info) const
  {
    return builder.u32(offset) + builder.u32(info);
  }
  std::string build()
  {
    // 1 .text, 2 .debug_info, 3 .symtab, 4 .strtab, 5 .rel.text,
    // 6 .rel.debug_info.
    std::string symbols(16, '\0');
    // The sixteen zero bytes already there are the null symbol at index 0, so this one is 1 and
    // "target" is 2.
    symbols += builder.symbol(0, 0, 0, 0, 3, 1);                     // .text
    // The name has to be added before .strtab is built below, since that section copies
    // names.bytes as it stands then.
    symbols += builder.symbol(names.add("target"), 8, 4, 1, 1, 1);  // global in .text
    builder.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
                 .addralign = 4, .data = std::string(16, '\0')});
    builder.add({.name = ".debug_info", .type = SHT_PROGBITS, .data = std::string(16, '\x01')});
    // Link names the string table's header, and info is the index of the first symbol that is not
    // local, here "target". Both depend on the order of the add calls.
    builder.add({.name = ".symtab", .type = SHT_SYMTAB, .link = 4, .info = 2, .addralign = 4,
                 .entsize = 16, .data = symbols});
    builder.add({.name = ".strtab", .type = SHT_STRTAB, .data = names.bytes});
    // For a relocation table, link is the symbol table and info the section being relocated: 1
    // here, 2 for the next table.
    builder.add({.name = ".rel.text", .type = SHT_REL, .link = 3, .info = 1, .addralign = 4,
                 .entsize = 8, .data = rel_text});
    builder.add({.name = ".rel.debug_info", .type = SHT_REL, .link = 3, .info = 2, .addralign = 4,
                 .entsize = 8, .data = rel_debug});
    return builder.build();
  }
};

TEST(relocated_sections, fields_and_symbols_past_the_ends_are_refused_or_reported)
{
  crafted_object object;
  // R_386_32 against "target" (index 2): inside, at the last word, past
  // the end by one to four bytes; one against symbol 99.
  object.rel_debug = object.rel(0, 0x201) + object.rel(12, 0x201) + object.rel(13, 0x201) +
                     object.rel(16, 0x201) + object.rel(0xfffffff0, 0x201);
  // The symbol table has only the indices 0 to 2.
  object.rel_text = object.rel(4, (99u << 8) | 1);
  auto file = symbol_test::open_image("reloc_ends.o", object.build());
  ASSERT_NE(file, nullptr);
  report_catcher catcher;
  kaz_section *debug = kaz_find_section(file.get(), ".debug_info");
  ASSERT_NE(debug, nullptr);
  // The first field out of range fails the section; nothing is written past
  // its buffer (the sanitizers watch).
  std::vector<unsigned char> buffer(debug->stored_size);
  // .debug_info has 16 bytes, so the field at 12 still fits, while the one at 13 would need a
  // 17th. Null comes back although a buffer was supplied.
  EXPECT_EQ(kaz_simple_get_relocated_section_contents(file.get(), debug, buffer.data()), nullptr);
  EXPECT_EQ(debug->section_state_bits & SECTION_STATE_RELOC_DONE, 0u);

  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(text, nullptr);
  owned_bytes relocated(kaz_simple_get_relocated_section_contents(file.get(), text, nullptr));
  ASSERT_NE(relocated, nullptr);
  // Against the absolute symbol: the word keeps its zero.
  EXPECT_EQ(kaz_load_le32(relocated.get() + 4), 0u);
  // One report in total, so the out-of-range field above failed without printing anything.
  ASSERT_EQ(caught_reports().size(), 1u);
  EXPECT_EQ(caught_reports()[0],
            std::string(file->file_name) + "(.text): relocation 0 has invalid symbol index 99");
}

TEST(relocated_sections, a_table_past_the_end_of_the_file_allocates_nothing)
{
  crafted_object object;
  object.rel_debug = object.rel(0, 0x201);
  object.rel_text = object.rel(0, 0x201);
  std::string image = object.build();
  // .rel.debug_info (header 6) claims a gigabyte.
  object.builder.put32(image, object.builder.header_at(6) + 20, 0x40000000);
  auto file = symbol_test::open_image("reloc_huge.o", image);
  ASSERT_NE(file, nullptr);
  kaz_section *debug = kaz_find_section(file.get(), ".debug_info");
  ASSERT_NE(debug, nullptr);
  // Cleared first, so that the error read afterwards can only come from the call in between.
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_reloc_space_needed(file.get(), debug), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_EQ(kaz_simple_get_relocated_section_contents(file.get(), debug, nullptr), nullptr);
}

} // namespace

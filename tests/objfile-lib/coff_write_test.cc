// Writing i386 COFF files: the layout of a small object, a file without
// symbols, names inline and in the string table, the order symbols are
// written in, and a copy of clang's object that LLVM's tools read as they
// read the original.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include "common/test_regex.h"
#include <vector>

#include "aout_test_support.h"
#include "coff_test_support.h"

namespace {

using elf_test::file_ptr;

// Builds output files through the library and then checks what landed on disk, mostly as raw bytes
// at fixed header offsets. A test opens a file with open_coff_output, adds sections, installs
// symbols and relocations where it has them, and writes contents last, because positions and
// rounded sizes are checked as soon as contents have been written. Closing the file yields its
// bytes, which word_at and half_at decode independently of the library's own reader. The last test
// goes through the copy program instead and compares two llvm-readobj listings after
// comparable_listing has removed the differences that reordering symbols causes.
file_ptr open_coff_output(const std::string &name, std::string *path)
{
  // A deque does not move its elements when it grows, so the c_str() handed to kaz_openw stays
  // valid for the rest of the run, however many files are opened later. A vector could relocate
  // short strings and leave earlier pointers dangling.
  static std::deque<std::string> paths;
  paths.push_back(elf_test::fixture_dir().file(name));
  *path = paths.back();
  // *path is already set here, so it holds the name even when opening or choosing the format fails
  // and the result is null.
  file_ptr file(kaz_openw(path->c_str(), "coff-i386"));
  if (file == nullptr || !kaz_assign_format(file.get(), kaz_format_object))
    return nullptr;
  return file;
}

// Reads four bytes at AT, lowest first, whatever the host's byte order. AT + 3 must lie within the
// string, so callers first check that the file came back with contents.
std::uint32_t word_at(const std::string &bytes, std::size_t at)
{
  // The step through unsigned char stops a byte such as 0xfe from being sign-extended and setting
  // the bits of the bytes above it.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}
std::uint32_t half_at(const std::string &bytes, std::size_t at)
{
  // word_at reads four bytes, so two zeros are appended to let a half word in the last two bytes
  // be read without running off the end; the mask then drops the upper half.
  return word_at(bytes + std::string(2, '\0'), at) & 0xffff;
}

// The flags of a section that occupies memory and has bytes in the file; tests add SECTION_CODE or
// SECTION_DATA where the kind matters.
constexpr std::uint32_t contents_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;

TEST(CoffWrite, AFileWithoutSymbolsEndsWithItsPaddedContents)
{
  std::string path;
  file_ptr file = open_coff_output("five.obj", &path);
  ASSERT_NE(file, nullptr);
  kaz_section *text =
      aout_test::output_section(file.get(), ".text", contents_flags | SECTION_CODE, 5);
  // An alignment of 2 to the power 2 is 4 bytes, so the 5 bytes of code are stored as 8.
  text->align_log2 = 2;
  ASSERT_TRUE(kaz_write_section_contents(file.get(), text, "\x55\x89\xe5\x5d\xc3", 0, 5));
  // 20 bytes of file header and 40 for the one section header make 60; with no entry address set
  // there is no optional header between them.
  EXPECT_EQ(text->contents_pos, 60);
  EXPECT_EQ(text->stored_size, 8u);
  // Relocations would start right after the padded contents: 60 + 8 = 68. There are none, so this
  // is also the length of the whole file.
  EXPECT_EQ(coff_data(file.get())->relocs_base, 68u);
  std::string bytes = aout_test::close_and_read(file, path);
  ASSERT_EQ(bytes.size(), 68u) << kaz_error_text(kaz_last_error());
  EXPECT_EQ(half_at(bytes, 0), 0x14cu);
  EXPECT_EQ(word_at(bytes, 8), 0u) << "no symbol table";
  EXPECT_EQ(word_at(bytes, 12), 0u);
  // 0x10d is 0x1 (no relocations), 0x4 (no line numbers), 0x8 (no local symbols) and 0x100
  // (little-endian) together.
  EXPECT_EQ(half_at(bytes, 18), 0x10du) << "no relocations, lines or symbols; little-endian";
  // The explicit length of 8 keeps the three padding zeros, which a plain C string would end at.
  EXPECT_EQ(bytes.substr(60, 8), std::string("\x55\x89\xe5\x5d\xc3\0\0\0", 8));
}

TEST(CoffWrite, SymbolsGoOutInTheirGroupsWithLongNamesInTheStrings)
{
  std::string path;
  file_ptr file = open_coff_output("symbols.obj", &path);
  ASSERT_NE(file, nullptr);
  kaz_file *out = file.get();
  kaz_section *text = aout_test::output_section(out, ".text", contents_flags | SECTION_CODE, 16);
  kaz_section *data = aout_test::output_section(out, ".data", contents_flags | SECTION_DATA, 8);
  auto symbol = [&](const char *name, kaz_section *section, std::uint32_t value,
                    std::uint32_t flags) {
    kaz_symbol *s = out->file_vector->new_symbol(out);
    s->symbol_name = name;
    s->symbol_section = section;
    s->symbol_value = value;
    s->symbol_flags = flags;
    return s;
  };
  // The order differs from the one expected in the file: the undefined symbol comes first here and
  // must come out last, so a writer that kept the caller's order would fail.
  std::vector<kaz_symbol *> symbols = {
      symbol("elsewhere", &kaz_und_section, 0, 0),
      symbol("counter", data, 4, SYM_GLOBAL),
      symbol("a_long_function", text, 0, SYM_GLOBAL | SYM_FUNCTION),
      symbol("local", text, 8, SYM_LOCAL),
      symbol("second_long_name", data, 0, SYM_LOCAL),
  };
  ASSERT_TRUE(kaz_set_output_symbols(out, symbols.data(), static_cast<unsigned>(symbols.size())));
  // The relocation refers to its symbol through a slot of output_symbols, so it can only be built
  // once kaz_set_output_symbols has installed the table. It applies at offset 2 of .text with type
  // 6, and both numbers are looked for in the bytes below.
  kaz_reloc reloc{&out->output_symbols[0], 2, 0, coff_i386_howto_of_type(6)};
  kaz_reloc *relocs[] = {&reloc};
  kaz_set_output_relocs(out, text, relocs, 1);
  // The temporary string lives until the full expression ends, so its data is valid for the whole
  // of the write.
  ASSERT_TRUE(kaz_write_section_contents(out, text, std::string(16, '\x90').data(), 0, 16));
  ASSERT_TRUE(kaz_write_section_contents(out, data, std::string(8, '\0').data(), 0, 8));
  std::string bytes = aout_test::close_and_read(file, path);
  ASSERT_FALSE(bytes.empty()) << kaz_error_text(kaz_last_error());

  auto back = symbol_test::open_image("symbols-back.obj", bytes);
  ASSERT_NE(back, nullptr);
  symbol_test::symbol_table table = symbol_test::read_table(back.get(), false);
  ASSERT_TRUE(table.ok);
  std::vector<std::string> names;
  for (long i = 0; i < table.count; i++)
    names.push_back(table.pointers[static_cast<std::size_t>(i)]->symbol_name);
  // Functions and locals, then global data, then the undefined.
  EXPECT_EQ(names, (std::vector<std::string>{"a_long_function", "local", "second_long_name",
                                             "counter", "elsewhere"}));
  kaz_symbol *counter = symbol_test::find_symbol(table, "counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->symbol_value, 4u);
  EXPECT_STREQ(counter->symbol_section->section_name, ".data");
  // The names longer than 8 characters, in symbol order, after the size
  // word.
  std::uint32_t strings = word_at(bytes, 8) + 18 * word_at(bytes, 12);
  // The string table follows the symbols, which take 18 bytes apiece. Its size word counts itself:
  // 4, then 15 + 1, 16 + 1 and 9 + 1 for the names with their NULs, 47 in all. "local" and
  // "counter" fit in their entries and must not appear.
  EXPECT_EQ(bytes.substr(strings),
            coff_image_builder::u32(4 + 16 + 17 + 10) + "a_long_function" + std::string(1, '\0') +
                "second_long_name" + std::string(1, '\0') + "elsewhere" + std::string(1, '\0'));
  // The relocation names the undefined symbol by its new index.
  std::uint32_t relptr = word_at(bytes, 20 + 24);
  // A relocation record is an address word, a symbol index word and a type half word. "elsewhere"
  // was passed in at index 0 but is written fifth, so its index must be 4; a writer that numbered
  // symbols before ordering them would leave 0.
  EXPECT_EQ(word_at(bytes, relptr), 2u);
  EXPECT_EQ(word_at(bytes, relptr + 4), 4u);
  EXPECT_EQ(half_at(bytes, relptr + 8), 6u);
}

// One layout: the file's flags and entry, its sections' addresses and
// alignments, and where their contents must land.
struct layout_case {
  const char *what;
  std::uint32_t file_flags;
  // Zero means that no entry address is set, and the file then has no optional header.
  kaz_vma entry;
  struct section_row {
    const char *name;
    std::uint32_t size;
    unsigned align_log2;
    kaz_vma vma;
    // The expected file position, worked out from the headers: 20 bytes for the file, 28 for the
    // optional header if there is one, and 40 for each of the two sections.
    long contents_pos;
    // The expected size after rounding, including any bytes added to bring the next section to its
    // position.
    std::uint32_t stored_size;
  } sections[2];
};

// In the object, .text runs from 100 to 108 and .data follows at once, though 108 is no multiple
// of its 8-byte alignment. In the plain executable .text would end at 136, so .data moves to 144
// and .text grows to 16. In the demand-paged one, position and address agree modulo 0x1000:
// 0x401234 lands at 0x234, and 0x402010 at 0x1010, the first such position after .text ends at
// 0x23c.
const layout_case layout_cases[] = {
    {"an object rounds its section sizes",
     0,
     0,
     {{".text", 5, 2, 0, 20 + 80, 8}, {".data", 6, 3, 0, 108, 8}}},
    {"an executable aligns its sections' positions and pads the one before",
     0,
     0x1000,
     // .text's 8 bytes grow by the 8 that align .data.
     {{".text", 5, 2, 0x1000, 20 + 28 + 80, 16}, {".data", 6, 4, 0x2000, 144, 16}}},
    {"a demand-paged executable keeps positions congruent to addresses",
     FILE_DEMAND_PAGED,
     0x401000,
     {{".text", 5, 2, 0x401234, 0x234, 8}, {".data", 6, 2, 0x402010, 0x1010, 8}}},
};

TEST(CoffWrite, LayoutsOfObjectsAndExecutables)
{
  for (const layout_case &c : layout_cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    file_ptr file = open_coff_output("layout.obj", &path);
    ASSERT_NE(file, nullptr);
    // Flags and entry are set before any contents are written, since both decide where the
    // contents go.
    file->file_flags |= c.file_flags;
    if (c.entry != 0) {
      ASSERT_TRUE(kaz_set_entry_address(file.get(), c.entry));
    }
    std::vector<kaz_section *> sections;
    for (const auto &row : c.sections) {
      kaz_section *s = aout_test::output_section(file.get(), row.name, contents_flags, row.size);
      ASSERT_NE(s, nullptr);
      s->align_log2 = row.align_log2;
      aout_test::set_user_vma(s, row.vma);
      sections.push_back(s);
    }
    // Writing waits until both sections exist with their alignments and addresses, because the
    // number of section headers and the neighbours' alignments enter into the positions. The size
    // is read from the section at each write, so it includes any rounding done by then.
    for (kaz_section *s : sections)
      ASSERT_TRUE(kaz_write_section_contents(file.get(), s, std::string(s->stored_size, 'x').data(),
                                             0, s->stored_size));
    for (std::size_t i = 0; i < sections.size(); i++) {
      EXPECT_EQ(sections[i]->contents_pos, c.sections[i].contents_pos) << c.sections[i].name;
      EXPECT_EQ(sections[i]->stored_size, c.sections[i].stored_size) << c.sections[i].name;
    }
    std::string bytes = aout_test::close_and_read(file, path);
    ASSERT_FALSE(bytes.empty()) << kaz_error_text(kaz_last_error());
    EXPECT_EQ(half_at(bytes, 16), c.entry != 0 ? 28u : 0u) << "optional header size";
  }
}

TEST(CoffWrite, AFileSymbolKeepsFourteenCharactersAndShortNamesNeedNoStrings)
{
  std::string path;
  file_ptr file = open_coff_output("file-symbol.obj", &path);
  ASSERT_NE(file, nullptr);
  kaz_file *out = file.get();
  kaz_section *text = aout_test::output_section(out, ".text", contents_flags | SECTION_CODE, 4);
  // A debugging symbol brings native entries that the test can fill in itself; its symbol_name is
  // the source file's name, while the entry written is called ".file".
  kaz_symbol *source = out->file_vector->new_debug_symbol(out, nullptr, 0);
  ASSERT_NE(source, nullptr);
  source->symbol_name = "directory/a_source.c";
  // native[0] is the symbol's own entry and native[1] its auxiliary one. n_numaux must be 1 for
  // the second to count as part of the symbol, and its form marks it as holding a file name.
  coff_entry *native = coff_symbol_of(out, source)->native;
  native[0].sym.n_sclass = coff_class_file;
  native[0].sym.n_numaux = 1;
  native[1].aux.form = coff_aux_form::file;
  kaz_symbol *f = out->file_vector->new_symbol(out);
  f->symbol_name = "f";
  f->symbol_section = text;
  f->symbol_flags = SYM_GLOBAL | SYM_FUNCTION;
  kaz_symbol *symbols[] = {source, f};
  ASSERT_TRUE(kaz_set_output_symbols(out, symbols, 2));
  ASSERT_TRUE(kaz_write_section_contents(out, text, "\x90\x90\x90\xc3", 0, 4));
  std::string bytes = aout_test::close_and_read(file, path);
  ASSERT_FALSE(bytes.empty()) << kaz_error_text(kaz_last_error());
  std::uint32_t table = word_at(bytes, 8);
  // The count includes auxiliary entries: ".file", its auxiliary entry and "f".
  ASSERT_EQ(word_at(bytes, 12), 3u);
  EXPECT_EQ(bytes.substr(table, 8), std::string(".file\0\0\0", 8));
  // The section number is at offset 12 of an entry; 0xfffe is -2 in 16 bits.
  EXPECT_EQ(half_at(bytes, table + 12), 0xfffeu) << "a debugging entry";
  // The auxiliary entry starts 18 bytes after its symbol. The 20-character name is cut to the
  // field's 14, with no NUL after it.
  EXPECT_EQ(bytes.substr(table + 18, 14), "directory/a_so");
  // "f" fits its field: the string table is its size word alone.
  EXPECT_EQ(bytes.substr(table + 3 * 18), coff_image_builder::u32(4));
}

// What must agree between a file and its copy in llvm-readobj's listing:
// what the sections hold, every relocation (by offset, type and symbol
// name: the symbols are renumbered) and every symbol (as a set: the
// writer orders them).  The section symbols' checksum and association
// are fields of other COFF flavours, which this one neither reads nor
// writes.
std::vector<std::string> comparable_listing(const std::string &path)
{
  std::string text =
      elf_test::run("llvm-readobj --sections --symbols --relocations --section-data " + path);
  // Lines about sections and relocations stay in listing order in kept; symbols gets one string
  // per symbol, so that sorting moves whole symbols and not their separate lines.
  std::vector<std::string> kept, symbols;
  std::regex wanted(R"(^\s*(Name|VirtualSize|VirtualAddress|RawDataSize|RelocationCount|)"
                    R"(LineNumberCount|Value|Section|BaseType|ComplexType|StorageClass|)"
                    R"(AuxSymbolCount|AuxFileRecord|Length|Selection|[0-9A-F]{4}: ))");
  // Captures offset, type and symbol name but leaves out the index in parentheses, which changes
  // when symbols are renumbered.
  std::regex reloc(R"(^\s*(0x[0-9A-F]+ IMAGE_REL_\S+ \S+) \(\d+\)$)");
  bool in_symbols = false;
  for (const std::string &line : elf_test::lines_of(text)) {
    std::smatch m;
    // Once set, in_symbols stays set, so this relies on the symbols being the last part of the
    // listing; matching lines after them would be added to the last symbol.
    if (line.rfind("Symbols [", 0) == 0) {
      in_symbols = true;
    } else if (in_symbols && line == "  Symbol {") {
      symbols.emplace_back();
    } else if (std::regex_match(line, m, reloc)) {
      kept.push_back(m[1]);
    } else if (std::regex_search(line, wanted)) {
      if (in_symbols && !symbols.empty())
        symbols.back() += line + "\n";
      else
        kept.push_back(line);
    }
  }
  // Sorting makes the comparison independent of symbol order, while duplicates remain and still
  // have to match in number.
  std::sort(symbols.begin(), symbols.end());
  kept.insert(kept.end(), symbols.begin(), symbols.end());
  return kept;
}

TEST(CoffWrite, ACopyOfClangsObjectReadsAsTheOriginal)
{
  std::string original = coff_test::clang_object("w", coff_test::clang_source);
  if (original.empty())
    GTEST_SKIP() << "clang cannot write i386 COFF objects here";
  std::string path = elf_test::fixture_dir().file("w2.obj");
  bool ok = false;
  // Standard error is folded into the output so that a failed copy shows its own message.
  std::string output =
      elf_test::run(std::string(WYR_KAZ_COPY) + " " + original + " " + path + " 2>&1", &ok);
  ASSERT_TRUE(ok) << output;

  // An object's section sizes are rounded up to their alignment: clang's
  // 65 bytes of code become 68, the last three zeros.  Nothing else may
  // differ.
  std::vector<std::string> expected = comparable_listing(original);
  // 65 is 0x41, so the row at 0040 holds just the final C3 byte; padded to 68 it holds C3 and
  // three zeros. Lines that match neither pattern are left alone and must be equal as they are.
  for (std::string &line : expected) {
    if (line == "    RawDataSize: 65")
      line = "    RawDataSize: 68";
    else if (line.rfind("      0040: C3 ", 0) == 0)
      line = "      0040: C3000000                             |....|";
  }
  std::vector<std::string> copied = comparable_listing(path);
  // A differing count does not stop the test: the loop still compares the common part, which shows
  // where the listings diverge.
  EXPECT_EQ(copied.size(), expected.size());
  for (std::size_t i = 0; i < std::min(copied.size(), expected.size()); i++)
    EXPECT_EQ(copied[i], expected[i]) << "line " << i;
  // Drops everything before "Disassembly", where the listing names the file and so differs between
  // the two. The word must be present, since substr throws when find returns npos.
  auto disassembly = [](const std::string &p) {
    std::string text = elf_test::run("llvm-objdump -d -r " + p);
    return text.substr(text.find("Disassembly"));
  };
  // The padding at 0x41 to 0x43 is disassembled too: two zeros decode as an addb, and the single
  // one left over is no complete instruction.
  EXPECT_EQ(disassembly(path),
            disassembly(original) + "      41: 00 00                        \taddb\t%al, (%eax)\n"
                                    "      43: 00                           \t<unknown>\n");
}

}  // namespace

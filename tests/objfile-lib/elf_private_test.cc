// Printing ELF private data: a program's program headers and a shared
// library's dynamic section and versions against llvm-readelf, an object
// that has none of them, a library whose version numbers skip one, and
// the symbol and segment edge cases of the layouts.

#include "elf_image_builder.h"
#include "elf_program_fixtures.h"
#include "elf_test_files.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using elf_test::lines_of;
using elf_test::run;
using elf_test::words_of;

// Checks the text that the file vector's dump_file_private and dump_symbol write for ELF files.
// The printers write to a stdio stream, which printed() turns into a string for the tests to split
// into lines. Expected values come from llvm-readobj run on the same file and parsed into
// comparable records, or from small images and patched bytes whose content is known. Tests that
// need outside tools skip when these are missing, while the helpers that build inputs return an
// empty path on failure, which the tests assert against before opening anything.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-readelf");
}

// What a print writes, through a memory stream.
template <typename Print>
std::string printed(Print print, bool *ok = nullptr)
{
  // open_memstream allocates the buffer and sets text and size for good at fclose, so the string
  // is made after closing and the buffer is then released with free.
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  bool result = print(stream);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  if (ok != nullptr)
    *ok = result;
  return out;
}

std::string private_dump(kaz_file *file, bool *ok)
{
  return printed([&](std::FILE *s) { return file->file_vector->dump_file_private(file, s); }, ok);
}

// Builds a 32-bit shared library with two versions, add2 in V1 and shared_var in V2, and returns
// its path, or an empty string if compiling or linking fails. The linker's base definition takes
// number 1, so V1 is number 2 and V2 number 3.
std::string libv()
{
  std::string object = elf_test::build("v.o", "c",
                                       "int shared_var = 3;\nint add2(int x) { return x + 2; }\n",
                                       "clang -m32 -fPIC -c -o %o %s");
  std::string script = elf_test::fixture_dir().write(
      "v.map", "V1 { global: add2; local: *; }; V2 { global: shared_var; } V1;\n");
  std::string out = elf_test::fixture_dir().file("libv.so");
  bool ok = false;
  run("ld.lld -m elf_i386 -shared -soname libv.so --version-script " + script + " -o " + out + " "
          + object,
      &ok);
  return ok && !object.empty() ? out : std::string();
}

TEST(elf_private, a_programs_headers_as_llvm_readelf_lists_them)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  const std::string &program = elf_program_fixtures::tn_program();
  ASSERT_FALSE(program.empty());
  elf_test::file_ptr file = elf_test::open_object(program);
  ASSERT_NE(file, nullptr);
  bool ok = false;
  std::string text = private_dump(file.get(), &ok);
  EXPECT_TRUE(ok);
  // rfind with position 0 can match only at the start, so this is a prefix test; the same idiom
  // recurs below.
  ASSERT_EQ(text.rfind("\nProgram Header:\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n    LOAD off    0x00000000 vaddr 0x00400000 paddr 0x00400000 align 2**12\n"),
            std::string::npos)
      << text;

  // Two lines a header, with llvm-readobj's values (all of them numbers).
  std::vector<std::string> lines = lines_of(text.substr(std::string("\nProgram Header:\n").size()));
  // One program header as llvm-readobj reports it, with symbolic fields kept as their numeric
  // values.
  struct oracle_header {
    unsigned long type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0,
                  align = 0;
  };
  std::vector<oracle_header> oracle;
  // Takes the number after the last opening parenthesis: "Type: PT_LOAD (0x1)" gives 1. stoul
  // accepts the 0x prefix and stops at the closing parenthesis.
  auto number_in_parentheses = [](const std::string &line) {
    std::size_t open = line.rfind('(');
    return std::stoul(line.substr(open + 1), nullptr, 16);
  };
  for (const std::string &line : lines_of(run("llvm-readobj -l " + program))) {
    std::vector<std::string> w = words_of(line);
    if (w.empty())
      continue;
    // A "ProgramHeader" line opens a new record and the lines after it fill that record. Lines
    // before the first one are skipped, since there is no record for them yet.
    if (w[0] == "ProgramHeader")
      oracle.emplace_back();
    else if (oracle.empty())
      continue;
    else if (w[0] == "Type:")
      oracle.back().type = number_in_parentheses(line);
    else if (w[0] == "Offset:")
      oracle.back().offset = std::stoul(w[1], nullptr, 16);
    else if (w[0] == "VirtualAddress:")
      oracle.back().vaddr = std::stoul(w[1], nullptr, 16);
    else if (w[0] == "PhysicalAddress:")
      oracle.back().paddr = std::stoul(w[1], nullptr, 16);
    else if (w[0] == "FileSize:")
      oracle.back().filesz = std::stoul(w[1]);
    else if (w[0] == "MemSize:")
      oracle.back().memsz = std::stoul(w[1]);
    else if (w[0] == "Flags")
      oracle.back().flags = number_in_parentheses(line);
    else if (w[0] == "Alignment:")
      oracle.back().align = std::stoul(w[1]);
  }
  // The count covers all the text after the heading, so it also shows that no dynamic section or
  // version list follows for this program.
  ASSERT_EQ(lines.size(), 2 * oracle.size());
  const std::map<unsigned long, std::string> names = {{0, "NULL"}, {1, "LOAD"},  {2, "DYNAMIC"},
                                                      {3, "INTERP"}, {4, "NOTE"}, {5, "SHLIB"},
                                                      {6, "PHDR"}, {7, "TLS"}};
  for (std::size_t i = 0; i < oracle.size(); i++) {
    const oracle_header &o = oracle[i];
    char type[24];
    std::snprintf(type, sizeof type, "0x%lx", o.type);
    auto named = names.find(o.type);
    unsigned power = 0;
    // Finds the largest power of two not above the alignment, at most 31. For 0x1000, 2 << 11
    // still fits and raises power to 12, while 2 << 12 is 8192 and ends the loop.
    while (power < 31 && (2ul << power) <= o.align)
      power++;
    if (o.align <= 1)
      power = 0;
    char first[160];
    // A type without a name is expected as hex. The width of 8 is a minimum, so a longer number
    // such as 0x70000001 pushes the rest of the line to the right.
    std::snprintf(first, sizeof first, "%8s off    0x%08lx vaddr 0x%08lx paddr 0x%08lx align 2**%u",
                  named != names.end() ? named->second.c_str() : type, o.offset, o.vaddr, o.paddr,
                  power);
    char second[160];
    std::snprintf(second, sizeof second, "         filesz 0x%08lx memsz 0x%08lx flags %c%c%c",
                  o.filesz, o.memsz, (o.flags & 4) != 0 ? 'r' : '-', (o.flags & 2) != 0 ? 'w' : '-',
                  (o.flags & 1) != 0 ? 'x' : '-');
    EXPECT_EQ(lines[2 * i], first);
    EXPECT_EQ(lines[2 * i + 1], second);
  }
}

TEST(elf_private, a_libraries_dynamic_section_and_versions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  std::string library = libv();
  ASSERT_FALSE(library.empty());
  elf_test::file_ptr file = elf_test::open_object(library);
  ASSERT_NE(file, nullptr);
  bool ok = false;
  std::string text = private_dump(file.get(), &ok);
  EXPECT_TRUE(ok);
  // The 18 used below to step over this heading is its length, both newlines included.
  std::size_t dynamic = text.find("\nDynamic Section:\n");
  std::size_t versions = text.find("\nVersion definitions:\n");
  ASSERT_NE(dynamic, std::string::npos) << text;
  ASSERT_NE(versions, std::string::npos) << text;
  EXPECT_NE(text.find("\n  SONAME      libv.so\n"), std::string::npos) << text;
  // Number, flags, hash and name. The hash is the standard ELF one: 'V' is 0x56, shifted left by 4
  // gives 0x560, and adding '1' (0x31) gives 0x591.
  EXPECT_NE(text.find("\n2 0x00 0x00000591 V1\n"), std::string::npos) << text;

  // One line an entry up to DT_NULL, with llvm-readobj's tags and values;
  // a tag the printer has no name for shows its number.
  std::vector<std::string> ours = lines_of(text.substr(dynamic + 18, versions - dynamic - 18));
  std::vector<std::vector<std::string>> theirs;
  for (const std::string &line : lines_of(run("llvm-readobj --dynamic-table " + library))) {
    std::vector<std::string> w = words_of(line);
    // Table rows start with a hex tag followed by its name and value, which drops headings and
    // brackets. The NULL row is dropped because the printer stops before it.
    if (w.size() < 3 || w[0].rfind("0x", 0) != 0 || w[1] == "NULL")
      continue;
    theirs.push_back(w);
  }
  ASSERT_EQ(ours.size(), theirs.size()) << text;
  for (std::size_t i = 0; i < ours.size(); i++) {
    const std::vector<std::string> &w = theirs[i];
    std::vector<std::string> mine = words_of(ours[i]);
    ASSERT_EQ(mine.size(), 2u) << ours[i];
    // Tags are compared by number when the printer fell back to hex, and by name otherwise.
    if (mine[0].rfind("0x", 0) == 0) {
      EXPECT_EQ(std::stoul(mine[0], nullptr, 16), std::stoul(w[0], nullptr, 16)) << ours[i];
    } else {
      EXPECT_EQ(mine[0], w[1]) << ours[i];
    }
    if (mine[0] == "SONAME") {
      EXPECT_EQ(mine[1], "libv.so");
    } else if (w[2].rfind("0x", 0) == 0) {
      // Compared as numbers, so zero padding makes no difference. Values that llvm-readobj shows
      // in another form, such as a decimal size, aren't compared.
      EXPECT_EQ(std::stoul(mine[1], nullptr, 16), std::stoul(w[2], nullptr, 16)) << ours[i];
    }
  }
}

// Having nothing to print counts as success: the text is empty and the call still returns true.
TEST(elf_private, an_object_without_segments_dynamic_or_versions_prints_nothing)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  const std::string &object = elf_program_fixtures::tn_object();
  ASSERT_FALSE(object.empty());
  elf_test::file_ptr file = elf_test::open_object(object);
  ASSERT_NE(file, nullptr);
  bool ok = false;
  EXPECT_EQ(private_dump(file.get(), &ok), "");
  EXPECT_TRUE(ok);
}

// Opened in binary mode so the bytes arrive unchanged; a file that can't be opened gives an empty
// string.
std::string read_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each byte goes through unsigned char so that values from 0x80 up aren't sign-extended, and the
// top byte is widened to 32 bits unsigned before its shift. The bytes 91 05 00 00 give 0x591. The
// caller must make sure that at + 3 lies inside the string.
std::uint32_t le32(const std::string &b, std::size_t at)
{
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8
         | static_cast<unsigned char>(b[at + 2]) << 16
         | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Version numbers that skip one leave a slot no definition fills; it is
// not printed, and a hidden version prints in parentheses.
TEST(elf_private, versions_with_a_gap_and_a_hidden_version)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  std::string library = libv();
  ASSERT_FALSE(library.empty());
  std::string bytes = read_bytes(library);
  // Zero can stand for "not found", since offset 0 of the file holds the ELF header.
  std::size_t verdef = 0;
  for (const auto &row : elf_test::readelf_sections(library))
    if (row.type == "VERDEF")
      verdef = row.offset;
  ASSERT_NE(verdef, 0u);
  // The third definition (V2, number 3) becomes number 4.
  std::size_t third = verdef + le32(bytes, verdef + 16);
  // The word at byte 16 of a definition is the distance to the next one, counted from that
  // definition itself. The first step went from the base definition to V1, this one goes on to V2.
  third += le32(bytes, third + 16);
  // Byte 4 is the low byte of the definition's 16-bit number. Checking for 3 first guards against
  // patching the wrong place should the linker lay the records out differently.
  ASSERT_EQ(bytes[third + 4], 3);
  bytes[third + 4] = 4;
  std::string gapped = elf_test::fixture_dir().write("libgap.so", bytes);
  elf_test::file_ptr file = elf_test::open_object(gapped);
  ASSERT_NE(file, nullptr);
  bool ok = false;
  std::string text = private_dump(file.get(), &ok);
  EXPECT_TRUE(ok);
  std::string defs = text.substr(text.find("\nVersion definitions:\n"));
  std::vector<std::string> lines = lines_of(defs);
  // The empty line before the heading counts, so these are that line, the heading, the base
  // definition, V1 and V2. A line for the unused number 3 would make six.
  ASSERT_EQ(lines.size(), 5u) << defs;
  EXPECT_EQ(lines[3], "2 0x00 0x00000591 V1");
  // The hash is computed from the name, so renumbering V2 leaves it at 0x592.
  EXPECT_EQ(lines[4], "4 0x00 0x00000592 V2");

  // A symbol of version 2 shows its name in a column of eleven; hidden,
  // in parentheses padded to ten columns.
  long space = file->file_vector->dyn_symtab_space(file.get());
  ASSERT_GT(space, 0);
  // The space is given in bytes, so it is divided by the pointer size; one more element keeps the
  // array larger than asked for.
  std::vector<kaz_symbol *> symbols(static_cast<std::size_t>(space) / sizeof(kaz_symbol *) + 1);
  long count = file->file_vector->read_dyn_symtab(file.get(), symbols.data());
  ASSERT_GT(count, 0);
  kaz_symbol *add2 = nullptr;
  for (long i = 0; i < count; i++)
    if (std::string(symbols[i]->symbol_name) == "add2")
      add2 = symbols[i];
  ASSERT_NE(add2, nullptr);
  auto *elf = reinterpret_cast<elf_symbol *>(add2);
  EXPECT_EQ(elf->version, 2u);
  std::string shown = printed([&](std::FILE *s) {
    file->file_vector->dump_symbol(file.get(), s, add2, 2);
    return true;
  });
  EXPECT_NE(shown.find("  V1          add2"), std::string::npos) << shown;
  // Sets the hidden bit, 0x8000, and keeps 2 in the low bits, so the same name V1 is looked up.
  elf->version = 0x8002;
  shown = printed([&](std::FILE *s) {
    file->file_vector->dump_symbol(file.get(), s, add2, 2);
    return true;
  });
  // The padding is counted on the name without its parentheses: 10 less the 2 letters of V1 leaves
  // 8 spaces.
  EXPECT_NE(shown.find(" (V1)" + std::string(8, ' ') + " add2"), std::string::npos) << shown;
  // With 0 as the last argument the bare name is printed, with no version even though one is set.
  EXPECT_EQ(printed([&](std::FILE *s) {
              file->file_vector->dump_symbol(file.get(), s, add2, 0);
              return true;
            }),
            "add2");
}

// One segment to print, with the expected start of its first line and the expected end of its
// second.
struct segment_case {
  const char *label;
  std::uint32_t type;
  std::uint32_t flags;
  const char *first_words;
  const char *flags_text;
};

// Flags 0x80000005 split into the low three bits, 5 for r-x, and the remainder, which is printed
// after them in hex. The unknown type fills ten characters where the column has eight, and must
// appear uncut.
const segment_case segment_cases[] = {
    {"load_r_x", 1, 5, "    LOAD off", " flags r-x"},
    {"load_flags_above_the_three", 1, 0x80000005, "    LOAD off", " flags r-x 80000000"},
    {"unknown_type_wider_than_its_column", 0x70000001, 4, "0x70000001 off", " flags r--"},
    {"tls", 7, 6, "     TLS off", " flags rw-"},
};

class elf_private_segments : public ::testing::TestWithParam<segment_case> {};

TEST_P(elf_private_segments, print)
{
  const segment_case &c = GetParam();
  elf_image_builder b;
  b.type = ET_EXEC;
  b.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
         .addr = 0x1000, .addralign = 4, .data = std::string(16, '\x90')});
  b.segments.push_back({.type = c.type, .flags = c.flags, .offset = 0, .vaddr = 0x1000,
                        .paddr = 0x1000, .filesz = 0x10, .memsz = 0x10, .align = 0x1000});
  // Declared before the file handle, so the handle is released first and the directory afterwards.
  scratch_dir dir;
  elf_test::file_ptr file = elf_test::open_object(dir.write("seg", b.build()));
  ASSERT_NE(file, nullptr);
  bool ok = false;
  std::vector<std::string> lines = lines_of(private_dump(file.get(), &ok));
  EXPECT_TRUE(ok);
  // An empty line, the heading and the two lines of the single segment, hence the indices 2 and 3
  // below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].rfind(c.first_words, 0), 0u) << lines[2];
  // Compares everything from " flags" to the end of the line, so an unexpected remainder after the
  // three letters fails as well.
  EXPECT_EQ(lines[3].substr(lines[3].find(" flags")), c.flags_text);
}

// The labels become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(cases, elf_private_segments, ::testing::ValuesIn(segment_cases),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace

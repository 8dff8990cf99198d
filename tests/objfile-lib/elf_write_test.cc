// Writing ELF files: kaz_copy's copies of clang objects (plain, with a
// COMDAT group, position-independent with DWARF) and of an ld.lld program,
// checked against the originals under llvm-nm and llvm-readelf and by
// linking and running what was written; an object of 66,000 sections whose
// copy escapes its counts and indexes; and the layout's failures.

#include "elf_program_fixtures.h"
#include "elf_test_files.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "reloc_test_support.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using elf_test::lines_of;
using elf_test::run;
using elf_test::words_of;
using elf_program_fixtures::start_object;
using elf_program_fixtures::tn_object;
using elf_program_fixtures::tn_program;

const char in1_source[] = "inline int twice(int x) { return 2 * x; }\n"
                          "int use(int y) { return twice(y) + 1; }\n";
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-readelf")
         && elf_test::have_tool("llvm-nm");
}

// Runs kaz_copy with OPTIONS; its messages, and ok.
std::string copy(const std::string &options, const std::string &in, const std::string &out,
                 bool *ok)
{
  return run("(" + std::string(WYR_KAZ_COPY) + " " + options + " " + in + " " + out + " 2>&1)", ok);
}

std::string copied(const std::string &in, const std::string &name, const std::string &options = "")
{
  std::string out = elf_test::fixture_dir().file(name);
  bool ok = false;
  std::string messages = copy(options, in, out, &ok);
  EXPECT_TRUE(ok) << messages;
  return ok ? out : std::string();
}

int exit_status(const std::string &program)
{
  int status = std::system(("qemu-i386 " + program).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "llvm-readelf -r" rows as section, offset, type and symbol: the
// symbol's index in Info is renumbered by a copy.
std::vector<std::string> relocation_rows(const std::string &path)
{
  std::vector<std::string> rows;
  std::string section;
  for (const std::string &line : lines_of(run("llvm-readelf -r " + path))) {
    std::vector<std::string> w = words_of(line);
    if (line.rfind("Relocation section '", 0) == 0) {
      section = w[2];
      continue;
    }
    if (w.size() < 3 || w[0] == "Offset")
      continue;
    std::string row = section + " " + w[0] + " " + w[2];
    for (std::size_t i = 3; i < w.size(); i++)
      row += " " + w[i];
    rows.push_back(row);
  }
  return rows;
}

// "llvm-readelf -g" with the section indexes dropped, which a copy
// renumbers.
std::string group_listing(const std::string &path)
{
  std::string text;
  for (const std::string &line : lines_of(run("llvm-readelf -g " + path))) {
    std::string kept;
    bool in_index = false;
    for (std::size_t i = 0; i < line.size(); i++) {
      if (line[i] == '[' && i + 1 < line.size() && (line[i + 1] == ' ' || isdigit(line[i + 1]))) {
        in_index = true;
        continue;
      }
      if (in_index) {
        in_index = line[i] != ']';
        continue;
      }
      kept += line[i];
    }
    text += kept + "\n";
  }
  return text;
}

std::map<std::string, elf_test::readelf_section> sections_by_name(const std::string &path)
{
  std::map<std::string, elf_test::readelf_section> by_name;
  for (const auto &row : elf_test::readelf_sections(path))
    by_name[row.name] = row;
  return by_name;
}

// The tables a copy renumbers or rebuilds: their bytes, and for the
// symbol and string tables their sizes, differ.
bool rebuilt(const elf_test::readelf_section &row)
{
  return row.type == "REL" || row.type == "RELA" || row.type == "SYMTAB" || row.type == "STRTAB"
         || row.type == "GROUP";
}

void expect_same_sections(const std::string &original, const std::string &copy,
                          const std::map<std::string, std::string> &renamed = {})
{
  auto before = sections_by_name(original);
  auto after = sections_by_name(copy);
  for (const auto &[name, row] : before) {
    auto found = renamed.find(name);
    std::string copy_name = found != renamed.end() ? found->second : name;
    ASSERT_TRUE(after.count(copy_name)) << copy_name;
    const auto &out = after.at(copy_name);
    // The listed differences: a section named ".note..." is a note, and
    // relocation sections carry no SHF_INFO_LINK ("I").
    std::string type = row.type;
    if (name.rfind(".note", 0) == 0)
      type = "NOTE";
    std::string flags = row.flags;
    if ((type == "REL" || type == "RELA") && flags == "I")
      flags.clear();
    EXPECT_EQ(out.type, type) << name;
    EXPECT_EQ(out.flags, flags) << name;
    EXPECT_EQ(out.address, row.address) << name;
    EXPECT_EQ(out.entsize, row.entsize) << name;
    if (row.type == "SYMTAB" || row.type == "STRTAB")
      continue;
    EXPECT_EQ(out.size, row.size) << name;
    if (rebuilt(row) || row.type == "NOBITS" || row.size == 0)
      continue;
    EXPECT_EQ(run("llvm-readelf -x " + copy_name + " " + copy).substr(1),
              run("llvm-readelf -x " + name + " " + original).substr(1))
        << name;
  }
  // Section names go to a ".shstrtab" of their own, where clang shares
  // ".strtab" between them and the symbols.
  EXPECT_EQ(after.size(), before.size() + (before.count(".shstrtab") != 0 ? 0 : 1));
  EXPECT_TRUE(after.count(".shstrtab"));
}

// Every local symbol comes before every other, and the symbol table's
// sh_info is one past the last local.
void expect_locals_first(const std::string &path)
{
  unsigned locals = 0;
  bool other_seen = false;
  bool in_symtab = false;
  for (const std::string &line : lines_of(run("llvm-readelf -s " + path))) {
    if (line.find("Symbol table '.symtab'") != std::string::npos) {
      in_symtab = true;
      continue;
    }
    std::vector<std::string> w = words_of(line);
    if (!in_symtab || w.size() < 5 || w[0] == "Num:")
      continue;
    if (w[4] == "LOCAL") {
      EXPECT_FALSE(other_seen) << line;
      locals++;
    } else {
      other_seen = true;
    }
  }
  auto rows = sections_by_name(path);
  ASSERT_TRUE(rows.count(".symtab"));
  EXPECT_EQ(rows.at(".symtab").info, locals);
}

struct object_case {
  const char *label;
  std::string (*original)();
  // Sections a copy names otherwise: a group section takes the name of
  // its key symbol.
  std::map<std::string, std::string> renamed;
};

std::string in1_object()
{
  return elf_test::build("comdat_in1.o", "cc", in1_source,
                         "clang++ -m32 -ffreestanding -fno-pic -fno-addrsig -c -o %o %s");
}

// Without relaxable GOT relocations, whose type is newer than the i386
// relocation table and reads as R_386_NONE.
std::string pic_object()
{
  return elf_test::build("pic_t.o", "c", reloc_test::t_source,
                         "clang -m32 -fPIC -gdwarf-2 -fno-addrsig -Wa,-mrelax-relocations=no "
                         "-c -o %o %s");
}

class elf_object_copy : public ::testing::TestWithParam<object_case> {};

TEST_P(elf_object_copy, agrees_with_its_original)
{
  if (!have_tools() || !elf_test::have_tool("clang++"))
    GTEST_SKIP() << "clang or the llvm tools missing";
  const object_case &c = GetParam();
  std::string original = c.original();
  ASSERT_FALSE(original.empty());
  std::string out = copied(original, std::string(c.label) + "-copy.o");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(run("llvm-nm " + out), run("llvm-nm " + original));
  EXPECT_EQ(relocation_rows(out), relocation_rows(original));
  std::string groups = group_listing(original);
  for (const auto &[from, to] : c.renamed) {
    std::size_t at = groups.find("`" + from + "'");
    if (at != std::string::npos)
      groups.replace(at + 1, from.size(), to);
  }
  EXPECT_EQ(group_listing(out), groups);
  expect_same_sections(original, out, c.renamed);
  expect_locals_first(out);
  // What was written reads back through the library.
  elf_test::file_ptr again = elf_test::open_object(out);
  EXPECT_NE(again, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    objects, elf_object_copy,
    ::testing::Values(object_case{"tn", [] { return tn_object(); }, {}},
                      object_case{"in1", in1_object, {{".group", "_Z5twicei"}}},
                      object_case{"t", pic_object, {}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(elf_writing, a_group_without_a_symbol_table_is_refused)
{
  if (!elf_test::have_tool("clang++"))
    GTEST_SKIP() << "clang++ missing";
  std::string original = in1_object();
  ASSERT_FALSE(original.empty());
  bool ok = true;
  std::string messages =
      copy("--strip-all", original, elf_test::fixture_dir().file("in1-stripped.o"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(messages.find("Nonrepresentable section on output"), std::string::npos) << messages;
  // Nothing half-written is left behind.
  EXPECT_EQ(std::fopen(elf_test::fixture_dir().file("in1-stripped.o").c_str(), "rb"), nullptr);
}

TEST(elf_writing, a_copied_object_links_and_runs)
{
  if (!have_tools() || !elf_test::have_tool("ld.lld") || !elf_test::have_tool("qemu-i386"))
    GTEST_SKIP() << "clang, ld.lld or qemu-i386 missing";
  std::string out = copied(tn_object(), "tn2.o");
  ASSERT_FALSE(out.empty());
  std::string program = elf_test::fixture_dir().file("tn2");
  bool ok = false;
  std::string messages =
      run("ld.lld -m elf_i386 -static -o " + program + " " + start_object() + " " + out, &ok);
  ASSERT_TRUE(ok) << messages;
  EXPECT_EQ(exit_status(program), 6);
}

// "llvm-readelf -l" program headers: type, offset, addresses, sizes and
// flags.
std::vector<std::string> program_headers(const std::string &path)
{
  std::vector<std::string> rows;
  for (const std::vector<std::string> &w : elf_program_fixtures::program_header_rows(path)) {
    std::string row;
    for (std::size_t i = 0; i + 1 < w.size(); i++)
      row += w[i] + " ";
    rows.push_back(row);
  }
  return rows;
}

TEST(elf_writing, a_copied_program_keeps_its_segments_and_runs)
{
  if (!have_tools() || !elf_test::have_tool("ld.lld") || !elf_test::have_tool("qemu-i386"))
    GTEST_SKIP() << "clang, ld.lld or qemu-i386 missing";
  ASSERT_FALSE(tn_program().empty());
  std::string out = copied(tn_program(), "tn-copy.exe");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(program_headers(out), program_headers(tn_program()));
  EXPECT_EQ(exit_status(out), 6);
}

TEST(elf_writing, segments_built_from_the_sections_hold_the_headers_and_run)
{
  if (!have_tools() || !elf_test::have_tool("ld.lld") || !elf_test::have_tool("qemu-i386"))
    GTEST_SKIP() << "clang, ld.lld or qemu-i386 missing";
  ASSERT_FALSE(tn_program().empty());
  std::string out = copied(tn_program(), "tn-built.exe", "--no-segments");
  ASSERT_FALSE(out.empty());
  std::vector<std::string> rows = program_headers(out);
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string &row : rows)
    EXPECT_EQ(row.rfind("LOAD ", 0), 0u) << row;
  EXPECT_EQ(words_of(rows[0])[1], "0x000000");
  EXPECT_EQ(exit_status(out), 6);
}

// An object of 66,000 sections: the copy's header escapes its section
// count and name-table index through section header 0, and symbols of
// sections numbered 0xff00 and beyond go through ".symtab_shndx".
TEST(elf_writing, sixty_six_thousand_sections_escape_through_header_zero)
{
  if (!have_tools() || !elf_test::have_tool("llvm-mc"))
    GTEST_SKIP() << "llvm-mc or the llvm tools missing";
  std::string source;
  for (int i = 0; i < 66000; i++)
    source += ".section s" + std::to_string(i) + ",\"a\"\n.globl g" + std::to_string(i) + "\ng"
              + std::to_string(i) + ":\n.byte " + std::to_string(i & 0xff) + "\n";
  std::string original = elf_test::build("many.o", "s", source,
                                         "llvm-mc -triple=i386-pc-linux -filetype=obj -o %o %s");
  ASSERT_FALSE(original.empty());
  std::string out = copied(original, "many-copy.o");
  ASSERT_FALSE(out.empty());
  std::string header = run("llvm-readelf -h " + out);
  EXPECT_NE(header.find("Number of section headers:         0 ("), std::string::npos) << header;
  EXPECT_NE(header.find("Section header string table index: 65535 ("), std::string::npos)
      << header;
  EXPECT_NE(run("llvm-readelf -S -W " + out).find(".symtab_shndx"), std::string::npos);
  EXPECT_EQ(run("llvm-nm " + out), run("llvm-nm " + original));
}

// Executables written through the library from sections alone: where
// the segments and the headers go.
struct placed_section {
  const char *name;
  kaz_vma address;
  bool writable;
};

struct segment_layout_case {
  const char *label;
  std::vector<placed_section> sections;
  // "llvm-readelf -l" rows: type, offset, virtual address, file size.
  std::vector<std::string> segments;
  // The first section's file offset.
  unsigned long text_offset;
};

class elf_segment_layout : public ::testing::TestWithParam<segment_layout_case> {};

TEST_P(elf_segment_layout, places_segments_and_headers)
{
  if (!elf_test::have_tool("llvm-readelf"))
    GTEST_SKIP() << "llvm-readelf missing";
  const segment_layout_case &c = GetParam();
  std::string path = elf_test::fixture_dir().file(std::string(c.label) + ".exe");
  kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  ASSERT_TRUE(file->file_vector->set_arch_machine(file, 9, 0));
  file->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
  for (const placed_section &p : c.sections) {
    kaz_section *section = kaz_make_section_or_existing(file, p.name);
    ASSERT_NE(section, nullptr);
    std::uint32_t flags = SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS;
    flags |= p.writable ? SECTION_DATA : SECTION_CODE | SECTION_READONLY;
    ASSERT_TRUE(kaz_store_section_flags(file, section, flags));
    ASSERT_TRUE(kaz_store_section_size(file, section, 16));
    section->section_vma = section->section_lma = p.address;
  }
  char bytes[16] = {};
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    ASSERT_TRUE(kaz_write_section_contents(file, s, bytes, 0, 16));
  ASSERT_TRUE(kaz_close_file(file));
  std::vector<std::string> rows;
  for (const std::string &row : program_headers(path)) {
    std::vector<std::string> w = words_of(row);
    rows.push_back(w[0] + " " + w[1] + " " + w[2] + " " + w[4]);
  }
  EXPECT_EQ(rows, c.segments);
  auto sections = sections_by_name(path);
  EXPECT_EQ(sections.at(c.sections[0].name).offset, c.text_offset);
}

INSTANTIATE_TEST_SUITE_P(
    layouts, elf_segment_layout,
    ::testing::Values(
        // 0x74 past a page: the headers go into the first load at offset 0.
        segment_layout_case{"headers_in_the_text_segment", {{".text", 0x8048074, false}},
                            {"LOAD 0x000000 0x08048000 0x00084"}, 0x74},
        // Writable data on the page where the text ends stays with it.
        segment_layout_case{"data_on_the_texts_page",
                            {{".text", 0x8048074, false}, {".data", 0x8048084, true}},
                            {"LOAD 0x000000 0x08048000 0x00094"}, 0x74},
        // One page further it opens a load of its own.
        segment_layout_case{"data_a_page_further",
                            {{".text", 0x8048074, false}, {".data", 0x8049094, true}},
                            {"LOAD 0x000000 0x08048000 0x00084",
                             "LOAD 0x000094 0x08049094 0x00010"},
                            0x74}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(elf_layout, too_few_program_header_slots_fail_the_write)
{
  std::string path = elf_test::fixture_dir().file("slots.exe");
  kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
  ASSERT_TRUE(file->file_vector->set_arch_machine(file, 9, 0));
  file->file_flags |= FILE_EXECUTABLE | FILE_DEMAND_PAGED;
  // Four segments: text, data a page further, ".dynamic" and a note.
  struct spec {
    const char *name;
    kaz_vma address;
    std::uint32_t flags;
  } specs[] = {
      {".text", 0x8048074, SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_CODE
                               | SECTION_READONLY},
      {".data", 0x804a000, SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS},
      {".dynamic", 0x804a010, SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS},
      {".note.x", 0x804a020, SECTION_ALLOC | SECTION_LOAD | SECTION_HAS_CONTENTS | SECTION_READONLY},
  };
  for (const spec &s : specs) {
    kaz_section *section = kaz_make_section_or_existing(file, s.name);
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(kaz_store_section_flags(file, section, s.flags));
    ASSERT_TRUE(kaz_store_section_size(file, section, 16));
    section->section_vma = section->section_lma = s.address;
  }
  elf_data(file)->program_header_bytes = 3 * 32;
  kaz_test::reports.clear();
  kaz_report_fn saved = kaz_error_hook;
  kaz_error_hook = kaz_test::capture_report;
  char bytes[16] = {};
  bool written = kaz_write_section_contents(file, file->section_list, bytes, 0, 16);
  kaz_error_hook = saved;
  EXPECT_FALSE(written);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
  ASSERT_FALSE(kaz_test::reports.empty());
  EXPECT_NE(kaz_test::reports[0].find(": Not enough room for program headers (allocated 3, need 4)"),
            std::string::npos)
      << kaz_test::reports[0];
  EXPECT_STREQ(kaz_error_text(kaz_err_bad_value), "Bad value");
  kaz_close_file_only(file);
}

} // namespace

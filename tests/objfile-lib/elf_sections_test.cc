// Sections of ELF files being read: each fixture's sections against
// llvm-readelf, the flags of a program's sections, relocation tables
// attached to their sections, groups, load addresses from the program
// headers, extended section numbering, and malformed links and sizes.

#include "objfile-lib/report_capture.h"
#include "objfile-lib/elf.h"
#include "objfile-lib/kaz.h"
#include "elf_image_builder.h"
#include "elf_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using elf_test::open_object;
using elf_test::readelf_section;

// Gives the fixtures initialised, read-only and zeroed data. With -fcommon, shared_thing stays a
// common symbol in the object file and gets its space only at link time. The source defines _start
// itself because -nostdlib leaves out the usual startup code.
const char c_source[] = R"(
int counter = 3;
const char message[] = "hello";
static int zeros[100];
int shared_thing;
__attribute__((weak)) int weak_value = 1;
static int hidden(int x) { return x + counter + zeros[x]; }
int main(void) { return hidden(message[0]) + shared_thing + weak_value; }
void _start(void) { main(); for (;;) {} }
)";

// At -O0 the calls in use() stay real calls, so the inline function and the template instance are
// emitted out of line, each in its own COMDAT group. twice(int) mangles to _Z5twicei, the
// signature the group test looks up.
const char cxx_source[] = R"(
inline int twice(int x) { return 2 * x; }
template <class T> T ident(T v) { return v; }
int use() { return twice(3) + ident(4); }
)";

// The -m32 in this and the other build commands matters: the tests count on 32-bit ELF records,
// such as 8 bytes per REL entry.
std::string program_fixture()
{
  return elf_test::build("program", "c", c_source,
                         "clang -m32 -fcommon -O0 -fuse-ld=lld -nostdlib -static -o %o %s");
}

// The same source left unlinked, so its relocation tables are still there for the relocation test
// to compare.
std::string object_fixture()
{
  return elf_test::build("object.o", "c", c_source, "clang -m32 -fcommon -O0 -c -o %o %s");
}

std::string cxx_object_fixture()
{
  return elf_test::build("cxx.o", "cc", cxx_source, "clang -m32 -O0 -c -o %o %s");
}

// Callers check for gcc themselves, since have_tools() asks only for clang and llvm-readelf.
std::string gcc_object_fixture()
{
  return elf_test::build("gcc_pic.o", "cc", cxx_source, "gcc -m32 -fPIC -O0 -c -o %o %s");
}

// Brings in the dynamic tables, which do become sections, unlike the static symbol table and its
// strings.
std::string shared_fixture()
{
  return elf_test::build("shared.so", "c", "int shared_value = 4;\nint get(void) { return shared_value; }\n",
                         "clang -m32 -fPIC -shared -fuse-ld=lld -nostdlib -o %o %s");
}

// A shared library with two versions, one of them hidden.
std::string versioned_fixture()
{
  // The script has to be on disk before the build, because its path is pasted into the link
  // command. In the source, the single @ of b@V1 marks that version as the hidden, non-default
  // one.
  std::string script = elf_test::fixture_dir().write("versions.map",
                                                     "V1 { global: b; local: *; };\n"
                                                     "V2 { global: a; } V1;\n");
  return elf_test::build("versioned.so", "c",
                         "int a(void) { return 1; }\nint b(void) { return 2; }\n"
                         "__asm__(\".symver b_old,b@V1\");\nint b_old(void) { return 3; }\n",
                         "clang -m32 -fPIC -shared -fuse-ld=lld -nostdlib -Wl,--version-script=" +
                             script + " -o %o %s");
}

// The signature of every group, by the group header's index.
std::map<unsigned, std::string> readelf_groups(const std::string &path)
{
  // Parses heading lines of the form: COMDAT group section [    3] `.group' [_Z5twicei] contains 1
  // sections. This one gives groups[3] = "_Z5twicei". Lines that lack either marker, such as the
  // member rows, are skipped.
  std::map<unsigned, std::string> groups;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -g " + path))) {
    std::size_t open = line.find("section [");
    std::size_t sig = line.find("' [");
    if (open == std::string::npos || sig == std::string::npos)
      continue;
    // 9 is the length of "section [". strtoul skips the blanks that pad the number.
    unsigned index = static_cast<unsigned>(std::strtoul(line.c_str() + open + 9, nullptr, 10));
    std::size_t end = line.find(']', sig + 3);
    // The signature starts 3 characters after sig, past the closing quote, blank and bracket, and
    // stops before the next closing bracket.
    groups[index] = line.substr(sig + 3, end - sig - 3);
  }
  return groups;
}

unsigned readelf_shstrndx(const std::string &path)
{
  // Takes the number after the colon. Base 0 accepts decimal as well as 0x notation. With no such
  // line the result is 0, the index of the null header, which excludes no string table.
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-readelf -h " + path)))
    if (line.find("Section header string table index") != std::string::npos)
      return static_cast<unsigned>(std::strtoul(line.substr(line.find(':') + 1).c_str(), nullptr, 0));
  return 0;
}

// The flags a header of these readelf columns gives its section.
std::uint32_t expected_flags(const readelf_section &row)
{
  // Builds the flags from type, letters and name. PROGBITS with "AX" gives contents, alloc, load,
  // read-only and code; NOBITS with "WA" gives SECTION_ALLOC alone, the value the program test
  // expects for .bss.
  bool nobits = row.type == "NOBITS";
  std::uint32_t flags = nobits ? 0u : std::uint32_t{SECTION_HAS_CONTENTS};
  auto has = [&](char c) { return row.flags.find(c) != std::string::npos; };
  if (row.type == "GROUP")
    flags |= SECTION_GROUP | SECTION_EXCLUDED;
  // Memory without file bytes is allocated but not loaded, so NOBITS never gets SECTION_LOAD.
  if (has('A'))
    flags |= SECTION_ALLOC | (nobits ? 0u : std::uint32_t{SECTION_LOAD});
  // Read-only follows from the missing W alone, so sections that are not allocated, such as
  // comments and debug info, get it too.
  if (!has('W'))
    flags |= SECTION_READONLY;
  // Code wins over data, and data needs SECTION_LOAD. A .bss or an unallocated section therefore
  // gets neither flag.
  if (has('X'))
    flags |= SECTION_CODE;
  else if ((flags & SECTION_LOAD) != 0)
    flags |= SECTION_DATA;
  if (has('M'))
    flags |= SECTION_MERGEABLE;
  if (has('S'))
    flags |= SECTION_MERGE_STRINGS;
  if (has('T'))
    flags |= SECTION_TLS_DATA;
  // Debug sections are known by the start of their name: rfind with position 0 can match only at
  // the front, so .debug_info counts and .rodata.debug does not.
  for (const char *prefix : {".debug", ".line", ".stab"})
    if (row.name.rfind(prefix, 0) == 0)
      flags |= SECTION_DEBUG_INFO;
  return flags;
}

// Both the expected and the actual lists are made of these lines, so a mismatch prints as readable
// text. Any change of format applies to both sides at once.
std::string section_line(unsigned index, const std::string &name, unsigned long address,
                         unsigned long offset, unsigned long size, unsigned long align,
                         std::uint32_t flags)
{
  char line[512];
  std::snprintf(line, sizeof line, "[%u] %s %08lx %06lx %06lx %lu %08x", index, name.c_str(),
                address, offset, size, align, flags);
  return line;
}

// Which headers become sections, from readelf's columns alone.
std::vector<std::string> expected_sections(const std::string &path)
{
  // Works in two passes: the first finds which tables belong to the static symbol table, the
  // second decides header by header. Nothing here calls the library under test, which keeps the
  // expectation independent of it.
  std::vector<readelf_section> rows = elf_test::readelf_sections(path);
  std::map<unsigned, std::string> groups = readelf_groups(path);
  unsigned shstrndx = readelf_shstrndx(path);
  // String tables that a static symbol table links to. They are consumed along with the symbols
  // and make no section.
  std::set<unsigned> static_strings;
  unsigned symtab = 0;
  for (const readelf_section &row : rows)
    if (row.type == "SYMTAB") {
      symtab = row.index;
      static_strings.insert(row.link);
    }
  // Targets of relocation tables that use the static symbol table and name a section in info. Such
  // a table is folded into its target, which gets SECTION_RELOC below.
  std::set<unsigned> with_relocs;
  for (const readelf_section &row : rows)
    if ((row.type == "REL" || row.type == "RELA") && row.link == symtab && row.info != 0)
      with_relocs.insert(row.info);
  // A type outside this list yields no expected line unless the STRTAB or REL rules below admit
  // it. SYMTAB is left out on purpose of the comparison: it must not show up as a section.
  const std::set<std::string> ordinary = {"PROGBITS", "NOBITS", "NOTE", "HASH", "INIT_ARRAY",
                                          "FINI_ARRAY", "PREINIT_ARRAY", "DYNAMIC", "DYNSYM",
                                          "VERDEF", "VERNEED", "VERSYM", "GROUP"};
  std::vector<std::string> lines;
  for (const readelf_section &row : rows) {
    if (row.index == 0)
      continue;
    bool made = ordinary.count(row.type) != 0;
    // What passes here is a string table used neither for section names nor for static symbols,
    // such as .dynstr in a shared library.
    if (row.type == "STRTAB")
      made = row.index != shstrndx && static_strings.count(row.index) == 0;
    // The reverse of the with_relocs condition: a table that uses other symbols, such as .rel.dyn
    // with the dynamic ones, or that names no target stays a section of its own.
    if (row.type == "REL" || row.type == "RELA")
      made = row.link != symtab || row.info == 0;
    if (!made)
      continue;
    // A group section goes by its signature, not by its header name, which is usually just .group.
    std::string name = row.type == "GROUP" ? groups[row.index] : row.name;
    // Alignments 0 and 1 both mean no constraint. The actual side prints 1 << align_log2, which
    // cannot be 0, so 0 is written as 1 here.
    lines.push_back(section_line(row.index, name, row.address, row.offset, row.size,
                                 row.align == 0 ? 1 : row.align,
                                 expected_flags(row) | (with_relocs.count(row.index) != 0 ? SECTION_RELOC : 0u)));
  }
  return lines;
}

std::vector<std::string> our_sections(kaz_file *file, unsigned count)
{
  // count is the number of headers, so the last index is count - 1. Index 0 is the reserved null
  // header. A null result means the header made no section, and the index is left out just as in
  // expected_sections.
  std::vector<std::string> lines;
  for (unsigned i = 1; i < count; i++) {
    kaz_section *s = kaz_elf_section_of_index(file, i);
    if (s == nullptr)
      continue;
    // SECTION_DISCARD_DUPLICATES is masked out because expected_flags cannot derive it from the
    // columns it reads. The group tests check that flag directly.
    lines.push_back(section_line(i, s->section_name, s->section_vma, s->contents_pos,
                                 s->stored_size, 1ul << s->align_log2,
                                 s->section_flags & ~SECTION_DISCARD_DUPLICATES));
  }
  return lines;
}

bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-readelf");
}

TEST(elf_sections, every_fixture_matches_llvm_readelf)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-readelf missing";
  std::vector<std::string> paths = {program_fixture(), object_fixture(), cxx_object_fixture(),
                                    shared_fixture(), versioned_fixture()};
  // gcc is optional: without it the remaining fixtures are still compared.
  if (elf_test::have_tool("gcc"))
    paths.push_back(gcc_object_fixture());
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    auto file = open_object(path);
    ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
    std::vector<std::string> expected = expected_sections(path);
    EXPECT_EQ(our_sections(file.get(), elf_data(file.get())->section_header_count), expected);
    // our_sections sees only sections reachable by header index. The total also catches an extra
    // section that no header index leads to.
    EXPECT_EQ(file->section_total, expected.size());
  }
}

TEST(elf_sections, a_programs_sections_and_the_tables_that_are_not_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-readelf missing";
  auto file = open_object(program_fixture());
  ASSERT_NE(file, nullptr);
  struct flags_case {
    const char *name;
    std::uint32_t flags;
  };
  // The flags are compared for equality, not tested bit by bit, so an unexpected extra flag fails
  // as well.
  const std::vector<flags_case> cases = {
      {".text", SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY | SECTION_CODE | SECTION_HAS_CONTENTS},
      {".data", SECTION_ALLOC | SECTION_LOAD | SECTION_DATA | SECTION_HAS_CONTENTS},
      {".bss", SECTION_ALLOC},
  };
  for (const flags_case &c : cases) {
    SCOPED_TRACE(c.name);
    kaz_section *s = kaz_find_section(file.get(), c.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->section_flags, c.flags);
    // The linker sets equal physical and virtual addresses in this program, so both section
    // addresses agree. Differing ones are covered by the load address test.
    EXPECT_EQ(s->section_lma, s->section_vma);
    EXPECT_EQ(elf_section_of(s)->this_header.owner_section, s);
  }
  for (const char *table : {".symtab", ".strtab", ".shstrtab"})
    EXPECT_EQ(kaz_find_section(file.get(), table), nullptr) << table;
  elf_section_header *text = kaz_elf_find_header(file.get(), ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->owner_section, kaz_find_section(file.get(), ".text"));
  EXPECT_EQ(kaz_elf_find_header(file.get(), ".nothing"), nullptr);
  // Index 0 and an index past the table both give null instead of a section, which our_sections
  // relies on for its gaps.
  EXPECT_EQ(kaz_elf_section_of_index(file.get(), 0), nullptr);
  EXPECT_EQ(kaz_elf_section_of_index(file.get(), 100000), nullptr);
}

TEST(elf_sections, relocation_tables_attach_to_their_sections)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-readelf missing";
  std::string path = object_fixture();
  auto file = open_object(path);
  ASSERT_NE(file, nullptr);
  // Compared as a whole: a relocatable object must carry these two flags and no others.
  EXPECT_EQ(file->file_flags, FILE_HAS_SYMBOLS | FILE_HAS_RELOCS);
  EXPECT_EQ(kaz_find_section(file.get(), ".rel.text"), nullptr);
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(text, nullptr);
  unsigned long rel_size = 0;
  unsigned long rel_offset = 0;
  // The wanted size and offset come from llvm-readelf. If the table is missing, rel_size stays 0
  // and the assertion below stops the test before it compares against nothing.
  for (const readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == ".rel.text") {
      rel_size = row.size;
      rel_offset = row.offset;
    }
  ASSERT_NE(rel_size, 0ul);
  EXPECT_NE(text->section_flags & SECTION_RELOC, 0u);
  // A 32-bit REL entry is 8 bytes: an offset word and an info word. A table of 40 bytes would give
  // 5 relocations.
  EXPECT_EQ(text->reloc_total, rel_size / 8);
  EXPECT_EQ(static_cast<unsigned long>(text->relocs_pos), rel_offset);
  EXPECT_EQ(text->section_state_bits & SECTION_STATE_USE_RELA, 0u);
  EXPECT_EQ(elf_section_of(text)->reloc_header.sh_type, SHT_REL);

  // The table reads into one relocation per entry; a section without
  // relocations gives an empty array.
  EXPECT_EQ(kaz_reloc_space_needed(file.get(), text),
            static_cast<long>((rel_size / 8 + 1) * sizeof(kaz_reloc *)));
  kaz_section *data = kaz_find_section(file.get(), ".data");
  ASSERT_NE(data, nullptr);
  // The space always includes one slot for the terminating null, so a section with no relocations
  // still needs a single pointer.
  EXPECT_EQ(kaz_reloc_space_needed(file.get(), data), static_cast<long>(sizeof(kaz_reloc *)));
  // Starts with a non-null dummy, so the null found afterwards must have been stored by
  // kaz_read_relocs.
  kaz_reloc *relocs[1] = {reinterpret_cast<kaz_reloc *>(1)};
  EXPECT_EQ(kaz_read_relocs(file.get(), data, relocs, nullptr), 0);
  EXPECT_EQ(relocs[0], nullptr);
}

// Walks a group's circular list from its first member.
std::vector<std::string> group_members(kaz_section *group)
{
  std::vector<std::string> names;
  // The group's own next_in_group leads into the circle but the group is not part of it. Null here
  // means a group without members.
  kaz_section *first = elf_section_of(group)->next_in_group;
  if (first == nullptr)
    return names;
  kaz_section *s = first;
  // A lone member points to itself, so the loop ends after one name. The null check and the limit
  // of 100 names keep a broken list from crashing or hanging the test.
  do {
    names.push_back(s->section_name);
    s = elf_section_of(s)->next_in_group;
  } while (s != nullptr && s != first && names.size() < 100);
  return names;
}

TEST(elf_sections, comdat_groups_of_compiled_objects)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-readelf missing";
  std::vector<std::string> paths = {cxx_object_fixture()};
  if (elf_test::have_tool("gcc"))
    paths.push_back(gcc_object_fixture());
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    auto file = open_object(path);
    ASSERT_NE(file, nullptr);
    // The lookup uses the signature, since that is the section's name for a group.
    kaz_section *group = kaz_find_section(file.get(), "_Z5twicei");
    ASSERT_NE(group, nullptr);
    EXPECT_NE(group->section_flags & SECTION_GROUP, 0u);
    EXPECT_NE(group->section_flags & SECTION_DISCARD_DUPLICATES, 0u);
    EXPECT_EQ(group_members(group), std::vector<std::string>{".text._Z5twicei"});
    kaz_section *member = kaz_find_section(file.get(), ".text._Z5twicei");
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(elf_section_of(member)->group.name, "_Z5twicei");
    // With a single member the circle closes on the member itself and does not pass through the
    // group.
    EXPECT_EQ(elf_section_of(member)->next_in_group, member);
  }
}

// A relocatable image with a symbol table, for groups and links.
struct image_parts {
  elf_image_builder b;
  elf_image_builder::strings names;
  // A symbol is 16 bytes, and entry 0 must be the null symbol. That is why symbol_count starts at
  // 1 and the first add_symbol returns 1.
  std::string symbols = std::string(16, '\0');
  unsigned symbol_count = 1;

  // Returns the new symbol's index, for use as a group's info. An empty name becomes string offset
  // 0. Call it before finish(), which copies the symbols and strings collected so far into the
  // image.
  unsigned add_symbol(const std::string &name, unsigned type, std::uint16_t shndx)
  {
    symbols += b.symbol(name.empty() ? 0 : names.add(name), 0, 0, STB_LOCAL, type, shndx);
    return symbol_count++;
  }
  // The symbol table and its strings go last: indexes N+1 and N+2.
  void finish()
  {
    // Header indexes start at 1 because the null header is not in b.sections: after five sections
    // the symbol table is number 6. Its info must be the index of the first non-local symbol; all
    // symbols here are local, so that is symbol_count.
    unsigned symtab = static_cast<unsigned>(b.sections.size()) + 1;
    b.add({.name = ".symtab", .type = SHT_SYMTAB, .link = symtab + 1, .info = symbol_count,
           .addralign = 4, .entsize = 16, .data = symbols});
    b.add({.name = ".strtab", .type = SHT_STRTAB, .data = names.bytes});
  }
};

TEST(elf_sections, a_group_of_four_reads_as_one_circle)
{
  // The two ways to name a group: by the signature symbol's own name, or, for a nameless section
  // symbol, by the section it stands for. Symbol shndx 2 is .text.one, hence the second expected
  // name.
  struct signature_case {
    const char *name;
    bool section_symbol;
    const char *expected;
  };
  const std::vector<signature_case> cases = {
      {"named", false, "four_parts"},
      {"section symbol without a name", true, ".text.one"},
  };
  for (const signature_case &c : cases) {
    SCOPED_TRACE(c.name);
    image_parts p;
    // Group first (index 1), then its four members (2 to 5).
    std::string words = p.b.u32(GRP_COMDAT) + p.b.u32(2) + p.b.u32(3) + p.b.u32(4) + p.b.u32(5);
    // The group must link to a symbol table that is added only later. One group and four members
    // take 1 to 5, so finish() will place it at 6; adding a section means changing this number.
    unsigned symtab = 6;
    unsigned signature = c.section_symbol ? p.add_symbol("", STT_SECTION, 2)
                                          : p.add_symbol("four_parts", STT_NOTYPE, 2);
    p.b.add({.name = ".group", .type = SHT_GROUP, .link = symtab, .info = signature,
             .addralign = 4, .entsize = 4, .data = words});
    for (const char *name : {".text.one", ".text.two", ".data.three", ".rodata.four"})
      p.b.add({.name = name, .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_GROUP,
               .data = std::string(4, 'x')});
    p.finish();
    scratch_dir dir;
    auto file = open_object(dir.write("group.o", p.b.build()));
    ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
    kaz_section *group = kaz_elf_section_of_index(file.get(), 1);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->section_name, c.expected);
    EXPECT_NE(group->section_flags & SECTION_DISCARD_DUPLICATES, 0u);
    std::vector<std::string> circle = group_members(group);
    // Sorted because the test demands one complete circle, not a particular order of members.
    std::sort(circle.begin(), circle.end());
    EXPECT_EQ(circle, (std::vector<std::string>{".data.three", ".rodata.four", ".text.one",
                                                 ".text.two"}));
    for (unsigned i = 2; i <= 5; i++)
      EXPECT_STREQ(elf_section_of(kaz_elf_section_of_index(file.get(), i))->group.name, c.expected);
  }
}

TEST(elf_sections, load_addresses_come_from_the_loadable_segments)
{
  struct load_case {
    const char *name;
    std::uint32_t paddr;
    std::uint32_t text_lma;
    std::uint32_t bss_lma;
  };
  // The segment holds .text (file bytes) and .bss (memory only) at 0x1000.
  const std::vector<load_case> cases = {
      {"physical addresses 0 keep the address", 0, 0x1000, 0x1040},
      {"physical addresses elsewhere", 0x80000, 0x80000, 0x80040},
  };
  for (const load_case &c : cases) {
    SCOPED_TRACE(c.name);
    elf_image_builder b;
    b.type = ET_EXEC;
    unsigned text = b.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
                           .addr = 0x1000, .data = std::string(0x40, '\x90')});
    // A NOBITS section has no data to take its length from, so the size is given explicitly.
    b.add({.name = ".bss", .type = SHT_NOBITS, .flags = SHF_ALLOC | SHF_WRITE, .addr = 0x1040,
           .size_set = true, .size = 0x100});
    // The empty segment is pushed first so that the trial build already makes room for its program
    // header. Otherwise the offset read below would not hold for the final image.
    b.segments.push_back({});
    // The layout does not depend on the segment's fields.
    b.build();
    // add() returned a header index counted from 1, while b.sections counts from 0.
    std::uint32_t offset = b.sections[text - 1].offset;
    // filesz covers only the 0x40 bytes of .text; memsz adds the 0x100 of .bss, which makes 0x140.
    b.segments[0] = {.type = PT_LOAD, .offset = offset, .vaddr = 0x1000, .paddr = c.paddr,
                     .filesz = 0x40, .memsz = 0x140};
    scratch_dir dir;
    auto file = open_object(dir.write("exec", b.build()));
    ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
    kaz_section *t = kaz_find_section(file.get(), ".text");
    kaz_section *bss = kaz_find_section(file.get(), ".bss");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(bss, nullptr);
    EXPECT_EQ(t->section_vma, 0x1000u);
    EXPECT_EQ(t->section_lma, c.text_lma);
    EXPECT_EQ(bss->section_lma, c.bss_lma);
    // Lying inside a loadable segment does not give .bss SECTION_LOAD or contents.
    EXPECT_EQ(bss->section_flags, SECTION_ALLOC);
  }
}

using kaz_test::reports;
constexpr auto collect_report = kaz_test::capture_report;

// An object with .text (1), .rel.text (2), .symtab (3), .strtab (4).
image_parts relocatable(std::function<void(elf_image_builder::section &rel)> change)
{
  // The table is complete when change sees it, so a test alters just the field it is about. link
  // and info name headers by fixed position, so the order of the add calls matters. Its 16 zero
  // bytes are two REL entries.
  image_parts p;
  p.b.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
           .data = std::string(16, '\x90')});
  elf_image_builder::section rel{.name = ".rel.text", .type = SHT_REL, .link = 3, .info = 1,
                                 .addralign = 4, .entsize = 8, .data = std::string(16, '\0')};
  change(rel);
  p.b.add(rel);
  p.finish();
  return p;
}

TEST(elf_sections, malformed_relocation_links)
{
  struct link_case {
    const char *name;
    std::function<void(elf_image_builder::section &)> change;
    bool recognized;
    bool attached;
    const char *report;  // a prefix of the one report expected, or null
  };
  // There are three outcomes: the table attaches to .text, the file opens with the table left as
  // an ordinary section, or the file is rejected. A bad link or entry size gives the second with a
  // report; info 0 gives it silently, and an impossible info gives the third. 65285 is 0xff05 in
  // decimal.
  const std::vector<link_case> cases = {
      {"well formed", [](auto &) {}, true, true, nullptr},
      {"link out of range", [](auto &r) { r.link = 99; }, true, false,
       "invalid link 99 for reloc section .rel.text (index 2)"},
      {"link in the reserved range", [](auto &r) { r.link = 0xff05; }, true, false,
       "invalid link 65285 for reloc section .rel.text (index 2)"},
      {"info out of range", [](auto &r) { r.info = 99; }, false, false, nullptr},
      {"info names itself", [](auto &r) { r.info = 2; }, false, false, nullptr},
      {"entry size 0", [](auto &r) { r.entsize = 0; }, true, false,
       "invalid entry size 0 for reloc section .rel.text (index 2)"},
      {"entry size 4", [](auto &r) { r.entsize = 4; }, true, false,
       "invalid entry size 4 for reloc section .rel.text (index 2)"},
      {"info 0", [](auto &r) { r.info = 0; }, true, false, nullptr},
  };
  kaz_report_fn previous = kaz_install_report_hook(collect_report);
  for (const link_case &c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    image_parts p = relocatable(c.change);
    scratch_dir dir;
    std::string path = dir.write("rel", p.b.build());
    auto file = open_object(path);
    EXPECT_EQ(file != nullptr, c.recognized) << kaz_error_text(kaz_last_error());
    std::vector<std::string> wanted;
    if (c.report != nullptr)
      wanted.push_back(path + ": " + c.report);
    // Compares the whole list, so a missing, additional or differently worded report fails, and
    // cases without a report must stay silent.
    EXPECT_EQ(reports, wanted);
    if (file == nullptr)
      continue;
    kaz_section *text = kaz_find_section(file.get(), ".text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ((text->section_flags & SECTION_RELOC) != 0, c.attached);
    // 16 bytes at 8 per entry make 2 relocations. The next check covers the other side: .rel.text
    // can be found as a section exactly when it was not attached.
    EXPECT_EQ(text->reloc_total, c.attached ? 2u : 0u);
    EXPECT_EQ(kaz_find_section(file.get(), ".rel.text") == nullptr, c.attached);
  }
  kaz_install_report_hook(previous);
}

TEST(elf_sections, a_rel_and_a_rela_table_for_one_section)
{
  image_parts p = relocatable([](auto &) {});
  // .rela.text goes after the string table, at index 5.
  p.b.add({.name = ".rela.text", .type = SHT_RELA, .link = 3, .info = 1, .addralign = 4,
           .entsize = 12, .data = std::string(36, '\0')});
  scratch_dir dir;
  auto file = open_object(dir.write("both", p.b.build()));
  ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
  kaz_section *text = kaz_find_section(file.get(), ".text");
  ASSERT_NE(text, nullptr);
  // The total runs over both tables. The first header is held inside the section's data, while the
  // second is a pointer to the file's own entry for header 5.
  EXPECT_EQ(text->reloc_total, 2u + 3u);
  elf_section_data *data = elf_section_of(text);
  EXPECT_EQ(data->reloc_header.sh_type, SHT_REL);
  ASSERT_NE(data->reloc_header_2, nullptr);
  EXPECT_EQ(data->reloc_header_2->sh_type, SHT_RELA);
  EXPECT_EQ(elf_data(file.get())->section_headers[5], data->reloc_header_2);
  EXPECT_NE(text->section_state_bits & SECTION_STATE_USE_RELA, 0u);
  // Only .text counts: both relocation tables are attached to it, and the symbol and string tables
  // make no sections.
  EXPECT_EQ(file->section_total, 1u);
}

TEST(elf_sections, malformed_table_links_and_sizes)
{
  // The patches work on the finished image, so the builder cannot adjust offsets or sizes to match
  // the damaged values.
  struct table_case {
    const char *name;
    std::function<void(elf_image_builder &b, std::string &image)> patch;
  };
  // A 32-bit section header is ten words, addressed here by position: 1 type, 2 flags, 5 size, 6
  // link, 7 info. Field 6 of a header thus lies 24 bytes into it.
  auto header_field = [](elf_image_builder &b, std::string &image, unsigned index, int field,
                         std::uint32_t value) { b.put32(image, b.header_at(index) + 4 * field, value); };
  const std::vector<table_case> cases = {
      {"symbol table linked out of range",
       [&](auto &b, auto &image) { header_field(b, image, 3, 6, 77); }},
      {"group with a huge size",
       [&](auto &b, auto &image) {
         // Turns .text into a group that claims nearly 2 GB, far more than the image holds. The
         // size is a multiple of 4, so it is not the word size that makes it invalid.
         header_field(b, image, 1, 1, SHT_GROUP);
         header_field(b, image, 1, 5, 0x7ffffff0);
         header_field(b, image, 1, 6, 3);
         header_field(b, image, 1, 7, 1);
         header_field(b, image, 1, 2, SHF_ALLOC | SHF_GROUP);
       }},
      {"group naming a symbol past the table",
       [&](auto &b, auto &image) {
         // Here the size stays valid and the symbol index is at fault: the linked table holds only
         // the null symbol, so 50 lies beyond it.
         header_field(b, image, 1, 1, SHT_GROUP);
         header_field(b, image, 1, 6, 3);
         header_field(b, image, 1, 7, 50);
       }},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.name);
    image_parts p = relocatable([](auto &) {});
    std::string image = p.b.build();
    c.patch(p.b, image);
    scratch_dir dir;
    auto file = open_object(dir.write("bad", image));
    EXPECT_EQ(file, nullptr);
  }
}

// A header that is both a group and the symbol table's strings: the
// strings read into it are not taken for the group's member list.
TEST(elf_sections, a_group_that_is_also_a_string_table)
{
  image_parts p;
  p.b.add({.name = ".text", .type = SHT_PROGBITS, .flags = SHF_ALLOC | SHF_EXECINSTR,
           .data = std::string(16, '\x90')});
  // The first symbol added gets index 1, the number patched into the group's info below.
  p.add_symbol("sig", STT_NOTYPE, 1);
  p.finish();
  std::string image = p.b.build();
  // .strtab (3) becomes a 6-byte group named by symbol 1 of .symtab (2).
  p.b.put32(image, p.b.header_at(3) + 4, SHT_GROUP);
  p.b.put32(image, p.b.header_at(3) + 24, 2);
  p.b.put32(image, p.b.header_at(3) + 28, 1);
  scratch_dir dir;
  kaz_report_fn previous = kaz_install_report_hook(collect_report);
  auto file = open_object(dir.write("both", image));
  kaz_install_report_hook(previous);
  ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
  kaz_section *group = kaz_elf_section_of_index(file.get(), 3);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->section_name, "sig");
  // The file still opens and the group gets its name, but it has no members.
  EXPECT_EQ(elf_section_of(group)->next_in_group, nullptr);
}

TEST(elf_sections, more_sections_than_the_sixteen_bit_fields_hold)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or llvm-readelf missing";
  std::string source;
  // 66000 sections of their own push the count past 65536, so neither the header count nor the
  // later indexes fit in 16 bits. Each has a global symbol, so symbols also refer to sections with
  // large indexes.
  for (int i = 0; i < 66000; i++)
    source += ".section .text.f" + std::to_string(i) + ",\"ax\",@progbits\n.globl f" +
              std::to_string(i) + "\nf" + std::to_string(i) + ":\nret\n";
  std::string path = elf_test::build("many.o", "s", source, "clang -m32 -c -o %o %s");
  ASSERT_FALSE(path.empty());
  std::vector<readelf_section> rows = elf_test::readelf_sections(path);
  ASSERT_GT(rows.size(), 0x10000u);
  auto file = open_object(path);
  ASSERT_NE(file, nullptr) << kaz_error_text(kaz_last_error());
  elf_file_data *data = elf_data(file.get());
  EXPECT_EQ(data->section_header_count, rows.size());
  // A symbol's 16-bit section field cannot hold such indexes, so the object carries an extra table
  // of 32-bit ones. A nonzero value shows that the reader found it.
  EXPECT_NE(data->shndx_index, 0u);
  std::vector<std::string> expected = expected_sections(path);
  EXPECT_EQ(our_sections(file.get(), data->section_header_count), expected);
  EXPECT_EQ(file->section_total, expected.size());
  // 0xff00 is where the reserved values of the 16-bit fields begin, yet as a position in the
  // header table it is an ordinary section. rows includes the null header, so its positions equal
  // header indexes.
  kaz_section *at_ff00 = kaz_elf_section_of_index(file.get(), 0xff00);
  ASSERT_NE(at_ff00, nullptr);
  EXPECT_EQ(at_ff00->section_name, rows[0xff00].name);
}

} // namespace

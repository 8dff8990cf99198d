// kaz_link's dynamic ELF links stopped after sizing (--size-only): a
// static link, an executable against a library, a versioned library and
// an executable that needs versions, each beside ld.lld's link of the same
// inputs as llvm-readelf and llvm-readobj show it; and the errors of bad
// version scripts and of what a shared output refuses.

#include "link_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using link_fixtures::kaz_link;
using link_fixtures::run_here;

// Adds llvm-readobj to the tools that the shared fixtures ask for, because the version records of
// the reference links are read with it.
bool have_tools()
{
  return link_fixtures::have_tools() && elf_test::have_tool("llvm-readobj");
}

// The inputs of these links, in the linker fixtures' directory.
bool build()
{
  // The static variable is set once per process, so the tests share one set of inputs and the
  // first caller builds them. A failure is remembered too: later tests get false at once without
  // another try.
  static const bool built = [] {
    if (!link_fixtures::build_dynamic())
      return false;
    // V2 names V9 as its parent, but the script defines no V9, which one of the refused links
    // reports.
    link_fixtures::write("unknown_parent.map", "V1 { global: add2; };\nV2 { global: shared_var; } V9;\n");
    // The .symver directive gives f_impl the versioned name f@VERS, for the refused link whose
    // version script has no such version.
    link_fixtures::write("fv.c", "__asm__(\".symver f_impl,f@VERS\");\nint f_impl(void) { return 1; }\n");
    // The symbol has neither a .type nor a .size directive, so libraw.so exports it without both.
    // That is what brings out the warning in the options test.
    link_fixtures::write("raw.s", ".data\n.globl raw\nraw:\n.long 1\n");
    link_fixtures::write("raw_user.c", "extern int raw; int main(void) { return raw; }\n");
    // Puts a function pointer into ".preinit_array", which a shared output must refuse. The "used"
    // attribute keeps the compiler from dropping the pointer.
    link_fixtures::write("t.c", "static void f(void) {}\n"
                                "__attribute__((section(\".preinit_array\"), used)) void (*p)(void) = f;\n");
    const char *cc = "clang -m32 -ffreestanding -fno-addrsig -c ";
    // The steps are chained with &&, so the first failure stops the build. raw.o has to be
    // assembled before ld.lld can make libraw.so from it.
    return run_here(std::string(cc) + "-fPIC -o fv.o fv.c")
           && run_here(std::string(cc) + "-fPIC -o t.o t.c")
           && run_here(std::string(cc) + "-fno-pic -o raw_user.o raw_user.c")
           && run_here("llvm-mc -filetype=obj -triple=i386 -o raw.o raw.s")
           && run_here("ld.lld -m elf_i386 -shared -soname libraw.so -o libraw.so raw.o");
  }();
  return built;
}

// Returns the indented lines directly below a heading, without their first two spaces. The block
// ends at the first empty line or line that does not start with a space. Deeper lines keep the
// rest of their indent, which tells nested entries apart. A missing heading gives an empty list.
std::vector<std::string> lines_after(const std::string &text, const std::string &heading)
{
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string &line : elf_test::lines_of(text)) {
    if (line == heading) {
      inside = true;
    } else if (inside) {
      if (line.empty() || line[0] != ' ')
        break;
      lines.push_back(line.substr(2));
    }
  }
  return lines;
}

// Takes the tag from each line, so "NEEDED libl.so" becomes "NEEDED". The at() call throws on a
// line without words instead of reading past the end.
std::vector<std::string> first_words(const std::vector<std::string> &lines)
{
  std::vector<std::string> words;
  for (const std::string &line : lines)
    words.push_back(elf_test::words_of(line).at(0));
  return words;
}

// The dynamic symbols kaz_link printed, without versions.
std::set<std::string> our_dynamic_names(const std::string &out)
{
  // A symbol line is recognized by its shape, as the whole output is searched: an indent of two
  // spaces, a first word made of digits, and a last word that opens with a parenthesis. "  1 add2
  // V1 (2)" gives "add2".
  std::set<std::string> names;
  for (const std::string &line : elf_test::lines_of(out))
    if (line.rfind("  ", 0) == 0) {
      std::vector<std::string> words = elf_test::words_of(line);
      if (words.size() >= 3 && words[0].find_first_not_of("0123456789") == std::string::npos
          && words.back().front() == '(')
        names.insert(words[1]);
    }
  return names;
}

std::set<std::string> oracle_dynamic_names(const std::string &path)
{
  std::string out;
  run_here("llvm-readelf --dyn-syms " + path, &out);
  std::set<std::string> names;
  for (const std::string &line : elf_test::lines_of(out)) {
    std::vector<std::string> words = elf_test::words_of(line);
    // A symbol row has eight columns, the first being its number with a colon. The header has the
    // same shape and is left out by name, and the unnamed symbol 0 has only seven words. Cutting
    // at '@' turns "add2@V1" into "add2"; without one, find gives npos and the whole name stays.
    if (words.size() == 8 && words[0].back() == ':' && words[0] != "Num:")
      names.insert(words[7].substr(0, words[7].find('@')));
  }
  return names;
}

// "NAME hash 0xH flags 0xF" of each llvm-readobj -V block of KIND.
std::multiset<std::string> oracle_versions(const std::string &path, const std::string &kind)
{
  std::string out;
  run_here("llvm-readobj -V " + path, &out);
  // A multiset ignores the order of the records but still notices when one appears twice.
  std::multiset<std::string> records;
  std::string name, hash, flags;
  bool inside = false;
  for (const std::string &line : elf_test::lines_of(out)) {
    std::vector<std::string> words = elf_test::words_of(line);
    // Fields are gathered only between the opening line of a KIND block and its closing brace,
    // where the record is put together, so the order of the fields inside the block does not
    // matter.
    if (words.size() == 2 && words[0] == kind && words[1] == "{") {
      inside = true;
    } else if (inside && words.size() == 1 && words[0] == "}") {
      records.insert(name + " hash " + hash + " flags " + flags);
      inside = false;
    } else if (inside && words.size() >= 2 && words[0] == "Hash:") {
      // llvm-readobj prints the hash in decimal and kaz_link in hexadecimal, so 1425 becomes 0x591
      // before the two are compared.
      char text[16];
      std::snprintf(text, sizeof text, "0x%lx", std::stoul(words[1]));
      hash = text;
    } else if (inside && words.size() >= 2 && words[0] == "Name:") {
      name = words[1];
    } else if (inside && words.size() >= 3 && words[0] == "Flags") {
      // The third word is the value in parentheses; taking off its first and last characters turns
      // "(0x1)" into "0x1".
      flags = words[2].substr(1, words[2].size() - 2);
    }
  }
  return records;
}

// With no shared library among the inputs and no -shared option, the link should say that there is
// no dynamic section and print neither symbol offsets nor a list of sections.
TEST(kaz_link_dynamic, a_static_link_makes_no_dynamic_section)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -o tn.size --size-only start.o tn.o");
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_NE(run.out.find("no dynamic section\n"), std::string::npos) << run.out;
  EXPECT_TRUE(lines_after(run.out, "offsets:").empty()) << run.out;
  EXPECT_EQ(run.out.find("sections:"), std::string::npos) << run.out;
}

// Checks the sizes of a small dynamic executable that calls add2 and reads shared_var from a
// library. The tags of ".dynamic" are compared as a full list, so an extra, missing or moved entry
// fails.
TEST(kaz_link_dynamic, an_executable_against_a_library)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run =
      kaz_link("-b elf32-i386 -o dm.size --size-only start.o dm.o libl.so");
  ASSERT_TRUE(run.ok) << run.err;
  std::vector<std::string> dynamic = lines_after(run.out, "dynamic:");
  EXPECT_EQ(first_words(dynamic),
            (std::vector<std::string>{"NEEDED", "HASH", "STRTAB", "SYMTAB", "STRSZ", "SYMENT",
                                      "DEBUG", "PLTGOT", "PLTRELSZ", "PLTREL", "JMPREL", "REL",
                                      "RELSZ", "RELENT", "NULL"}))
      << run.out;
  auto has = [&](const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(dynamic, "NEEDED libl.so"));
  // These follow from the 32-bit ELF layouts: a symbol takes 16 bytes, a relocation without addend
  // takes 8, and PLTREL holds 17, the tag number of REL.
  EXPECT_TRUE(has(dynamic, "SYMENT 0x10"));
  EXPECT_TRUE(has(dynamic, "PLTREL 0x11"));
  EXPECT_TRUE(has(dynamic, "RELENT 0x8"));
  std::vector<std::string> offsets = lines_after(run.out, "offsets:");
  // The first 16 bytes of ".plt" are the common entry, so the first function's own entry starts at
  // 16.
  EXPECT_TRUE(has(offsets, "add2 got none plt 16")) << run.out;
  // The variable needs neither table: the executable gets its own copy, for which ".dynbss" has 4
  // bytes and ".rel.bss" one relocation.
  EXPECT_TRUE(has(offsets, "shared_var got none plt none copied")) << run.out;
  std::vector<std::string> sections = lines_after(run.out, "sections:");
  // The sizes follow from one function and one variable. ".dynsym" has 3 symbols of 16 bytes with
  // the null one, ".plt" the common entry and one more, and ".got.plt" 3 reserved words and one
  // slot, 4 * 4 = 16.
  for (const char *line : {".interp 19", ".hash 32", ".dynsym 48", ".plt 32", ".got.plt 16",
                           ".rel.plt 8", ".dynbss 4", ".rel.bss 8"})
    EXPECT_TRUE(has(sections, line)) << line << "\n" << run.out;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -e main -o dm.lld dm.o libl.so"));
  // Only the names of the dynamic symbols are compared, because the two linkers may choose
  // different sizes and section orders.
  EXPECT_EQ(our_dynamic_names(run.out), oracle_dynamic_names("dm.lld")) << run.out;
}

// Links the same object with the same version script in both linkers and compares the version
// definitions, then checks the indexes, the symbols that carry V1 and the order of the version
// tags in our own output.
TEST(kaz_link_dynamic, a_versioned_library)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run = kaz_link("-b elf32-i386 -shared -soname libk.so --version-script "
                                         "vers1.map -o libk.size --size-only lib.o");
  ASSERT_TRUE(run.ok) << run.err;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -shared -soname libk.so --version-script=vers1.map "
                       "-o libk.lld lib.o"));
  std::multiset<std::string> ours;
  for (const std::string &line : lines_after(run.out, "version definitions:")) {
    // "flags 0x1 index 1 count 1 hash 0xH NAME"
    std::vector<std::string> w = elf_test::words_of(line);
    // The words are picked by position below, so a line of another shape must stop the test first.
    ASSERT_EQ(w.size(), 9u) << line;
    ours.insert(w[8] + " hash " + w[7] + " flags " + w[1]);
  }
  EXPECT_EQ(ours, oracle_versions("libk.lld", "Definition")) << run.out;
  std::vector<std::string> definitions = lines_after(run.out, "version definitions:");
  ASSERT_EQ(definitions.size(), 2u);
  // The first 25 characters are the part before the hash, which was compared above together with
  // the name. Index 1 with flag 0x1 is the base definition, which stands for the library itself,
  // so V1 gets index 2.
  EXPECT_EQ(definitions[0].substr(0, 25), "flags 0x1 index 1 count 1");
  EXPECT_EQ(definitions[1].substr(0, 25), "flags 0x0 index 2 count 1");
  std::set<std::string> versioned;
  for (const std::string &line : elf_test::lines_of(run.out))
    if (line.find(" V1 (2)") != std::string::npos)
      versioned.insert(elf_test::words_of(line).at(1));
  // V1 is in the set itself because a version definition also makes a symbol with the version's
  // name.
  EXPECT_EQ(versioned, (std::set<std::string>{"add2", "shared_var", "V1"})) << run.out;
  std::vector<std::string> tags = first_words(lines_after(run.out, "dynamic:"));
  // Gives the position of a tag, or the length of the list when it is absent. The comparisons
  // below then fail for any missing tag, since a position equal to the length cannot be smaller
  // than another.
  auto at = [&](const char *tag) { return std::find(tags.begin(), tags.end(), tag) - tags.begin(); };
  EXPECT_LT(at("SONAME"), at("VERDEF"));
  EXPECT_EQ(at("VERDEF") + 1, at("VERDEFNUM"));
  EXPECT_LT(at("VERDEFNUM"), at("VERSYM"));
  EXPECT_LT(at("VERSYM"), at("NULL"));
}

// The library has versioned symbols, so the executable must record which versions it needs from
// it. The names, hashes and flags are compared with ld.lld's, the indexes with fixed values.
TEST(kaz_link_dynamic, an_executable_needing_versions)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  link_fixtures::link_run run =
      kaz_link("-b elf32-i386 -o dmv.size --size-only start.o dm.o libv.so");
  ASSERT_TRUE(run.ok) << run.err;
  ASSERT_TRUE(run_here("ld.lld -m elf_i386 -e main -o dmv.lld dm.o libv.so"));
  // Each requirement's file, its versions indented below it.
  std::vector<std::string> needs;
  for (const std::string &line : lines_after(run.out, "version requirements:"))
    if (line[0] != ' ')
      needs.push_back(line);
  ASSERT_EQ(needs.size(), 1u) << run.out;
  EXPECT_EQ(needs[0], "libv.so");
  std::multiset<std::string> ours;
  std::set<std::string> indexes;
  // Here the full output is searched for lines indented by four spaces. The check for seven words
  // below catches a line of another kind with the same indent.
  for (const std::string &line : elf_test::lines_of(run.out))
    if (line.rfind("    ", 0) == 0) {
      // "NAME hash 0xH flags 0xF index N"
      std::vector<std::string> w = elf_test::words_of(line);
      ASSERT_EQ(w.size(), 7u) << line;
      ours.insert(w[0] + " hash " + w[2] + " flags " + w[4]);
      indexes.insert(w[6]);
    }
  // The ELF hash of a two-character name is the first character times 16 plus the second: for V1
  // that is 0x56 * 16 + 0x31 = 0x591, and V2 is one more.
  EXPECT_EQ(ours, (std::multiset<std::string>{"V1 hash 0x591 flags 0x0", "V2 hash 0x592 flags 0x0"}));
  EXPECT_EQ(ours, oracle_versions("dmv.lld", "Entry"));
  // Version indexes 0 and 1 are reserved for local and global symbols, so needed versions are
  // numbered from 2.
  EXPECT_EQ(indexes, (std::set<std::string>{"2", "3"}));
  std::vector<std::string> tags = first_words(lines_after(run.out, "dynamic:"));
  for (const char *tag : {"VERNEED", "VERNEEDNUM", "VERSYM"})
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
}

// What the dynamic options ask for reaches ".dynamic" and the reports.
TEST(kaz_link_dynamic, options_of_the_dynamic_entries)
{
  if (!have_tools() || !elf_test::have_tool("llvm-mc"))
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  struct option_case {
    const char *arguments;
    // Lines of the printed ".dynamic", in order; the last ones when
    // AT_END is set.
    std::vector<std::string> entries;
    bool at_end;
    // Text expected somewhere in the output, or null when the row checks only the entries.
    const char *report;
  };
  // Two spare tags give three NULL entries at the end, as the one that closes the table is there
  // anyway. INIT and HASH are 0x0 because the link stops after sizing, before addresses are
  // assigned.
  const option_case cases[] = {
      {"-rpath /opt/lib start.o dm.o libl.so", {"NEEDED libl.so", "RPATH /opt/lib"}, false,
       nullptr},
      {"--spare-dynamic-tags 2 start.o dm.o libl.so", {"RELENT 0x8", "NULL 0x0", "NULL 0x0",
                                                        "NULL 0x0"}, true, nullptr},
      {"-init main start.o dm.o libl.so", {"NEEDED libl.so", "INIT 0x0", "HASH 0x0"}, false,
       nullptr},
      {"start.o raw_user.o libraw.so", {"NEEDED libraw.so"}, false,
       "warning: type and size of dynamic symbol `raw' are not defined"},
  };
  for (const option_case &c : cases) {
    SCOPED_TRACE(c.arguments);
    link_fixtures::link_run run =
        kaz_link(std::string("-b elf32-i386 -o options.size --size-only ") + c.arguments);
    ASSERT_TRUE(run.ok) << run.err;
    std::vector<std::string> dynamic = lines_after(run.out, "dynamic:");
    if (c.at_end) {
      // Guards the subtraction below, which would go before the start of a shorter list.
      ASSERT_GE(dynamic.size(), c.entries.size());
      EXPECT_EQ(std::vector<std::string>(dynamic.end() - static_cast<long>(c.entries.size()),
                                         dynamic.end()),
                c.entries)
          << run.out;
    } else {
      // In this order, others between them.
      auto at = dynamic.begin();
      for (const std::string &entry : c.entries) {
        // Each search continues from the last match, so an entry that comes too early is not
        // found. After a miss the iterator stays at the end, and the remaining entries of the row
        // fail as well.
        at = std::find(at, dynamic.end(), entry);
        EXPECT_NE(at, dynamic.end()) << entry << "\n" << run.out;
      }
    }
    if (c.report != nullptr) {
      // Both streams are searched together, so it does not matter which one carries the warning.
      EXPECT_NE((run.out + run.err).find(c.report), std::string::npos) << run.out << run.err;
    }
  }
}

// Each of these links must fail and print the given lines. They cover bad options, bad version
// scripts, a symbol with an unknown version and a section that a shared output cannot have.
TEST(kaz_link_dynamic, refusals)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  ASSERT_TRUE(build());
  struct refusal {
    const char *arguments;
    std::vector<std::string> messages;
  };
  // Messages that start with "kaz_link:" come from the program's own checks of options and
  // scripts. Those with "KAZ:" are reports of the library, and in these rows a second line follows
  // with the output's name and the text of the error code.
  const refusal cases[] = {
      {"-shared --version-script unknown_parent.map -o bad.size --size-only lib.o",
       {"kaz_link: unknown_parent.map: version `V2' inherits from unknown version `V9'"}},
      {"-shared --version-script missing.map -o bad.size --size-only lib.o",
       {"kaz_link: missing.map: cannot read the version script"}},
      {"-shared -soname libk.so --version-script vers1.map -o libk.so --size-only fv.o lib.o",
       {"KAZ: libk.so: undefined versioned symbol name f@VERS", "libk.so: Bad value"}},
      {"--spare-dynamic-tags many -o bad.size --size-only dm.o",
       {"kaz_link: --spare-dynamic-tags: not a count: many"}},
      {"-z lazy -o bad.size --size-only dm.o", {"kaz_link: -z: unknown keyword lazy"}},
      {"-shared -o libt.so --size-only t.o",
       {"KAZ: t.o: .preinit_array section is not allowed in DSO",
        "libt.so: Nonrepresentable section on output"}},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.arguments);
    link_fixtures::link_run run = kaz_link(std::string("-b elf32-i386 ") + c.arguments);
    EXPECT_FALSE(run.ok);
    for (const std::string &message : c.messages)
      EXPECT_NE(run.err.find(message + "\n"), std::string::npos) << run.err;
  }
}

} // namespace

// The COFF linker's reports and refusals: relocation overflows, symbol
// indexes past the table, relocations without contents, damaged inputs
// and an output that cannot be written; and the archive search, which
// pulls members only for undefined symbols.

#include "aout_image_builder.h"
#include "coff_image_builder.h"
#include "coff_link_support.h"

#include <gtest/gtest.h>

namespace {

using B = coff_image_builder;

std::string write(const std::string &name, B &b)
{
  return elf_test::fixture_dir().write(name, b.build());
}

// ".text" of 8 bytes with one relocation of TYPE against symbol INDEX, and
// a local l in section L_SECTION (".data").
B relocating(std::uint32_t index, std::uint16_t type, std::int16_t l_section = 2)
{
  // The builder numbers sections from 1 for scnum, so 2 is ".data", while sections[0] is ".text".
  // The symbol l is added first and has no auxiliary entry, so it is entry 0 of the symbol table
  // and an INDEX of 0 means l.
  B b;
  b.add({.name = ".text", .flags = 0x20, .data = std::string(8, '\0')});
  b.add({.name = ".data", .flags = 0x40, .data = std::string(4, '\0')});
  b.add({.name = "l", .value = 0, .scnum = l_section, .sclass = coff_class_static});
  b.sections[0].relocs = {{2, index, type}};
  return b;
}

TEST(coff_link_reports, relocations_that_cannot_be_applied)
{
  struct report_case {
    const char *title;
    std::uint32_t index;
    std::uint16_t type;
    bool text_without_contents;
    bool links;
    // Followed by the input's name, unless it is the log's.
    std::string report;
    std::vector<std::string> log;
  };
  // finish() puts ".text" at 0x10000, so the relocated field is at 0x10002. An absolute target at
  // 0 is about 0x10000 bytes away, beyond the -128 to 127 of DISP8. With l in ".data", placed at
  // 0x10008, the distance is only 6. An overflow goes to the hook, which returns true, so the link
  // still succeeds; a bad index or absent contents make it fail.
  const report_case cases[] = {
      {"an overflow against no symbol", 0xffffffff, 18, false, true, "", {"overflow *ABS* DISP8"}},
      {"an overflow against an absolute local", 0, 18, false, true, "", {"overflow l DISP8"}},
      {"a displacement in range", 0, 19, false, true, "", {}},
      {"an index past the table", 99, 6, false, false, ": illegal symbol index 99 in relocs", {}},
      {"an index of an auxiliary entry", 1, 6, false, false,
       ": illegal symbol index 1 in relocs", {}},
      {"no contents", 0, 6, true, false, ": relocs in section `.text', but it has no contents", {}},
  };
  for (const report_case &c : cases) {
    SCOPED_TRACE(c.title);
    // Section -1 makes l absolute, which keeps the DISP8 target far from ".text"; the other types
    // need l in ".data".
    B b = relocating(c.index, c.type, c.type == 18 ? -1 : 2);
    // An 18-byte auxiliary entry after l takes table position 1, so index 1 is inside the table
    // but is not a symbol.
    if (c.index == 1)
      b.symbols[0].aux = {std::string(18, '\0')};
    if (c.text_without_contents) {
      // The size is given by hand so that the relocation at offset 2 still lies inside the
      // section.
      b.sections[0].no_contents = true;
      b.sections[0].size = 8;
    }
    std::string input = write("x.obj", b);
    // The constructor clears the log and the reports, so a case sees only its own.
    coff_link_test::link l("reports.coff");
    ASSERT_TRUE(l.add(input));
    // Adding the input succeeds even for the bad relocations; they are refused only in the final
    // link.
    EXPECT_EQ(l.finish(), c.links);
    if (!c.report.empty())
      EXPECT_EQ(kaz_test::reports, (std::vector<std::string>{input + c.report}));
    else
      EXPECT_TRUE(kaz_test::reports.empty());
    EXPECT_EQ(coff_link_test::log, c.log);
  }
}

TEST(coff_link_reports, damaged_inputs_fail_or_are_read_inside_their_tables)
{
  struct damage_case {
    const char *title;
    void (*damage)(B &b);
    bool links;
  };
  const damage_case cases[] = {
      {"auxiliary entries past the table",
       [](B &b) {
         // The count is forced to 3 although l is the last symbol and no auxiliary entries follow
         // it.
         b.symbols.back().numaux_set = true;
         b.symbols.back().numaux = 3;
       },
       false},
      {"a tag whose end is past the table",
       [](B &b) {
         // The table has five entries here: l, then t and m with one auxiliary entry each. Both
         // 0x7fffffff and 0x40000000 are therefore far outside it, yet the link must succeed.
         b.add({.name = "t", .scnum = -2, .type = 8, .sclass = coff_class_struct_tag,
                .aux = {B::aux_function(0, 0, 0, 0x7fffffff)}});
         b.add({.name = "m", .scnum = -2, .type = 4, .sclass = 8,
                .aux = {B::aux_function(0x40000000, 0, 0, 0)}});
       },
       true},
      {"a tag whose end is negative",
       [](B &b) {
         // Read as signed 32-bit numbers, these are -16 and the lowest negative value, so a check
         // against the upper bound alone would let them through.
         b.add({.name = "t", .scnum = -2, .type = 8, .sclass = coff_class_union_tag,
                .aux = {B::aux_function(0xfffffff0, 0, 0, 0x80000000)}});
       },
       true},
      {"a function whose line names no symbol",
       [](B &b) { b.sections[0].lines = {{5000, 0}, {4, 1}}; },
       true},
      {"uninitialised data larger than memory",
       [](B &b) { b.add({.name = ".bss", .flags = 0x80, .no_contents = true, .size = 0xfffffff0}); },
       true},
      {"lines past the end of the file",
       [](B &b) {
         // The forced counts keep the one real relocation but claim 0xffff line entries. At 6
         // bytes each that is 393210 bytes, far more than the file holds.
         b.sections[0].counts_set = true;
         b.sections[0].nreloc = 1;
         b.sections[0].nlnno = 0xffff;
       },
       false},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.title);
    B b = relocating(0, 6);
    c.damage(b);
    coff_link_test::link l("damaged.coff");
    // Damage may be noticed while adding or while linking, so the two results are joined; finish()
    // is not run after a failed add.
    bool added = l.add(write("damaged.obj", b));
    EXPECT_EQ(added && l.finish(), c.links) << kaz_error_text(kaz_last_error());
  }
}

TEST(coff_link_reports, contents_past_the_end_of_the_file_fail)
{
  B b = relocating(0, 6);
  std::string image = b.build();
  // The header position is read after build() has laid out the image. The patch gives ".data",
  // sections[1], a size of 16 MiB in a tiny file.
  B::put32(image, b.sections[1].header_at + 16, 0x1000000);
  coff_link_test::link l("past.coff");
  // The patched bytes are written directly, since write() would build the image again without the
  // patch.
  bool added = l.add(elf_test::fixture_dir().write("past.obj", image));
  EXPECT_FALSE(added && l.finish());
}

TEST(coff_link_reports, an_output_on_a_full_disk_fails)
{
  B b = relocating(0, 6);
  std::string input = write("full.obj", b);
  coff_link_test::link l("/dev/full");
  // Opening the device works; it is writing to it that fails.
  ASSERT_NE(l.output, nullptr);
  ASSERT_TRUE(l.add(input));
  // finish() includes the close, so an error that appears only when buffered output is flushed
  // counts too.
  EXPECT_FALSE(l.finish());
}

// An a.out input's set symbol leaves its entry new: the COFF output writes
// nothing for it and the link goes on.
TEST(coff_link_reports, an_entry_only_a_set_element_made_is_not_written)
{
  aout_image_builder a;
  a.text = std::string(8, '\x90');
  a.symbols = {{.name = "_main", .type = 0x05}, {.name = "_set", .type = 0x16, .value = 4}};
  std::string input = elf_test::fixture_dir().write("coff_link_set.aout", a.build());
  coff_link_test::link l("set.coff");
  ASSERT_TRUE(l.add(input));
  // The lookup does not create entries, so a result shows that adding the input made this one. The
  // set_element hook accepts the element without defining the symbol.
  ASSERT_NE(l.entry("_set"), nullptr);
  EXPECT_EQ(l.entry("_set")->link_kind, link_new);
  EXPECT_TRUE(l.finish()) << kaz_error_text(kaz_last_error());
}

// An object with one symbol of each NAMES: a definition in ".data" unless
// it is in COMMONS (with size 4) or REFS (undefined).
std::string symbols_object(const std::string &name, const std::vector<std::string> &defined,
                           const std::vector<std::string> &commons = {},
                           const std::vector<std::string> &refs = {})
{
  B b;
  b.add({.name = ".data", .flags = 0x40, .data = std::string(4, '\0')});
  for (const std::string &s : defined)
    b.add({.name = s, .scnum = 1, .sclass = coff_class_external});
  // Commons and references both have section number 0; the nonzero value, taken as the size, is
  // what makes a common.
  for (const std::string &s : commons)
    b.add({.name = s, .value = 4, .scnum = 0, .sclass = coff_class_external});
  for (const std::string &s : refs)
    b.add({.name = s, .scnum = 0, .sclass = coff_class_external});
  return write(name, b);
}

TEST(coff_link_archives, members_are_pulled_only_for_undefined_symbols)
{
  if (!elf_test::have_tool("llvm-ar"))
    GTEST_SKIP() << "llvm-ar missing";
  std::string main_object = symbols_object("am.obj", {}, {"shared"}, {"needed", "foo"});
  std::string m1 = symbols_object("m1.obj", {"shared"});
  std::string m2 = symbols_object("m2.obj", {"needed"});
  std::string m3 = symbols_object("m3.obj", {"__imp_foo"});
  std::string archive = elf_test::fixture_dir().file("lib.a");
  bool ok = false;
  // The old archive is removed first because "r" would keep members left from an earlier run; "s"
  // writes the symbol index.
  elf_test::run("rm -f " + archive + " && llvm-ar rcs " + archive + " " + m1 + " " + m2 + " " + m3,
                &ok);
  ASSERT_TRUE(ok);
  for (int auto_import : {0, 1}) {
    SCOPED_TRACE(auto_import);
    coff_link_test::link l("archive.coff");
    // This must be set before the archive is added, because members are chosen during add(). The
    // main object goes first so that its undefined names are known by then.
    l.context.auto_import = auto_import;
    ASSERT_TRUE(l.add(main_object));
    ASSERT_TRUE(l.add(archive)) << kaz_error_text(kaz_last_error());
    // "shared" is only a common in the main object, so m1 stays out. "foo" brings in the member
    // defining "__imp_foo" only with auto_import on.
    std::vector<std::string> expected = {"member needed"};
    if (auto_import != 0)
      expected.push_back("member __imp_foo");
    EXPECT_EQ(coff_link_test::log, expected);
    // The kinds are checked without calling finish(), which would turn commons into definitions.
    EXPECT_EQ(l.entry("shared")->link_kind, link_common);
    EXPECT_EQ(l.entry("needed")->link_kind, link_defined);
  }
}

}  // namespace

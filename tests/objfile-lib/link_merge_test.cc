// Mergeable sections and merged stabs of a link, on compiler output with
// the output sections placed by hand: merged sizes against ld.lld's,
// every input string read back at its mapped place, the edge cases of
// alignment, exclusion and offsets at the end, the header-file groups of
// two stabs inputs, dropped functions, and damaged input left alone.

#include "objfile-lib/elf_link.h"
#include "objfile-lib/kaz.h"
#include "objfile-lib/merge_sections.h"
#include "objfile-lib/stabs_merge.h"
#include "elf_test_files.h"
#include "placed_output.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kaz_test::contents_of;
using kaz_test::placed_output;

// Guards the tests whose expected sizes come from ld.lld. The tests on hand-written sections ask
// for clang alone, so a missing ld.lld does not skip them.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("ld.lld")
         && elf_test::have_tool("llvm-readelf");
}

// Compiler literals land in mergeable sections: strings in .rodata.str1.1, and double constants
// that a float holds exactly in .rodata.cst4. The -fno-addrsig option keeps clang's
// address-significance table out of the object. An empty path means the build failed.
std::string compiled(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-pic -fno-addrsig -O1 -c -o %o %s");
}

// For tests that depend on exact bytes, alignment and section flags, which compiler output would
// not promise.
std::string assembled(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "s", source, "clang -m32 -c -o %o %s");
}

// The string section is 12 + 6 + 7 = 25 bytes: "hello world", "world" and "shared", each with its
// NUL. "world" is a tail of "hello world", and "shared" comes again in s2(). The 25 and 26 used as
// offsets in the first test depend on these lengths.
std::string s1()
{
  return compiled("s1.o", "const char *p1(void) { return \"hello world\"; }\n"
                          "const char *p2(void) { return \"world\"; }\n"
                          "const char *p3(void) { return \"shared\"; }\n");
}
// 7 + 20 + 2 = 29 bytes. "another hello world" can hold "hello world" and "world" of s1() as well
// as "d", so both objects together need just that string and "shared": 20 + 7 = 27 bytes.
std::string s2()
{
  return compiled("s2.o", "const char *q1(void) { return \"shared\"; }\n"
                          "const char *q2(void) { return \"another hello world\"; }\n"
                          "const char *q3(void) { return \"d\"; }\n");
}

// The size of section NAME in ld.lld -O2's link of INPUTS.
unsigned long lld_size(const std::string &output, const std::string &inputs, const char *name)
{
  // INPUTS goes into the command as it is, so several paths are separated by spaces.
  std::string path = elf_test::fixture_dir().file(output);
  bool ok = false;
  // ld.lld folds a string into the tail of a longer one only from -O2 on; at its default level it
  // would share equal strings alone and give a larger size. The entry p1 is defined by s1(), so
  // that object has to be among the inputs.
  elf_test::run("ld.lld -O2 -e p1 -o " + path + " " + inputs, &ok);
  if (!ok)
    return 0;
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == name)
      return row.size;
  // A failed link and a missing section both give 0, which no merged section with strings in it
  // can equal, so the caller's comparison fails.
  return 0;
}

// The per-section merge state, null for a section that is not being merged. The tests read it in
// both senses: non-null after a good section was added, null for an unmergeable one or for one
// dropped as excluded.
void *info_of(kaz_section *section) { return elf_section_of(section)->special_info; }

// The strings of a string section with their offsets.
std::vector<std::pair<std::uint32_t, std::string>> strings_of(kaz_section *section)
{
  // These are the input's own bytes, so the offsets are those before merging, which is what the
  // mapping function takes. The section must end in a NUL, since each string is read up to its
  // terminator.
  std::vector<unsigned char> bytes = contents_of(section);
  std::vector<std::pair<std::uint32_t, std::string>> strings;
  for (std::uint32_t at = 0; at < bytes.size();) {
    std::string text(reinterpret_cast<const char *>(bytes.data() + at));
    // An empty string, such as a NUL of alignment padding, is stepped over but not recorded.
    if (!text.empty())
      strings.emplace_back(at, text);
    at += static_cast<std::uint32_t>(text.size()) + 1;
  }
  return strings;
}

// Lays the merged inputs of GROUP one after the other into output section
// NAME and writes them; the offsets of the inputs in it are returned.
struct merged_layout {
  kaz_section *output;
  std::vector<kaz_section *> inputs;
};

// Call it after the merge, since it adds up final sizes, and before out.start(), as both users do.
// The inputs lie end to end with no alignment gap between them.
merged_layout lay_out(placed_output &out, const char *name, std::vector<kaz_section *> inputs)
{
  // The output section is created with its full size, so the sizes are summed in one pass before
  // the inputs are placed in a second.
  std::uint32_t total = 0;
  for (kaz_section *input : inputs)
    total += input->final_size;
  merged_layout layout{out.section(name, total), inputs};
  std::uint32_t at = 0;
  for (kaz_section *input : inputs) {
    placed_output::place(input, layout.output, at);
    at += input->final_size;
  }
  return layout;
}

// Checks the merge from three sides: the total size against ld.lld, the mapping of each input
// string, and the bytes written. Reading a string back at its mapped place shows that the mapping
// and the writer agree, which neither size nor offsets could show alone.
TEST(merge_sections, strings_of_two_objects_share_and_fold_into_tails)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  std::string a = s1(), b = s2();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  placed_output out("strings.out");
  kaz_file *f1 = out.add(a);
  kaz_file *f2 = out.add(b);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  kaz_section *r1 = kaz_find_section(f1, ".rodata.str1.1");
  kaz_section *r2 = kaz_find_section(f2, ".rodata.str1.1");
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  // The kind and the state are already set by adding the file; the merge itself comes later, in
  // one step over both inputs.
  EXPECT_EQ(kaz_section_kind(r1), kaz_contents_mergeable);
  ASSERT_NE(info_of(r1), nullptr);
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));

  // The sum is compared and not each size, because which input keeps a shared string is the
  // library's choice. Both sides should be 27.
  EXPECT_EQ(r1->final_size + r2->final_size, lld_size("strings.lld", a + " " + b, ".rodata"));

  merged_layout layout = lay_out(out, ".rodata", {r1, r2});
  // The order matters: sections are placed first, then the output is started, the merged sections
  // are written, and finish() comes before the bytes are read back.
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(kaz_merge_write_section(out.file, r1, info_of(r1)));
  ASSERT_TRUE(kaz_merge_write_section(out.file, r2, info_of(r2)));

  // Every input string's place, and where the longest one lies.
  struct place {
    std::string text;
    kaz_vma at;
  };
  std::vector<place> places;
  for (kaz_section *input : {r1, r2})
    for (auto &[offset, text] : strings_of(input)) {
      // The holder goes in as the string's own section and comes back as the one that keeps the
      // copy. The returned offset counts from that holder, so the place in the output is the
      // holder's offset plus the mapped one.
      kaz_section *holder = input;
      kaz_vma mapped = _kaz_merged_section_offset(out.file, &holder, info_of(input), offset, 0);
      places.push_back({text, holder->offset_in_output + mapped});
    }
  EXPECT_TRUE(kaz_test::reports.empty());
  // The end of an input maps to its final size; one byte more is reported.
  kaz_section *holder = r1;
  // 25 is the stored size of the first input, 12 + 6 + 7. An offset equal to it is legal, as an
  // end label would use it; 26 is the first one that is out of range, and it still maps to the
  // end.
  EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(r1), 25, 0), r1->final_size);
  EXPECT_TRUE(kaz_test::reports.empty());
  EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(r1), 26, 0), r1->final_size);
  ASSERT_EQ(kaz_test::reports.size(), 1u);
  const std::string &report = kaz_test::reports[0];
  const std::string message = "s1.o: access beyond end of merged section (26 + 0)";
  // The report begins with a path that depends on the fixture directory, so only its tail is
  // compared. The std::min keeps the start position from going below zero when a report is shorter
  // than the message, where substr would throw.
  EXPECT_EQ(report.substr(report.size() - std::min(report.size(), message.size())), message);
  ASSERT_TRUE(out.finish());
  std::vector<unsigned char> bytes = out.written(".rodata");
  // 20 bytes for "another hello world" and 7 for "shared".
  ASSERT_EQ(bytes.size(), 27u);
  kaz_vma longest = 0;
  for (const place &p : places) {
    ASSERT_LT(p.at, bytes.size()) << p.text;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + p.at)), p.text);
    if (p.text == "another hello world")
      longest = p.at;
  }
  // The tails must lie inside the longest string: "hello world" at 8, "world" at 14 and "d" at 18,
  // all below its length of 19. "d" would also be a tail of "shared", but the test wants it here.
  for (const place &p : places)
    if (p.text == "hello world" || p.text == "world" || p.text == "d") {
      EXPECT_GT(p.at, longest) << p.text;
      EXPECT_LT(p.at, longest + 19) << p.text;
    }
}

// The two functions use the constants 1.5, 0.25, 1.5 and 3.0, each stored as a 4-byte float: 16
// bytes before the merge, and 12 once 1.5 is shared.
TEST(merge_sections, equal_constants_are_kept_once)
{
  if (!have_tools())
    GTEST_SKIP() << "clang, ld.lld or llvm-readelf missing";
  std::string a = compiled("dd.o", "double scale(double x) { return x * 1.5 + 0.25; }\n");
  std::string b = compiled("dd2.o", "double scale2(double x) { return x * 1.5 - 3.0; }\n");
  placed_output out("constants.out");
  kaz_file *f1 = out.add(a);
  kaz_file *f2 = out.add(b);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  kaz_section *c1 = kaz_find_section(f1, ".rodata.cst4");
  kaz_section *c2 = kaz_find_section(f2, ".rodata.cst4");
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  // Makes sure the compiler put two constants in each object; the sizes checked below would mean
  // nothing otherwise.
  EXPECT_EQ(c1->stored_size + c2->stored_size, 16u);
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
  std::string path = elf_test::fixture_dir().file("constants.lld");
  bool ok = false;
  elf_test::run("ld.lld -O2 -e scale -o " + path + " " + a + " " + b, &ok);
  ASSERT_TRUE(ok);
  unsigned long lld = 0;
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == ".rodata")
      lld = row.size;
  EXPECT_EQ(c1->final_size + c2->final_size, lld);
  // Pins ld.lld's own result as well, so that two equal but wrong sizes, such as both being 0,
  // cannot pass.
  EXPECT_EQ(lld, 12u);

  // The second file's 1.5 maps into the first file's output.
  std::vector<unsigned char> second = contents_of(c2);
  // 1.5 as a little-endian float, 0x3fc00000.
  const unsigned char one_and_half[4] = {0x00, 0x00, 0xc0, 0x3f};
  // The compiler chooses the order of the constants, so each is recognised by its bytes and not by
  // its offset. The copy of 1.5 is held by the first input, and the other constant stays with the
  // second.
  for (std::uint32_t at = 0; at < second.size(); at += 4) {
    kaz_section *holder = c2;
    kaz_vma mapped = _kaz_merged_section_offset(out.file, &holder, info_of(c2), at, 0);
    if (std::memcmp(second.data() + at, one_and_half, 4) == 0)
      EXPECT_EQ(holder, c1);
    else
      EXPECT_EQ(holder, c2);
    EXPECT_LT(mapped, holder->final_size);
  }
}

// Crafted string sections for the edge cases.
const char aligned_strings_1[] = R"(
  .section .rodata.str1.1,"aMS",@progbits,1
  .asciz "A"
  .asciz "xyz"
)";
// The same "xyz" as in the first input, but at offset 0 of a section aligned to 4. There it lies
// at offset 2 with alignment 1, so this copy meets a stricter alignment and can stand in for the
// other, but not the reverse.
const char aligned_strings_4[] = R"(
  .section .rodata.str1.1,"aMS",@progbits,1
  .p2align 2
  .asciz "xyz"
)";

// The remove hook is handed the section and no user data, so what it saw has to be kept in a
// global. A test clears it before use.
std::vector<std::string> removed_sections;
void note_removed(kaz_section *section) { removed_sections.push_back(section->section_name); }

// One row per case. The checks are plain function pointers, so their lambdas cannot capture and
// get what they need through the arguments.
struct merge_edge_case {
  const char *label;
  // What a case checks, given the two inputs' sections after merging.
  void (*check)(placed_output &out, kaz_section *first, kaz_section *second);
  // Sets SECTION_EXCLUDED on the second input after it was added and before the merge.
  bool exclude_second;
};

const merge_edge_case merge_edge_cases[] = {
    {"a_better_aligned_copy_replaces_the_first",
     [](placed_output &out, kaz_section *first, kaz_section *second) {
       // "xyz" at offset 2 of the first input now belongs to the second.
       kaz_section *holder = first;
       // "A" and its NUL take bytes 0 and 1 of the first input, so "xyz" starts at 2. The holder
       // changes to the second input, where the string is at 0.
       kaz_vma at = _kaz_merged_section_offset(out.file, &holder, info_of(first), 2, 0);
       EXPECT_EQ(holder, second);
       EXPECT_EQ(at, 0u);
       // The first keeps only "A".
       EXPECT_EQ(first->final_size, 2u);
       // "xyz" and its NUL.
       EXPECT_EQ(second->final_size, 4u);
     },
     false},
    {"an_excluded_section_reaches_the_remove_hook",
     [](placed_output &, kaz_section *first, kaz_section *second) {
       // Dropping the section clears its merge state and turns it back into a plain one, so later
       // steps do not treat it as merged.
       EXPECT_EQ(info_of(second), nullptr);
       EXPECT_EQ(kaz_section_kind(second), kaz_contents_plain);
       // With the second copy out of the merge, nothing replaces "xyz" and the first input keeps
       // its 2 + 4 bytes.
       EXPECT_EQ(first->final_size, 6u);
     },
     true},
    {"the_end_maps_to_the_final_size_and_past_it_is_reported",
     [](placed_output &out, kaz_section *, kaz_section *second) {
       // The stored size here is 4, so offset 4 is accepted in silence and offset 5 is reported,
       // in the form "(5 + 0)".
       kaz_section *holder = second;
       kaz_test::reports.clear();
       EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(second),
                                            second->stored_size, 0),
                 second->final_size);
       EXPECT_TRUE(kaz_test::reports.empty());
       EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(second),
                                            second->stored_size + 1, 0),
                 second->final_size);
       ASSERT_EQ(kaz_test::reports.size(), 1u);
       std::string expected = ": access beyond end of merged section (" +
                              std::to_string(second->stored_size + 1) + " + 0)";
       const std::string &report = kaz_test::reports[0];
       EXPECT_EQ(report.substr(report.size() - expected.size()), expected) << report;
       EXPECT_NE(report.find("aligned4.o"), std::string::npos) << report;
     },
     false},
};

class merge_edge : public ::testing::TestWithParam<merge_edge_case> {};

// Both objects are added the same way for every case; the exclusion flag and the check are what
// differ.
TEST_P(merge_edge, behaves)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  const merge_edge_case &c = GetParam();
  placed_output out(std::string(c.label) + ".out");
  kaz_file *f1 = out.add(assembled("aligned1.o", aligned_strings_1));
  kaz_file *f2 = out.add(assembled("aligned4.o", aligned_strings_4));
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  kaz_section *first = kaz_find_section(f1, ".rodata.str1.1");
  kaz_section *second = kaz_find_section(f2, ".rodata.str1.1");
  // Both sections must already be registered for merging here, so that an excluded one is dropped
  // by the merge step and not skipped when its file was added.
  ASSERT_NE(info_of(first), nullptr);
  ASSERT_NE(info_of(second), nullptr);
  if (c.exclude_second)
    second->section_flags |= SECTION_EXCLUDED;
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
  c.check(out, first, second);
}

// The labels become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, merge_edge, ::testing::ValuesIn(merge_edge_cases),
                         [](const auto &info) { return std::string(info.param.label); });

// Calls the merge function directly, because link_merge_sections takes no hook argument. Here the
// first input is the excluded one, so the second keeps its own "xyz" of 4 bytes.
TEST(merge_sections, the_remove_hook_is_called_for_each_excluded_section)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  placed_output out("remove_hook.out");
  kaz_file *f1 = out.add(assembled("aligned1.o", aligned_strings_1));
  kaz_file *f2 = out.add(assembled("aligned4.o", aligned_strings_4));
  ASSERT_NE(f2, nullptr);
  kaz_section *first = kaz_find_section(f1, ".rodata.str1.1");
  kaz_section *second = kaz_find_section(f2, ".rodata.str1.1");
  first->section_flags |= SECTION_EXCLUDED;
  // The list is global and would keep what an earlier call recorded.
  removed_sections.clear();
  ASSERT_TRUE(kaz_merge_all_sections(out.file, out.table()->merge_info, note_removed));
  EXPECT_EQ(removed_sections, std::vector<std::string>{".rodata.str1.1"});
  EXPECT_EQ(info_of(first), nullptr);
  EXPECT_EQ(second->final_size, 4u);
}

TEST(merge_sections, padding_longer_than_any_buffer_is_written_as_zeros)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  // "abc" is kept by the first input, so the second's 1024-aligned "defg"
  // follows its "xy" after 1018 bytes of padding.
  placed_output out("padding.out");
  kaz_file *f1 = out.add(assembled("pad1.o", "  .section .rodata.str1.1,\"aMS\",@progbits,1\n"
                                             "  .asciz \"abc\"\n"));
  kaz_file *f2 = out.add(assembled("pad2.o", "  .section .rodata.str1.1,\"aMS\",@progbits,1\n"
                                             "  .p2align 10\n  .asciz \"xyabc\"\n"
                                             "  .p2align 10\n  .asciz \"defg\"\n"));
  ASSERT_NE(f2, nullptr);
  kaz_section *first = kaz_find_section(f1, ".rodata.str1.1");
  kaz_section *second = kaz_find_section(f2, ".rodata.str1.1");
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
  // "xyabc" and its NUL fill 6 bytes, 1018 zeros reach the next multiple of 1024, and "defg" with
  // its NUL adds 5: 1029 bytes.
  EXPECT_EQ(second->final_size, 1024u + 5);
  merged_layout layout = lay_out(out, ".rodata", {first, second});
  (void)layout;
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(kaz_merge_write_section(out.file, first, info_of(first)));
  ASSERT_TRUE(kaz_merge_write_section(out.file, second, info_of(second)));
  // Taken from the merge and not written as a number, so the checks below hold however many bytes
  // the first input keeps.
  std::uint32_t at = first->final_size;
  ASSERT_TRUE(out.finish());
  std::vector<unsigned char> bytes = out.written(".rodata");
  ASSERT_EQ(bytes.size(), at + 1024u + 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + at)), "xyabc");
  // The gap starts right after the NUL of "xyabc", at 6, and ends where "defg" starts, at 1024.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + at + 6, bytes.begin() + at + 1024),
            std::vector<unsigned char>(1018, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + at + 1024)), "defg");
}

// Covers a lookup that fails because the entity's bytes are no longer in the merge table, as
// opposed to an offset that lies outside the section.
TEST(merge_sections, an_offset_without_its_entity_is_reported_and_maps_to_the_end)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  placed_output out("no_entity.out");
  kaz_file *input = out.add(assembled("cst.o", "  .section .rodata.cst4,\"aM\",@progbits,4\n"
                                               "  .long 1, 2, 1\n"));
  ASSERT_NE(input, nullptr);
  kaz_section *constants = kaz_find_section(input, ".rodata.cst4");
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
  // 1 and 2 are kept; the second 1 is dropped, so 12 bytes become 8.
  EXPECT_EQ(constants->final_size, 8u);
  // The third constant is the first one again.
  kaz_section *holder = constants;
  // Offset 9 is one byte into the third constant, which starts at 8. That constant is kept at 0,
  // so the byte maps to 0 + 1.
  EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(constants), 9, 0), 1u);
  // Damage the kept copy, as a malformed input could leave it: the
  // constant at 4 is no longer in the table.
  static_cast<merge_section_info *>(info_of(constants))->contents[4] = 7;
  kaz_test::reports.clear();
  // Offset 5 lies in the constant at 4, whose first byte is now 7. The lookup goes by value and
  // finds no such entity, so it reports and answers with the final size, 8.
  EXPECT_EQ(_kaz_merged_section_offset(out.file, &holder, info_of(constants), 5, 0), 8u);
  ASSERT_EQ(kaz_test::reports.size(), 1u);
  EXPECT_NE(kaz_test::reports[0].find("assertion fail merge"), std::string::npos)
      << kaz_test::reports[0];
}

// Sections the merge must leave alone.
struct unmergeable_case {
  const char *label;
  const char *source;
};

// Each row breaks one condition for merging: alignment that fits the entity size, a NUL after the
// last string, and a size that is a multiple of the entity size (the last row has 5 bytes with
// entities of 4).
const unmergeable_case unmergeable_cases[] = {
    {"entity_size_3_with_alignment_4",
     "  .section .rodata.odd,\"aM\",@progbits,3\n  .p2align 2\n  .byte 1,2,3,1,2,3\n"},
    {"strings_without_a_final_nul",
     "  .section .rodata.str1.1,\"aMS\",@progbits,1\n  .ascii \"abc\"\n"},
    {"constants_that_end_inside_an_entity",
     "  .section .rodata.cst4,\"aM\",@progbits,4\n  .long 1\n  .byte 2\n"},
};

class unmergeable : public ::testing::TestWithParam<unmergeable_case> {};

// Such a section is neither an error nor merged: adding its file succeeds, it stays plain with no
// merge state, and the merge step passes over it with success.
TEST_P(unmergeable, is_left_as_it_is)
{
  if (!elf_test::have_tool("clang"))
    GTEST_SKIP() << "clang missing";
  const unmergeable_case &c = GetParam();
  placed_output out(std::string(c.label) + ".out");
  kaz_file *input = out.add(assembled(std::string(c.label) + ".o", c.source));
  ASSERT_NE(input, nullptr);
  // The section name differs from row to row, so the section is found by its mergeable flag.
  for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
    if ((s->section_flags & SECTION_MERGEABLE) != 0) {
      EXPECT_EQ(info_of(s), nullptr) << s->section_name;
      EXPECT_EQ(kaz_section_kind(s), kaz_contents_plain);
    }
  EXPECT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
}

INSTANTIATE_TEST_SUITE_P(cases, unmergeable, ::testing::ValuesIn(unmergeable_cases),
                         [](const auto &info) { return std::string(info.param.label); });

// Stabs.

std::string stabs_unit(const std::string &name, const std::string &unit,
                       const std::string &type_line)
{
  // The assembler puts a header entry in front, so five lines give six entries: 0 header, 1 the
  // unit (100), 2 N_BINCL (130), 3 the type (128), 4 N_EINCL (162), 5 N_FUN (36). The stabs tests
  // count on these positions. Both inputs name the same header "pt.h", so TYPE_LINE decides
  // whether their groups match.
  return elf_test::build(name, "s",
                         "  .stabs \"" + unit + "\",100,0,0,0\n"
                         "  .stabs \"pt.h\",130,0,0,0\n"
                         "  .stabs \"" + type_line + "\",128,0,0,0\n"
                         "  .stabs \"\",162,0,0,0\n"
                         "  .stabs \"main:F(0,1)\",36,0,0,main\n"
                         "  .text\n  .globl main\nmain:\n  ret\n",
                         "gcc -m32 -c -o %o %s");
}

// An entry takes 12 bytes on disk: string index at 0, type at 4, one byte at 5 that is not kept
// here, desc at 6 and value at 8.
struct stab {
  std::uint32_t strx;
  unsigned type;
  unsigned desc;
  std::uint32_t value;
};

std::vector<stab> decode(const std::vector<unsigned char> &bytes)
{
  std::vector<stab> entries;
  // Reads little-endian. The top byte is widened to unsigned before the shift, since a byte of
  // 0x80 or more shifted by 24 would not fit a signed int.
  auto word = [&](std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
           | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  };
  // A tail shorter than 12 bytes is ignored.
  for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12)
    entries.push_back({word(at), bytes[at + 4],
                       static_cast<unsigned>(bytes[at + 6] | bytes[at + 7] << 8), word(at + 8)});
  return entries;
}

// An index outside the table gives a visible marker in place of a read past the end, so a bad
// index shows up as a failed comparison.
std::string string_at(const std::vector<unsigned char> &strings, std::uint32_t index)
{
  if (index >= strings.size())
    return "<bad>";
  return std::string(reinterpret_cast<const char *>(strings.data() + index));
}

// Stabs directives are assembled by gcc, and hand-written ".stab" bytes by clang.
bool have_gcc() { return elf_test::have_tool("gcc") && elf_test::have_tool("clang"); }

// The same field as info_of() reads, here for ".stab" sections. Calls that want the address of the
// field take it from elf_section_of() directly.
void *stab_info(kaz_section *stab) { return elf_section_of(stab)->special_info; }

// Follows two units with an identical header group through adding, offset queries and writing. The
// output should be the first input's six entries followed by N_SO, N_EXCL and N_FUN of the second,
// under one header that counts for both.
TEST(stabs_merge, a_header_group_is_written_once_and_strings_once)
{
  if (!have_gcc())
    GTEST_SKIP() << "gcc missing";
  std::string a = stabs_unit("st1.o", "st1.c", "pt:t(1,1)=(0,1)");
  std::string b = stabs_unit("st2.o", "st2.c", "pt:t(1,1)=(0,1)");
  ASSERT_FALSE(a.empty());
  placed_output out("stabs.out");
  kaz_file *f1 = out.add(a);
  kaz_file *f2 = out.add(b);
  ASSERT_NE(f1, nullptr);
  ASSERT_NE(f2, nullptr);
  kaz_section *stab1 = kaz_find_section(f1, ".stab");
  kaz_section *stab2 = kaz_find_section(f2, ".stab");
  ASSERT_EQ(kaz_section_kind(stab1), kaz_contents_stabs);
  ASSERT_EQ(kaz_section_kind(stab2), kaz_contents_stabs);
  // Link-wide state, shared by the stabs of both inputs; it exists once the first of them has been
  // added.
  auto *link = static_cast<stab_link_info *>(out.table()->stabs_info);
  ASSERT_NE(link, nullptr);
  // The merged strings get a ".stabstr" of their own beside the first
  // input's, which like every input's is no longer written.
  kaz_section *own = kaz_find_section(f1, ".stabstr");
  EXPECT_NE(link->merged_stabstr, own);
  EXPECT_STREQ(link->merged_stabstr->section_name, ".stabstr");
  EXPECT_EQ(link->merged_stabstr->owner_file, f1);
  EXPECT_NE(own->section_flags & SECTION_EXCLUDED, 0u);
  EXPECT_NE(kaz_find_section(f2, ".stabstr")->section_flags & SECTION_EXCLUDED, 0u);
  // Six entries each; the second loses its header, the type entry and
  // N_EINCL.
  EXPECT_EQ(stab1->final_size, 6u * 12);
  // What stays is N_SO, the N_BINCL turned into N_EXCL, and N_FUN.
  EXPECT_EQ(stab2->final_size, 3u * 12);

  // Offsets: the second's N_EINCL is gone, its N_FUN moved down by three
  // entries, and past the section the shrinking is all that counts.
  std::vector<stab> input2 = decode(contents_of(stab2));
  for (std::uint32_t i = 0; i < input2.size(); i++) {
    // The queried place is an entry's value field, at byte 8, the one a relocation would patch.
    // 0xffffffff says that the entry is gone and its relocation must go too. For N_FUN, 5 * 12 + 8
    // = 68 becomes 68 - 36 = 32.
    kaz_vma mapped = kaz_stabs_section_offset(out.file, &out.table()->stabs_info, stab2,
                                              &elf_section_of(stab2)->special_info, i * 12 + 8);
    if (input2[i].type == 0 || input2[i].type == N_EINCL || input2[i].type == 0x80) {
      EXPECT_EQ(mapped, 0xffffffffu) << i;
    } else if (input2[i].type == N_FUN) {
      EXPECT_EQ(mapped, i * 12 + 8 - 3 * 12) << i;
    }
  }
  // The section shrinks from 72 to 36 bytes, so 76 maps to 40.
  EXPECT_EQ(kaz_stabs_section_offset(out.file, &out.table()->stabs_info, stab2,
                                     &elf_section_of(stab2)->special_info, stab2->stored_size + 4),
            stab2->stored_size + 4 - (stab2->stored_size - stab2->final_size));

  // The output sections take the final sizes, which are known as soon as both inputs are added;
  // there is no separate merge step for stabs.
  kaz_section *out_stab = out.section(".stab", stab1->final_size + stab2->final_size);
  kaz_section *out_str = out.section(".stabstr", link->merged_stabstr->final_size);
  placed_output::place(stab1, out_stab, 0);
  placed_output::place(stab2, out_stab, stab1->final_size);
  placed_output::place(link->merged_stabstr, out_str, 0);
  ASSERT_TRUE(out.start());
  std::uint32_t merged_size = link->merged_stabstr->final_size;
  // The entries of both inputs are written before the merged string table.
  for (kaz_section *s : {stab1, stab2}) {
    std::vector<unsigned char> bytes = contents_of(s);
    ASSERT_TRUE(kaz_stabs_write_section(out.file, &out.table()->stabs_info, s,
                                        &elf_section_of(s)->special_info, bytes.data()));
  }
  ASSERT_TRUE(kaz_stabs_write_strings(out.file, &out.table()->stabs_info));
  // The streamed text is evaluated only when the check fails, so reports[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(kaz_test::reports.empty()) << kaz_test::reports[0];
  ASSERT_TRUE(out.finish());

  std::vector<stab> entries = decode(out.written(".stab"));
  std::vector<unsigned char> strings = out.written(".stabstr");
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(strings.size(), merged_size);
  std::vector<std::string> seen;
  unsigned headers = 0;
  for (const stab &e : entries) {
    std::string text = string_at(strings, e.strx);
    seen.push_back(text);
    // One header is left for the whole output. Its value is the size of the merged strings and its
    // desc the number of entries after it, 9 - 1 = 8.
    if (e.type == 0) {
      headers++;
      EXPECT_EQ(e.value, merged_size);
      EXPECT_EQ(e.desc, entries.size() - 1);
    }
  }
  EXPECT_EQ(headers, 1u);
  // Entries 0 to 5 come from the first input and 6 to 8 from the second.
  ASSERT_EQ(entries[2].type, N_BINCL);
  ASSERT_EQ(entries[6].type, 100u);
  EXPECT_EQ(seen[6], "st2.c");
  ASSERT_EQ(entries[7].type, N_EXCL);
  EXPECT_EQ(seen[7], "pt.h");
  // N_EXCL carries the same checksum as the N_BINCL it refers to; that value is how a reader pairs
  // the two. The check that it is not 0 rules out two fields that were simply never filled in.
  EXPECT_EQ(entries[7].value, entries[2].value);
  EXPECT_NE(entries[2].value, 0u);
  EXPECT_EQ(entries[8].type, N_FUN);
  // Every string once: the merged table is its strings, each once, with
  // the empty one first.
  std::vector<std::string> table;
  for (std::size_t at = 0; at < strings.size();) {
    std::string text(reinterpret_cast<const char *>(strings.data() + at));
    table.push_back(text);
    at += text.size() + 1;
  }
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0], "");
  // Compares each pair once.
  for (std::size_t i = 0; i < table.size(); i++)
    for (std::size_t j = i + 1; j < table.size(); j++)
      EXPECT_NE(table[i], table[j]);
}

// The N_BINCL of the second input, after both are linked.
unsigned second_bincl_type(const std::string &type_line_1, const std::string &type_line_2,
                           const std::string &tag)
{
  // TAG keeps the file names of the calls apart within the shared fixture directory.
  placed_output out("checksum_" + tag + ".out");
  kaz_file *f1 = out.add(stabs_unit("ck1_" + tag + ".o", "u1.c", type_line_1));
  kaz_file *f2 = out.add(stabs_unit("ck2_" + tag + ".o", "u2.c", type_line_2));
  if (f1 == nullptr || f2 == nullptr)
    return 0;
  kaz_section *stab2 = kaz_find_section(f2, ".stab");
  auto *info = static_cast<stab_section_info *>(stab_info(stab2));
  // Returns the first exclusion's type; each unit has one header group, so there is no second. The
  // result 0, for a failed add or an empty list, equals neither N_BINCL nor N_EXCL and fails the
  // caller's check.
  for (stab_exclusion *e = info->exclusions; e != nullptr; e = e->next)
    return e->entry_type;
  return 0;
}

// Stand for the linker's question whether the function at this offset was dropped. The offset
// passed is that of the N_FUN's value field, where its relocation would be.
bool always_deleted(kaz_vma, void *) { return true; }
bool deleted_at_second_function(kaz_vma offset, void *data)
{
  return offset == *static_cast<kaz_vma *>(data);
}

// The byte 0xe9 (octal 351) counts as -23, not 233. The sum for this line is 672; with unsigned
// bytes it would be 928.
TEST(stabs_merge, checksum_bytes_count_as_signed)
{
  if (!have_gcc())
    GTEST_SKIP() << "gcc missing";
  placed_output out("signed_checksum.out");
  kaz_file *input = out.add(stabs_unit("signed.o", "s.c", "p\\351:t(12,1)=(0,1)"));
  ASSERT_NE(input, nullptr);
  auto *info = static_cast<stab_section_info *>(stab_info(kaz_find_section(input, ".stab")));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->exclusions, nullptr);
  // The digits right after each '(' are left out.
  std::uint32_t expected = 0;
  // The number after each '(' is gone from this copy: "(12,1)" and "(0,1)" both become "(,1)", so
  // a number of several digits is skipped whole, while the 1 after the comma counts. The cast
  // through int keeps the sign and then wraps as the 32-bit sum does.
  for (signed char c : std::string("p\351:t(,1)=(,1)"))
    expected += static_cast<std::uint32_t>(static_cast<int>(c));
  EXPECT_EQ(info->exclusions->entry_value, expected);
}

TEST(stabs_merge, edge_cases)
{
  if (!have_gcc())
    GTEST_SKIP() << "gcc missing";
  // Type numbers after '(' do not change the checksum; a name does.
  EXPECT_EQ(second_bincl_type("pt:t(1,1)=(0,1)", "pt:t(2,1)=(0,1)", "digits"), N_EXCL);
  EXPECT_EQ(second_bincl_type("pt:t(1,1)=(0,1)", "pu:t(1,1)=(0,1)", "name"), N_BINCL);

  // A function the deleted test removes goes with its closing N_FUN; an
  // input left with nothing is excluded.
  std::string funcs = elf_test::build("stf.o", "s",
                                      "  .stabs \"f.c\",100,0,0,0\n"
                                      "  .stabs \"f:F(0,1)\",36,0,0,f\n"
                                      "  .stabn 68,0,3,0\n"
                                      "  .stabs \"\",36,0,0,4\n"
                                      "  .stabs \"g:F(0,1)\",36,0,0,g\n"
                                      "  .stabn 68,0,7,0\n"
                                      "  .stabs \"\",36,0,0,4\n"
                                      "  .text\nf:\n  ret\ng:\n  ret\n",
                                      "gcc -m32 -c -o %o %s");
  // Without an N_SO, which would outlive the function as it does in the other input, nothing is
  // left once the function goes.
  std::string only = elf_test::build("sto.o", "s",
                                     "  .stabs \"f:F(0,1)\",36,0,0,f\n"
                                     "  .stabs \"\",36,0,0,4\n"
                                     "  .text\nf:\n  ret\n",
                                     "gcc -m32 -c -o %o %s");
  placed_output out("stabs_edges.out");
  kaz_file *first = out.add(funcs);
  kaz_file *second = out.add(only);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  kaz_section *stab1 = kaz_find_section(first, ".stab");
  kaz_section *stab2 = kaz_find_section(second, ".stab");
  // Entries: header, N_SO, f, line, end, g, line, end.
  ASSERT_EQ(stab1->stored_size, 8u * 12);
  // The value field of g's opening N_FUN, entry 5: offset 68.
  kaz_vma g_value = 5 * 12 + 8;
  EXPECT_TRUE(kaz_stabs_discard_functions(first, stab1, stab_info(stab1),
                                          deleted_at_second_function, &g_value));
  // The opening N_FUN, the line entry and the closing empty N_FUN of g are dropped, so five of
  // eight entries stay.
  EXPECT_EQ(stab1->final_size, 5u * 12);
  auto map = [&](kaz_section *s, kaz_vma offset) {
    return kaz_stabs_section_offset(out.file, &out.table()->stabs_info, s,
                                    &elf_section_of(s)->special_info, offset);
  };
  // Entries before the dropped ones do not move.
  EXPECT_EQ(map(stab1, 4 * 12), 4u * 12);
  for (kaz_vma entry : {5, 6, 7})
    EXPECT_EQ(map(stab1, entry * 12), 0xffffffffu) << entry;

  // The second input's header went at link time; its function goes now.
  EXPECT_EQ(stab2->final_size, 2u * 12);
  EXPECT_TRUE(kaz_stabs_discard_functions(second, stab2, stab_info(stab2), always_deleted,
                                          nullptr));
  EXPECT_EQ(stab2->final_size, 0u);
  EXPECT_NE(stab2->section_flags & SECTION_EXCLUDED, 0u);
  // Nothing more to drop.
  EXPECT_FALSE(kaz_stabs_discard_functions(second, stab2, stab_info(stab2), always_deleted,
                                           nullptr));
}

// Patches the string index of entry ENTRY of ".stab" in the object at PATH.
bool patch_string_index(const std::string &path, unsigned entry, std::uint32_t index)
{
  // The file offset of the section's bytes; 0 means that ".stab" was not found, since the ELF
  // header occupies the start of the file.
  unsigned long offset = 0;
  for (const elf_test::readelf_section &row : elf_test::readelf_sections(path))
    if (row.name == ".stab")
      offset = row.offset;
  if (offset == 0)
    return false;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // The string index is the first field of an entry, so no further offset is added. The object is
  // changed on disk and has to be patched before it is opened.
  file.seekp(static_cast<std::streamoff>(offset + entry * 12));
  unsigned char bytes[4] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8),
                            static_cast<unsigned char>(index >> 16),
                            static_cast<unsigned char>(index >> 24)};
  file.write(reinterpret_cast<const char *>(bytes), 4);
  return static_cast<bool>(file);
}

// Rows for damaged stabs. The report offset counts only where adding fails, and is 12 times the
// number of the bad entry: entry 2 gives 0x18.
struct bad_stabs_case {
  const char *label;
  const char *source;
  // The entry whose string index is made to point past ".stabstr", or -1.
  int bad_entry;
  // Whether adding the file fails (with the invalid-index report).
  bool fails;
  // Whether the ".stab" is merged (gets its section info).
  bool merged;
  // The entry offset the report names.
  unsigned report_offset;
};

// The first two rows meet a bad index in the ordinary walk and inside a header group. A group
// without its N_EINCL is tolerated. 13 bytes are no whole number of entries, so that section is
// left unmerged without an error. In the last row the string at index 1 has no NUL before
// ".stabstr" ends, which is refused like a bad index.
const bad_stabs_case bad_stabs_cases[] = {
    {"st3.o", "  .stabs \"a.c\",100,0,0,0\n  .stabs \"x:t1\",128,0,0,0\n", 2, true, true, 0x18},
    {"bad_checksum_string.o",
     "  .stabs \"pt.h\",130,0,0,0\n  .stabs \"x:t1\",128,0,0,0\n  .stabs \"\",162,0,0,0\n", 2,
     true, true, 0x18},
    {"bincl_without_eincl.o", "  .stabs \"a.c\",100,0,0,0\n  .stabs \"pt.h\",130,0,0,0\n", -1,
     false, true, 0},
    {"stab_of_13_bytes.o",
     "  .section .stab,\"\",@progbits\n  .long 1\n  .byte 0x82,0\n  .short 0\n  .long 0\n"
     "  .byte 0\n  .section .stabstr,\"\",@progbits\n  .asciz \"\"\n  .asciz \"pt.h\"\n",
     -1, false, false, 0},
    {"string_without_nul.o",
     "  .section .stab,\"\",@progbits\n  .long 1\n  .byte 100,0\n  .short 0\n  .long 0\n"
     "  .section .stabstr,\"\",@progbits\n  .byte 0\n  .ascii \"ab\"\n",
     -1, true, true, 0},
};

class bad_stabs : public ::testing::TestWithParam<bad_stabs_case> {};

TEST_P(bad_stabs, are_refused_or_left_alone)
{
  if (!have_gcc())
    GTEST_SKIP() << "gcc missing";
  const bad_stabs_case &c = GetParam();
  std::string label = c.label;
  // Raw ".stab" bytes go through clang's assembler, which takes them as
  // they are.
  bool raw = std::strstr(c.source, ".section .stab") != nullptr;
  std::string path = elf_test::build(label, "s", c.source,
                                     raw ? "clang -m32 -c -o %o %s" : "gcc -m32 -c -o %o %s");
  ASSERT_FALSE(path.empty());
  if (c.bad_entry >= 0) {
    // 0x7fff is far past the end of these short string tables.
    ASSERT_TRUE(patch_string_index(path, static_cast<unsigned>(c.bad_entry), 0x7fff));
  }
  placed_output out(label + ".out");
  // Opens the file without adding its symbols, so that the result of add_link_symbols can be
  // checked below.
  kaz_file *input = out.open(path);
  ASSERT_NE(input, nullptr);
  // Cleared so that the error checked later comes from this call.
  kaz_error = kaz_err_none;
  bool added = input->file_vector->add_link_symbols(input, &out.context);
  EXPECT_EQ(added, !c.fails);
  kaz_section *stab = kaz_find_section(input, ".stab");
  ASSERT_NE(stab, nullptr);
  // The rows that fail still expect the section info to be there: it is attached before the bad
  // entry is met.
  EXPECT_EQ(stab_info(stab) != nullptr, c.merged);
  if (c.fails) {
    EXPECT_EQ(kaz_last_error(), kaz_err_bad_value);
    ASSERT_FALSE(kaz_test::reports.empty());
    char hex[32];
    std::snprintf(hex, sizeof hex, "(.stab+0x%x)", c.report_offset);
    const std::string &report = kaz_test::reports.back();
    // The report names file, section and offset, for example "st3.o(.stab+0x18): Stabs entry has
    // invalid string index."
    EXPECT_NE(report.find(label + hex + ": Stabs entry has invalid string index."),
              std::string::npos)
        << report;
  }
}

INSTANTIATE_TEST_SUITE_P(cases, bad_stabs, ::testing::ValuesIn(bad_stabs_cases),
                         [](const auto &info) {
                           std::string name = info.param.label;
                           // The labels double as file names and contain dots, which are not
                           // allowed in a test name.
                           for (char &ch : name)
                             if (ch == '.')
                               ch = '_';
                           return name;
                         });

// The ELF output-offset query and the local-symbol value follow the three
// kinds of edited section.
TEST(elf_output_offset, follows_each_kind_of_edited_section)
{
  if (!have_gcc() || !have_tools())
    GTEST_SKIP() << "gcc, clang or ld.lld missing";
  placed_output out("kinds.out");
  kaz_file *f1 = out.add(stabs_unit("kind1.o", "k1.c", "pt:t(1,1)=(0,1)"));
  kaz_file *f2 = out.add(stabs_unit("kind2.o", "k2.c", "pt:t(1,1)=(0,1)"));
  kaz_file *strings1 = out.add(s1());
  kaz_file *strings2 = out.add(s2());
  ASSERT_NE(f2, nullptr);
  ASSERT_NE(strings2, nullptr);
  ASSERT_TRUE(out.file->file_vector->link_merge_sections(out.file, &out.context));
  (void)f1;
  kaz_section *stab2 = kaz_find_section(f2, ".stab");
  // The N_FUN value of the second input moves down three entries, and its
  // N_EINCL's is gone.
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, stab2, 5 * 12 + 8), 2u * 12 + 8);
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, stab2, 4 * 12 + 8), 0xffffffffu);

  // A merged section's offset is not moved by the query; its symbols'
  // values are.
  kaz_section *r1 = kaz_find_section(strings1, ".rodata.str1.1");
  kaz_section *r2 = kaz_find_section(strings2, ".rodata.str1.1");
  EXPECT_EQ(kaz_elf_output_offset(out.file, &out.context, r2, 7), 7u);
  // "hello world" of the first input lies in the second's "another hello
  // world", 8 bytes in.
  std::uint32_t hello = 0, another = 0;
  for (auto &[offset, text] : strings_of(r1))
    if (text == "hello world")
      hello = offset;
  for (auto &[offset, text] : strings_of(r2))
    if (text == "another hello world")
      another = offset;
  kaz_section *keeper = r2;
  kaz_vma longest = _kaz_merged_section_offset(out.file, &keeper, info_of(r2), another, 0);
  elf_symbol_fields symbol{};
  symbol.st_value = hello;
  // Type 3 is a section symbol (STT_SECTION) with local binding. For such a symbol the addend is
  // part of the place meant, so it takes part in the mapping.
  symbol.st_info = 3;
  kaz_section *holder = r1;
  // The addend 2 points at "llo world". "another " is 8 characters, so the result is the longest
  // string's place plus 8 + 2, counted from the new holder, r2.
  kaz_vma value = kaz_elf_local_symbol_value(out.file, &symbol, &holder, 2);
  EXPECT_EQ(holder, r2);
  EXPECT_EQ(value, longest + 8 + 2);
  // Through a relocation against the section symbol the addend carries it.
  kaz_section *rodata = out.section(".rodata", 27, 0x1000);
  placed_output::place(r1, rodata, 0);
  placed_output::place(r2, rodata, r1->final_size);
  elf_reloc_fields relocation{};
  relocation.r_addend = 2;
  // The addend is read and rewritten by the call: the returned address and the new addend together
  // reach the kept copy, though it lies in another input than the symbol's. Only their sum is
  // checked, not how it is split.
  kaz_vma address = kaz_elf_local_symbol_relocation(out.file, &symbol, r1, &relocation);
  EXPECT_EQ(address + relocation.r_addend, 0x1000 + holder->offset_in_output + value);
}

} // namespace

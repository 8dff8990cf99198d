// Architecture records: finding a record by name, by code and machine,
// printable names, the compatibility of two records and of two files.

#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every test compares what the architecture lookups return with fixed expected values, and opens
// no file. Records are compared by display name where a table gives the answer, and by address
// where the same record must come back. The tests that need a kaz_file zero one on the stack and
// fill in just the fields the calls use, its architecture record and in places its vector. Failed
// lookups are checked too: a null record, the "UNKNOWN!" text, or a file put back on the unknown
// record.
struct scan_case {
  const char *text;
  const char *expected;  // display name, null for no record
};

// Several of these texts fit more than one record, so the expected name also fixes the order of
// the search: "i" and the empty text both stop at i386.
TEST(scan_arch, names_pick_records_in_chain_order)
{
  const std::vector<scan_case> cases = {
      {"i386", "i386"},
      {"I386", "i386"},
      {"", "i386"},
      {"i", "i386"},
      {"i386:", "i386"},
      {"i386:i386", "i386"},
      // The 64-bit intel record comes first and its architecture name is
      // "i386:intel".
      {"i386:intel", "i386:x86-64:intel"},
      {"I386:INTEL", "i386:x86-64:intel"},
      {"i386:x86-64", "i386:x86-64"},
      {"i386x86-64", "i386:x86-64"},
      {"i8086", "i8086"},
      {"i386:x86-64:intel", "i386:x86-64:intel"},
      {"i386:6", nullptr},
      {"i386:80386", nullptr},
      {"m68k", nullptr},
      {"i8086:", nullptr},
  };
  for (const scan_case &c : cases) {
    SCOPED_TRACE(c.text);
    const kaz_arch_record *record = kaz_scan_arch(c.text);
    if (c.expected == nullptr) {
      EXPECT_EQ(record, nullptr);
    } else {
      // Fatal, because the next line reads through the record; the cases after a missing one are
      // then not tried.
      ASSERT_NE(record, nullptr);
      EXPECT_STREQ(record->display_name, c.expected);
    }
  }
  // A null name finds nothing, unlike the empty name above, which gives i386.
  EXPECT_EQ(kaz_scan_arch(nullptr), nullptr);
}

struct lookup_case {
  std::uint32_t arch;
  std::uint32_t machine;
  const char *expected;
};

TEST(arch_lookup, by_code_and_machine)
{
  const std::vector<lookup_case> cases = {
      {kaz_arch_i386, 0, "i386"},
      {kaz_arch_i386, kaz_mach_i386, "i386"},
      {kaz_arch_i386, kaz_mach_i8086, "i8086"},
      {kaz_arch_i386, kaz_mach_i386_intel, "i386:intel"},
      {kaz_arch_i386, kaz_mach_x86_64, "i386:x86-64"},
      {kaz_arch_i386, kaz_mach_x86_64_intel, "i386:x86-64:intel"},
      {kaz_arch_i386, 5, nullptr},
      // "unknown" belongs to no chain.
      {kaz_arch_unknown, 0, nullptr},
  };
  for (const lookup_case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.arch << "/" << c.machine);
    const kaz_arch_record *record = kaz_arch_record_for(c.arch, c.machine);
    // EXPECT_STREQ takes null pointers and holds two nulls equal, so found and missing records
    // share one check.
    EXPECT_STREQ(record != nullptr ? record->display_name : nullptr, c.expected);
    EXPECT_STREQ(kaz_arch_mach_printable(c.arch, c.machine),
                 c.expected != nullptr ? c.expected : "UNKNOWN!");
    // The answer is 1 for failed lookups as well, such as machine 5.
    EXPECT_EQ(kaz_arch_octets(c.arch, c.machine), 1u);
  }
}

TEST(arch_lookup, file_records)
{
  kaz_file file{};
  // The zeroed file has a null record; it starts from the unknown one instead.
  file.arch_record = &kaz_unknown_arch;
  EXPECT_TRUE(kaz_assign_arch_mach(&file, kaz_arch_i386, kaz_mach_x86_64));
  EXPECT_EQ(kaz_arch_number(&file), kaz_arch_i386);
  EXPECT_EQ(kaz_machine_number(&file), kaz_mach_x86_64);
  EXPECT_EQ(kaz_address_width(&file), 64u);
  EXPECT_EQ(kaz_byte_width(&file), 8u);
  EXPECT_STREQ(kaz_printable_arch_name(&file), "i386:x86-64");
  EXPECT_EQ(kaz_file_octets(&file), 1u);

  // Cleared so that "Bad value" below can come only from the refused assignment.
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_assign_arch_mach(&file, kaz_arch_i386, 5));
  // A refused assignment does not keep the x86-64 record set above: the file falls back to the
  // unknown one.
  EXPECT_EQ(kaz_arch_record_of(&file), &kaz_unknown_arch);
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Bad value");
  EXPECT_EQ(kaz_file_octets(&file), 1u);

  // The ELF vector's set_arch_machine slot makes the same assignment for
  // its own architecture.
  file.file_vector = &kaz_elf32_i386_vector;
  EXPECT_TRUE(kaz_elf32_i386_vector.set_arch_machine(&file, kaz_arch_i386, 0));
  EXPECT_STREQ(kaz_printable_arch_name(&file), "i386");
}

TEST(arch_names, every_record_of_every_chain)
{
  const char **names = kaz_arch_names();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> got;
  for (const char **n = names; *n != nullptr; n++)
    got.push_back(*n);
  // One free releases the array; its strings were copied into GOT and are not freed here.
  std::free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"i386", "i386:x86-64", "i8086", "i386:x86-64:intel",
                                           "i386:intel"}));
}

TEST(compatibility, records_of_one_architecture_and_word_size)
{
  const kaz_arch_record *i386 = kaz_scan_arch("i386");
  const kaz_arch_record *intel = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386_intel);
  const kaz_arch_record *x86_64 = kaz_scan_arch("i386:x86-64");
  // Both argument orders give the intel record, so the choice does not hang on which comes first.
  EXPECT_EQ(kaz_pick_compatible(i386, intel), intel);
  EXPECT_EQ(kaz_pick_compatible(intel, i386), intel);
  EXPECT_EQ(kaz_pick_compatible(i386, i386), i386);
  EXPECT_EQ(kaz_pick_compatible(i386, x86_64), nullptr);
  EXPECT_EQ(kaz_pick_compatible(i386, &kaz_unknown_arch), nullptr);
}

TEST(compatibility, files_with_an_unknown_architecture)
{
  kaz_file binary{};
  binary.file_vector = &kaz_binary_vector;
  binary.arch_record = &kaz_unknown_arch;
  kaz_file srec{};
  srec.file_vector = &kaz_srec_vector;
  srec.arch_record = &kaz_unknown_arch;
  kaz_file elf{};
  elf.file_vector = &kaz_elf32_i386_vector;
  elf.arch_record = kaz_scan_arch("i386");
  kaz_file intel{};
  intel.file_vector = &kaz_elf32_i386_vector;
  intel.arch_record = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386_intel);

  // A raw binary file fits anything; another unknown file only on request.
  EXPECT_EQ(kaz_compatible_arch(&binary, &elf, false), &kaz_unknown_arch);
  // The binary file may stand on either side.
  EXPECT_EQ(kaz_compatible_arch(&elf, &binary, false), &kaz_unknown_arch);
  EXPECT_EQ(kaz_compatible_arch(&srec, &elf, false), nullptr);
  EXPECT_EQ(kaz_compatible_arch(&elf, &srec, true), &kaz_unknown_arch);
  EXPECT_EQ(kaz_compatible_arch(&elf, &intel, false), intel.arch_record);
}

} // namespace

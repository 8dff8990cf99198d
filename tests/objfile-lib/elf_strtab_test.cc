// The ELF string-section builder: indexes in order of first interning,
// reference counts, growth of the index array, layout that drops released
// strings and places a string inside the longer one it ends (through the
// last-character lists and the tail hash), positions that consume
// references, the bytes written, and the reports of misuse.

#include "objfile-lib/elf_strtab.h"
#include "objfile-lib/kaz.h"
#include "scratch_files.h"
#include "symbol_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Frees tables through elf_strtab_delete, so a test that returns early from a failed ASSERT still
// releases its table.
struct table_deleter {
  void operator()(elf_string_table *table) const { elf_strtab_delete(table); }
};
using table_ptr = std::unique_ptr<elf_string_table, table_deleter>;

// Writes the table to a real output file and returns the bytes read back. The directory is static
// and the file name fixed, so each call replaces the previous call's file. A failure comes back as
// a text in parentheses, which matches no expected section and shows up in the failed comparison.
std::string written(const elf_string_table *table)
{
  static scratch_dir dir;
  std::string path = dir.file("elf_strtab");
  kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
  if (file == nullptr)
    return "(no file)";
  bool ok = elf_strtab_write(file, table);
  // The file is closed before it is read back; until then some bytes could still sit in a buffer.
  kaz_close_file_only(file);
  return ok ? read_whole_file(path) : "(short write)";
}

TEST(elf_string_tables, indexes_and_references_while_collecting)
{
  table_ptr table(elf_strtab_new());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(elf_strtab_intern(table.get(), "", false), 0u);
  // Before layout, elf_strtab_size counts entries, and the reserved index 0 is one of them: the
  // empty string adds nothing and the size stays 1. After layout the same call gives the section's
  // size in bytes.
  EXPECT_EQ(elf_strtab_size(table.get()), 1u);
  std::uint32_t a = elf_strtab_intern(table.get(), "alpha", false);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(elf_strtab_size(table.get()), 2u);
  // Interning known text again gives back the old index whatever the third argument is, and adds a
  // reference instead of an entry.
  EXPECT_EQ(elf_strtab_intern(table.get(), "alpha", true), a);
  EXPECT_EQ(elf_strtab_size(table.get()), 2u);
  EXPECT_EQ(table->entry_array[a]->reference_count, 2u);
  EXPECT_EQ(elf_strtab_intern(table.get(), "beta", true), 2u);
  EXPECT_EQ(elf_strtab_size(table.get()), 3u);
  elf_strtab_hold(table.get(), a);
  elf_strtab_release(table.get(), a);
  EXPECT_EQ(table->entry_array[a]->reference_count, 2u);
  // Clears the counts but keeps the entries, so both indexes can still be looked up in entry_array
  // afterwards.
  elf_strtab_release_all(table.get());
  EXPECT_EQ(table->entry_array[a]->reference_count, 0u);
  EXPECT_EQ(table->entry_array[2]->reference_count, 0u);
  // Index 0 and the failure index are ignored without a report.
  symbol_test::report_catcher reports;
  elf_strtab_hold(table.get(), 0);
  elf_strtab_release(table.get(), elf_strtab_failed);
  EXPECT_TRUE(symbol_test::caught_reports().empty());
}

TEST(elf_string_tables, the_64th_string_doubles_the_index_array)
{
  table_ptr table(elf_strtab_new());
  ASSERT_NE(table, nullptr);
  std::vector<std::string> names;
  // With index 0 this makes 201 entries, which also goes past the second capacity of 128.
  for (int i = 0; i < 200; i++)
    names.push_back("name" + std::to_string(i));
  for (std::uint32_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(elf_strtab_intern(table.get(), names[i].c_str(), false), i + 1);
    // Index 0 uses a slot too. At i == 62 the 63rd name takes index 63 and fills the 64 slots
    // exactly; at i == 63 the next name gets index 64 and needs the larger array.
    if (i == 62) {
      EXPECT_EQ(table->entry_capacity, 64u);
    }
    if (i == 63) {
      EXPECT_EQ(table->entry_capacity, 128u);
    }
  }
  // Lookup by text must still give the old index after the array has grown: name63 was the 64th
  // string.
  EXPECT_EQ(elf_strtab_intern(table.get(), "name63", false), 64u);
  elf_strtab_layout(table.get());
  // No name ends another, since 'n' appears only at the start, so all are kept whole. The size is
  // 1 + 10 * 6 + 90 * 7 + 100 * 8 = 1491 bytes.
  std::string expected(1, '\0');
  for (const std::string &name : names)
    expected += name + '\0';
  EXPECT_EQ(written(table.get()).size(), expected.size());
}

// One layout to check: the strings are interned in order, some are released, and the resulting
// section and positions are compared.
struct layout_case {
  const char *what;
  std::vector<std::string> strings;
  // Released once after interning, so they are dropped.
  std::vector<std::string> released;
  // The whole expected section, with its leading NUL. The rows use the s suffix because a plain
  // literal turned into a string would stop at the first NUL.
  std::string section;
  // Each string's position, in the order of strings.
  std::vector<std::uint32_t> positions;
};

// Runs each row on a table of its own, so indexes and counts start afresh. A position inside a
// host is the host's position plus the difference in length: "something" is at 1, so "thing" is at
// 1 + 9 - 5 = 5 and "ing" at 1 + 9 - 3 = 7.
TEST(elf_string_tables, layout_drops_released_strings_and_shares_tails)
{
  const layout_case cases[] = {
      {"no strings", {}, {}, "\0"s, {}},
      {"a short tail through its last character's list", {"bar", "foobar"}, {},
       "\0foobar\0"s, {4, 1}},
      {"three characters in four", {"xbar", "bar"}, {}, "\0xbar\0"s, {1, 2}},
      {"four characters through the tail hash", {"abcd", "zabcd"}, {}, "\0zabcd\0"s, {2, 1}},
      {"a long tail inside a longer one", {"ing", "thing", "something"}, {}, "\0something\0"s,
       {7, 5, 1}},
      {"equal lengths never merge", {"abc", "xbc"}, {}, "\0abc\0xbc\0"s, {1, 5}},
      {"a string that is no tail stays whole", {"bar", "barn"}, {}, "\0bar\0barn\0"s, {1, 5}},
      {"released strings take no bytes", {"kept", "gone", "also"}, {"gone"}, "\0kept\0also\0"s,
       {1, 0, 6}},
      {"a released host leaves its tail whole", {"foobar", "bar"}, {"foobar"}, "\0bar\0"s,
       {0, 1}},
      {"a tail of more than eight characters", {"_function", "my_function"}, {},
       "\0my_function\0"s, {3, 1}},
      {"a tail of two hosts that share their last eight characters goes in the later one",
       {"alpha_12345678", "beta_12345678", "a_12345678"}, {},
       "\0alpha_12345678\0beta_12345678\0"s, {1, 16, 19}},
      {"characters compare unsigned", {"b_suffix_long", "\xe9_suffix_long", "_suffix_long"}, {},
       "\0b_suffix_long\0\xe9_suffix_long\0"s, {1, 15, 16}},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.what);
    table_ptr table(elf_strtab_new());
    ASSERT_NE(table, nullptr);
    std::vector<std::uint32_t> indexes;
    for (const std::string &s : c.strings)
      indexes.push_back(elf_strtab_intern(table.get(), s.c_str(), true));
    // Releases are matched by text, and a row interns each string once, so a single release brings
    // the count to zero.
    for (const std::string &s : c.released)
      for (std::size_t i = 0; i < c.strings.size(); i++)
        if (c.strings[i] == s)
          elf_strtab_release(table.get(), indexes[i]);
    elf_strtab_layout(table.get());
    // Layout has run, so the size is now in bytes.
    EXPECT_EQ(elf_strtab_size(table.get()), c.section.size());
    for (std::size_t i = 0; i < c.strings.size(); i++) {
      // Zero marks a released string. It cannot be a real position here, because byte 0 is the
      // section's leading NUL, and asking for one would consume a reference the string no longer
      // has.
      if (c.positions[i] == 0)
        continue;
      std::uint32_t position = elf_strtab_position(table.get(), indexes[i]);
      EXPECT_EQ(position, c.positions[i]) << c.strings[i];
      // c_str() plus the position reads up to the next NUL, so this also proves that a shared tail
      // ends where its host ends.
      EXPECT_EQ(c.section.c_str() + position, c.strings[i]);
    }
    symbol_test::report_catcher reports;
    EXPECT_EQ(written(table.get()), c.section);
    // Every reference was turned into a position.
    EXPECT_TRUE(symbol_test::caught_reports().empty());
  }
}

// The layout a plain comparison sort gives: strings by their characters
// read backwards, compared unsigned, a string that ends another after it;
// then each string that ends the last one kept whole goes inside it.
std::vector<std::uint32_t> reference_positions(const std::vector<std::string> &strings,
                                               const std::vector<bool> &kept,
                                               std::uint32_t *size)
{
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < strings.size(); i++)
    if (kept[i])
      order.push_back(i);
  // Compares from the last character, so strings with a common ending become neighbours. The casts
  // matter for bytes above 0x7f: where char is signed, 0xe9 would be negative and sort before 'b'.
  auto backwards = [&](std::size_t a, std::size_t b) {
    const std::string &x = strings[a];
    const std::string &y = strings[b];
    for (std::size_t k = 1; k <= std::min(x.size(), y.size()); k++) {
      auto cx = static_cast<unsigned char>(x[x.size() - k]);
      auto cy = static_cast<unsigned char>(y[y.size() - k]);
      if (cx != cy)
        return cx < cy;
    }
    // One string ends the other here, and the longer goes first, so that a host is met before its
    // tails: "foobar" comes before "bar".
    return x.size() > y.size();
  };
  std::sort(order.begin(), order.end(), backwards);
  std::vector<long> host(strings.size(), -1);
  // The last string kept whole. It does not move when a tail is placed, so "thing" and "ing" both
  // get "something" as host and a host is never itself a tail.
  long last = -1;
  for (std::size_t i : order) {
    const std::string &s = strings[i];
    // The length test comes first, which keeps the subtraction in compare from wrapping below
    // zero.
    if (last >= 0 && strings[last].size() > s.size() &&
        strings[last].compare(strings[last].size() - s.size(), s.size(), s) == 0)
      host[i] = last;
    else
      last = static_cast<long>(i);
  }
  std::vector<std::uint32_t> positions(strings.size(), 0);
  // Byte 0 is the leading NUL. Whole strings are then placed in index order, not in sorted order,
  // each taking its length plus one for its NUL.
  std::uint32_t position = 1;
  for (std::size_t i = 0; i < strings.size(); i++)
    if (kept[i] && host[i] < 0) {
      positions[i] = position;
      position += static_cast<std::uint32_t>(strings[i].size()) + 1;
    }
  // Tails need a second pass because a host can have a higher index than its tail. For "bar",
  // "foobar" the host gets 1 first, then "bar" gets 1 + 6 - 3 = 4.
  for (std::size_t i = 0; i < strings.size(); i++)
    if (kept[i] && host[i] >= 0)
      positions[i] = positions[host[i]] + static_cast<std::uint32_t>(strings[host[i]].size() -
                                                                     strings[i].size());
  *size = position;
  return positions;
}

TEST(elf_string_tables, a_large_random_layout_matches_a_plain_sort)
{
  // Short strings, which the tails alone order; long ones that share a
  // tail of more than eight characters; bytes above 0x7f; released ones.
  std::mt19937 random(12345);
  // Five characters are few enough that many strings end alike. The last two are negative where
  // char is signed, so a signed comparison would sort them differently.
  const std::string alphabet = "ab_\x80\xff"s;
  auto some = [&](std::size_t length) {
    std::string text;
    for (std::size_t k = 0; k < length; k++)
      text += alphabet[random() % alphabet.size()];
    return text;
  };
  // Twelve shared endings of 9 to 12 characters, longer than the eight that the comment above
  // mentions.
  std::vector<std::string> tails;
  for (int k = 0; k < 12; k++)
    tails.push_back(some(9 + random() % 4));
  std::vector<std::string> strings;
  std::set<std::string> seen;
  while (strings.size() < 4000) {
    // About half are free strings of 1 to 12 characters; the rest put 0 to 3 characters before a
    // shared tail. With 0 the tail itself is a string and can go inside the others.
    std::string text = random() % 2 ? some(1 + random() % 12)
                                    : some(random() % 4) + tails[random() % tails.size()];
    // Duplicates are left out: a second interning would return the same index and raise its count,
    // so one release would no longer drop the string.
    if (seen.insert(text).second)
      strings.push_back(text);
  }
  table_ptr table(elf_strtab_new());
  ASSERT_NE(table, nullptr);
  std::vector<std::uint32_t> indexes;
  std::vector<bool> kept;
  for (const std::string &text : strings) {
    indexes.push_back(elf_strtab_intern(table.get(), text.c_str(), true));
    // Drops about one string in eight, among them possible hosts, whose tails must then find
    // another host or stay whole.
    kept.push_back(random() % 8 != 0);
    if (!kept.back())
      elf_strtab_release(table.get(), indexes.back());
  }
  std::uint32_t size = 0;
  std::vector<std::uint32_t> expected = reference_positions(strings, kept, &size);
  elf_strtab_layout(table.get());
  EXPECT_EQ(elf_strtab_size(table.get()), size);
  for (std::size_t i = 0; i < strings.size(); i++) {
    if (kept[i]) {
      // ASSERT stops at the first difference; one misplaced string can shift thousands after it.
      ASSERT_EQ(elf_strtab_position(table.get(), indexes[i]), expected[i]) << i;
    }
  }
}

TEST(elf_string_tables, misuse_is_reported_and_changes_no_count)
{
  table_ptr table(elf_strtab_new());
  ASSERT_NE(table, nullptr);
  std::uint32_t index = elf_strtab_intern(table.get(), "once", false);
  symbol_test::report_catcher reports;
  // Only indexes 0 and 1 exist at this point, so 7 is out of range.
  elf_strtab_hold(table.get(), 7);
  EXPECT_EQ(symbol_test::caught_reports().size(), 1u);
  // The first release takes the count from 1 to 0 without a report. The second finds nothing to
  // release: it is reported, and the count stays 0 instead of wrapping.
  elf_strtab_release(table.get(), index);
  elf_strtab_release(table.get(), index);
  EXPECT_EQ(symbol_test::caught_reports().size(), 2u);
  EXPECT_EQ(table->entry_array[index]->reference_count, 0u);
  // Brings the count back to 1, since layout would drop the string otherwise.
  elf_strtab_hold(table.get(), index);

  elf_strtab_layout(table.get());
  EXPECT_EQ(elf_strtab_position(table.get(), index), 1u);
  // The only reference is gone: a second position is reported.
  EXPECT_EQ(elf_strtab_position(table.get(), index), 1u);
  EXPECT_EQ(symbol_test::caught_reports().size(), 3u);
  // An index that does not exist is reported and gives position 0, the empty string.
  EXPECT_EQ(elf_strtab_position(table.get(), 9), 0u);
  EXPECT_EQ(symbol_test::caught_reports().size(), 4u);
  for (const std::string &report : symbol_test::caught_reports())
    EXPECT_NE(report.find("assertion fail elf-strtab:"), std::string::npos) << report;

  // A count left above zero is reported at write time; the bytes are
  // still written.
  table_ptr held(elf_strtab_new());
  ASSERT_NE(held, nullptr);
  elf_strtab_intern(held.get(), "left", false);
  // No position is asked for after this, so the reference taken by interning is still there when
  // the table is written.
  elf_strtab_layout(held.get());
  // Empties the list so that the count below covers the write alone; the catcher from above is
  // still active.
  symbol_test::caught_reports().clear();
  EXPECT_EQ(written(held.get()), "\0left\0"s);
  EXPECT_EQ(symbol_test::caught_reports().size(), 1u);
}

} // namespace

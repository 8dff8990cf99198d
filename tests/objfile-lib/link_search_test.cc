// The archive search through the library, over a hook log: maps missing,
// members that need each other, a member looked at again, auto-import,
// commons and weak references; and archives whose maps lie.

#include "link_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using link_fixtures::file;
using namespace link_session;

class link_search : public link_test {};

// The common flag goes to object along with the source. It is set for members whose uninitialized
// globals must reach the archive as commons.
struct member_source {
  const char *name;
  const char *source;
  bool common;
};

// The log must match line for line and in order, while the entries name just the symbols to look
// up. A null error means that the error text is not compared.
struct search_case {
  const char *title;
  const char *main_source;
  std::vector<member_source> members;
  // "rcs" for an archive with a map, "rcS" for one without.
  const char *ar_flags;
  int auto_import;
  bool succeeds;
  const char *error;
  std::vector<std::string> log;
  // Entries afterwards: name -> "kind size" for commons, else "kind".
  std::map<std::string, std::string> entries;
};

// In the case of the member looked at again, m1.o is checked for shared_c but has it only as a
// common, so it is passed over and shared_c becomes a common entry. Then need_m2 links m2.o, which
// needs fm1, so m1.o is checked a second time and linked, and its shared_c meets the entry already
// there: the clash line. Alignments are powers of two: align 2 is 4 bytes for an int, and cbuf, 16
// ints or 64 bytes, has align 4, which is 16 bytes.
const search_case search_cases[] = {
    {"an empty archive without a map links nothing", "int main(void) { return 0; }\n", {}, "rcS",
     0, true, nullptr, {}, {}},
    {"members without a map fail", "int twice(int);\nint main(void) { return twice(1); }\n",
     {{"u.o", link_fixtures::u_source, false}}, "rcS", 0, false,
     "Archive has no index; run ranlib to add one", {}, {{"twice", "undefined"}}},
    {"two members that need each other are both linked",
     "int fa(void);\nint main(void) { return fa(); }\n",
     {{"a.o", "int fb(void);\nint fa(void) { return fb(); }\n", false},
      {"b.o", "int fa(void);\nint fb(void) { return fa() + 1; }\n", false}},
     "rcs", 0, true, nullptr,
     {"check a.o", "needed a.o fa", "check b.o", "needed b.o fb"},
     {{"fa", "defined"}, {"fb", "defined"}}},
    {"a member passed over is looked at again once another is linked",
     "extern int shared_c;\nint need_m2(void);\n"
     "int main(void) { return shared_c + need_m2(); }\n",
     {{"m1.o", "int shared_c;\nint fm1(void) { return 1; }\n", true},
      {"m2.o", "int fm1(void);\nint need_m2(void) { return fm1(); }\n", false}},
     "rcs", 0, true, nullptr,
     {"check m1.o", "check m2.o", "needed m2.o need_m2", "check m1.o", "needed m1.o fm1",
      "clash shared_c 4"},
     {{"shared_c", "common 4 align 2"}, {"fm1", "defined"}, {"need_m2", "defined"}}},
    {"a common in a member makes a common entry without linking it",
     "extern int cbuf[16];\nint main(void) { return cbuf[3]; }\n",
     {{"c.o", "int cbuf[16];\n", true}}, "rcs", 0, true, nullptr, {"check c.o"},
     {{"cbuf", "common 64 align 4"}}},
    {"an undefined weak reference pulls nothing",
     "extern int wf(void) __attribute__((weak));\n"
     "int main(void) { return wf ? wf() : 0; }\n",
     {{"wf.o", "int wf(void) { return 1; }\n", false}}, "rcs", 0, true, nullptr, {},
     {{"wf", "undefined weak"}}},
    {"auto-import looks for the name behind __imp_",
     "extern int foo;\nint main(void) { return foo; }\n",
     {{"imp.o", "int __imp_foo = 1;\n", false}}, "rcs", 1, true, nullptr, {"check imp.o"},
     {{"foo", "undefined"}}},
    {"without auto-import __imp_ names are not tried",
     "extern int foo;\nint main(void) { return foo; }\n",
     {{"imp.o", "int __imp_foo = 1;\n", false}}, "rcs", 0, true, nullptr, {},
     {{"foo", "undefined"}}},
};

TEST_F(link_search, archive_search_cases)
{
  for (std::size_t i = 0; i < std::size(search_cases); i++) {
    const search_case &c = search_cases[i];
    SCOPED_TRACE(c.title);
    finish_link();
    start_link();
    std::string prefix = "search" + std::to_string(i) + "_";
    std::string main_object = object(prefix + "main.o", c.main_source);
    ASSERT_FALSE(main_object.empty());
    std::string members;
    for (const member_source &m : c.members) {
      std::string dir = prefix + "members";
      std::string path = object(dir + "/" + m.name, m.source, m.common);
      ASSERT_FALSE(path.empty()) << m.name;
      members += " " + dir + "/" + m.name;
    }
    std::string archive = prefix + "lib.a";
    // llvm-ar would update an existing archive and keep its old members, so it is removed first.
    // With no members the command still makes an empty archive, which the first case needs.
    ASSERT_TRUE(link_fixtures::run_here("rm -f " + archive + " && llvm-ar " + c.ar_flags + " "
                                        + archive + members));
    // The search works from names left undefined, so the main object has to be added before the
    // archive is searched.
    ASSERT_TRUE(add_object(main_object));
    kaz_file *library = open(file(archive), kaz_format_archive);
    ASSERT_NE(library, nullptr);
    context.auto_import = c.auto_import;
    kaz_record_error(kaz_err_none);
    // logged_member_check adds the "check" lines to the log. The tests below that pass
    // generic_member_check expect only "needed" lines.
    EXPECT_EQ(kaz_link_search_archive(library, &context, logged_member_check), c.succeeds);
    if (c.error != nullptr) {
      EXPECT_STREQ(kaz_error_text(kaz_last_error()), c.error);
    }
    EXPECT_EQ(hook_log, c.log);
    for (const auto &[name, state] : c.entries)
      EXPECT_EQ(state_of(entry(name.c_str())), state) << name;
  }
}

TEST_F(link_search, a_file_neither_object_nor_archive_is_in_the_wrong_format)
{
  link_fixtures::write("words.txt", "no object here\n");
  start_link();
  kaz_file *words = open(file("words.txt"), kaz_format_object);
  ASSERT_EQ(words, nullptr);
  // The failed open gives no handle, yet the file stays in the list with an unknown format, and
  // that is the file passed to the add step.
  ASSERT_EQ(files.back()->file_format, kaz_format_unknown);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(generic_add_link_symbols(files.back(), &context));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "File in wrong format");
}

TEST_F(link_search, the_generic_add_step_searches_an_archive_once_per_need)
{
  start_link();
  ASSERT_TRUE(add_object(file("um.o")));
  kaz_file *library = open(file("libu.a"), kaz_format_archive);
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(generic_add_link_symbols(library, &context));
  EXPECT_EQ(hook_log,
            (std::vector<std::string>{"needed u.o twice", "needed averylongmembername_v.o thrice"}));
  // A second search finds nothing more to pull in.
  hook_log.clear();
  // Both names are defined by now, so the map has nothing left to answer.
  ASSERT_TRUE(generic_add_link_symbols(library, &context));
  EXPECT_TRUE(hook_log.empty());
}

// The bytes of ARCHIVE with the map's entry for NAME pointing at POSITION.
std::string archive_with_map_entry(const std::string &archive, const char *name,
                                   std::uint32_t position)
{
  std::string bytes = link_fixtures::read_file(file(archive));
  // "!<arch>\n", then the "/" member: a big-endian count, the offsets and
  // the names in the same order.
  std::size_t map = 8 + 60;
  // Each byte goes through unsigned char because a plain char of 0x80 or more may be negative and
  // would fill the higher bits. The first byte is also widened to 32 unsigned bits before its
  // shift by 24.
  std::uint32_t count = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[map])) << 24
                        | static_cast<unsigned char>(bytes[map + 1]) << 16
                        | static_cast<unsigned char>(bytes[map + 2]) << 8
                        | static_cast<unsigned char>(bytes[map + 3]);
  // With a count of 2, the offsets lie at 72 and 76 and the names start at 80.
  std::size_t names = map + 4 + 4 * std::size_t{count};
  for (std::uint32_t i = 0; i < count; i++) {
    // The compared length includes the closing null, so a longer name that merely begins with NAME
    // does not match. Only the four bytes of the matching offset are then replaced, so the archive
    // keeps its length and the other entries stay right.
    if (bytes.compare(names, std::strlen(name) + 1, name, std::strlen(name) + 1) == 0) {
      std::size_t at = map + 4 + 4 * std::size_t{i};
      for (int b = 0; b < 4; b++)
        bytes[at + b] = static_cast<char>(position >> (24 - 8 * b));
      return bytes;
    }
    names = bytes.find('\0', names) + 1;
  }
  // An empty string tells the caller that the map has no such name; the tests assert on it before
  // they write the file.
  return {};
}

TEST_F(link_search, a_map_entry_past_the_end_of_the_archive_fails_the_search)
{
  std::string outside = archive_with_map_entry("libu.a", "twice", 0x7fffff00);
  ASSERT_FALSE(outside.empty());
  link_fixtures::write("outside.a", outside);
  start_link();
  ASSERT_TRUE(add_object(file("um.o")));
  kaz_file *bad = open(file("outside.a"), kaz_format_archive);
  ASSERT_NE(bad, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_link_search_archive(bad, &context, generic_member_check));
  EXPECT_NE(kaz_last_error(), kaz_err_none);
  EXPECT_TRUE(hook_log.empty());

  // Through the driver too, whose ELF inputs the ELF add step searches.
  link_fixtures::link_run run =
      link_fixtures::kaz_link("-b binary -o lie.img start.o um.o outside.a");
  EXPECT_FALSE(run.ok);
  EXPECT_FALSE(run.err.empty());
}

TEST_F(link_search, a_map_entry_naming_a_member_that_is_no_object_is_passed_over)
{
  link_fixtures::write("notes.txt", "plain words\n");
  ASSERT_TRUE(link_fixtures::run_here(
      "rm -f notes.a && llvm-ar rcs notes.a notes.txt u.o averylongmembername_v.o"));
  std::string bytes = link_fixtures::read_file(file("notes.a"));
  // A short member name opens its header and is followed by a slash, so the match is the position
  // of the header, which is what a map entry holds.
  std::size_t notes = bytes.find("notes.txt/");
  ASSERT_NE(notes, std::string::npos);
  std::string redirected =
      archive_with_map_entry("notes.a", "twice", static_cast<std::uint32_t>(notes));
  ASSERT_FALSE(redirected.empty());
  link_fixtures::write("notes_lie.a", redirected);
  start_link();
  ASSERT_TRUE(add_object(file("um.o")));
  kaz_file *library = open(file("notes_lie.a"), kaz_format_archive);
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(kaz_link_search_archive(library, &context, generic_member_check));
  // The changed entry no longer leads to u.o, so twice stays undefined, while thrice is found
  // through its own entry and the search as a whole succeeds.
  EXPECT_EQ(hook_log, (std::vector<std::string>{"needed averylongmembername_v.o thrice"}));
  EXPECT_EQ(state_of(entry("twice")), "undefined");
}

} // namespace

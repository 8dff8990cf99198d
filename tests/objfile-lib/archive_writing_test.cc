// Writing archives: kaz_ar's archives of ELF objects against llvm-ar,
// llvm-nm's map listing and ld.lld, and the writer's edge cases: odd
// member sizes, COFF maps, archives without objects or symbols, a stale
// "__.SYMDEF" member, blank header fields and members open for writing.

#include "aout_image_builder.h"
#include "elf_test_files.h"
#include "objfile-lib/kaz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// These tests write archives by two routes, the kaz_ar program run as a command and direct library
// calls, mostly through archive_writer. The results are checked as raw bytes at computed
// positions, through the llvm tools, or by opening the archive again. Writing happens when the
// archive is closed, so members are linked to it first and stay open until then. Helpers report a
// failed build by an empty path or false, and tests whose tools are missing are skipped.
bool have_tools()
{
  return elf_test::have_tool("clang") && elf_test::have_tool("llvm-ar")
         && elf_test::have_tool("llvm-nm");
}

// A file that cannot be opened gives an empty string, so a missing archive shows up in the
// comparisons that follow.
std::string read_bytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs kaz_ar; true when it succeeded.
bool kaz_ar(const std::string &vector, const std::string &out,
            const std::vector<std::string> &members)
{
  // The arguments are joined with blanks and not quoted, so paths must hold no blanks or shell
  // characters.
  std::string command = std::string(WYR_KAZ_AR) + " " + vector + " " + out;
  for (const std::string &member : members)
    command += " " + member;
  bool ok = false;
  elf_test::run(command, &ok);
  return ok;
}

std::string object(const std::string &name, const std::string &source)
{
  return elf_test::build(name, "c", source,
                         "clang -m32 -ffreestanding -fno-pic -fno-addrsig -c -o %o %s");
}

// The two sources define three global names, one of them data, so the map must list both kinds of
// symbol. The later -5 cancels uvar, which makes twice(3) equal 6 only if the reference to uvar is
// resolved correctly.
const char u_source[] = "int uvar = 5;\nint twice(int x) { return 2 * x + uvar - 5; }\n";
const char v_source[] = "int thrice(int x) { return 3 * x; }\n";

// An empty ARCHIVE means that compiling or archiving failed.
struct archive_files {
  std::string u, v, archive;
};

archive_files elf_archive()
{
  archive_files files;
  files.u = object("u.o", u_source);
  files.v = object("averylongmembername_v.o", v_source);
  files.archive = elf_test::fixture_dir().file("libu.a");
  if (files.u.empty() || files.v.empty()
      || !kaz_ar("elf32-i386", files.archive, {files.u, files.v}))
    files.archive.clear();
  return files;
}

TEST(archive_writing, an_elf_archive_reads_back_in_the_llvm_tools)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  archive_files files = elf_archive();
  ASSERT_FALSE(files.archive.empty());
  EXPECT_EQ(elf_test::run("llvm-ar t " + files.archive), "u.o\naverylongmembername_v.o\n");
  std::string map = elf_test::run("llvm-nm --print-armap " + files.archive);
  // The map is searched line by line, not compared whole, so the order of its entries is left open
  // here.
  for (const char *line : {"twice in u.o", "uvar in u.o", "thrice in averylongmembername_v.o"})
    EXPECT_NE(map.find(line), std::string::npos) << line << "\n" << map;

  std::string bytes = read_bytes(files.archive);
  ASSERT_EQ(bytes.compare(0, 8, "!<arch>\n"), 0);
  // The map, then the name table, then the members.
  std::size_t at = 8;
  ASSERT_EQ(bytes.compare(at, 16, "/               "), 0);
  // Passes the 60-byte header and the size read from its byte 48, then the next line rounds up to
  // the even place where a header must start.
  at += 60 + std::stoul(bytes.substr(at + 48, 10));
  at += at & 1;
  ASSERT_EQ(bytes.compare(at, 16, "//              "), 0);
  std::size_t table_size = std::stoul(bytes.substr(at + 48, 10));
  // The name takes 23 bytes and "/\n" two more; the second newline makes it 26 and is counted in
  // the size field. That is why the step below needs no rounding.
  EXPECT_EQ(bytes.substr(at + 60, table_size), "averylongmembername_v.o/\n\n");
  at += 60 + table_size;
  EXPECT_EQ(bytes.compare(at, 16, "u.o/            "), 0);
  at += 60 + std::stoul(bytes.substr(at + 48, 10));
  at += at & 1;
  // The long name is replaced by its offset in the table, 0 for the first entry.
  EXPECT_EQ(bytes.compare(at, 16, "/0              "), 0);
}

TEST(archive_writing, ld_lld_links_against_the_archive)
{
  if (!have_tools() || !elf_test::have_tool("ld.lld"))
    GTEST_SKIP() << "clang, ld.lld or the llvm tools missing";
  archive_files files = elf_archive();
  ASSERT_FALSE(files.archive.empty());
  // Linked without a C library, so it brings its own _start, which passes main's result to the
  // exit system call.
  std::string main_object = object(
      "um.o", "int twice(int);\nint thrice(int);\nint main(void) { return twice(3) + thrice(3); }\n"
              "void _start(void) {\n"
              "  int status = main();\n"
              "  __asm__ volatile(\"int $0x80\" :: \"a\"(1), \"b\"(status));\n"
              "}\n");
  std::string program = elf_test::fixture_dir().file("um");
  bool linked = false;
  elf_test::run("ld.lld -m elf_i386 -static -o " + program + " " + main_object + " "
                    + files.archive,
                &linked);
  ASSERT_TRUE(linked);
  if (!elf_test::have_tool("qemu-i386"))
    GTEST_SKIP() << "qemu-i386 missing";
  int status = std::system(("qemu-i386 " + program).c_str());
  // twice(3) + thrice(3) = 6 + 9. Both members must have been pulled in through the map for this
  // to come out.
  EXPECT_EQ(WEXITSTATUS(status), 15);
}

// Writes an archive of FILES with VECTOR through the library.
struct archive_writer {
  // Declared before ARCHIVE because members are initialised in this order and the open call uses
  // the path's characters.
  std::string path;
  // Null once the archive has been closed. The destructor closes only the members, so a test that
  // expects the close to fail must release this record itself.
  kaz_file *archive;
  std::vector<kaz_file *> members;

  archive_writer(const std::string &name, const char *vector, bool map = true)
      : path(elf_test::fixture_dir().file(name)), archive(kaz_openw(path.c_str(), vector))
  {
    if (archive != nullptr && kaz_assign_format(archive, kaz_format_archive))
      archive->has_map = map;
  }
  ~archive_writer()
  {
    for (kaz_file *member : members)
      kaz_close_file(member);
  }
  void add(kaz_file *member)
  {
    // Members form a singly linked list through their own records, so the previous last one must
    // point to the new one. The head is handed to the archive again on each call but changes only
    // with the first.
    if (!members.empty())
      members.back()->next_cached_member = member;
    members.push_back(member);
    kaz_set_archive_members(archive, members.front());
  }
  bool add(const std::string &file, const char *vector)
  {
    kaz_file *member = kaz_open_for_reading(file.c_str(), vector);
    if (member == nullptr)
      return false;
    add(member);
    return true;
  }
  bool close()
  {
    bool closed = kaz_close_file(archive);
    // On failure the pointer is kept, since the record still exists and has to be closed without
    // writing.
    if (closed)
      archive = nullptr;
    return closed;
  }
};

TEST(archive_writing, edge_cases_of_members_maps_and_headers)
{
  if (!have_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string seven = elf_test::fixture_dir().write("seven.txt", "1234567");
  std::string three = object("three.o", "int x1, x2;\nint f3(void) { return 3; }\n");
  std::string one = object("one.o", "int g1(void) { return 1; }\n");
  std::string none = object("none.o", "static int quiet(void) { return 0; }\n");
  std::string symdef = elf_test::fixture_dir().write("__.SYMDEF", "stale map\n");
  ASSERT_FALSE(three.empty());
  {
    SCOPED_TRACE("a 7-byte member is padded to an even position");
    archive_writer w("odd.a", "elf32-i386");
    ASSERT_TRUE(w.add(seven, "elf32-i386"));
    ASSERT_TRUE(w.add(seven, "elf32-i386"));
    ASSERT_TRUE(w.close());
    // Two members of 7 bytes, each padded to 8, give 8 + 2 * 68 = 144 bytes in all, which leaves
    // no room for a map.
    std::string bytes = read_bytes(w.path);
    // No object: no map.  Each member's header starts at an even place.
    EXPECT_EQ(bytes.size(), 8u + 2 * (60 + 8));
    EXPECT_EQ(bytes.compare(8, 16, "seven.txt/      "), 0);
    EXPECT_EQ(bytes.substr(8 + 60, 8), "1234567\n");
    // The second header is at 76, right after the padding newline of the first member.
    EXPECT_EQ(bytes.compare(8 + 68, 16, "seven.txt/      "), 0);
  }
  {
    SCOPED_TRACE("a COFF map of 3 + 1 symbols");
    archive_writer w("coffmap.a", "elf32-i386");
    ASSERT_TRUE(w.add(three, "elf32-i386"));
    ASSERT_TRUE(w.add(one, "elf32-i386"));
    ASSERT_TRUE(w.close());
    std::string bytes = read_bytes(w.path);
    ASSERT_EQ(bytes.compare(8, 1, "/"), 0);
    // The map's data starts at 8 + 60 = 68 with the count, followed by one position of 4 bytes for
    // each symbol, at 72, 76, 80 and 84.
    EXPECT_EQ(kaz_load_be32(&bytes[68]), 4u);
    std::uint32_t first = kaz_load_be32(&bytes[72]);
    // The three symbols of three.o share a position, that of their member's header and not of its
    // data.
    EXPECT_EQ(kaz_load_be32(&bytes[76]), first);
    EXPECT_EQ(kaz_load_be32(&bytes[80]), first);
    std::uint32_t second = kaz_load_be32(&bytes[84]);
    EXPECT_GT(second, first);
    EXPECT_EQ(bytes.compare(first, 8, "three.o/"), 0);
    EXPECT_EQ(bytes.compare(second, 6, "one.o/"), 0);
    // Four names of two characters, the second member's last.
    std::string names = bytes.substr(88, 12);
    EXPECT_EQ(std::count(names.begin(), names.end(), '\0'), 4);
    // The length is given because the text contains its own null, which a plain literal would
    // lose.
    EXPECT_EQ(names.substr(9), std::string("g1\0", 3));
  }
  {
    SCOPED_TRACE("an object without globals still gets an empty map");
    archive_writer w("emptymap.a", "elf32-i386");
    ASSERT_TRUE(w.add(none, "elf32-i386"));
    ASSERT_TRUE(w.close());
    std::string bytes = read_bytes(w.path);
    ASSERT_EQ(bytes.compare(8, 16, "/               "), 0);
    // A count of 0, unlike the archive of text files above, which has no map at all: one object is
    // enough to call for it.
    EXPECT_EQ(kaz_load_be32(&bytes[68]), 0u);
  }
  {
    SCOPED_TRACE("a leading __.SYMDEF member is left out");
    archive_writer w("symdef.a", "elf32-i386");
    ASSERT_TRUE(w.add(symdef, "elf32-i386"));
    ASSERT_TRUE(w.add(one, "elf32-i386"));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(elf_test::run("llvm-ar t " + w.path), "one.o\n");
  }
  {
    SCOPED_TRACE("a member open for writing");
    archive_writer w("writing.a", "elf32-i386");
    kaz_file *open_for_writing =
        kaz_openw(elf_test::fixture_dir().file("out.o").c_str(), "elf32-i386");
    ASSERT_NE(open_for_writing, nullptr);
    w.add(open_for_writing);
    // Refused before anything is closed, so both records are still open and are released below.
    EXPECT_FALSE(kaz_close_file(w.archive));
    EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Invalid operation");
    // Emptied first, or the destructor would close the member a second time, after it has been
    // released here.
    w.members.clear();
    kaz_close_file_only(open_for_writing);
    kaz_close_file_only(w.archive);
    w.archive = nullptr;
  }
}

TEST(archive_writing, a_vanished_member_or_a_full_device_fails_the_write)
{
  if (!have_tools())
    GTEST_SKIP() << "clang missing";
  std::string one = object("one.o", "int g1(void) { return 1; }\n");
  {
    SCOPED_TRACE("a member gone before the write");
    // A copy, because the file is deleted below and one.o is needed again by the second block.
    std::string doomed = elf_test::fixture_dir().write("doomed.o", read_bytes(one));
    archive_writer w("vanished.a", "elf32-i386");
    ASSERT_TRUE(w.add(doomed, "elf32-i386"));
    std::remove(doomed.c_str());
    // The member was opened while its file existed; the loss shows only when closing the archive
    // has to read it.
    EXPECT_FALSE(kaz_close_file(w.archive));
    EXPECT_EQ(kaz_last_error(), kaz_err_system);
    kaz_close_file_only(w.archive);
    w.archive = nullptr;
  }
  {
    SCOPED_TRACE("/dev/full");
    // On Linux this device opens normally and fails each write for want of space, so the error can
    // only appear at the close.
    kaz_file *archive = kaz_openw("/dev/full", "elf32-i386");
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(kaz_assign_format(archive, kaz_format_archive));
    archive->has_map = true;
    kaz_file *member = kaz_open_for_reading(one.c_str(), "elf32-i386");
    ASSERT_NE(member, nullptr);
    // A single member needs no linking: it is the head of the list and its end.
    kaz_set_archive_members(archive, member);
    EXPECT_FALSE(kaz_close_file(archive));
    kaz_close_file_only(archive);
    kaz_close_file(member);
  }
}

TEST(archive_writing, member_headers_read_back_and_a_blank_mode_is_refused)
{
  std::string seven = elf_test::fixture_dir().write("status.txt", "1234567");
  kaz_file *archive = kaz_openw(elf_test::fixture_dir().file("status.a").c_str(), "elf32-i386");
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(kaz_assign_format(archive, kaz_format_archive));
  kaz_file *member = kaz_open_for_reading(seven.c_str(), "elf32-i386");
  ASSERT_NE(member, nullptr);
  // Builds a member header from the file on disk; attached to the member below, it is what the
  // status call reads instead of the file.
  kaz_member_info *info = kaz_member_header_from_file(archive, seven.c_str(), member);
  ASSERT_NE(info, nullptr);
  member->member_data = info;
  struct stat status{};
  ASSERT_EQ(kaz_member_status(member, &status), 0);
  EXPECT_EQ(status.st_size, 7);
  // The expected side is masked with the actual mode, so this holds when no permission bit outside
  // 0644 is set. A mode of 0600 passes as well, which keeps the test independent of the umask.
  EXPECT_EQ(status.st_mode & 0777, 0644u & 0777 & status.st_mode);
  EXPECT_EQ(status.st_uid, getuid());
  auto *header = const_cast<unsigned char *>(info->raw_header);
  // The mode field follows 16 + 12 + 6 + 6 = 40 bytes and is 8 wide. Blanks hold no number, so the
  // whole status call fails.
  std::memset(header + 40, ' ', 8);
  EXPECT_EQ(kaz_member_status(member, &status), -1);
  // Without a header there is nothing to read, which is reported as an invalid operation.
  member->member_data = nullptr;
  EXPECT_EQ(kaz_member_status(member, &status), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  kaz_close_file(member);
  kaz_close_file_only(archive);
}

// An a.out object defining NAMES: (name, type) pairs.
std::string aout_object(const std::string &name,
                        const std::vector<std::pair<std::string, std::uint8_t>> &names)
{
  aout_image_builder builder;
  builder.text = std::string(8, '\x90');
  builder.data = std::string(4, '\0');
  // Counts up so that each symbol gets a value of its own: 0 for the first, 1 for the second.
  std::uint32_t value = 0;
  for (const auto &[symbol, type] : names)
    builder.symbols.push_back({.name = symbol, .type = type, .value = value++});
  // A subdirectory keeps these apart from the ELF objects of the same base names, which the
  // archive would show as member names.
  return elf_test::fixture_dir().write("aout/" + name, builder.build());
}

// The a.out members: written by the image builder, or copied by kaz_copy
// from clang's ELF objects (the sections a.out can hold).
struct aout_members {
  // Goes into both the archive's file name and the name of the test.
  const char *label;
  // Fills in the two paths; false means the members could not be made and the test is skipped.
  bool (*make)(std::string *u, std::string *v);
};

bool built_members(std::string *u, std::string *v)
{
  constexpr std::uint8_t text_extern = 0x05, data_extern = 0x07;
  *u = aout_object("u.o", {{"twice", text_extern}, {"uvar", data_extern}});
  *v = aout_object("averylongmembername_v.o", {{"thrice", text_extern}});
  return true;
}

bool copied_members(std::string *u, std::string *v)
{
  if (!elf_test::have_tool("clang"))
    return false;
  std::string elf_u = object("u.o", u_source);
  std::string elf_v = object("averylongmembername_v.o", v_source);
  // The copies are written there, and with only this test run nothing else has made the directory.
  elf_test::run("mkdir -p " + elf_test::fixture_dir().file("aout"));
  *u = elf_test::fixture_dir().file("aout/u.o");
  *v = elf_test::fixture_dir().file("aout/averylongmembername_v.o");
  bool ok_u = false, ok_v = false;
  // Only the sections a.out can hold.
  const std::string copy = std::string(WYR_KAZ_COPY) + " -O a.out-i386 -j .text -j .data -j .bss ";
  elf_test::run(copy + elf_u + " " + *u, &ok_u);
  elf_test::run(copy + elf_v + " " + *v, &ok_v);
  return ok_u && ok_v;
}

class aout_archive : public ::testing::TestWithParam<aout_members> {};

TEST_P(aout_archive, has_a_bsd_map_and_cut_names)
{
  std::string u, v;
  if (!GetParam().make(&u, &v))
    GTEST_SKIP() << "clang missing";
  std::string path = elf_test::fixture_dir().file(std::string("libu_") + GetParam().label + ".a");
  ASSERT_TRUE(kaz_ar("a.out-i386", path, {u, v}));
  std::string bytes = read_bytes(path);
  EXPECT_EQ(bytes.compare(8, 16, "__.SYMDEF       "), 0);
  // Neither the map nor the long name may bring in a name table: in this layout names are cut
  // instead.
  EXPECT_EQ(bytes.find("ARFILENAMES/"), std::string::npos);
  EXPECT_NE(bytes.find("averylongmember"), std::string::npos);

  kaz_file *archive = kaz_open_for_reading(path.c_str(), "a.out-i386");
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(kaz_recognize_format(archive, kaz_format_archive));
  kaz_archive_data *data = kaz_archive_data_of(archive);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->map_entry_count, 3u);
  std::vector<std::string> names;
  std::vector<std::uint32_t> positions;
  for (unsigned i = 0; i < data->map_entry_count; i++) {
    names.push_back(data->map_entries[i].name);
    // Keeps each position once, in the order first met. Three symbols in two members leave two
    // positions, u.o's first, as its symbols come first in the map.
    if (std::find(positions.begin(), positions.end(), data->map_entries[i].position)
        == positions.end())
      positions.push_back(data->map_entries[i].position);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"twice", "uvar", "thrice"}));
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(bytes.compare(positions[0], 4, "u.o "), 0);
  // The name is cut to its field, no longer name anywhere in a header.
  EXPECT_EQ(bytes.compare(positions[1], 16, "averylongmember "), 0);
  kaz_close_file(archive);
  if (elf_test::have_tool("llvm-ar")) {
    // Here llvm-ar lists the map as a member, so its name is part of the expected output.
    EXPECT_EQ(elf_test::run("llvm-ar t " + path), "__.SYMDEF\nu.o\naverylongmember\n");
  }
}

INSTANTIATE_TEST_SUITE_P(members, aout_archive,
                         ::testing::Values(aout_members{"built", built_members},
                                           aout_members{"copied", copied_members}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(archive_writing, names_go_into_their_fields_three_ways)
{
  // Both archives are opened only to give the functions a vector to work with; no member is added
  // and they are closed without writing.
  kaz_file *elf = kaz_openw(elf_test::fixture_dir().file("names.a").c_str(), "elf32-i386");
  kaz_file *aout = kaz_openw(elf_test::fixture_dir().file("names_aout.a").c_str(), "a.out-i386");
  ASSERT_NE(elf, nullptr);
  ASSERT_NE(aout, nullptr);
  struct name_case {
    kaz_file *archive;
    void (*put)(kaz_file *, const char *, char *);
    const char *path;
    const char *field;
  };
  // The first function leaves the field blank when the name is too long, which leaves it to the
  // name table. The other two cut to 15 characters, the last one keeping ".o" by taking only 13
  // from the front. A leading directory or "c:" is dropped before the length counts.
  const name_case cases[] = {
      {elf, kaz_dont_truncate_arname, "dir/a.o", "a.o/            "},
      {elf, kaz_dont_truncate_arname, "averylongmembername_v.o", "                "},
      {aout, kaz_cut_member_name, "averylongmembername_v.o", "averylongmember "},
      {aout, kaz_cut_member_name, "c:short.o", "short.o         "},
      {aout, kaz_cut_member_name_keep_suffix, "averylongmembername_v.o", "averylongmemb.o "},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.path);
    char field[17];
    // The functions fill a header field that is already blank, so the blanks after a short name
    // come from here. The 17th byte ends the text for the comparison.
    std::memset(field, ' ', 16);
    field[16] = 0;
    c.put(c.archive, c.path, field);
    EXPECT_STREQ(field, c.field);
  }
  kaz_close_file_only(elf);
  kaz_close_file_only(aout);
}

} // namespace

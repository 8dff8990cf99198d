// Reading archives: llvm-ar's archives in its default and BSD layouts
// against llvm-ar t and llvm-nm --print-armap, members opened once and read relocated, and hand
// made archives for each way of naming a member, the two map layouts, the
// extended-name table, padding, damaged tables and headers, and archives
// cut short anywhere in their first headers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "elf_image_builder.h"
#include "objfile-lib/kaz.h"
#include "reloc_test_support.h"
#include "symbol_test_support.h"

namespace {

// One 60-byte member header.
std::string header(const std::string &name, const std::string &size,
                   const std::string &trailer = "`\n")
{
  // Resizing pads short text with blanks and would also cut text longer than its field.
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // The fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes and the usual trailer 2 more. The size
  // therefore starts at byte 48 of a header, where the tests below look for it.
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
         field(size, 10) + trailer;
}

// The size field counts BYTES alone, not the newline that evens out the length. "1234567" gives a
// size of 7 but takes 60 + 7 + 1 = 68 bytes, so the next header starts at an even place.
std::string member(const std::string &name, const std::string &bytes)
{
  std::string out = header(name, std::to_string(bytes.size())) + bytes;
  if (out.size() % 2 != 0)
    out += '\n';
  return out;
}

// Counts and positions in a COFF map are stored this way: 3 becomes the bytes 0, 0, 0, 3.
std::string be32(std::uint32_t value)
{
  std::string out(4, '\0');
  kaz_store_be32(value, out.data());
  return out;
}

// The numbers of the BSD maps built below use this order: 16 becomes the bytes 16, 0, 0, 0.
std::string le32(std::uint32_t value)
{
  std::string out(4, '\0');
  kaz_store_le32(value, out.data());
  return out;
}

// Eight bytes, so the first member header is at position 8 and its data at 68.
const std::string magic = "!<arch>\n";

// When the ordinary close fails, the record is still there and is closed by the second call, so a
// failed test does not leave it open.
struct archive_ptr_closer {
  void operator()(kaz_file *file) const
  {
    if (!kaz_close_file(file))
      kaz_close_file_only(file);
  }
};
using archive_ptr = std::unique_ptr<kaz_file, archive_ptr_closer>;

// The archive at PATH (which must outlive it) opened and recognised; null
// when either fails (the error stays in kaz_last_error()).
archive_ptr open_archive_path(const std::string &path)
{
  archive_ptr file(kaz_open_for_reading(path.c_str(), nullptr));
  if (file == nullptr || !kaz_recognize_format(file.get(), kaz_format_archive))
    return nullptr;
  return file;
}

// BYTES written as NAME, then opened as above.
archive_ptr open_archive(const std::string &name, const std::string &bytes)
{
  // The strings live on the heap and stay until the program ends, so a path handed to the library
  // keeps its address when the vector grows. A repeated NAME writes the same scratch file again.
  static std::vector<std::unique_ptr<std::string>> paths;
  paths.push_back(std::make_unique<std::string>(elf_test::fixture_dir().write(name, bytes)));
  return open_archive_path(*paths.back());
}

// The names are copies, but the member pointers are only good while the archive is open and the
// member has not been closed on its own.
struct member_walk {
  std::vector<std::string> names;
  std::vector<kaz_file *> members;
  kaz_error_code end_code = kaz_err_none;
};

// Every member in order, at most LIMIT.
member_walk walk(kaz_file *archive, std::size_t limit = 100)
{
  member_walk result;
  kaz_file *member = nullptr;
  // Cleared first so that an error left by an earlier call cannot pass for the reason this walk
  // ended.
  kaz_record_error(kaz_err_none);
  // A null member asks for the first one, and each result is passed back to get the next. The
  // limit is tested before the call, so no member past it is opened and a damaged archive cannot
  // keep the loop going.
  while (result.members.size() < limit && (member = kaz_open_next_member(archive, member))) {
    result.members.push_back(member);
    result.names.push_back(member->file_name);
  }
  result.end_code = kaz_last_error();
  return result;
}

// Keeps whole lines and drops the empty ones, such as the one that may follow the last newline of
// a tool's output.
std::vector<std::string> words_of_lines(const std::string &text)
{
  std::vector<std::string> lines;
  for (const std::string &line : elf_test::lines_of(text))
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// The file name has 27 characters, too many for the 16-byte name field.
std::string second_object()
{
  return elf_test::build("a_rather_long_member_name.o", "c",
                         "int other_function(void) { return 7; }\nint other_data = 3;\n",
                         "clang -m32 -c -o %o %s");
}

// An archive of t.o and a member whose name needs the extended-name table,
// in llvm-ar's default layout or the one FORMAT names.
std::string llvm_archive(const std::string &format = "")
{
  // The default layout gives libx.a and the BSD one libbsd.a, so neither overwrites the other.
  std::string path = elf_test::fixture_dir().file("lib" + (format.empty() ? "x" : format) + ".a");
  std::string object = reloc_test::clang_object();
  std::string other = second_object();
  if (object.empty() || other.empty())
    return "";
  std::string directory = elf_test::fixture_dir().path();
  bool ok = false;
  std::string layout = format.empty() ? "" : " --format=" + format;
  // Running inside the directory lets both members be given by bare name. The old archive is
  // removed first because "r" would otherwise update it, and the object is copied so that its
  // member name is t.o whatever the builder called it. The && chain makes OK cover each step.
  elf_test::run("cd " + directory + " && rm -f " + path + " && cp " + object +
                    " t.o && llvm-ar" + layout + " rcs " + path + " t.o a_rather_long_member_name.o",
                &ok);
  return ok ? path : "";
}

bool have_archive_tools()
{
  return reloc_test::have_tools() && elf_test::have_tool("llvm-ar") &&
         elf_test::have_tool("llvm-nm");
}

TEST(archives, llvm_archives_list_their_members_and_map)
{
  if (!have_archive_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = llvm_archive();
  ASSERT_FALSE(path.empty());
  archive_ptr archive = open_archive_path(path);
  ASSERT_NE(archive, nullptr);
  // No vector was named on opening, so this one was found by recognition.
  EXPECT_STREQ(archive->file_vector->vector_name, "elf32-i386");
  EXPECT_TRUE(archive->has_map);

  member_walk members = walk(archive.get());
  EXPECT_EQ(members.names, words_of_lines(elf_test::run("llvm-ar t " + path)));
  // The walk must end because the members ran out, not because one was malformed.
  EXPECT_EQ(members.end_code, kaz_err_no_more_members);

  // "Archive map", then "symbol in member" lines up to a blank line.
  std::vector<std::string> expected_map;
  for (const std::string &line : elf_test::lines_of(elf_test::run("llvm-nm --print-armap " + path))) {
    if (line == "Archive map")
      continue;
    // The blank line ends the map; what llvm-nm prints after it is the symbols of each member.
    if (line.empty())
      break;
    expected_map.push_back(line);
  }
  std::vector<std::string> map;
  kaz_map_entry *entry = nullptr;
  // 0xffffffff serves twice: passed in, it asks for the first entry, and returned, it says there
  // are no more. Index 0 is an ordinary entry, so it cannot mark either end.
  for (unsigned index = kaz_next_map_entry(archive.get(), 0xffffffff, &entry); index != 0xffffffff;
       index = kaz_next_map_entry(archive.get(), index, &entry)) {
    // The member is reached through the map index alone, which ties each symbol to the position
    // stored with it. The text is then put together in llvm-nm's own "symbol in member" form.
    kaz_file *defining = kaz_member_at_map_index(archive.get(), index);
    ASSERT_NE(defining, nullptr);
    map.push_back(std::string(entry->name) + " in " + defining->file_name);
  }
  EXPECT_EQ(map, expected_map);
}

TEST(archives, a_member_is_opened_once_and_reads_like_its_object)
{
  if (!have_archive_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = llvm_archive();
  ASSERT_FALSE(path.empty());
  archive_ptr archive = open_archive_path(path);
  ASSERT_NE(archive, nullptr);
  kaz_file *first = kaz_open_next_member(archive.get(), nullptr);
  ASSERT_NE(first, nullptr);
  // The same pointer, not just an equal member: a second request for a position returns the record
  // already open.
  EXPECT_EQ(kaz_open_next_member(archive.get(), nullptr), first);
  kaz_archive_data *data = kaz_archive_data_of(archive.get());
  ASSERT_NE(data, nullptr);
  // Asking by position gives that same record too, so both ways in share the cache.
  EXPECT_EQ(kaz_member_at_position(archive.get(), data->first_member_position), first);
  EXPECT_EQ(std::string(kaz_display_name(first)), path + "(t.o)");

  // The member is an object file of its own and needs recognising before its sections can be
  // looked up.
  ASSERT_TRUE(kaz_recognize_format(first, kaz_format_object));
  // The file llvm_archive() copied into the archive as t.o, opened here on its own for comparison.
  auto object = elf_test::open_object(reloc_test::clang_object());
  ASSERT_NE(object, nullptr);
  kaz_section *inside = kaz_find_section(first, ".debug_info");
  kaz_section *alone = kaz_find_section(object.get(), ".debug_info");
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(alone, nullptr);
  ASSERT_EQ(inside->stored_size, alone->stored_size);
  // With a null buffer the library allocates the result, which the caller must free; the deleter
  // does so even when a later check ends the test.
  std::unique_ptr<unsigned char, decltype(&std::free)> a(
      kaz_simple_get_relocated_section_contents(first, inside, nullptr), &std::free);
  std::unique_ptr<unsigned char, decltype(&std::free)> b(
      kaz_simple_get_relocated_section_contents(object.get(), alone, nullptr), &std::free);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(a.get()), inside->stored_size),
            std::string(reinterpret_cast<char *>(b.get()), alone->stored_size));

  // A member closed on its own leaves the cache; the next request opens
  // the position anew.
  ASSERT_TRUE(kaz_close_file(first));
  // FIRST was closed and must not be used again. The new record is checked by name, since an
  // address proves nothing once the old one has been released.
  kaz_file *again = kaz_open_next_member(archive.get(), nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->file_name, "t.o");
}

TEST(archives, bsd_archives_name_their_map_as_a_member)
{
  if (!have_archive_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string path = llvm_archive("bsd");
  ASSERT_FALSE(path.empty());
  archive_ptr archive = open_archive_path(path);
  ASSERT_NE(archive, nullptr);
  // The map is not taken as one here, so the walk meets it as an ordinary first member.
  EXPECT_FALSE(archive->has_map);
  // llvm-ar leaves the map out of its own listing, so its name is put in front by hand.
  std::vector<std::string> expected = {"__.SYMDEF"};
  for (const std::string &name : words_of_lines(elf_test::run("llvm-ar t " + path)))
    expected.push_back(name);
  EXPECT_EQ(walk(archive.get()).names, expected);
}

// NAMES holds the members the walk must reach before it stops, and END_CODE why it stops: the
// normal end or a malformed header.
struct naming_case {
  const char *what;
  std::string bytes;
  std::vector<std::string> names;
  kaz_error_code end_code;
};

TEST(archives, hand_made_archives_name_their_members)
{
  std::string table = "first_long_name/\nsecond_long_name.o/\n";  // the second at 17
  // The two names take 17 + 20 = 37 bytes, so "/17" is the start of the second and "/38" lies
  // outside. The odd length also puts a padding newline after the table, which its size field does
  // not count.
  std::string tabled = magic + member("//", table);
  // A file that ends too early counts as the end of the members, while a field that contradicts
  // itself is an error. So a header cut to 30 bytes ends the walk quietly, as does a BSD name in
  // an 80-byte member with 5 bytes left, but a 50-byte name in a 20-byte member is malformed.
  const std::vector<naming_case> cases = {
      {"magic alone", magic, {}, kaz_err_no_more_members},
      {"slash and blanks", magic + member("hello.o/", "abcd") + member("hello.o", "ef"),
       {"hello.o", "hello.o"}, kaz_err_no_more_members},
      {"a long name by offset", tabled + member("/17", "xy") + member("/0", "z"),
       {"second_long_name.o", "first_long_name"}, kaz_err_no_more_members},
      {"letters for an offset", tabled + member("/ab", "xy"), {}, kaz_err_bad_archive},
      {"an offset past the table", tabled + member("/38", "xy") , {}, kaz_err_bad_archive},
      {"a bad trailer", magic + header("m.o", "2", "xx") + "ab", {}, kaz_err_bad_archive},
      {"a negative size", magic + header("m.o", "-5") + "ab", {}, kaz_err_bad_archive},
      {"a size with letters", magic + header("m.o", "12ab") + "ab", {}, kaz_err_bad_archive},
      {"no size at all", magic + header("m.o", "") + "ab", {}, kaz_err_bad_archive},
      {"a header cut short", magic + member("a.o", "ab") + header("b.o", "2").substr(0, 30), {"a.o"},
       kaz_err_no_more_members},
      {"a BSD name longer than its member", magic + header("#1/50", "20") + std::string(20, 'n'),
       {}, kaz_err_bad_archive},
      {"a BSD name past the end of the file", magic + header("#1/50", "80") + "short", {},
       kaz_err_no_more_members},
  };
  for (const naming_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case, from pointer arithmetic, gives each one a scratch file of its own,
    // from naming_0 on.
    archive_ptr archive = open_archive(std::string("naming_") + std::to_string(&c - cases.data()), c.bytes);
    // Even the damaged archives must open: recognition accepts them, and the fault shows only when
    // the walk reaches the member.
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->has_map);
    member_walk members = walk(archive.get());
    EXPECT_EQ(members.names, c.names);
    EXPECT_EQ(members.end_code, c.end_code);
  }
  EXPECT_STREQ(kaz_error_text(kaz_err_bad_archive), "Malformed archive");
  EXPECT_STREQ(kaz_error_text(kaz_err_no_more_members), "No more archived files");
}

TEST(archives, members_start_after_their_names_and_padding)
{
  // A BSD name of 20 bytes in a member of 120: 100 bytes of data after the
  // name, the next header 60 + 120 bytes on.
  std::string bsd = magic + header("#1/20", "120") + std::string("a_twenty_byte_name.o", 20) +
                    std::string(100, 'd') + member("next.o", "x");
  archive_ptr archive = open_archive("bsd_name.a", bsd);
  ASSERT_NE(archive, nullptr);
  member_walk members = walk(archive.get());
  ASSERT_EQ(members.names, (std::vector<std::string>{"a_twenty_byte_name.o", "next.o"}));
  const auto *info = static_cast<const kaz_member_info *>(members.members[0]->member_data);
  // The parsed size leaves the name out: 120 - 20 = 100.
  EXPECT_EQ(info->parsed_size, 100u);
  // Data starts at 88, after the magic, the header and the name. The next member's data is at 248,
  // which shows that the step to it uses the full 120 bytes and not the reduced size.
  EXPECT_EQ(members.members[0]->member_offset, 8 + 60 + 20);
  EXPECT_EQ(members.members[1]->member_offset, 8 + 60 + 120 + 60);
  unsigned char first[2] = {};
  // Positions in a member count from its own data, so 0 here is byte 88 of the archive.
  ASSERT_EQ(kaz_seek_to(members.members[0], 0, 0), 0);
  ASSERT_EQ(kaz_read_bytes(first, 2, members.members[0]), 2u);
  EXPECT_EQ(first[0], 'd');

  // Odd size 7 with its data at 68: the next header at 76.
  std::string odd = magic + member("odd.o", "1234567") + member("even.o", "ab");
  archive_ptr padded = open_archive("odd_size.a", odd);
  ASSERT_NE(padded, nullptr);
  member_walk two = walk(padded.get());
  ASSERT_EQ(two.names, (std::vector<std::string>{"odd.o", "even.o"}));
  EXPECT_EQ(two.members[0]->member_offset, 68);
  // The data of odd.o ends at 75 and is rounded up to 76, where the next header starts; its data
  // follows at 136.
  EXPECT_EQ(two.members[1]->member_offset, 76 + 60);
}

// A COFF-style map naming the members at POSITIONS.
std::string coff_map(const std::vector<std::pair<std::string, std::uint32_t>> &symbols)
{
  // Positions and names are gathered apart because the map holds the count, then all positions,
  // then all names, matched by order alone. For "text_start" and "more" that is 4 + 8 + 11 + 5 =
  // 28 bytes.
  std::string positions;
  std::string names;
  for (const auto &[name, position] : symbols) {
    positions += be32(position);
    // A character, not a string literal: appending "\0" would add nothing and the names would run
    // together.
    names += name + '\0';
  }
  return member("/", be32(static_cast<std::uint32_t>(symbols.size())) + positions + names);
}

// A big-endian object no specific back end claims.
std::string big_endian_object()
{
  elf_image_builder builder;
  builder.big_endian = true;
  builder.machine = 2;
  builder.add({.name = ".text", .type = 1, .flags = 6, .data = std::string(4, '\0')});
  return builder.build();
}

TEST(archives, maps_of_both_layouts_give_names_and_positions)
{
  // COFF map, a second map, then a member at 8 + map + second map.
  std::string object = big_endian_object();
  // Built only for its length. The map stores member positions that depend on its own size, but
  // each takes 4 bytes whatever its value, so zeros measure it correctly.
  std::string first = coff_map({{"text_start", 0}, {"more", 0}});
  std::string second = member("/", std::string(10, '\0'));
  // 8 + 88 + 70 = 166, the header of big.o.
  std::uint32_t at = static_cast<std::uint32_t>(magic.size() + first.size() + second.size());
  std::string bytes = magic + coff_map({{"text_start", at}, {"more", at}}) + second +
                      member("big.o/", object);
  archive_ptr archive = open_archive("coff_map.a", bytes);
  ASSERT_NE(archive, nullptr);
  // The first member is a big-endian object: the archive is that vector's.
  EXPECT_STREQ(archive->file_vector->vector_name, "elf32-big");
  ASSERT_TRUE(archive->has_map);
  // The first real member comes after both maps, so the second "/" is passed over and is not
  // listed by the walk.
  EXPECT_EQ(kaz_archive_data_of(archive.get())->first_member_position, static_cast<long>(at));
  EXPECT_EQ(walk(archive.get()).names, std::vector<std::string>{"big.o"});
  kaz_map_entry *entry = nullptr;
  // Going on from entry 0 gives entry 1, the last; going on from there gives the end mark.
  ASSERT_EQ(kaz_next_map_entry(archive.get(), 0, &entry), 1u);
  EXPECT_STREQ(entry->name, "more");
  EXPECT_EQ(entry->position, at);
  EXPECT_EQ(kaz_next_map_entry(archive.get(), 1, &entry), 0xffffffffu);
  // An index equal to the number of entries is out of range and gives null.
  EXPECT_EQ(kaz_member_at_map_index(archive.get(), 2), nullptr);

  // A BSD map: entry block size, {string offset, position} pairs, string
  // size, strings.
  std::string strings = std::string("alpha") + '\0' + "beta" + '\0';
  // The block size 16 covers two pairs of 8 bytes. "beta" is at string offset 6, after "alpha" and
  // its null, and the strings take 11 bytes. The positions are zero until the size of the whole
  // map is known.
  std::string block = le32(16) + le32(0) + le32(0) + le32(6) + le32(0) + le32(static_cast<std::uint32_t>(strings.size())) + strings;
  std::string bsd_head = magic + member("__.SYMDEF", block);
  // 8 + 60 + 35, plus 1 byte of padding, puts m.o at 104.
  std::uint32_t member_at = static_cast<std::uint32_t>(bsd_head.size());
  // Bytes 8 and 16 are the second halves of the two pairs, after the block size and each string
  // offset. BSD_HEAD holds a copy made before this, so the archive below is built from BLOCK
  // again.
  kaz_store_le32(member_at, &block[8]);
  kaz_store_le32(member_at, &block[16]);
  archive_ptr bsd = open_archive("bsd_map.a", magic + member("__.SYMDEF", block) + member("m.o", "zz"));
  ASSERT_NE(bsd, nullptr);
  ASSERT_TRUE(bsd->has_map);
  std::vector<std::string> names;
  for (unsigned i = kaz_next_map_entry(bsd.get(), 0xffffffff, &entry); i != 0xffffffff;
       i = kaz_next_map_entry(bsd.get(), i, &entry)) {
    names.push_back(entry->name);
    EXPECT_EQ(entry->position, member_at);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(walk(bsd.get()).names, std::vector<std::string>{"m.o"});

  // Without a map there are no entries to walk.
  archive_ptr plain = open_archive("no_map.a", magic + member("m.o", "zz"));
  ASSERT_NE(plain, nullptr);
  kaz_record_error(kaz_err_none);
  // The end mark alone would look like an empty map; the error code tells the two apart.
  EXPECT_EQ(kaz_next_map_entry(plain.get(), 0xffffffff, &entry), 0xffffffffu);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
}

// CODE is what the loaders themselves report, with kaz_err_none for tables that load.
struct table_case {
  const char *what;
  std::string first_member;
  kaz_error_code code;
};

// Loads the tables at the front of BYTES as the recogniser does, without
// its conversion of every failure to "wrong format".
kaz_error_code load_tables(const std::string &name, const std::string &bytes)
{
  static std::vector<std::unique_ptr<std::string>> paths;
  paths.push_back(std::make_unique<std::string>(elf_test::fixture_dir().write(name, bytes)));
  archive_ptr file(kaz_open_for_reading(paths.back()->c_str(), "elf32-i386"));
  if (file == nullptr)
    return kaz_err_system;
  // Set by hand because recognition, which would do this, is bypassed.
  file->file_format = kaz_format_archive;
  // Creates the archive data that the next statement writes to, so it has to come first.
  if (!kaz_archive_init(file.get()))
    return kaz_last_error();
  kaz_archive_data_of(file.get())->first_member_position = 8;
  kaz_record_error(kaz_err_none);
  // The loaders start at the first header, just past the magic, and run in file order: the map
  // stands before the name table. The first failure skips the rest, so the code returned belongs
  // to the step that failed.
  if (kaz_seek_to(file.get(), 8, 0) != 0 || !kaz_load_archive_map(file.get()) ||
      !kaz_load_long_names(file.get()))
    return kaz_last_error();
  return kaz_err_none;
}

TEST(archives, damaged_maps_and_tables_are_refused)
{
  std::string names = std::string("one") + '\0' + "two" + '\0';
  // Each case breaks one length or count. Three COFF symbols need 4 + 12 bytes before any name,
  // but the second case has only 12 in all; the third has room for the positions but two names for
  // three symbols. The string offset 40 points far past a 4-byte string table.
  const std::vector<table_case> cases = {
      {"a COFF map under 4 bytes", member("/", "ab"), kaz_err_bad_archive},
      {"a COFF count beyond the map", member("/", be32(3) + be32(8) + be32(8)), kaz_err_bad_archive},
      {"COFF names that run out", member("/", be32(3) + be32(8) + be32(8) + be32(8) + names),
       kaz_err_bad_archive},
      {"a map cut short", header("/", "400") + be32(1), kaz_err_bad_archive},
      {"a BSD map under 4 bytes", member("__.SYMDEF", "ab"), kaz_err_bad_archive},
      {"a BSD entry block larger than the map",
       member("__.SYMDEF", le32(0xfffffff8) + le32(0) + le32(0)), kaz_err_wrong_format},
      {"a BSD string offset outside the map",
       member("__.SYMDEF", le32(8) + le32(40) + le32(0) + le32(4) + "abc" + '\0'),
       kaz_err_bad_archive},
      {"a 64-bit map", member("/SYM64/", be32(0)), kaz_err_wrong_format},
      {"a name table cut short", header("//", "100") + "abc", kaz_err_bad_archive},
      {"a good COFF map", member("/", be32(2) + be32(8) + be32(8) + names), kaz_err_none},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string("tables_") + std::to_string(&c - cases.data());
    EXPECT_EQ(load_tables(name, magic + c.first_member), c.code);
    // The recogniser refuses the same archives, as not of this format.
    if (c.code != kaz_err_none) {
      kaz_record_error(kaz_err_none);
      // The exact code is checked above; here it only matters that no archive comes back.
      EXPECT_EQ(open_archive(name + ".a", magic + c.first_member), nullptr);
    }
  }
}

TEST(archives, archives_cut_anywhere_in_their_first_headers_read_safely)
{
  if (!have_archive_tools())
    GTEST_SKIP() << "clang or the llvm tools missing";
  std::string whole = read_whole_file(llvm_archive());
  ASSERT_GT(whole.size(), 400u);
  // The map, the name table and the first member's header.
  std::size_t end = 0;
  // Steps from header to header by the size at byte 48, rounding each size up to even. END is
  // moved before the step, so it stops right after the third header and leaves that member's data
  // out.
  for (int headers = 0, at = 8; headers < 3 && at + 60 <= static_cast<int>(whole.size()); headers++) {
    std::uint32_t size = 0;
    ASSERT_TRUE(std::sscanf(whole.substr(at + 48, 10).c_str(), "%u", &size) == 1);
    end = static_cast<std::size_t>(at) + 60;
    at += 60 + static_cast<int>(size + (size & 1));
  }
  symbol_test::report_catcher quiet;
  unsigned opened = 0;
  // Both ends count: 0 gives an empty file, and END leaves the three headers whole.
  for (std::size_t cut = 0; cut <= end; cut++) {
    SCOPED_TRACE(cut);
    // The same scratch file is rewritten on each pass; the archive of the pass before is already
    // closed by then.
    archive_ptr archive = open_archive("cut.a", whole.substr(0, cut));
    if (archive == nullptr)
      continue;
    opened++;
    // At most 10 members, so a misread size cannot make the walk long.
    for (kaz_file *m : walk(archive.get(), 10).members) {
      if (kaz_recognize_format(m, kaz_format_object))
        for (kaz_section *s = m->section_list; s != nullptr; s = s->next_section)
          std::free(kaz_simple_get_relocated_section_contents(m, s, nullptr));
    }
  }
  // The magic alone and cuts after whole tables still open as archives.
  EXPECT_GT(opened, 2u);
}

} // namespace

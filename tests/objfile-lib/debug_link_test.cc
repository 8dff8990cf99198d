// The debug link: the name and CRC read from ".zub_debuglink", the names
// refused because they would leave their directory, and the order of the
// places the separate debug file is looked for.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds hand-made link sections to the reader and checks which names and checksums come back, then
// which separate debug file is found on disk. link_record lays out the section's bytes,
// linked_file wraps them in an in-memory file record without any object file being read, and
// link_name_of turns the reader's allocated result into a string. The search tests share a fixture
// that makes a scratch tree and computes the checksum of the debug contents, so a candidate
// matches only if it holds those bytes. They place or remove candidates before calling find, and
// the order in which results change shows the order of the search.
std::string link_record(const std::string &name, std::uint32_t crc, std::size_t crc_offset)
{
  std::string record = name;
  // Fills with zeros up to the CRC, which supplies the terminating NUL and the padding. CRC_OFFSET
  // has to be greater than the name's length, or resize leaves no NUL or cuts the name.
  record.resize(crc_offset, '\0');
  // The CRC is stored lowest byte first: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    record += static_cast<char>((crc >> (8 * i)) & 0xff);
  return record;
}

// A file whose ".zub_debuglink" section holds RECORD, as a reader would
// leave it: contents in memory.
class linked_file {
public:
  // Copies both strings, because the file record is given pointers into them and not the strings
  // themselves. If no record can be made get() returns null, which the tests check before going
  // on.
  linked_file(const std::string &name, const std::string &record) : name_(name), record_(record)
  {
    file_ = kaz_new_file_record();
    if (file_ == nullptr)
      return;
    file_->file_name = name_.c_str();
    file_->file_vector = &kaz_elf32_i386_vector;
    kaz_section *section = kaz_make_section_or_existing(file_, ".zub_debuglink");
    if (section == nullptr)
      return;
    // SECTION_CONTENTS_IN_MEMORY goes with memory_contents: the bytes come from record_, and no
    // file called name_ has to exist.
    section->section_flags = SECTION_HAS_CONTENTS | SECTION_CONTENTS_IN_MEMORY;
    section->memory_contents = reinterpret_cast<unsigned char *>(record_.data());
    section->stored_size = static_cast<std::uint32_t>(record_.size());
  }
  // The record is deleted in the destructor's body, before the members are destroyed, so the
  // strings it points to are still alive at that moment.
  ~linked_file()
  {
    if (file_ != nullptr)
      kaz_delete_file_record(file_);
  }
  kaz_file *get() const { return file_; }

private:
  std::string name_;
  std::string record_;
  kaz_file *file_ = nullptr;
};

// The reader's name is released with free, so it is copied first; a null result becomes "(none)",
// which lets tests compare strings in both cases.
std::string link_name_of(kaz_file *file, std::uint32_t *crc)
{
  char *name = get_debug_link_info(file, crc);
  if (name == nullptr)
    return "(none)";
  std::string copy = name;
  std::free(name);
  return copy;
}

TEST(debug_link, crc_follows_the_name_padded_to_four_bytes)
{
  struct offset_case {
    std::size_t name_length;
    std::size_t crc_offset;
  };
  // The CRC lies at the name's length plus its NUL, rounded up to a multiple of 4. Length 11 takes
  // 12 bytes with the NUL and needs no padding, while length 12 takes 13 and moves the CRC to 16.
  const std::vector<offset_case> cases = {{8, 12}, {9, 12}, {10, 12}, {11, 12}, {12, 16}, {1, 4},
                                          {3, 4}, {4, 8}};
  for (const offset_case &c : cases) {
    SCOPED_TRACE("name of " + std::to_string(c.name_length));
    std::string name(c.name_length, 'n');
    linked_file file("/bin/prog", link_record(name, 0x12345678, c.crc_offset));
    ASSERT_NE(file.get(), nullptr);
    std::uint32_t crc = 0;
    EXPECT_EQ(link_name_of(file.get(), &crc), name);
    EXPECT_EQ(crc, 0x12345678u);
  }
}

TEST(debug_link, names_that_leave_their_directory_are_no_link)
{
  struct bad_case {
    const char *what;
    std::string record;
  };
  std::string no_nul(16, 'x');
  // The records with bad names are otherwise well formed, with a NUL and the CRC at the right
  // offset, so the name alone causes the refusal. The later ones break the layout: "prog.dbg" puts
  // its CRC at 12 and needs 16 bytes, but only 14 are kept.
  const std::vector<bad_case> cases = {
      {"parent directory", link_record("../x", 1, 8)},
      {"absolute path", link_record("/etc/passwd", 1, 12)},
      {"subdirectory", link_record("a/b", 1, 4)},
      {"backslash", link_record("a\\b", 1, 4)},
      {"drive prefix", link_record("C:x", 1, 4)},
      {"dot", link_record(".", 1, 4)},
      {"dot dot", link_record("..", 1, 4)},
      {"control character", link_record("a\nb", 1, 4)},
      {"no NUL", no_nul},
      {"too short for the CRC", link_record("prog.dbg", 1, 12).substr(0, 14)},
      {"empty section", ""},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    linked_file file("/bin/prog", c.record);
    ASSERT_NE(file.get(), nullptr);
    std::uint32_t crc = 0;
    EXPECT_EQ(link_name_of(file.get(), &crc), "(none)");
    // The search must refuse the link as well, not just the function that reads it.
    EXPECT_EQ(kaz_find_debug_file(file.get(), "/usr/lib/debug"), nullptr);
  }
}

TEST(debug_link, file_without_the_section_has_no_link)
{
  kaz_file *file = kaz_new_file_record();
  ASSERT_NE(file, nullptr);
  file->file_name = "/bin/prog";
  file->file_vector = &kaz_elf32_i386_vector;
  std::uint32_t crc = 0;
  EXPECT_EQ(get_debug_link_info(file, &crc), nullptr);
  EXPECT_EQ(kaz_follow_debug_link(file, nullptr), nullptr);
  kaz_delete_file_record(file);
}

class debug_search_test : public testing::Test {
protected:
  void SetUp() override
  {
    root = dir.path();
    debug_contents = "separate debug information";
    // The link's checksum is taken from the contents themselves, so a test makes a matching
    // candidate by writing debug_contents and a mismatching one by writing anything else.
    crc = kaz_crc32(0, debug_contents.data(), debug_contents.size());
    program = root + "/usr/bin/prog";
    dir.write("usr/bin/prog", "program");
    std::filesystem::create_directories(root + "/usr/lib/debug");
  }
  // Looks up "prog.dbg" on behalf of program, which a test may change beforehand. The name has 8
  // characters, so its CRC belongs at offset 12.
  std::string find(const std::string &directory)
  {
    linked_file file(program, link_record("prog.dbg", crc, 12));
    char *found = kaz_find_debug_file(file.get(), directory.c_str());
    if (found == nullptr)
      return "(none)";
    std::string copy = found;
    std::free(found);
    return copy;
  }

  scratch_dir dir;
  std::string root;
  std::string debug_contents;
  std::uint32_t crc = 0;
  std::string program;
};

TEST_F(debug_search_test, tries_own_directory_then_dot_debug_then_global)
{
  std::string global = root + "/usr/lib/debug";
  const std::string own = root + "/usr/bin/prog.dbg";
  const std::string dot_debug = root + "/usr/bin/.debug/prog.dbg";
  // The program's directory part begins with '/': no '/' is put between.
  const std::string under_global = global + root + "/usr/bin/prog.dbg";
  // All three candidates are valid at the start, so the result depends on order alone; removing
  // the winner each time reveals the next place tried.
  for (const std::string &path : {own, dot_debug, under_global}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << debug_contents;
  }
  EXPECT_EQ(find(global), own);
  std::filesystem::remove(own);
  EXPECT_EQ(find(global), dot_debug);
  std::filesystem::remove(dot_debug);
  EXPECT_EQ(find(global), under_global);
  std::filesystem::remove(under_global);
  EXPECT_EQ(find(global), "(none)");
}

TEST_F(debug_search_test, wrong_crc_and_fifo_candidates_are_passed_over)
{
  const std::string own = root + "/usr/bin/prog.dbg";
  const std::string dot_debug = root + "/usr/bin/.debug/prog.dbg";
  const std::string global = root + "/usr/lib/debug";
  // Opening a FIFO for reading normally blocks until a writer appears, so a search that opened
  // this candidate like a regular file would hang here.
  ASSERT_EQ(mkfifo(own.c_str(), 0600), 0);
  dir.write("usr/bin/.debug/prog.dbg", "other contents");
  // The path is relative to the scratch directory, and root supplies the '/' after "debug". This
  // last candidate is the only one with matching contents.
  dir.write("usr/lib/debug" + root + "/usr/bin/prog.dbg", debug_contents);
  EXPECT_EQ(find(global), global + root + "/usr/bin/prog.dbg");
  EXPECT_FALSE(kaz_debug_file_matches(own.c_str(), crc));
  // A directory is no match either.
  EXPECT_FALSE(kaz_debug_file_matches(root.c_str(), crc));
}

TEST_F(debug_search_test, relative_program_under_a_one_letter_directory)
{
  // The global directory "d" and the program's directory "bin/" join with
  // a '/', as any other directory does.
  dir.write("d/bin/prog.dbg", debug_contents);
  // With a null buffer getcwd allocates the result, which is freed below.
  char *previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  program = "bin/prog";
  std::string found = find("d");
  // The working directory belongs to the whole process, so it is restored before the result is
  // checked, and no assertion that could return early stands between the two chdir calls.
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
  EXPECT_EQ(found, "d/bin/prog.dbg");
}

TEST(debug_link, crc32_matches_the_standard_check_value)
{
  EXPECT_EQ(kaz_crc32(0, "123456789", 9), 0xCBF43926u);
  // Passing an earlier result as the first argument continues the checksum, so data taken in
  // pieces gives the same value as in one go.
  EXPECT_EQ(kaz_crc32(kaz_crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  EXPECT_EQ(kaz_crc32(0, "", 0), 0u);
}

} // namespace

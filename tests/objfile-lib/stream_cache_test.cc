// The stream cache keeps at most ten streams open, closes the least
// recently used one it opened itself, and reopens it where it was when the
// file is used again.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each file holds 64 bytes: its number in every byte.
std::string numbered_contents(int number)
{
  return std::string(64, static_cast<char>('A' + number));
}

class stream_cache_test : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(kaz_cache_count, 0u) << "a previous test left streams open"; }
  void TearDown() override
  {
    for (kaz_file *file : files)
      kaz_close_file_only(file);
    EXPECT_EQ(kaz_cache_count, 0u);
    EXPECT_EQ(kaz_cache_head, nullptr);
  }

  kaz_file *open_numbered(int number)
  {
    std::string path = dir.write("f" + std::to_string(number), numbered_contents(number));
    kaz_file *file = kaz_open_for_reading(names_storage(path), "binary");
    if (file != nullptr)
      files.push_back(file);
    return file;
  }

  // kaz_file keeps the caller's name pointer: keep every name alive.
  const char *names_storage(const std::string &name)
  {
    kept_names.push_back(std::make_unique<std::string>(name));
    return kept_names.back()->c_str();
  }

  scratch_dir dir;
  std::vector<std::unique_ptr<std::string>> kept_names;
  std::vector<kaz_file *> files;
};

TEST_F(stream_cache_test, eleventh_open_evicts_and_first_reopens_where_it_was)
{
  kaz_file *first = open_numbered(0);
  ASSERT_NE(first, nullptr);
  char byte = 0;
  ASSERT_EQ(kaz_seek_to(first, 5, 0), 0);
  ASSERT_EQ(kaz_read_bytes(&byte, 1, first), 1u);
  for (int i = 1; i < 11; ++i)
    ASSERT_NE(open_numbered(i), nullptr);

  EXPECT_EQ(kaz_cache_count, 10u);
  EXPECT_EQ(dir.open_descriptors(), 10);
  EXPECT_EQ(first->file_stream, nullptr) << "the least recently used file should be closed";
  EXPECT_EQ(first->file_position, 6);

  // Reading again reopens it at its old position and closes the least
  // recently used of the others, the second file.
  ASSERT_EQ(kaz_tell_position(first), 6);
  ASSERT_EQ(kaz_read_bytes(&byte, 1, first), 1u);
  EXPECT_EQ(byte, 'A');
  EXPECT_EQ(kaz_tell_position(first), 7);
  EXPECT_EQ(kaz_cache_head, first);
  EXPECT_EQ(kaz_cache_count, 10u);
  EXPECT_EQ(files[1]->file_stream, nullptr);
  for (int i = 2; i < 11; ++i)
    EXPECT_NE(files[i]->file_stream, nullptr) << "file " << i;
}

TEST_F(stream_cache_test, interleaved_reads_over_twelve_files_stay_within_ten_descriptors)
{
  for (int i = 0; i < 12; ++i)
    ASSERT_NE(open_numbered(i), nullptr);

  int most_open = 0;
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 12; ++i) {
      // Alternate directions through the files so every kind of victim
      // is chosen: recently used, least used, just reopened.
      int index = round % 2 == 0 ? i : (i * 5) % 12;
      char bytes[8] = {};
      ASSERT_EQ(kaz_read_bytes(bytes, sizeof bytes, files[index]), sizeof bytes)
          << "round " << round << " file " << index;
      EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(8, static_cast<char>('A' + index)));
      EXPECT_EQ(kaz_tell_position(files[index]), (round + 1) * 8);
      most_open = std::max(most_open, dir.open_descriptors());
    }
  }
  EXPECT_LE(most_open, 10);
  EXPECT_EQ(kaz_cache_count, 10u);
}

TEST_F(stream_cache_test, streams_handed_in_are_never_evicted)
{
  std::vector<kaz_file *> handed;
  for (int i = 0; i < 10; ++i) {
    std::string path = dir.write("fd" + std::to_string(i), numbered_contents(i));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    kaz_file *file = kaz_fdopenr(names_storage(path), "binary", fd);
    ASSERT_NE(file, nullptr);
    files.push_back(file);
    handed.push_back(file);
  }
  // With ten streams in the ring and none the cache may close, files
  // opened by path still open, over the limit rather than failing.
  kaz_file *by_path = open_numbered(20);
  ASSERT_NE(by_path, nullptr);
  ASSERT_NE(open_numbered(21), nullptr);
  for (kaz_file *file : handed) {
    ASSERT_NE(file->file_stream, nullptr);
    char byte = 0;
    EXPECT_EQ(kaz_read_bytes(&byte, 1, file), 1u);
  }
  char byte = 0;
  EXPECT_EQ(kaz_read_bytes(&byte, 1, by_path), 1u);
  EXPECT_EQ(byte, 'A' + 20);
}

TEST_F(stream_cache_test, evicted_output_file_keeps_what_was_written)
{
  std::string path = dir.file("out");
  kaz_file *out = kaz_openw(names_storage(path), "binary");
  ASSERT_NE(out, nullptr);
  files.push_back(out);
  ASSERT_EQ(kaz_write_bytes("abc", 3, out), 3u);
  for (int i = 0; i < 10; ++i)
    ASSERT_NE(open_numbered(i), nullptr);
  ASSERT_EQ(out->file_stream, nullptr);

  ASSERT_EQ(kaz_write_bytes("def", 3, out), 3u);
  files.erase(files.begin());
  ASSERT_TRUE(kaz_close_file_only(out));
  EXPECT_EQ(read_whole_file(path), "abcdef");
}

TEST_F(stream_cache_test, member_reads_move_the_archive_to_the_head)
{
  std::string contents;
  for (int i = 0; i < 200; ++i)
    contents += static_cast<char>(i);
  std::string path = dir.write("archive", contents);
  kaz_file *archive = kaz_open_for_reading(names_storage(path), "binary");
  ASSERT_NE(archive, nullptr);
  files.push_back(archive);
  archive->file_format = kaz_format_archive;
  ASSERT_NE(open_numbered(1), nullptr);
  ASSERT_NE(kaz_cache_head, archive);

  kaz_file *member = kaz_new_member_record(archive);
  ASSERT_NE(member, nullptr);
  member->file_name = "member.o";
  member->member_offset = 100;
  ASSERT_EQ(kaz_seek_to(member, 5, 0), 0);
  unsigned char bytes[3] = {};
  ASSERT_EQ(kaz_read_bytes(bytes, 3, member), 3u);
  EXPECT_EQ(bytes[0], 105);
  EXPECT_EQ(bytes[2], 107);
  EXPECT_EQ(kaz_cache_head, archive);
  EXPECT_EQ(kaz_tell_position(member), 8);

  // The archive's stream moves under the member; a seek to the member's
  // own position must still reach the stream.
  unsigned char other = 0;
  ASSERT_EQ(kaz_seek_to(archive, 0, 0), 0);
  ASSERT_EQ(kaz_read_bytes(&other, 1, archive), 1u);
  ASSERT_EQ(kaz_seek_to(member, 8, 0), 0);
  ASSERT_EQ(kaz_read_bytes(bytes, 1, member), 1u);
  EXPECT_EQ(bytes[0], 108);
  kaz_close_file_only(member);
}

} // namespace

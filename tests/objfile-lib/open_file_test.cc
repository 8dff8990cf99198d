// Opening and closing files: execute bits on written executables, output
// files that never follow a planted link, descriptors handed in, closes the
// format refuses, and the file pool.

#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// When the file cannot be examined the result has every mode bit set, which no case expects, so
// the comparison fails instead of passing by chance.
mode_t mode_of(const std::string &path)
{
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return 07777;
  return status.st_mode & 07777;
}

// Sets the process-wide mask for one scope and puts the old one back, so a case that stops early
// does not affect the tests after it.
class umask_guard {
public:
  explicit umask_guard(mode_t mask) : previous_(umask(mask)) {}
  ~umask_guard() { umask(previous_); }

private:
  mode_t previous_;
};

struct execute_bits_case {
  const char *name;
  mode_t mask;
  // -1: the file does not exist before the open; otherwise an empty file
  // of this mode does.
  int existing_mode;
  // Opens the file through an O_RDWR descriptor instead of kaz_openw, which needs a file that
  // already exists.
  bool read_write;
  // Evict the stream before the close, so the bits go on through the path.
  bool evicted;
  // The mode after the close is the file's mode plus the execute bits the mask lets through. A new
  // file under 022 starts as 0644 and gains 0111, giving 0755. An existing 0644 under 077 gains
  // just 0100, giving 0744.
  mode_t expected;
};

TEST(execute_bits, written_executables_become_executable)
{
  const std::vector<execute_bits_case> cases = {
      {"new file, mask 022", 022, -1, false, false, 0755},
      {"existing empty 0644, mask 077", 077, 0644, false, false, 0744},
      {"existing empty 0600, mask 022", 022, 0600, false, false, 0711},
      {"evicted before the close", 022, -1, false, true, 0755},
      {"closed read-write keeps its mode", 022, 0644, true, false, 0644},
  };
  for (const execute_bits_case &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::string path = dir.file("prog");
    // The guard comes before the open because a new file gets its mode under this mask, and it
    // lasts until after the close.
    umask_guard guard(c.mask);
    if (c.existing_mode >= 0) {
      dir.write("prog", "");
      // chmod ignores the mask, so the file starts with exactly the mode of the case.
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    kaz_file *file = nullptr;
    if (c.read_write) {
      int fd = open(path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      file = kaz_fdopenr(path.c_str(), "binary", fd);
      ASSERT_NE(file, nullptr);
      // A file open for reading takes neither a format nor flags through
      // the library: set them as a reader would.
      file->file_format = kaz_format_object;
      file->file_flags = FILE_EXECUTABLE;
    } else {
      file = kaz_openw(path.c_str(), "binary");
      ASSERT_NE(file, nullptr);
      ASSERT_TRUE(kaz_assign_format(file, kaz_format_object));
      ASSERT_TRUE(kaz_store_file_flags(file, FILE_EXECUTABLE));
    }
    // The literal is split because E is a hex digit and would otherwise be read as part of the \x
    // escape.
    ASSERT_EQ(kaz_write_bytes("\x7f" "ELF", 4, file), 4u);

    // Each name is allocated on its own, so the pointer passed to the open stays valid when the
    // vector grows.
    std::vector<std::unique_ptr<std::string>> names;
    std::vector<kaz_file *> others;
    if (c.evicted) {
      for (int i = 0; i < 10; ++i) {
        names.push_back(std::make_unique<std::string>(dir.write("o" + std::to_string(i), "x")));
        others.push_back(kaz_open_for_reading(names.back()->c_str(), "binary"));
        ASSERT_NE(others.back(), nullptr);
      }
      // Shows that the ten opens really pushed the output's stream out; otherwise this case would
      // repeat the first one.
      ASSERT_EQ(file->file_stream, nullptr);
    }
    ASSERT_TRUE(kaz_close_file(file));
    for (kaz_file *other : others)
      kaz_close_file_only(other);
    EXPECT_EQ(mode_of(path), c.expected);
    EXPECT_EQ(read_whole_file(path), "\x7f" "ELF");
  }
}

TEST(output_file, never_follows_a_link_at_its_path)
{
  // An empty file at the output path is normally reused as it is, so a link to an empty file is
  // the case most easily mistaken for one. Both victims must stay untouched.
  for (const char *victim_contents : {"precious", ""}) {
    SCOPED_TRACE(*victim_contents ? "link to a non-empty file" : "link to an empty file");
    scratch_dir dir;
    std::string victim = dir.write("victim", victim_contents);
    std::string path = dir.file("out");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);

    kaz_file *file = kaz_openw(path.c_str(), "binary");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(kaz_write_bytes("new", 3, file), 3u);
    ASSERT_TRUE(kaz_close_file_only(file));

    EXPECT_EQ(read_whole_file(victim), victim_contents);
    struct stat status;
    // lstat looks at the path itself, where stat would follow a link and report on the victim.
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(read_whole_file(path), "new");
  }
}

TEST(output_file, existing_file_is_rewritten_and_an_empty_one_reused)
{
  scratch_dir dir;
  // The old text is longer than the new "ab", so anything left of it would show.
  std::string full = dir.write("full", "old contents");
  std::string empty = dir.write("empty", "");
  struct stat before_empty, after;
  ASSERT_EQ(stat(empty.c_str(), &before_empty), 0);

  for (const std::string *path : {&full, &empty}) {
    kaz_file *file = kaz_openw(path->c_str(), "binary");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(kaz_write_bytes("ab", 2, file), 2u);
    ASSERT_TRUE(kaz_close_file_only(file));
    EXPECT_EQ(read_whole_file(*path), "ab");
  }
  // The empty file was opened as it was, not removed and made anew.
  ASSERT_EQ(stat(empty.c_str(), &after), 0);
  // The same inode number means the same file, which a removal followed by a new file would not
  // promise.
  EXPECT_EQ(after.st_ino, before_empty.st_ino);
}

TEST(output_file, special_files_are_opened_not_removed)
{
  // As a device such as /dev/null would be: written to, never unlinked.
  scratch_dir dir;
  std::string path = dir.file("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Nothing opens the reading end. A blocking write-only open would wait here for a reader and a
  // non-blocking one would fail, so the test depends on an open that also asks for reading.
  kaz_file *file = kaz_openw(path.c_str(), "binary");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kaz_write_bytes("abc", 3, file), 3u);
  ASSERT_TRUE(kaz_close_file_only(file));
  struct stat status;
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(descriptor_file, write_only_descriptor_is_written_in_place)
{
  scratch_dir dir;
  std::string path = dir.write("data", "abcdef");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  kaz_file *file = kaz_fdopenr(path.c_str(), "binary", fd);
  ASSERT_NE(file, nullptr);
  // The direction comes from the descriptor's access mode, although the function is otherwise used
  // here for reading as well.
  EXPECT_EQ(file->open_direction, kaz_direction_write);
  // Position 2 and two bytes turn "abcdef" into "abXYef". The bytes on both sides survive because
  // the file is not truncated.
  ASSERT_EQ(kaz_seek_to(file, 2, 0), 0);
  ASSERT_EQ(kaz_write_bytes("XY", 2, file), 2u);
  ASSERT_TRUE(kaz_close_file_only(file));
  EXPECT_EQ(read_whole_file(path), "abXYef");
}

TEST(descriptor_file, bad_descriptor_or_target)
{
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_fdopenr("nothing", "binary", -1), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_system);

  scratch_dir dir;
  std::string path = dir.write("data", "x");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kaz_fdopenr(path.c_str(), "m68k-foo", fd), nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_target);
  EXPECT_EQ(kaz_cache_count, 0u);
  // After the refusal the descriptor is still the caller's to close, and no stream was left in the
  // cache.
  close(fd);
}

TEST(close_file, a_refused_write_leaves_the_file_open)
{
  scratch_dir dir;
  std::string path = dir.file("out");
  // No format assigned: nothing can write the file's contents.
  kaz_file *file = kaz_openw(path.c_str(), "elf32-i386");
  ASSERT_NE(file, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_close_file(file));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  ASSERT_NE(file->file_stream, nullptr);
  // The stream must still work after the refusal, not merely be non-null. The close below then
  // skips the format's own writing, which is what failed.
  EXPECT_EQ(kaz_write_bytes("still open", 10, file), 10u);
  EXPECT_TRUE(kaz_close_file_only(file));
  EXPECT_EQ(kaz_cache_count, 0u);
}

TEST(file_records, members_follow_their_archive)
{
  kaz_file *archive = kaz_new_file_record();
  ASSERT_NE(archive, nullptr);
  archive->file_vector = &kaz_coff_i386_vector;
  // Both fields are set before the member is made, since it takes them over from the archive at
  // that moment.
  archive->vector_defaulted = true;
  kaz_file *member = kaz_new_member_record(archive);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->parent_archive, archive);
  EXPECT_EQ(member->file_vector, &kaz_coff_i386_vector);
  EXPECT_TRUE(member->vector_defaulted);
  EXPECT_EQ(member->open_direction, kaz_direction_read);
  // Ids are handed out in sequence, so no other record may be created between these two.
  EXPECT_EQ(member->file_id, archive->file_id + 1);
  EXPECT_EQ(member->arch_record, &kaz_unknown_arch);
  kaz_delete_file_record(member);
  kaz_delete_file_record(archive);
}

TEST(file_records, pool_memory_is_zeroed_even_when_reused)
{
  kaz_file *file = kaz_new_file_record();
  ASSERT_NE(file, nullptr);
  // The test relies on a request for 0 bytes still giving a block with room for the 8 bytes
  // written next.
  auto *first = static_cast<unsigned char *>(kaz_pool_alloc(file, 0));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xab, 8);
  auto *dirty = static_cast<unsigned char *>(kaz_pool_alloc(file, 40));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xcd, 40);
  kaz_pool_release(file, dirty);
  auto *clean = static_cast<unsigned char *>(kaz_pool_zalloc(file, 40));
  ASSERT_NE(clean, nullptr);
  // Getting the same address back proves that the 0xcd bytes were there before, so the zeros
  // checked below were written by the allocation.
  EXPECT_EQ(clean, dirty) << "a release gives the memory back to the pool";
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(clean[i], 0) << "byte " << i;
  // The first block was allocated before the released one and must keep its contents.
  EXPECT_EQ(first[0], 0xab);
  kaz_delete_file_record(file);
}

} // namespace

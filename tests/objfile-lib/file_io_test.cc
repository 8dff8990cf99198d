// Byte I/O on files in memory and on disk: growth of the memory buffer,
// seeks past the end, short reads and their codes, the whence check and
// the file's size and modification time.

#include "objfile-lib/report_capture.h"
#include "objfile-lib/kaz.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <utime.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record that is being built in memory, as the dump commands make one.
kaz_file *new_memory_file()
{
  kaz_file *file = kaz_new_file_record();
  if (file == nullptr)
    return nullptr;
  file->file_name = "memory";
  file->file_vector = &kaz_binary_vector;
  // If this fails, the record is deleted here, so the caller sees only a null pointer and has
  // nothing to release. On success the caller owns the record.
  if (!kaz_make_memory_writable(file)) {
    kaz_delete_file_record(file);
    return nullptr;
  }
  return file;
}

using kaz_test::reports;
using kaz_test::capture_report;

// Scoped swap of the report hook: the constructor keeps the hook that was installed before, and
// the destructor puts it back, also when a failed ASSERT leaves the scope early. Clearing reports
// drops what an earlier capture left in it.
class report_capture {
public:
  report_capture() : previous_(kaz_install_report_hook(capture_report)) { reports.clear(); }
  ~report_capture() { kaz_install_report_hook(previous_); }

private:
  kaz_report_fn previous_;
};

TEST(memory_file, buffer_grows_in_steps_of_128_and_keeps_its_bytes)
{
  kaz_file *file = new_memory_file();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kaz_write_bytes("x", 1, file), 1u);
  ASSERT_EQ(file->memory_stream->size, 1u);
  // malloc_usable_size may answer more than was asked for, so the capacity can only be checked
  // from below: 1 byte needs one step of 128, and the 129 bytes further down need two, 256.
  EXPECT_GE(malloc_usable_size(file->memory_stream->buffer), 128u);

  std::string more(128, 'y');
  ASSERT_EQ(kaz_write_bytes(more.data(), more.size(), file), 128u);
  EXPECT_EQ(file->memory_stream->size, 129u);
  EXPECT_GE(malloc_usable_size(file->memory_stream->buffer), 256u);

  // Filling the whole capacity must stay inside the buffer.
  std::string fill(256 - 129, 'z');
  ASSERT_EQ(kaz_write_bytes(fill.data(), fill.size(), file), fill.size());
  EXPECT_EQ(kaz_file_size(file), 256);

  std::string back(256, '\0');
  ASSERT_EQ(kaz_seek_to(file, 0, 0), 0);
  ASSERT_EQ(kaz_read_bytes(back.data(), back.size(), file), 256u);
  EXPECT_EQ(back, "x" + more + fill);
  kaz_close_file_only(file);
}

TEST(memory_file, seek_past_the_end_of_a_writable_file_grows_it_with_zeros)
{
  kaz_file *file = new_memory_file();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kaz_write_bytes("head", 4, file), 4u);
  // The seek alone sets the size to 1000, before anything is written there; rounded up to a
  // multiple of 128, the buffer needs 1024.
  ASSERT_EQ(kaz_seek_to(file, 1000, 0), 0);
  EXPECT_EQ(kaz_file_size(file), 1000);
  EXPECT_GE(malloc_usable_size(file->memory_stream->buffer), 1024u);
  ASSERT_EQ(kaz_write_bytes("!", 1, file), 1u);

  // Prefilled with 'q' so that the zeros compared below must come from the file: 4 bytes of head,
  // 996 of gap and 1 written at offset 1000.
  std::string back(1001, 'q');
  ASSERT_EQ(kaz_seek_to(file, 0, 0), 0);
  ASSERT_EQ(kaz_read_bytes(back.data(), back.size(), file), 1001u);
  EXPECT_EQ(back, "head" + std::string(996, '\0') + "!");
  kaz_close_file_only(file);
}

TEST(memory_file, reading_past_the_end_is_truncated)
{
  kaz_file *file = new_memory_file();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kaz_write_bytes("abcdef", 6, file), 6u);
  ASSERT_EQ(kaz_seek_to(file, 4, 0), 0);
  kaz_record_error(kaz_err_none);
  char back[8] = {};
  // Two of the 6 bytes lie after offset 4: the read delivers those, moves the position to 6 and
  // records the truncation. From there a further read gets 0.
  EXPECT_EQ(kaz_read_bytes(back, sizeof back, file), 2u);
  EXPECT_EQ(std::string(back, 2), "ef");
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_EQ(kaz_tell_position(file), 6);
  EXPECT_EQ(kaz_read_bytes(back, 1, file), 0u);
  kaz_close_file_only(file);
}

TEST(memory_file, seeks_outside_a_file_read_back_are_held_at_its_bounds)
{
  kaz_file *file = new_memory_file();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kaz_write_bytes("0123456789", 10, file), 10u);
  // Reading it back: the record now reads its own memory.
  file->open_direction = kaz_direction_read;

  kaz_record_error(kaz_err_none);
  // With the read direction, a seek to 50 in a file of 10 bytes fails instead of growing it, and
  // the position ends up at 10.
  EXPECT_EQ(kaz_seek_to(file, 50, 0), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_EQ(kaz_tell_position(file), 10);
  EXPECT_EQ(kaz_file_size(file), 10) << "a file read back never grows";

  ASSERT_EQ(kaz_seek_to(file, 3, 0), 0);
  kaz_record_error(kaz_err_none);
  // Whence 1 counts from the current position, so this aims at 3 - 5 = -2. Unlike the seek past
  // the end, it leaves the position alone, which the read of '3' confirms.
  EXPECT_EQ(kaz_seek_to(file, -5, 1), -1);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_EQ(kaz_tell_position(file), 3) << "a seek before the start must not move";
  char byte = 0;
  ASSERT_EQ(kaz_read_bytes(&byte, 1, file), 1u);
  EXPECT_EQ(byte, '3');
  kaz_close_file_only(file);
}

TEST(memory_file, state_changes_are_checked)
{
  kaz_file *file = new_memory_file();
  ASSERT_NE(file, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_make_memory_writable(file));
  EXPECT_EQ(kaz_last_error(), kaz_err_bad_operation);
  kaz_close_file_only(file);

  scratch_dir dir;
  std::string path = dir.write("plain", "contents");
  kaz_file *on_disk = kaz_open_for_reading(path.c_str(), "binary");
  ASSERT_NE(on_disk, nullptr);
  kaz_record_error(kaz_err_none);
  EXPECT_FALSE(kaz_make_memory_readable(on_disk));
  EXPECT_STREQ(kaz_error_text(kaz_last_error()), "Invalid operation");
  EXPECT_EQ(on_disk->open_direction, kaz_direction_read);
  kaz_close_file_only(on_disk);
}

TEST(memory_file, built_then_read_back)
{
  kaz_file *templ = kaz_new_file_record();
  ASSERT_NE(templ, nullptr);
  templ->file_vector = &kaz_binary_vector;
  kaz_file *file = kaz_new_empty_file("image", templ);
  // The template goes before the new file is used, so the file must not depend on it from here on.
  kaz_delete_file_record(templ);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_format, kaz_format_object);
  ASSERT_TRUE(kaz_make_memory_writable(file));
  ASSERT_EQ(kaz_write_bytes("payload", 7, file), 7u);
  ASSERT_TRUE(kaz_make_memory_readable(file));

  // The switch does more than turn the direction: the flags become exactly FILE_IN_MEMORY,
  // vector_defaulted is set and the section count is 0, while the written bytes stay.
  EXPECT_EQ(file->open_direction, kaz_direction_read);
  EXPECT_EQ(file->file_flags, FILE_IN_MEMORY);
  EXPECT_TRUE(file->vector_defaulted);
  EXPECT_EQ(file->section_total, 0u);
  char back[7] = {};
  ASSERT_EQ(kaz_seek_to(file, 0, 0), 0);
  ASSERT_EQ(kaz_read_bytes(back, sizeof back, file), 7u);
  EXPECT_EQ(std::string(back, 7), "payload");
  kaz_close_file_only(file);
}

TEST(memory_file, empty_file_without_template_takes_the_default_vector)
{
  kaz_file *file = kaz_new_empty_file("new", nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file_vector, kaz_default_vectors[0]);
  EXPECT_EQ(file->open_direction, kaz_direction_none);
  kaz_close_file_only(file);
}

class disk_file_test : public testing::Test {
protected:
  // Runs before the members are destroyed, so the file is closed while dir still exists. The null
  // check covers a test that ended before its file was open.
  void TearDown() override
  {
    if (file != nullptr)
      kaz_close_file_only(file);
  }
  void open(const std::string &contents)
  {
    path = dir.write("data", contents);
    file = kaz_open_for_reading(path.c_str(), "binary");
    ASSERT_NE(file, nullptr);
  }

  scratch_dir dir;
  std::string path;
  kaz_file *file = nullptr;
};

TEST_F(disk_file_test, short_read_at_the_end_is_truncated)
{
  open("abc");
  char back[8] = {};
  kaz_record_error(kaz_err_none);
  EXPECT_EQ(kaz_read_bytes(back, sizeof back, file), 3u);
  EXPECT_EQ(kaz_last_error(), kaz_err_truncated);
  EXPECT_EQ(kaz_tell_position(file), 3);
}

TEST_F(disk_file_test, unknown_whence_is_reported_and_the_seek_goes_on)
{
  open("0123456789");
  ASSERT_EQ(kaz_seek_to(file, 2, 0), 0);
  {
    report_capture capture;
    // The value 7 is no valid whence. The seek reports this once and then counts from the current
    // position: 2 + 3 = 5, the byte read below.
    EXPECT_EQ(kaz_seek_to(file, 3, 7), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("assertion fail kazio:"), std::string::npos) << reports[0];
  }
  char byte = 0;
  ASSERT_EQ(kaz_read_bytes(&byte, 1, file), 1u);
  EXPECT_EQ(byte, '5');
}

TEST_F(disk_file_test, seek_to_the_current_position_leaves_a_plain_stream_alone)
{
  open("0123456789");
  ASSERT_EQ(kaz_seek_to(file, 4, 0), 0);
  // Somebody else moved the stream: a plain file trusts its own position.
  std::fseek(file->file_stream, 8, SEEK_SET);
  // The file's own position is already 4, so the call succeeds without touching the stream, which
  // stays at 8.
  EXPECT_EQ(kaz_seek_to(file, 4, 0), 0);
  EXPECT_EQ(std::ftell(file->file_stream), 8);
}

TEST_F(disk_file_test, modification_time_is_asked_every_time)
{
  open("x");
  // The two fields are access and modification time, set alike. The second round, with a later
  // time, would fail if the first answer were kept.
  struct utimbuf times = {1000000000, 1000000000};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  EXPECT_EQ(kaz_modification_time(file), 1000000000);
  times = {1200000000, 1200000000};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  EXPECT_EQ(kaz_modification_time(file), 1200000000);
  EXPECT_EQ(kaz_file_size(file), 1);
}

TEST(disk_file, failed_open_leaves_the_system_error)
{
  scratch_dir dir;
  std::string missing = dir.file("missing");
  kaz_file *file = kaz_open_for_reading(missing.c_str(), "binary");
  // errno is saved at once, since the checks in between may change it, and put back before
  // kaz_error_text, whose text for kaz_err_system follows errno.
  int errnum = errno;
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(kaz_last_error(), kaz_err_system);
  errno = errnum;
  EXPECT_STREQ(kaz_error_text(kaz_err_system), std::strerror(ENOENT));
  EXPECT_EQ(kaz_cache_count, 0u);
}

} // namespace

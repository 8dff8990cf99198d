// The download of an object file into a pretend target: the blocks each
// section is written in, the load offset, the report of the start address
// and the transfer rate, the pc set to the entry, the progress told to a
// front end, and the errors of bad files, bad offsets and refused writes.

#include "symtab/program_download.h"

#include "core/capture_fixture.h"
#include "core/cli_out.h"
#include "core/top/interps.h"
#include "core/ui_out.h"
#include "objfile-lib/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Sends the download code to a recording target instead of real memory and compares what arrives
// with a generated S-record file. The target functions have no argument for context, so they reach
// the recording through a global pointer that the fixture sets before each test and clears after
// it. The fixture also swaps in its own output object and restores each global it replaced. Tests
// change the block size, the offset or the way writes fail, run a download, and then inspect the
// recorded writes, the messages and the pc.
struct pretend_target {
  std::vector<std::pair<core_addr, int>> writes;
  int refuse_at = -1;       // the write that fails, counting from 0
  bool move_nothing = false;  // writes that report no bytes and no error
  core_addr pc = 0;
  std::vector<std::tuple<std::string, unsigned long, unsigned long, unsigned long, unsigned long>>
      progress;
};
pretend_target *target = nullptr;

// Records the request before deciding its fate, so a refused write is counted too. The error code
// is set just for a refusal; the move_nothing case returns 0 and leaves it alone.
int pretend_write(core_addr address, const void *, int length, int *error)
{
  int index = static_cast<int>(target->writes.size());
  target->writes.emplace_back(address, length);
  if (index == target->refuse_at) {
    *error = EIO;
    return 0;
  }
  return target->move_nothing ? 0 : length;
}

void pretend_pc(core_addr pc)
{
  target->pc = pc;
}

void record_progress(const char *section, unsigned long sent, unsigned long size,
                     unsigned long total_sent, unsigned long total)
{
  target->progress.emplace_back(section, sent, size, total_sent, total);
}

// An S-record file of COUNT bytes at 0x8000 with its entry at 0x8004.
std::string srecord_file(unsigned count)
{
  // Builds one record: the letter S, the kind, a byte count, the bytes and a checksum. The bytes
  // 00 00 80 04 of kind 7 give a count of 05 and a sum of 0x89, whose complement is 0x76, so the
  // line is S7050000800476.
  auto record = [](char kind, const std::vector<unsigned> &bytes) {
    std::string line = "S";
    line += kind;
    // The count includes the checksum byte, hence the + 1, and is itself part of the sum.
    unsigned sum = static_cast<unsigned>(bytes.size() + 1);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    line += hex;
    for (unsigned b : bytes) {
      std::snprintf(hex, sizeof hex, "%02X", b & 0xff);
      line += hex;
      sum += b & 0xff;
    }
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xff);
    return line + hex + "\n";
  };
  std::string text = record('0', {0, 0, 'h', 'i'});
  for (unsigned at = 0; at < count; at += 16) {
    unsigned address = 0x8000 + at;
    // The shifted values are not cut to a byte here, since the record builder masks each one with
    // 0xff.
    std::vector<unsigned> bytes = {address >> 24, address >> 16, address >> 8, address};
    // The second condition shortens the last record: 1300 is 81 * 16 + 4, so it carries four
    // bytes.
    for (unsigned i = at; i < count && i < at + 16; ++i)
      bytes.push_back(i);
    text += record('3', bytes);
  }
  text += record('7', {0, 0, 0x80, 0x04});
  return text;
}

class program_download : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    // The globals are copied before any is replaced, so that the teardown can put back the real
    // ones.
    saved_target = download_target;
    saved_uiout = uiout;
    saved_size = download_write_size;
    uiout = new_console_uiout(out_stream);
    download_target.write_bytes_partial = pretend_write;
    download_target.write_pc = pretend_pc;
    target = &pretend;
    directory = scratch.path();
    file = scratch.write("blob.srec", srecord_file(1300));
  }

  void TearDown() override
  {
    download_progress_hook = nullptr;
    download_write_size = saved_size;
    // The test's own output object is deleted while uiout still points to it; after the next line
    // the pointer would be lost.
    delete_console_uiout(uiout);
    uiout = saved_uiout;
    download_target = saved_target;
    target = nullptr;
    capture_fixture::TearDown();
  }

  // Runs a download and turns the outcome into text, so a success can be compared in the same way
  // as an error message.
  std::string download_error(const std::string &args)
  {
    if (catch_kind([&] { generic_download(args.c_str(), 0); }) == 0)
      return "(no error)";
    return last_error();
  }

  pretend_target pretend;
  scratch_dir scratch;
  std::string directory;
  std::string file;

private:
  download_target_operations saved_target{};
  ui_out *saved_uiout = nullptr;
  int saved_size = 0;
};

TEST_F(program_download, a_section_goes_in_blocks_and_the_pc_to_the_entry)
{
  ASSERT_EQ(download_error(file), "(no error)");
  // 512 + 512 + 276 = 1300 bytes, each block starting where the one before it ended.
  const std::vector<std::pair<core_addr, int>> blocks = {
      {0x8000, 512}, {0x8200, 512}, {0x8400, 276}};
  EXPECT_EQ(pretend.writes, blocks);
  EXPECT_EQ(pretend.pc, 0x8004u);
  // 1300 bytes are 10400 bits, and 1300 over 3 writes is 433 rounded down. The run takes less than
  // a second, so no rate per second is given.
  EXPECT_EQ(captured_out(),
            "Loading section .sec1, size 0x514 lma 0x8000\n"
            "Start address 0x8004, load size 1300\n"
            "Transfer rate: 10400 bits in <1 sec, 433 bytes/write.\n");
}

TEST_F(program_download, a_write_size_of_zero_or_less_writes_each_section_at_once)
{
  // 4096 exceeds the 1300 bytes of the section and so also leads to a single write.
  for (int size : {0, -1, 4096}) {
    pretend.writes.clear();
    download_write_size = size;
    ASSERT_EQ(download_error(file), "(no error)") << size;
    const std::vector<std::pair<core_addr, int>> one = {{0x8000, 1300}};
    EXPECT_EQ(pretend.writes, one) << size;
  }
}

TEST_F(program_download, an_offset_after_the_name_moves_every_section)
{
  ASSERT_EQ(download_error(file + " 0x100"), "(no error)");
  EXPECT_EQ(pretend.writes.front().first, 0x8100u);
  EXPECT_NE(captured_out().find("lma 0x8100\n"), std::string::npos) << captured_out();
  EXPECT_EQ(download_error(file + " zz"), "Invalid download offset:zz\n");
}

TEST_F(program_download, the_front_end_hears_of_every_block)
{
  download_progress_hook = record_progress;
  ASSERT_EQ(download_error(file), "(no error)");
  ASSERT_EQ(pretend.progress.size(), 3u);
  // The sent counts are running totals that include the block just written. With one section, its
  // figures equal those of the whole download.
  EXPECT_EQ(pretend.progress[0], std::make_tuple(std::string(".sec1"), 512ul, 1300ul, 512ul, 1300ul));
  EXPECT_EQ(pretend.progress[2],
            std::make_tuple(std::string(".sec1"), 1300ul, 1300ul, 1300ul, 1300ul));
}

TEST_F(program_download, a_refused_or_empty_write_ends_the_download)
{
  // Counting from 0, this refuses the second block. Two recorded writes show that the third was
  // not tried.
  pretend.refuse_at = 1;
  EXPECT_EQ(download_error(file), "Memory access error while loading section .sec1.");
  EXPECT_EQ(pretend.writes.size(), 2u);
  // A target that takes nothing but reports no error would be asked for
  // ever.
  pretend.refuse_at = -1;
  pretend.move_nothing = true;
  pretend.writes.clear();
  EXPECT_EQ(download_error(file), "Memory access error while loading section .sec1.");
  // One write is enough to give up; a retry would show here as a second entry.
  EXPECT_EQ(pretend.writes.size(), 1u);
}

TEST_F(program_download, only_object_files_are_downloaded)
{
  std::string text = scratch.write("text", "just words\n");
  // Searching backwards from position 0 tests for a prefix, which leaves the reason at the end of
  // the message open.
  EXPECT_EQ(download_error(text).rfind("\"" + text + "\" is not an object file: ", 0), 0u);
  EXPECT_EQ(download_error(directory + "/nosuch"),
            directory + "/nosuch: No such file or directory.");
  EXPECT_TRUE(pretend.writes.empty());
}

TEST_F(program_download, the_rate_is_per_second_when_the_download_took_time)
{
  // 100 bytes are 800 bits, over 2 seconds 400 bits per second, and over 2 writes 50 bytes each.
  print_transfer_rate(nullptr, 100, 2, 2);
  // Equal start and end times mean zero seconds, so the total is printed instead of dividing by
  // zero. Without a write count the bytes per write are left out.
  report_transfer_rate(100, 10, 10);
  EXPECT_EQ(captured_out(),
            "Transfer rate: 400 bits/sec, 50 bytes/write.\n"
            "Transfer rate: 800 bits in <1 sec.\n");
}

}  // namespace

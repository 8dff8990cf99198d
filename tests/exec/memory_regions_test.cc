// Memory regions: definition with its refusals, the lookup and its default
// region, the mem, info mem, enable, disable and delete mem commands, and
// the memory transfers the regions split and refuse.

#include "exec_fixture.h"
#include "test_target.h"

#include "exec/target_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the memory region code through command lines and direct calls, then checks what is
// printed, which errors are raised and what the region list holds. The commands and direct calls
// all work on one program-wide list headed by memory_region_list, whose newest region comes first.
// Region numbers carry on from test to test, so expected numbers are worked out from next_number
// rather than written down. The last test pushes a test target and follows reads and writes as the
// regions split or refuse them.
class memory_regions_test : public exec_fixture {
protected:
  void SetUp() override
  {
    exec_fixture::SetUp();
    init_breakpoint_module();
  }

  // Region numbers count on for the whole program: the number the next
  // region gets, plus OFFSET.
  static int next_number(int offset = 0)
  {
    // Defines a one-byte region near the top of the address space just to learn its number, then
    // deletes it. If the probe gets 6, the next region gets 7. Call this before a test defines a
    // region that covers 0xFFFFFF00, such as "mem 0x80000000 0", because the probe would then be
    // refused as an overlap.
    memory_region_attributes attributes;
    memory_region *probe = define_memory_region(0xFFFFFF00, 0xFFFFFF01, attributes);
    const int number = probe->number + 1;
    delete_memory_region(probe->number);
    return number + offset;
  }

  static std::string text(const char *format, int a, int b = 0, int c = 0)
  {
    // The format may use up to three %d conversions; arguments it does not use are ignored. A text
    // longer than 511 characters would be cut short.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
  }
};

TEST_F(memory_regions_test, overlaps_and_reversed_bounds_are_refused_with_a_message)
{
  EXPECT_EQ(output_of_line("mem 0x1000 0x2000 ro"), "");
  struct refusal {
    const char *line;
    const char *message;
  };
  // The upper bound is exclusive, so 0x800 to 0x1001 collides in the single byte 0x1000, and
  // 0x1fff to 0x2001 in the last byte of the region. An upper bound of 0 means the end of the
  // address space, which makes "0x800 0" cover everything from 0x800 up.
  const refusal refusals[] = {
      {"mem 0x1800 0x3000", "overlapping memory region\n"},
      {"mem 0x800 0x1001", "overlapping memory region\n"},
      {"mem 0x800 0x3000", "overlapping memory region\n"},
      {"mem 0x800 0", "overlapping memory region\n"},
      {"mem 0x1fff 0x2001", "overlapping memory region\n"},
      {"mem 0x3000 0x3000", "invalid memory region: low >= high\n"},
      {"mem 0x4000 0x3000", "invalid memory region: low >= high\n"},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(output_of_line(r.line), r.message);
    // The line is run a second time to show that the refusal is only a printed message and raises
    // no error.
    EXPECT_EQ(error_of_line(r.line), "(no error)");
  }
  // Touching bounds are no overlap.
  EXPECT_EQ(output_of_line("mem 0x2000 0x3000"), "");
  EXPECT_EQ(output_of_line("mem 0 0x1000"), "");
  // With 0 as the end of the address space, this is not taken for reversed bounds even though
  // 0x3000 is the larger number.
  EXPECT_EQ(output_of_line("mem 0x3000 0"), "");
}

TEST_F(memory_regions_test, bad_words_are_errors_that_change_nothing)
{
  struct bad_mem {
    const char *line;
    const char *error;
  };
  // Alignment is counted in bytes of the access width: 0x1001 is not a multiple of 2, 0x1002 is
  // not a multiple of 4, and 0x2004 is not a multiple of 8, so the high bound is checked as well
  // as the low one. Attribute words are case-sensitive, and a number that is not a known width
  // counts as an unknown word.
  const bad_mem cases[] = {
      {"mem", "Argument required (No mem)."},
      {"mem 0x1000", "no hi address"},
      {"mem 0x1000 0x2000 rx", "unknown attribute: rx"},
      {"mem 0x1000 0x2000 ro 7", "unknown attribute: 7"},
      {"mem 0x1001 0x2000 16", "region bounds not 16 bit aligned"},
      {"mem 0x1002 0x2000 32", "region bounds not 32 bit aligned"},
      {"mem 0x1000 0x2004 64", "region bounds not 64 bit aligned"},
      {"mem junk 0x2000", "No symbol table is loaded.  Use the \"file\" command."},
      {"mem 0x1000 0x2000 cache rO", "unknown attribute: rO"},
  };
  for (const bad_mem &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(error_of_line(c.line), c.error);
  }
  // Several lines have good bounds and a good first attribute before the bad word, so an empty
  // list shows that no region is added until the whole line has been accepted.
  EXPECT_EQ(memory_region_list, nullptr);
}

TEST_F(memory_regions_test, info_mem_lists_regions_newest_first)
{
  EXPECT_EQ(output_of_line("info mem"), "There are no memory regions defined.\n");
  const int first = next_number();
  run("mem 0x1000 0x2000 ro");
  EXPECT_EQ(output_of_line("info mem"), text("Num Enb Low Addr   High Addr  Attrs \n"
                                             "%-3d y  \t0x00001000 0x00002000 ro nocache \n",
                                             first));
  // Later words win.
  run("mem 0x2000 0x3000 rw wo 8 16 cache nocache cache");
  // The upper bound 0 is listed as 0x100000000, one past the last 32-bit address.
  run("mem 0x80000000 0");
  run(text("disable mem %d", first + 1));
  EXPECT_EQ(output_of_line("info mem"), text("Num Enb Low Addr   High Addr  Attrs \n"
                                             "%-3d y  \t0x80000000 0x100000000 rw nocache \n"
                                             "%-3d n  \t0x00002000 0x00003000 wo 16 cache \n"
                                             "%-3d y  \t0x00001000 0x00002000 ro nocache \n",
                                             first + 2, first + 1, first));
}

TEST_F(memory_regions_test, enable_disable_and_delete_take_numbers)
{
  const int first = next_number();
  run("mem 0x1000 0x2000");
  run("mem 0x2000 0x3000");
  EXPECT_EQ(output_of_line("disable mem"), "");
  // Without numbers the command applies to the whole list; a sum of 0 means both regions are off,
  // and 2 below means both are on.
  EXPECT_EQ(memory_region_list->enabled + memory_region_list->next->enabled, 0);
  run(text("enable mem %d %d", first, first + 1));
  EXPECT_EQ(memory_region_list->enabled + memory_region_list->next->enabled, 2);
  EXPECT_EQ(output_of_line(text("disable mem %d", first + 9)),
            text("No memory region number %d.\n", first + 9));
  EXPECT_EQ(error_of_line(text("disable mem %d x", first)), "Arguments must be memory region numbers.");
  EXPECT_EQ(error_of_line("enable mem 1-2"), "Arguments must be memory region numbers.");
  // The next entry is the older region, numbered first. It was named ahead of the bad word x and
  // is still enabled, so a bad word stops the command before it changes anything.
  EXPECT_EQ(memory_region_list->next->enabled, 1);
  // An unknown number, unlike a malformed one, only prints a message; the other region named on
  // the line is still deleted.
  EXPECT_EQ(output_of_line(text("delete mem %d %d", first, first + 7)),
            text("No memory region number %d.\n", first + 7));
  ASSERT_NE(memory_region_list, nullptr);
  EXPECT_EQ(memory_region_list->number, first + 1);
  EXPECT_EQ(memory_region_list->next, nullptr);
  // Numbers are never reused.
  run("mem 0x1000 0x2000");
  EXPECT_EQ(memory_region_list->number, first + 2);
  // Deleting every region asks for confirmation first. The scripted answer 0 declines and 1
  // accepts.
  answers = {0};
  run("delete mem");
  EXPECT_NE(memory_region_list, nullptr);
  answers = {1};
  run("delete mem");
  EXPECT_EQ(memory_region_list, nullptr);
}

TEST_F(memory_regions_test, the_lookup_answers_a_default_region_between_regions)
{
  memory_region_attributes read_only;
  read_only.mode = mem_read_only;
  const int first = define_memory_region(0x1000, 0x2000, read_only)->number;
  define_memory_region(0x3000, 0x4000, read_only);
  // No region covers 0x2800, so the answer is a read-write, uncached region that fills the gap
  // exactly, from the end of the one below to the start of the one above.
  memory_region *gap = find_memory_region_for_address(0x2800);
  EXPECT_EQ(gap->low, 0x2000u);
  EXPECT_EQ(gap->high, 0x3000u);
  EXPECT_EQ(gap->attributes.mode, mem_read_write);
  EXPECT_EQ(gap->attributes.cache, 0);
  EXPECT_EQ(find_memory_region_for_address(0x1fff)->number, first);
  EXPECT_EQ(find_memory_region_for_address(0x3000)->number, first + 1);
  memory_region *low = find_memory_region_for_address(0x10);
  EXPECT_EQ(low->low, 0u);
  EXPECT_EQ(low->high, 0x1000u);
  // Above every region the default runs to the end of the address space.
  memory_region *top = find_memory_region_for_address(0xFFFFFFFF);
  EXPECT_EQ(top->low, 0x4000u);
  EXPECT_EQ(top->high, 0u);
  // The lookup passes over disabled regions. With 0x3000 to 0x4000 switched off, nothing bounds
  // the default region from above and its high becomes 0.
  disable_memory_region(first + 1);
  EXPECT_EQ(find_memory_region_for_address(0x3800)->high, 0u);
  enable_memory_region(first + 1);
  EXPECT_EQ(find_memory_region_for_address(0x3800)->number, first + 1);
}

TEST_F(memory_regions_test, transfers_are_split_and_refused_by_region)
{
  test_target target;
  target.set_memory(0x1000, nullptr, 0x100);
  run("mem 0x1010 0x1020 ro");
  run("mem 0x1020 0x1030 wo");
  unsigned char bytes[0x40] = {};
  // The 0x20 bytes cross the boundary at 0x1010, so the target sees two transfers of 0x10 bytes
  // each, the second starting at 0x1010. Reading is allowed in both parts.
  ASSERT_EQ(read_target_bytes(0x1000, bytes, 0x20), 0);
  ASSERT_EQ(target.transfers.size(), 2u);
  EXPECT_EQ(target.transfers[0].length, 0x10);
  EXPECT_EQ(target.transfers[1].address, 0x1010u);
  // Both transfers start where access is allowed and fail at a boundary: the read enters the
  // write-only region at 0x1020 after 8 bytes, and the write enters the read-only one at 0x1010
  // after 8 bytes. The call as a whole then reports EIO.
  EXPECT_EQ(read_target_bytes(0x1018, bytes, 0x10), EIO);
  EXPECT_EQ(write_target_bytes(0x1008, bytes, 0x10), EIO);
  EXPECT_EQ(write_target_bytes(0x1020, bytes, 0x10), 0);
  EXPECT_EQ(error_of([&] { read_memory_checked(0x1020, bytes, 1); }),
            "Cannot access memory at address 0x1020");
}

}  // namespace

// The target data cache over the test target: whole-line fills, writes
// written back by runs of dirty bytes, first-in first-out replacement,
// memory regions that are not cacheable or refuse an access, failures
// that forget what they dirtied, and "info dcache".

#include "remote/dcache.h"

#include "cli/command_fixture.h"
#include "exec/memory_regions.h"
#include "exec/test_target.h"
#include "remote/remote.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

class dcache_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    target = std::make_unique<test_target>();
    target->set_memory(0x1000, nullptr, 0x1000);
    for (core_addr a = 0x1000; a < 0x2000; a++)
      target->memory[a] = static_cast<std::uint8_t>(a);
    cache = dcache_create();
  }
  void TearDown() override
  {
    dcache_destroy(cache);
    delete_all_memory_regions();
    target.reset();
    command_fixture::TearDown();
  }

  // The transfers the target saw, as (address, length, write), since the
  // last call.
  std::vector<std::vector<int>> take_transfers()
  {
    std::vector<std::vector<int>> seen;
    for (const auto &t : target->transfers)
      seen.push_back({static_cast<int>(t.address), t.length, t.write});
    target->transfers.clear();
    return seen;
  }

  static memory_region_attributes cached()
  {
    memory_region_attributes attributes;
    attributes.cache = 1;
    return attributes;
  }

  std::unique_ptr<test_target> target;
  dcache *cache = nullptr;
};

TEST_F(dcache_test, a_read_fills_its_whole_line_once)
{
  define_memory_region(0x1000, 0x2000, cached());
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0x03);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1000, 32, 0}}));
  ASSERT_EQ(dcache_transfer(cache, 0x101F, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0x1F);
  EXPECT_TRUE(take_transfers().empty());
}

TEST_F(dcache_test, a_write_crossing_a_line_writes_both_lines_back)
{
  define_memory_region(0x1000, 0x2000, cached());
  std::uint8_t bytes[2] = {0xAA, 0xBB};
  ASSERT_EQ(dcache_transfer(cache, 0x101F, bytes, 2, 1), 2);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x101F, 1, 1}, {0x1020, 1, 1}}));
  EXPECT_EQ(target->memory_at(0x101F, 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
  // The written bytes are valid now; the rest of the line was never read.
  std::uint8_t back = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1020, &back, 1, 0), 1);
  EXPECT_EQ(back, 0xBB);
  EXPECT_TRUE(take_transfers().empty());
  ASSERT_EQ(dcache_transfer(cache, 0x1021, &back, 1, 0), 1);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1020, 32, 0}}));
}

TEST_F(dcache_test, the_sixty_fifth_line_reuses_the_first_taken)
{
  define_memory_region(0x1000, 0x2000, cached());
  std::uint8_t byte = 0;
  for (int line = 0; line < dcache_line_count; line++)
    ASSERT_EQ(dcache_transfer(cache, 0x1000 + 32 * line, &byte, 1, 0), 1);
  // Hits on the first line do not keep it: replacement is first-in first-out.
  ASSERT_EQ(dcache_transfer(cache, 0x1000, &byte, 1, 0), 1);
  EXPECT_EQ(dcache_find_line(cache, 0x1000)->refs, 2);
  take_transfers();
  ASSERT_EQ(dcache_transfer(cache, 0x1800, &byte, 1, 0), 1);
  EXPECT_EQ(dcache_find_line(cache, 0x1000), nullptr);
  EXPECT_NE(dcache_find_line(cache, 0x1020), nullptr);
  EXPECT_EQ(cache->valid_tail->address, 0x1800u);
  take_transfers();
  ASSERT_EQ(dcache_transfer(cache, 0x1000, &byte, 1, 0), 1);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1000, 32, 0}}));
}

TEST_F(dcache_test, a_line_reads_only_its_cacheable_part)
{
  define_memory_region(0x1000, 0x1010, cached());
  define_memory_region(0x1010, 0x2000, memory_region_attributes{});
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1004, &byte, 1, 0), 1);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1000, 16, 0}}));
  dcache_line *line = dcache_find_line(cache, 0x1000);
  ASSERT_NE(line, nullptr);
  // The upper bytes count as valid though they were never read.
  EXPECT_EQ(line->state[31], byte_valid);
  EXPECT_EQ(line->data[31], 0);
}

TEST_F(dcache_test, write_only_and_read_only_pieces_are_skipped)
{
  memory_region_attributes write_only = cached();
  write_only.mode = mem_write_only;
  define_memory_region(0x1000, 0x1008, write_only);
  memory_region_attributes read_only = cached();
  read_only.mode = mem_read_only;
  define_memory_region(0x1008, 0x2000, read_only);
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1010, &byte, 1, 0), 1);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1008, 24, 0}}));
  // A dirty byte in the read-only part never reaches the target.
  ASSERT_EQ(dcache_write_byte(cache, 0x1010, 0x77), 1);
  ASSERT_EQ(dcache_write_back_all(cache), 1);
  EXPECT_TRUE(take_transfers().empty());
}

TEST_F(dcache_test, a_failed_fill_fails_the_request)
{
  define_memory_region(0x1000, 0x2000, cached());
  target->fail_at(0x1010);
  std::uint8_t byte = 0xEE;
  errno = 0;
  EXPECT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 0);
  EXPECT_EQ(errno, EIO);
}

TEST_F(dcache_test, a_failed_write_back_forgets_the_bytes_it_dirtied)
{
  define_memory_region(0x1000, 0x2000, cached());
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1040, &byte, 1, 0), 1);
  target->fail_at(0x1042);
  std::uint8_t bytes[2] = {0x11, 0x22};
  EXPECT_EQ(dcache_transfer(cache, 0x1041, bytes, 2, 1), 0);
  // The target took the first byte and refused the second.
  EXPECT_EQ(target->memory_at(0x1041, 2), (std::vector<std::uint8_t>{0x11, 0x42}));
  target->failing.clear();
  take_transfers();
  // A later write request writes only its own byte.
  std::uint8_t other = 0x33;
  ASSERT_EQ(dcache_transfer(cache, 0x1050, &other, 1, 1), 1);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1050, 1, 1}}));
  EXPECT_EQ(target->memory_at(0x1042, 1), std::vector<std::uint8_t>{0x42});
  // The refused byte is read from the target again, not from the cache.
  ASSERT_EQ(dcache_transfer(cache, 0x1042, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 0x42);
}

TEST_F(dcache_test, a_reset_empties_every_line)
{
  define_memory_region(0x1000, 0x2000, cached());
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 1);
  dcache_reset(cache);
  EXPECT_EQ(cache->valid_head, nullptr);
  take_transfers();
  ASSERT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 1);
  EXPECT_EQ(take_transfers().size(), 1u);
}

TEST_F(dcache_test, info_dcache_lists_the_lines_from_the_oldest)
{
  define_memory_region(0x1000, 0x2000, cached());
  EXPECT_EQ(output_of([] { dcache_info_command(nullptr, 0); }),
            "Dcache line width 32, depth 64\nCache state:\n");
  std::uint8_t byte = 0;
  ASSERT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 1);
  ASSERT_EQ(dcache_transfer(cache, 0x1003, &byte, 1, 0), 1);
  std::string data, states;
  for (int i = 0; i < 32; i++) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02x", i);
    data += cell;
    states += " 2";
  }
  EXPECT_EQ(output_of([] { dcache_info_command(nullptr, 0); }),
            "Dcache line width 32, depth 64\nCache state:\nLine at 00001000, referenced 1 times\n" +
                data + "\n" + states + "\n");
  dcache_destroy(cache);
  cache = dcache_create();
}

TEST_F(dcache_test, the_stack_sends_cacheable_regions_through_the_target_cache)
{
  init_dcache_commands();
  define_memory_region(0x1000, 0x2000, cached());
  reset_target_dcache();
  std::uint8_t bytes[4] = {};
  ASSERT_EQ(read_target_bytes(0x1100, bytes, 4), 0);
  ASSERT_EQ(read_target_bytes(0x1104, bytes, 4), 0);
  EXPECT_EQ(take_transfers(), (std::vector<std::vector<int>>{{0x1100, 32, 0}}));
  // Outside every region the default is not cacheable, whatever
  // "remotecache" says.
  remote_dcache_enabled = 1;
  target->set_memory(0x3000, {1, 2, 3, 4});
  ASSERT_EQ(read_target_bytes(0x3000, bytes, 4), 0);
  ASSERT_EQ(read_target_bytes(0x3000, bytes, 4), 0);
  EXPECT_EQ(take_transfers().size(), 2u);
  remote_dcache_enabled = 0;
  reset_target_dcache();
}

}  // namespace

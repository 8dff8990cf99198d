// Block pools: filling chunks, big blocks for large requests, alignment, and
// release back to a block, including big blocks made under other chunks.

#include "support/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class block_pool_test : public ::testing::Test {
protected:
  block_pool *pool = block_pool_create();

  void TearDown() override { block_pool_destroy(pool); }

  char *alloc_filled(std::size_t n, char fill)
  {
    auto *block = static_cast<char *>(block_pool_alloc(pool, n));
    EXPECT_NE(block, nullptr);
    std::memset(block, fill, n);
    return block;
  }

  std::vector<block_pool_chunk *> chunks() const
  {
    std::vector<block_pool_chunk *> list;
    for (block_pool_chunk *c = pool->newest_chunk; c != nullptr; c = c->next)
      list.push_back(c);
    return list;
  }

  bool in_chunk(const void *block, const block_pool_chunk *chunk) const
  {
    auto at = reinterpret_cast<std::uintptr_t>(block);
    auto start = reinterpret_cast<std::uintptr_t>(chunk);
    return start < at && at < start + block_pool_chunk_size;
  }
};

bool all_bytes_are(const char *block, std::size_t n, char fill)
{
  for (std::size_t i = 0; i < n; i++)
    if (block[i] != fill)
      return false;
  return true;
}

TEST_F(block_pool_test, the_first_chunk_fills_exactly_and_the_next_block_starts_another)
{
  ASSERT_NE(pool, nullptr);
  // A fresh pool holds no chunk until its first block.
  EXPECT_EQ(pool->newest_chunk, nullptr);
  char *block = alloc_filled(block_pool_chunk_room, 'a');
  block_pool_chunk *first = pool->newest_chunk;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(in_chunk(block, first));
  EXPECT_EQ(pool->bytes_left, 0u);
  char *next = alloc_filled(8, 'b');
  EXPECT_FALSE(in_chunk(next, first));
  EXPECT_EQ(chunks().size(), 2u);
  EXPECT_TRUE(all_bytes_are(block, block_pool_chunk_room, 'a'));
}

TEST_F(block_pool_test, large_requests_that_do_not_fit_get_a_big_block_and_small_ones_a_new_chunk)
{
  struct request_case {
    std::size_t size;
    bool big_block;
  };
  const request_case cases[] = {
      {block_pool_big_request, true},
      {block_pool_big_request - block_pool_alignment + 1, true}, // rounds up to the threshold
      {block_pool_big_request - block_pool_alignment, false},
  };
  for (const request_case &c : cases) {
    SCOPED_TRACE(c.size);
    block_pool_destroy(pool);
    pool = block_pool_create();
    // From a fresh pool every request fits in the first chunk.
    char *fresh = alloc_filled(c.size, 'f');
    EXPECT_EQ(chunks().size(), 1u);
    EXPECT_TRUE(in_chunk(fresh, pool->newest_chunk));

    alloc_filled(pool->bytes_left - 256, 'x'); // leave 256 + the first request's room
    std::size_t left = pool->bytes_left;
    block_pool_chunk *current = pool->newest_chunk;
    char *next_free = pool->next_free;
    alloc_filled(c.size, 'r');
    if (c.big_block) {
      EXPECT_EQ(pool->next_free, next_free) << "the current chunk stays in use";
      EXPECT_EQ(pool->bytes_left, left);
      EXPECT_NE(pool->newest_chunk->saved_next_free, nullptr);
    } else {
      EXPECT_NE(pool->newest_chunk, current);
      EXPECT_EQ(pool->newest_chunk->saved_next_free, nullptr);
    }
  }
}

TEST_F(block_pool_test, blocks_are_aligned_and_distinct_even_for_size_zero)
{
  std::vector<char *> blocks;
  for (std::size_t size : {0, 1, 3, 8, 13, 100, 600, 0, 2000, 7})
    blocks.push_back(alloc_filled(size, 'z'));
  for (std::size_t i = 0; i < blocks.size(); i++) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % block_pool_alignment, 0u);
    for (std::size_t j = 0; j < i; j++)
      EXPECT_NE(blocks[i], blocks[j]);
  }
}

TEST_F(block_pool_test, impossible_sizes_fail_instead_of_wrapping_around)
{
  EXPECT_EQ(block_pool_alloc(pool, SIZE_MAX), nullptr);
  EXPECT_EQ(block_pool_alloc(pool, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(block_pool_alloc(pool, SIZE_MAX - block_pool_header_size), nullptr);
}

TEST_F(block_pool_test, releasing_to_the_first_block_of_a_fresh_pool_leaves_one_empty_chunk)
{
  char *first = alloc_filled(40, 'a');
  for (int i = 0; i < 100; i++)
    alloc_filled(i % 3 == 0 ? 700 : 90, 'b');
  block_pool_release_to(pool, first);
  EXPECT_EQ(chunks().size(), 1u);
  EXPECT_EQ(pool->bytes_left, block_pool_chunk_room);
  EXPECT_EQ(block_pool_alloc(pool, 40), first);
}

TEST_F(block_pool_test, release_to_a_mark_keeps_older_blocks_and_resumes_at_the_mark)
{
  std::vector<std::pair<char *, std::size_t>> older;
  for (int i = 0; i < 60; i++) {
    std::size_t size = i % 5 == 0 ? 900 : 70;
    older.emplace_back(alloc_filled(size, static_cast<char>('A' + i % 26)), size);
  }
  char *mark = alloc_filled(64, 'M');
  for (int i = 0; i < 60; i++)
    alloc_filled(i % 4 == 0 ? 1500 : 200, 'z');

  block_pool_release_to(pool, mark);
  for (std::size_t i = 0; i < older.size(); i++)
    EXPECT_TRUE(all_bytes_are(older[i].first, older[i].second, static_cast<char>('A' + i % 26)))
        << "block " << i;
  EXPECT_EQ(block_pool_alloc(pool, 64), mark);
}

TEST_F(block_pool_test, big_blocks_made_before_the_block_under_the_same_chunk_stay)
{
  alloc_filled(block_pool_chunk_room - 256, 's'); // too little room left for the big requests
  block_pool_chunk *small = pool->newest_chunk;
  char *early_big = alloc_filled(1000, 'E');
  char *between = alloc_filled(32, 'b');
  char *mark = alloc_filled(16, 'M');
  alloc_filled(1000, 'L'); // made after the mark
  block_pool_release_to(pool, mark);
  std::vector<block_pool_chunk *> expected_chain = {pool->newest_chunk, small};
  ASSERT_EQ(chunks(), expected_chain);
  EXPECT_EQ(reinterpret_cast<char *>(pool->newest_chunk) + block_pool_header_size, early_big);
  EXPECT_TRUE(all_bytes_are(early_big, 1000, 'E'));

  // Releasing to the big block itself goes back to where the pool stood
  // when it was made, before the blocks that followed it.
  block_pool_release_to(pool, early_big);
  EXPECT_EQ(chunks(), std::vector<block_pool_chunk *>{small});
  EXPECT_EQ(pool->next_free, between);
}

TEST_F(block_pool_test, big_blocks_made_under_a_later_chunk_go_whatever_their_address)
{
  // A big block remembers a position in the chunk that was current when it
  // was made; once that chunk is freed the block must go too, or releasing
  // to it later would resume allocation inside freed memory.  A hole freed
  // below the first chunk lets the C heap put the second chunk at a lower
  // address, where comparing positions across chunks would keep the blocks.
  block_pool_destroy(pool);
  static void *volatile hole; // volatile, so the compiler keeps the hole
  hole = std::malloc(block_pool_chunk_size);
  pool = block_pool_create();
  char *mark = alloc_filled(16, 'M');
  std::free(hole);
  block_pool_chunk *first = pool->newest_chunk;
  alloc_filled(pool->bytes_left, 'f');
  alloc_filled(100, 's'); // starts a second small chunk
  for (int i = 0; i < 8; i++)
    alloc_filled(2000, 'B'); // big blocks made while the second chunk is current
  block_pool_release_to(pool, mark);
  EXPECT_EQ(chunks(), std::vector<block_pool_chunk *>{first});
  EXPECT_EQ(pool->next_free, mark);
  EXPECT_EQ(pool->bytes_left, block_pool_chunk_room);
}

TEST(block_pool_death_test, releasing_to_a_block_of_no_chunk_aborts)
{
  block_pool *pool = block_pool_create();
  static char elsewhere[16];
  EXPECT_DEATH(block_pool_release_to(pool, elsewhere), "");
  block_pool_destroy(pool);
}

} // namespace

// Byte caches: one stored copy per distinct byte string, growth of the
// bucket table, what counts as memory used, and the statistics report in
// full for an empty and a tiny cache.

#include "core/bcache.h"

#include "core/pager.h"
#include "core/ui_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stores byte strings in a cache and checks pointer identity, the counters kept in the cache, the
// growth of the bucket table and the text of the statistics report. The fixture gives each test a
// fresh cache and points out_stream at a memory stream without page limits, so a report can be
// read back as a string. Tests that need another load, or no cache at all, stand outside the
// fixture and free what they create. Most checks compare the pointers that interning returns:
// equal pointers mean one shared copy.
class bcache_test : public ::testing::Test {
protected:
  void SetUp() override
  {
    cache = new_bcache();
    saved_out = out_stream;
    saved_height = screen_height;
    saved_width = chars_per_line;
    out_stream = new_memory_stream();
    screen_height = -1;
    chars_per_line = -1;
  }
  void TearDown() override
  {
    free_bcache(cache);
    delete_stream(out_stream);
    out_stream = saved_out;
    screen_height = saved_height;
    chars_per_line = saved_width;
  }

  // Passes the length explicitly, so strings with embedded zero bytes go in whole. The result
  // points at the cache's copy, not at the argument, and stays usable after the temporary string
  // is gone.
  const void *intern(const std::string &bytes)
  {
    return bcache_intern(bytes.data(), bytes.size(), cache);
  }
  // The stream is not rewound, so the result holds everything printed since SetUp. Call it once
  // per test, or the second text will include the first.
  std::string report(const char *name)
  {
    print_bcache_report(cache, name);
    return stream_to_string(out_stream);
  }

  bcache *cache = nullptr;
  ui_file *saved_out = nullptr;
  int saved_height = 0;
  int saved_width = 0;
};

TEST_F(bcache_test, equal_bytes_share_one_copy)
{
  const void *first = intern("abc");
  const void *second = intern(std::string("abc"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(static_cast<const char *>(first), 3), "abc");
  // The totals count requests and the unique figures count stored copies: two requests of 3 bytes
  // make 2 and 6, against 1 and 3 for the single copy.
  EXPECT_EQ(cache->total_count, 2);
  EXPECT_EQ(cache->unique_count, 1);
  EXPECT_EQ(cache->total_size, 6);
  EXPECT_EQ(cache->unique_size, 3);
}

TEST_F(bcache_test, length_is_part_of_the_identity)
{
  const void *prefix = intern("ab");
  const void *longer = intern("abc");
  // The explicit length 3 keeps the trailing zero byte; built from the literal alone, the string
  // would stop at it and equal "ab".
  const void *with_nul = intern(std::string("ab\0", 3));
  EXPECT_NE(prefix, longer);
  EXPECT_NE(prefix, with_nul);
  EXPECT_NE(longer, with_nul);
  const void *empty = intern("");
  EXPECT_EQ(intern(""), empty);
  EXPECT_NE(empty, prefix);
  EXPECT_EQ(cache->unique_count, 4);
  EXPECT_EQ(intern("ab"), prefix);
}

// The two strings differ only in byte 0, and the distinct last byte shows that the stored copy
// reaches its full 20000 bytes. The first copy must also survive the insertion of the second.
TEST_F(bcache_test, long_strings_are_kept_whole)
{
  std::string big(20000, 'x');
  big[19999] = 'y';
  const void *stored = intern(big);
  std::string other = big;
  other[0] = 'z';
  EXPECT_NE(intern(other), stored);
  EXPECT_EQ(std::string(static_cast<const char *>(stored), big.size()), big);
  EXPECT_EQ(intern(big), stored);
}

TEST_F(bcache_test, grows_at_five_entries_per_bucket_and_keeps_every_copy)
{
  std::vector<const void *> stored;
  for (int i = 0; i < 5105; i++)
    stored.push_back(intern("name" + std::to_string(i)));
  // 1021 buckets times 5 entries is 5105, so the table is exactly full and has not grown yet. The
  // next new string is the one that moves it to 2053 buckets.
  EXPECT_EQ(cache->bucket_count, 1021u);
  stored.push_back(intern("name5105"));
  EXPECT_EQ(cache->bucket_count, 2053u);
  // Growth may relink the entries but must not move their bytes, since callers hold the pointers.
  // This second pass adds requests and no entries, hence the doubled total below.
  for (int i = 0; i < 5106; i++)
    ASSERT_EQ(intern("name" + std::to_string(i)), stored[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(cache->unique_count, 5106);
  EXPECT_EQ(cache->total_count, 2 * 5106);
}

// With a load of 1 the limit is 1021 * 1 entries, so the 1022nd string triggers the growth that
// takes 5106 strings at the default load.
TEST(bcache_load_test, a_cache_made_with_one_entry_per_bucket_grows_at_that_load)
{
  bcache *cache = new_bcache_with_load(1);
  std::vector<const void *> stored;
  for (int i = 0; i < 1021; i++) {
    std::string bytes = "name" + std::to_string(i);
    stored.push_back(bcache_intern(bytes.data(), bytes.size(), cache));
  }
  EXPECT_EQ(cache->bucket_count, 1021u);
  stored.push_back(bcache_intern("name1021", 8, cache));
  EXPECT_EQ(cache->bucket_count, 2053u);
  for (int i = 0; i < 1022; i++) {
    std::string bytes = "name" + std::to_string(i);
    ASSERT_EQ(bcache_intern(bytes.data(), bytes.size(), cache), stored[static_cast<std::size_t>(i)])
        << i;
  }
  EXPECT_EQ(cache->unique_count, 1022);
  free_bcache(cache);
}

// The bucket table does not show in this figure, while the chunks are already counted before the
// first entry. The 200 blocks differ in their first byte, which holds i, so none is shared and at
// least 200000 bytes must be in use.
TEST_F(bcache_test, bytes_used_counts_the_entry_chunks_only)
{
  std::size_t before = bcache_bytes_used(cache);
  EXPECT_GT(before, 0u);
  intern("x");  // allocates the 1021 buckets
  EXPECT_EQ(bcache_bytes_used(cache), before);
  std::string block(1000, 'a');
  for (int i = 0; i < 200; i++) {
    block[0] = static_cast<char>(i);
    block[1] = static_cast<char>(i >> 8);
    intern(block);
  }
  EXPECT_GE(bcache_bytes_used(cache), 200u * 1000u);
}

// The "\xff" row requires bytes to be read as unsigned: sign extension would give 0xFFFFFFFF in
// place of 0xFF.
TEST(bcache_hash_test, values)
{
  struct hash_case {
    const char *bytes;
    std::size_t length;
    std::uint32_t hash;
  };
  for (auto [bytes, length, hash] : std::vector<hash_case>{
           {"", 0, 0}, {"a", 1, 0x61}, {"ab", 2, 0x610098D1}, {"\xff", 1, 0xFF}})
    EXPECT_EQ(bcache_hash_bytes(bytes, length), hash) << bytes;
}

// Before the first entry there are no buckets, so the memory line shows 0 and each ratio would
// divide by zero; those lines print "(not applicable)".
TEST_F(bcache_test, report_of_an_empty_cache)
{
  EXPECT_EQ(report("psymbol cache"),
            "  Cached 'psymbol cache' statistics:\n"
            "    Total object count:  0\n"
            "    Unique object count: 0\n"
            "    Percentage of duplicates, by count: (not applicable)\n"
            "\n"
            "    Total object size:   0\n"
            "    Unique object size:  0\n"
            "    Percentage of duplicates, by size:  (not applicable)\n"
            "\n"
            "    Total memory used by bcache, including overhead: 0\n"
            "    Percentage memory overhead: (not applicable)\n"
            "    Net memory savings:         (not applicable)\n"
            "\n"
            "    Hash table size:             0\n"
            "    Hash table population:     (not applicable)\n"
            "    Median hash chain length:    0\n"
            "    Average hash chain length: (not applicable)\n"
            "    Maximum hash chain length:   0\n"
            "\n");
}

TEST_F(bcache_test, report_of_a_tiny_cache)
{
  // Three requests total 3 + 3 + 2 = 8 bytes and two copies hold 5, so duplicates are 1/3 (33%) by
  // count and 3/8 (37%) by size. Overhead is 1021 * 4 + 2 * 8 = 4100 bytes, or 82000% of 5; with
  // the data that makes 4105, and (8 - 4105) / 8 gives -51212%. Percentages are cut, not rounded.
  intern("abc");
  intern("abc");
  intern("de");
  // Structure size: 1021 buckets of 4 bytes, and 8 bytes of header per
  // entry.  A cache this small costs far more than it saves.
  EXPECT_EQ(report("macro cache"),
            "  Cached 'macro cache' statistics:\n"
            "    Total object count:  3\n"
            "    Unique object count: 2\n"
            "    Percentage of duplicates, by count:  33%\n"
            "\n"
            "    Total object size:   8\n"
            "    Unique object size:  5\n"
            "    Percentage of duplicates, by size:   37%\n"
            "\n"
            "    Total memory used by bcache, including overhead: 4105\n"
            "    Percentage memory overhead: 82000%\n"
            "    Net memory savings:         -51212%\n"
            "\n"
            "    Hash table size:           1021\n"
            "    Hash table population:       0%\n"
            "    Median hash chain length:    0\n"
            "    Average hash chain length:   0\n"
            "    Maximum hash chain length:   1\n"
            "\n");
}

// 5105 distinct strings fill 1021 buckets to exactly 5 each on average, the last count before
// growth. Only lines that do not depend on how the hash spreads the entries are checked.
TEST_F(bcache_test, report_of_a_full_table)
{
  for (int i = 0; i < 5105; i++)
    intern(std::to_string(i));
  std::string text = report("c");
  EXPECT_NE(text.find("    Hash table size:           1021\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Average hash chain length:   5\n"), std::string::npos) << text;
}

// Comparing by subtraction would overflow for pairs such as INT_MIN and 3, or INT_MAX and -1, and
// put them in the wrong order.
TEST(bcache_compare_test, orders_ints_without_overflow)
{
  int values[] = {3, INT_MIN, INT_MAX, -1, 0};
  std::qsort(values, 5, sizeof(int), compare_int_values);
  EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{INT_MIN, -1, 0, 3, INT_MAX}));
}

TEST(bcache_free_test, freeing_null_does_nothing)
{
  free_bcache(nullptr);
}

}  // namespace

// Byte caches: hashing into chained buckets that grow through a fixed list
// of sizes at five entries per bucket (or the load a cache is made with),
// entries carved from the cache's obstack, and the statistics report.

#include "core/bcache.h"

#include "core/memory.h"
#include "core/pager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Mostly primes; 262144 is the one row that is not.
constexpr std::array<std::size_t, 22> bucket_sizes = {
    1021,     2053,     4099,      8191,      16381,     32771,     65537,     131071,
    262144,   524287,   1048573,   2097143,   4194301,   8388617,   16777213,  33554467,
    67108859, 134217757, 268435459, 536870923, 1073741827, 2147483659u,
};

// With 5 entries per bucket, a table of 1021 buckets grows to 2053 once it holds 5105 distinct
// strings.
constexpr std::size_t default_chain_load = 5;

// The sizes the report counts, whatever the host's pointers.
constexpr long reported_entry_header = 8;
constexpr long reported_bucket_size = 4;

// The bytes start right behind the header, where bcache_intern copies them.
const char *entry_bytes(const bcache_entry *entry)
{
  return reinterpret_cast<const char *>(entry + 1);
}

std::size_t next_bucket_count(std::size_t current)
{
  // The first size strictly above the current one, which relies on the rows ascending: 0 gives
  // 1021 and 1021 gives 2053. Past the last row the count doubles.
  auto row = std::upper_bound(bucket_sizes.begin(), bucket_sizes.end(), current);
  return row != bucket_sizes.end() ? *row : current * 2;
}

// Relinks the existing entries into a larger table without moving them, so pointers bcache_intern
// has already returned stay valid. A new cache has no buckets; the loop then does nothing and this
// makes its first table.
void grow_bcache_table(bcache *cache)
{
  std::size_t new_count = next_bucket_count(cache->bucket_count);
  auto **new_buckets = static_cast<bcache_entry **>(calloc_or_die(new_count, sizeof(bcache_entry *)));
  // Charges just the added buckets: 4084 bytes for the first 1021, then 4128 for growing to 2053,
  // in total 4 * 2053.
  cache->structure_size += reported_bucket_size * static_cast<long>(new_count - cache->bucket_count);
  for (std::size_t i = 0; i < cache->bucket_count; i++) {
    for (bcache_entry *entry = cache->buckets[i], *next; entry; entry = next) {
      // Read before the relinking below overwrites it.
      next = entry->next;
      std::size_t bucket = entry->hash % new_count;
      entry->next = new_buckets[bucket];
      new_buckets[bucket] = entry;
    }
  }
  free_if_set(cache->buckets);
  cache->buckets = new_buckets;
  cache->bucket_count = new_count;
}

}  // namespace

bcache *new_bcache()
{
  return new_bcache_with_load(default_chain_load);
}

bcache *new_bcache_with_load(std::size_t entries_per_bucket)
{
  // Zeroed, so the cache starts with no bucket array; the first bcache_intern makes one.
  auto *cache = static_cast<bcache *>(calloc_or_die(1, sizeof(bcache)));
  obstack_start(&cache->entries, 0, 0, alloc_or_die, free_if_set);
  // A load of 0 would put the growth threshold at 0, and every call would enlarge the table.
  cache->max_chain_load = entries_per_bucket > 0 ? entries_per_bucket : 1;
  return cache;
}

void free_bcache(bcache *cache)
{
  if (!cache)
    return;
  obstack_release_to(&cache->entries, nullptr);
  // The bucket array is a separate allocation from the entries. The cache itself goes last,
  // because it holds the pointers to both.
  free_if_set(cache->buckets);
  free_if_set(cache);
}

std::uint32_t bcache_hash_bytes(const void *bytes, std::size_t length)
{
  // Unsigned arithmetic wraps at 32 bits by design. Bytes 1, 2 give 1, then 16777619 ^ 2 =
  // 16777617. Strings made up of zero bytes hash to 0 at any length, so a lookup must compare
  // lengths too.
  std::uint32_t h = 0;
  auto *p = static_cast<const unsigned char *>(bytes);
  for (std::size_t i = 0; i < length; i++)
    h = (h * 16777619u) ^ p[i];
  return h;
}

const void *bcache_intern(const void *bytes, std::size_t length, bcache *cache)
{
  // Must come before the bucket is computed: growth changes the modulus, and on a new cache, where
  // 0 >= 0 holds, it keeps the modulus from being 0. A call that turns out to be a duplicate can
  // also trigger it.
  if (static_cast<std::size_t>(cache->unique_count) >= cache->max_chain_load * cache->bucket_count)
    grow_bcache_table(cache);

  // Totals count each call, duplicates included, while the unique figures below change only for a
  // new entry; the report takes duplicates as the difference.
  cache->total_size += static_cast<long>(length);
  cache->total_count++;

  std::uint32_t hash = bcache_hash_bytes(bytes, length);
  std::size_t bucket = hash % cache->bucket_count;
  // The cheap hash and length tests come first, and equal lengths keep memcmp within the stored
  // bytes.
  for (bcache_entry *entry = cache->buckets[bucket]; entry; entry = entry->next)
    if (entry->hash == hash && entry->length == length &&
        std::memcmp(entry_bytes(entry), bytes, length) == 0)
      return entry_bytes(entry);

  auto *entry = static_cast<bcache_entry *>(obstack_take(&cache->entries, sizeof(bcache_entry) + length));
  entry->length = length;
  entry->hash = hash;
  // An empty string still gets an entry, consisting of the header alone.
  if (length != 0)
    std::memcpy(entry + 1, bytes, length);
  entry->next = cache->buckets[bucket];
  cache->buckets[bucket] = entry;

  cache->unique_size += static_cast<long>(length);
  cache->unique_count++;
  // A new 10-byte string adds 18, whatever the real header size is.
  cache->structure_size += static_cast<long>(length) + reported_entry_header;
  return entry_bytes(entry);
}

std::size_t bcache_bytes_used(const bcache *cache)
{
  return obstack_bytes_used(&cache->entries);
}

int compare_int_values(const void *a, const void *b)
{
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  // Not x - y, which overflows for values far apart.
  return (x > y) - (x < y);
}

void print_percent_line(long part, long whole)
{
  // Multiplying first keeps the fraction until the division, which truncates: 2 of 3 prints 66%.
  if (whole == 0)
    print_paged("(not applicable)\n");
  else
    print_paged("%3d%%\n", static_cast<int>(part * 100 / whole));
}

void print_bcache_report(const bcache *cache, const char *name)
{
  std::vector<int> chain_lengths(cache->bucket_count);
  for (std::size_t i = 0; i < cache->bucket_count; i++)
    for (const bcache_entry *entry = cache->buckets[i]; entry; entry = entry->next)
      chain_lengths[i]++;
  // Sorted, the median and the longest chain can be read by position. Empty buckets count as
  // chains of length 0, so the median is 0 when more than half are empty.
  std::sort(chain_lengths.begin(), chain_lengths.end());
  int median = 0, longest = 0;
  long population = 0;
  // A cache that was never used has no buckets, and the figures stay 0.
  if (!chain_lengths.empty()) {
    median = chain_lengths[cache->bucket_count / 2];
    longest = chain_lengths.back();
    population = std::count_if(chain_lengths.begin(), chain_lengths.end(), [](int n) { return n > 0; });
  }
  auto buckets = static_cast<long>(cache->bucket_count);

  print_paged("  Cached '%s' statistics:\n", name);
  print_paged("    Total object count:  %ld\n", cache->total_count);
  print_paged("    Unique object count: %lu\n", static_cast<unsigned long>(cache->unique_count));
  print_paged("    Percentage of duplicates, by count: ");
  print_percent_line(cache->total_count - cache->unique_count, cache->total_count);
  print_paged("\n");

  print_paged("    Total object size:   %ld\n", cache->total_size);
  print_paged("    Unique object size:  %ld\n", cache->unique_size);
  print_paged("    Percentage of duplicates, by size:  ");
  print_percent_line(cache->total_size - cache->unique_size, cache->total_size);
  print_paged("\n");

  print_paged("    Total memory used by bcache, including overhead: %ld\n", cache->structure_size);
  print_paged("    Percentage memory overhead: ");
  // Overhead is relative to the unique bytes: 1500 bytes of structure for 1000 unique bytes is
  // 50%.
  print_percent_line(cache->structure_size - cache->unique_size, cache->unique_size);
  print_paged("    Net memory savings:         ");
  // Negative while the cache costs more than it saves: 1000 bytes requested against 5000 of
  // structure gives -400%.
  print_percent_line(cache->total_size - cache->structure_size, cache->total_size);
  print_paged("\n");

  print_paged("    Hash table size:           %3d\n", static_cast<int>(buckets));
  print_paged("    Hash table population:     ");
  print_percent_line(population, buckets);
  print_paged("    Median hash chain length:  %3d\n", median);
  print_paged("    Average hash chain length: ");
  // Whole-number division over all buckets, empty ones included: 5104 entries in 1021 buckets
  // print 4.
  if (buckets > 0)
    print_paged("%3lu\n", static_cast<unsigned long>(cache->unique_count) / cache->bucket_count);
  else
    print_paged("(not applicable)\n");
  print_paged("    Maximum hash chain length: %3d\n", longest);
  print_paged("\n");
}

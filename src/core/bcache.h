// Byte caches: each distinct byte string is stored once and every caller
// gets the shared copy, so equal names and partial symbols read from debug
// information cost their bytes once.  Entries live on an obstack and go
// only with the whole cache.
#pragma once

#include "support/obstack.h"

#include <cstddef>
#include <cstdint>

// On the obstack: the header, then the bytes.
struct bcache_entry {
  bcache_entry *next;
  std::size_t length;
  // The full hash of the bytes: chains are walked and the table regrown
  // without hashing or comparing the stored bytes again.
  std::uint32_t hash;
};

struct bcache {
  obstack entries;
  std::size_t bucket_count;
  bcache_entry **buckets;
  long unique_count;
  long total_count;  // calls of bcache_intern
  long unique_size;
  long total_size;
  // Bytes the cache costs, as the statistics report them: each entry's
  // bytes plus an 8-byte header, and 4 bytes per bucket.
  long structure_size;
  // The table grows when there are this many entries per bucket.
  std::size_t max_chain_load;
};

// Grows at five entries per bucket.
bcache *new_bcache();
// Grows at ENTRIES_PER_BUCKET (at least 1): a cache looked up far more
// often than it gains entries trades bucket memory for shorter chains.
bcache *new_bcache_with_load(std::size_t entries_per_bucket);
// Null is allowed.
void free_bcache(bcache *cache);
// The stored copy of the LENGTH bytes, valid as long as CACHE.
const void *bcache_intern(const void *bytes, std::size_t length, bcache *cache);
std::uint32_t bcache_hash_bytes(const void *bytes, std::size_t length);
// The bytes of the obstack's chunks; the bucket array is not counted.
std::size_t bcache_bytes_used(const bcache *cache);
// The statistics, paged to out_stream.
void print_bcache_report(const bcache *cache, const char *name);
// "%3d%%\n" of PART * 100 / WHOLE, or "(not applicable)\n" when WHOLE is 0.
void print_percent_line(long part, long whole);
// A sorting comparison of two ints: negative, 0 or positive.
int compare_int_values(const void *a, const void *b);

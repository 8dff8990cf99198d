// Block pools: many small blocks handed out from fixed-size chunks and freed
// together, or back to a given block.  Every open object file owns one, and
// its records and hash entries come from it.
#pragma once

#include <cstddef>

// Newest first.  A big block is a chunk of its own for one large request; it
// remembers where the pool's next free byte stood when it was made (small
// chunks leave that word null, which is how the two kinds are told apart).
struct block_pool_chunk {
  block_pool_chunk *next;
  char *saved_next_free;
};

struct block_pool {
  char *next_free;
  std::size_t bytes_left;
  block_pool_chunk *newest_chunk;
};

constexpr std::size_t block_pool_chunk_size = 4064;
constexpr std::size_t block_pool_alignment = alignof(std::max_align_t);
constexpr std::size_t block_pool_header_size =
    (sizeof(block_pool_chunk) + block_pool_alignment - 1) / block_pool_alignment * block_pool_alignment;
constexpr std::size_t block_pool_chunk_room = block_pool_chunk_size - block_pool_header_size;
constexpr std::size_t block_pool_big_request = 512;

// Null when memory runs out.  The first chunk comes with the first block.
block_pool *block_pool_create();
// A block of at least SIZE bytes (0 counts as 1), aligned to
// block_pool_alignment; null when memory runs out or SIZE is impossibly large.
void *block_pool_alloc(block_pool *pool, std::size_t size);
void block_pool_destroy(block_pool *pool);
// Frees BLOCK and everything allocated after it; allocation goes on at
// BLOCK's address.  A BLOCK that the pool never handed out aborts.
void block_pool_release_to(block_pool *pool, void *block);

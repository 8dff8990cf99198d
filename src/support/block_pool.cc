// Block pools: chunk allocation, big blocks for large requests, and release
// back to a block.

#include "support/block_pool.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::uintptr_t address_of(const void *p)
{
  return reinterpret_cast<std::uintptr_t>(p);
}

char *chunk_data(block_pool_chunk *chunk)
{
  return reinterpret_cast<char *>(chunk) + block_pool_header_size;
}

bool is_big_block(const block_pool_chunk *chunk)
{
  return chunk->saved_next_free != nullptr;
}

char *small_chunk_end(block_pool_chunk *chunk)
{
  return reinterpret_cast<char *>(chunk) + block_pool_chunk_size;
}

bool chunk_holds(block_pool_chunk *chunk, const void *block)
{
  if (is_big_block(chunk))
    return chunk_data(chunk) == block;
  return address_of(chunk) < address_of(block) && address_of(block) < address_of(small_chunk_end(chunk));
}

block_pool_chunk *new_chunk(std::size_t size, block_pool_chunk *next, char *saved_next_free)
{
  void *memory = std::malloc(size);
  if (memory == nullptr)
    return nullptr;
  return ::new (memory) block_pool_chunk{next, saved_next_free};
}

// Frees the chain from FIRST up to, not including, STOP.
void free_chunks(block_pool_chunk *first, block_pool_chunk *stop)
{
  while (first != stop) {
    block_pool_chunk *next = first->next;
    std::free(first);
    first = next;
  }
}

void make_current(block_pool *pool, block_pool_chunk *small_chunk, char *next_free)
{
  pool->next_free = next_free;
  pool->bytes_left = static_cast<std::size_t>(small_chunk_end(small_chunk) - next_free);
}

} // namespace

// The first chunk is made by the first allocation, so that a pool nobody
// allocates from (an archive member never read, say) costs no chunk.
block_pool *block_pool_create()
{
  return new (std::nothrow) block_pool{nullptr, 0, nullptr};
}

void *block_pool_alloc(block_pool *pool, std::size_t size)
{
  if (size == 0)
    size = 1;
  if (size > SIZE_MAX - block_pool_header_size - block_pool_alignment)
    return nullptr;
  std::size_t n = (size + block_pool_alignment - 1) & ~(block_pool_alignment - 1);

  // The oldest chunk is always a small one.
  if (pool->newest_chunk == nullptr) {
    block_pool_chunk *first = new_chunk(block_pool_chunk_size, nullptr, nullptr);
    if (first == nullptr)
      return nullptr;
    pool->newest_chunk = first;
    make_current(pool, first, chunk_data(first));
  }

  if (n <= pool->bytes_left) {
    char *block = pool->next_free;
    pool->next_free += n;
    pool->bytes_left -= n;
    return block;
  }
  if (n >= block_pool_big_request) {
    // The current small chunk stays current; its free space is not lost.
    block_pool_chunk *big = new_chunk(block_pool_header_size + n, pool->newest_chunk, pool->next_free);
    if (big == nullptr)
      return nullptr;
    pool->newest_chunk = big;
    return chunk_data(big);
  }
  block_pool_chunk *chunk = new_chunk(block_pool_chunk_size, pool->newest_chunk, nullptr);
  if (chunk == nullptr)
    return nullptr;
  pool->newest_chunk = chunk;
  make_current(pool, chunk, chunk_data(chunk) + n);
  return chunk_data(chunk);
}

void block_pool_destroy(block_pool *pool)
{
  if (pool == nullptr)
    return;
  free_chunks(pool->newest_chunk, nullptr);
  delete pool;
}

void block_pool_release_to(block_pool *pool, void *block)
{
  block_pool_chunk *holder = pool->newest_chunk;
  while (holder != nullptr && !chunk_holds(holder, block))
    holder = holder->next;
  if (holder == nullptr)
    std::abort(); // not a block of this pool

  if (is_big_block(holder)) {
    char *resume = holder->saved_next_free;
    block_pool_chunk *older = holder->next;
    free_chunks(pool->newest_chunk, older);
    pool->newest_chunk = older;
    // The small chunk that was current when the big block was made; the
    // oldest chunk is always a small one.
    block_pool_chunk *current = older;
    while (is_big_block(current))
      current = current->next;
    make_current(pool, current, resume);
    return;
  }

  // Only the big blocks lying directly in front of the holder were made while
  // it was current; their saved positions point into it and can be compared
  // with the block.  Everything newer than the last small chunk made after
  // the holder belongs to later chunks and goes whatever its saved position.
  block_pool_chunk *last_newer_small = nullptr;
  for (block_pool_chunk *c = pool->newest_chunk; c != holder; c = c->next)
    if (!is_big_block(c))
      last_newer_small = c;
  block_pool_chunk *candidates = pool->newest_chunk;
  if (last_newer_small != nullptr) {
    candidates = last_newer_small->next;
    free_chunks(pool->newest_chunk, candidates);
  }

  block_pool_chunk **link = &pool->newest_chunk;
  block_pool_chunk *c = candidates;
  while (c != holder) {
    block_pool_chunk *next = c->next;
    if (address_of(c->saved_next_free) <= address_of(block)) {
      *link = c;
      link = &c->next;
    } else {
      std::free(c);
    }
    c = next;
  }
  *link = holder;
  make_current(pool, holder, static_cast<char *>(block));
}

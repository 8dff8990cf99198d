// The slow paths of object stacks: starting, moving a growing object to a
// new chunk, releasing back to a mark, and the default failure report.

#include "support/obstack.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// Supplies object stacks with chunks, moves an object that outgrows its chunk, and frees chunks
// back to a given object. The chunks form a list from current_chunk through their previous links,
// and the object being built lies in the current one, between object_begin and free_pointer. Both
// start functions store the chunk functions and the flag that selects their form before calling
// start_common, because allocate_chunk reads them. After that, the header's inline operations call
// obstack_grow_chunk when the current chunk has too little room.
void (*obstack_failure_hook)() = obstack_out_of_memory;
int obstack_exit_status = 1;

namespace {

std::uintptr_t address_of(const void *p)
{
  return reinterpret_cast<std::uintptr_t>(p);
}

// Rounds the first byte after the header up to the alignment. With a mask of 15 and a base at
// address 24, 24 + 15 = 39 masks down to 32, so the objects start 8 bytes further on.
char *chunk_contents(obstack_chunk *chunk, std::uintptr_t align_mask)
{
  char *base = reinterpret_cast<char *>(chunk) + sizeof(obstack_chunk);
  std::uintptr_t at = address_of(base);
  return base + (((at + align_mask) & ~align_mask) - at);
}

// What a chunk needs besides its objects: the header and the worst case of
// aligning the first object.
std::size_t chunk_overhead(std::uintptr_t align_mask)
{
  return sizeof(obstack_chunk) + align_mask;
}

obstack_chunk *allocate_chunk(obstack *ob, std::size_t size)
{
  void *block = (ob->obstack_flags & obstack_flag_uses_arg)
                    ? ob->chunk_alloc.with_arg(ob->alloc_arg, size)
                    : ob->chunk_alloc.plain(size);
  if (block == nullptr) {
    ob->obstack_flags |= obstack_flag_alloc_failed;
    obstack_failure_hook();
    return nullptr;
  }
  auto *chunk = ::new (block) obstack_chunk{};
  chunk->end = static_cast<char *>(block) + size;
  return chunk;
}

void free_chunk(obstack *ob, obstack_chunk *chunk)
{
  if (ob->obstack_flags & obstack_flag_uses_arg)
    ob->chunk_free.with_arg(ob->alloc_arg, chunk);
  else
    ob->chunk_free.plain(chunk);
}

// The end address counts as inside, because an empty object may start exactly there when the chunk
// is full.
bool chunk_holds(const obstack_chunk *chunk, const void *address)
{
  return address_of(chunk) < address_of(address) && address_of(address) <= address_of(chunk->end);
}

int start_common(obstack *ob, std::size_t chunk_bytes, std::size_t alignment)
{
  if (chunk_bytes == 0)
    chunk_bytes = obstack_default_chunk_bytes;
  if (alignment == 0)
    alignment = obstack_default_alignment;
  // An alignment that is no power of two is rounded up: 12 becomes 16, giving the mask 15.
  ob->align_mask = std::bit_ceil(alignment) - 1;
  // A chunk smaller than its own overhead would put the first object past
  // its end.
  if (chunk_bytes < chunk_overhead(ob->align_mask))
    chunk_bytes = chunk_overhead(ob->align_mask);
  ob->chunk_bytes = chunk_bytes;
  // Only these two flags are cleared; the one selecting the form of the chunk functions must
  // survive for allocate_chunk.
  ob->obstack_flags &= ~(obstack_flag_maybe_empty_object | obstack_flag_alloc_failed);
  ob->scratch = nullptr;

  obstack_chunk *chunk = allocate_chunk(ob, chunk_bytes);
  if (chunk == nullptr) {
    ob->current_chunk = nullptr;
    ob->object_begin = ob->free_pointer = ob->chunk_end = nullptr;
    return 0;
  }
  chunk->previous = nullptr;
  ob->current_chunk = chunk;
  ob->object_begin = ob->free_pointer = chunk_contents(chunk, ob->align_mask);
  ob->chunk_end = chunk->end;
  return 1;
}

} // namespace

int obstack_start(obstack *ob, std::size_t chunk_bytes, std::size_t alignment,
                  void *(*chunk_alloc)(std::size_t), void (*chunk_free)(void *))
{
  ob->chunk_alloc.plain = chunk_alloc;
  ob->chunk_free.plain = chunk_free;
  ob->alloc_arg = nullptr;
  ob->obstack_flags = 0;
  return start_common(ob, chunk_bytes, alignment);
}

int obstack_start_with_arg(obstack *ob, std::size_t chunk_bytes, std::size_t alignment,
                           void *(*chunk_alloc)(void *, std::size_t),
                           void (*chunk_free)(void *, void *), void *alloc_arg)
{
  ob->chunk_alloc.with_arg = chunk_alloc;
  ob->chunk_free.with_arg = chunk_free;
  ob->alloc_arg = alloc_arg;
  ob->obstack_flags = obstack_flag_uses_arg;
  return start_common(ob, chunk_bytes, alignment);
}

void obstack_grow_chunk(obstack *ob, std::size_t n)
{
  std::size_t s = obstack_object_size(ob);
  std::size_t overhead = chunk_overhead(ob->align_mask);
  std::size_t slack = s / 8 + 100;
  // N is compared with what remains rather than added first, as a sum with a huge N could wrap to
  // a small size.
  if (n > SIZE_MAX - s - slack - overhead) {
    // No chunk can be that large: the same as running out of memory.
    ob->obstack_flags |= obstack_flag_alloc_failed;
    obstack_failure_hook();
    std::abort();
  }
  // The slack grows with the object, so repeated appends do not copy it each time. An object of
  // 800 bytes growing by 50 gets 800 + 50 + 200 = 1050, which is then raised to chunk_bytes if
  // that is larger.
  std::size_t size = s + n + slack;
  if (size < ob->chunk_bytes)
    size = ob->chunk_bytes;
  // With a large alignment the header and padding can exceed the slack: an object of 0 bytes has a
  // slack of 100, but an alignment of 128 alone may cost 127.
  if (size < s + n + overhead)
    size = s + n + overhead;

  obstack_chunk *old_chunk = ob->current_chunk;
  obstack_chunk *chunk = allocate_chunk(ob, size);
  if (chunk == nullptr)
    std::abort(); // the hook returned, and there is no room to give
  chunk->previous = old_chunk;
  ob->current_chunk = chunk;
  ob->chunk_end = chunk->end;

  char *contents = chunk_contents(chunk, ob->align_mask);
  if (s != 0)
    std::memcpy(contents, ob->object_begin, s);

  // The old chunk can go only if the moved object was the first thing in it; otherwise finished
  // objects still live there. The copy above has to come before this release.
  if (old_chunk != nullptr && ob->object_begin == chunk_contents(old_chunk, ob->align_mask) &&
      !(ob->obstack_flags & obstack_flag_maybe_empty_object)) {
    chunk->previous = old_chunk->previous;
    free_chunk(ob, old_chunk);
  }
  ob->obstack_flags &= ~obstack_flag_maybe_empty_object;
  ob->object_begin = contents;
  ob->free_pointer = contents + s;
}

int obstack_owns(const obstack *ob, const void *address)
{
  for (const obstack_chunk *chunk = ob->current_chunk; chunk != nullptr; chunk = chunk->previous)
    if (chunk_holds(chunk, address))
      return 1;
  return 0;
}

void obstack_release_to(obstack *ob, void *object)
{
  obstack_chunk *chunk = ob->current_chunk;
  while (chunk != nullptr && !chunk_holds(chunk, object)) {
    obstack_chunk *previous = chunk->previous;
    free_chunk(ob, chunk);
    chunk = previous;
    // The flag describes only the current chunk, and nothing records whether an earlier one holds
    // an empty object, so it is assumed to.
    ob->obstack_flags |= obstack_flag_maybe_empty_object;
  }
  if (chunk != nullptr) {
    ob->object_begin = ob->free_pointer = static_cast<char *>(object);
    ob->chunk_end = chunk->end;
    ob->current_chunk = chunk;
    return;
  }
  // No chunk holds null, so for null the loop above has freed the whole list.
  if (object != nullptr)
    std::abort(); // the object was never allocated here
  ob->current_chunk = nullptr;
  ob->object_begin = ob->free_pointer = ob->chunk_end = nullptr;
}

// Counts whole chunks, with their headers, padding and unused room, rather than the bytes of the
// objects.
std::size_t obstack_bytes_used(const obstack *ob)
{
  std::size_t total = 0;
  for (const obstack_chunk *chunk = ob->current_chunk; chunk != nullptr; chunk = chunk->previous)
    total += static_cast<std::size_t>(chunk->end - reinterpret_cast<const char *>(chunk));
  return total;
}

void obstack_out_of_memory()
{
  std::fputs("memory exhausted\n", stderr);
  std::exit(obstack_exit_status);
}

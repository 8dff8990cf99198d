// Object stacks: objects of mixed sizes carved from large chunks, the newest
// growing in place until finished, freed back to any object in one step.
// The common operations below only touch the record's fields; only the slow
// path that needs a new chunk calls into obstack.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A chunk from `chunk_alloc`: this header, then the objects, aligned to the
// obstack's alignment.
struct obstack_chunk {
  char *end;
  obstack_chunk *previous;
};

// The chunk functions take `alloc_arg` first when obstack_flag_uses_arg is set.
union obstack_chunk_alloc_fn {
  void *(*plain)(std::size_t size);
  void *(*with_arg)(void *arg, std::size_t size);
};
union obstack_chunk_free_fn {
  void (*plain)(void *chunk);
  void (*with_arg)(void *arg, void *chunk);
};

enum : unsigned char {
  obstack_flag_uses_arg = 1,
  // The current chunk holds a finished empty object, whose address is also
  // the start of the next one: moving that object must not free the chunk.
  obstack_flag_maybe_empty_object = 2,
  obstack_flag_alloc_failed = 4,
};

struct obstack {
  std::size_t chunk_bytes;
  obstack_chunk *current_chunk;
  char *object_begin;
  char *free_pointer;
  char *chunk_end;
  char *scratch;
  std::uintptr_t align_mask;
  obstack_chunk_alloc_fn chunk_alloc;
  obstack_chunk_free_fn chunk_free;
  void *alloc_arg;
  unsigned char obstack_flags;
};

// Called when a chunk cannot be had.  It should not return (exit, or throw);
// if it does, a start fails and a growth that cannot proceed aborts.
extern void (*obstack_failure_hook)();
extern int obstack_exit_status;

constexpr std::size_t obstack_default_chunk_bytes = 4072;
constexpr std::size_t obstack_default_alignment = alignof(std::max_align_t);

// CHUNK_BYTES 0 means the default size; ALIGNMENT (a power of two) 0 means
// the strictest fundamental alignment.  Returns 1, or 0 when the first chunk
// could not be had and the failure hook returned.
int obstack_start(obstack *ob, std::size_t chunk_bytes, std::size_t alignment,
                  void *(*chunk_alloc)(std::size_t), void (*chunk_free)(void *));
int obstack_start_with_arg(obstack *ob, std::size_t chunk_bytes, std::size_t alignment,
                           void *(*chunk_alloc)(void *, std::size_t),
                           void (*chunk_free)(void *, void *), void *alloc_arg);

// Moves the object being built to a new chunk with room for N more bytes.
void obstack_grow_chunk(obstack *ob, std::size_t n);
int obstack_owns(const obstack *ob, const void *address);
// Frees OBJECT and everything allocated after it; null frees everything, after
// which the record must be started again.  An OBJECT in no chunk aborts.
void obstack_release_to(obstack *ob, void *object);
std::size_t obstack_bytes_used(const obstack *ob);
[[noreturn]] void obstack_out_of_memory();

inline void obstack_make_room(obstack *ob, std::size_t n)
{
  if (static_cast<std::size_t>(ob->chunk_end - ob->free_pointer) < n)
    obstack_grow_chunk(ob, n);
}

inline void obstack_append(obstack *ob, const void *bytes, std::size_t n)
{
  obstack_make_room(ob, n);
  if (n != 0)
    std::memcpy(ob->free_pointer, bytes, n);
  ob->free_pointer += n;
}

inline void obstack_append_byte(obstack *ob, char byte)
{
  obstack_make_room(ob, 1);
  *ob->free_pointer++ = byte;
}

inline std::size_t obstack_object_size(const obstack *ob)
{
  return static_cast<std::size_t>(ob->free_pointer - ob->object_begin);
}

// The start of the object being built; it moves only when the object grows
// past its chunk.
inline void *obstack_object_base(const obstack *ob)
{
  return ob->object_begin;
}

// Cuts the object being built down to SIZE bytes (no more than it holds).
inline void obstack_shrink_object(obstack *ob, std::size_t size)
{
  if (size < obstack_object_size(ob))
    ob->free_pointer = ob->object_begin + size;
}

inline void *obstack_finish_object(obstack *ob)
{
  if (ob->free_pointer == ob->object_begin)
    ob->obstack_flags |= obstack_flag_maybe_empty_object;
  ob->scratch = ob->object_begin;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(ob->free_pointer);
  std::uintptr_t padding = ((at + ob->align_mask) & ~ob->align_mask) - at;
  std::size_t room = static_cast<std::size_t>(ob->chunk_end - ob->free_pointer);
  // Rounding up never passes the chunk's end.
  ob->free_pointer += padding > room ? room : padding;
  ob->object_begin = ob->free_pointer;
  return ob->scratch;
}

inline void *obstack_take(obstack *ob, std::size_t n)
{
  obstack_make_room(ob, n);
  ob->free_pointer += n;
  return obstack_finish_object(ob);
}

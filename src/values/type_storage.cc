// Where type records live: on their objfile's type obstack, or on the heap
// for types that belong to no objfile (built-in types, types made while
// evaluating expressions).  Heap types are never freed; the arena below
// keeps them reachable until the program exits.

#include "values/types.h"

#include "support/obstack.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::unique_ptr<std::max_align_t[]>> &heap_type_arena()
{
  static std::vector<std::unique_ptr<std::max_align_t[]>> arena;
  return arena;
}

}  // namespace

void *type_storage_alloc(objfile *owner, std::size_t bytes)
{
  if (bytes == 0)
    bytes = 1;
  if (owner != nullptr) {
    void *memory = obstack_take(type_env.objfile_type_obstack(owner), bytes);
    std::memset(memory, 0, bytes);
    return memory;
  }
  std::size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  heap_type_arena().push_back(std::make_unique<std::max_align_t[]>(units));
  // Value-initialising the units leaves their padding as it was.
  void *memory = heap_type_arena().back().get();
  std::memset(memory, 0, units * sizeof(std::max_align_t));
  return memory;
}

const char *type_storage_copy_text(objfile *owner, const char *text)
{
  std::size_t size = std::strlen(text) + 1;
  char *copy = static_cast<char *>(type_storage_alloc(owner, size));
  std::memcpy(copy, text, size);
  return copy;
}

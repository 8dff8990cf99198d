// Open hash tables: untyped element pointers in a prime-sized slot array,
// probed by double hashing.  Callers supply hashing, equality, deletion and
// the allocator; the string-table builders and the symbol-file tables sit on
// these.
#pragma once

#include <cstddef>
#include <cstdint>

using open_hash_value = std::uint32_t;

using open_hash_hash_fn = open_hash_value (*)(const void *element);
// (element in the table, element sought): non-zero when they are equal.
using open_hash_equal_fn = int (*)(const void *in_table, const void *sought);
using open_hash_delete_fn = void (*)(void *element);
using open_hash_alloc_fn = void *(*)(std::size_t count, std::size_t size);
using open_hash_free_fn = void (*)(void *block);
using open_hash_alloc_with_arg_fn = void *(*)(void *arg, std::size_t count, std::size_t size);
using open_hash_free_with_arg_fn = void (*)(void *arg, void *block);
// Called with each live slot; returning 0 stops the walk.
using open_hash_traverse_fn = int (*)(void **slot, void *data);

// A slot holds null (empty), open_hash_deleted_entry or an element, so an
// element can never be either of the first two values.
inline void *const open_hash_deleted_entry = reinterpret_cast<void *>(std::uintptr_t{1});

struct open_hash_table {
  open_hash_hash_fn hash;
  open_hash_equal_fn equal;
  open_hash_delete_fn delete_element;
  void **slots;
  std::size_t size;
  // Occupied slots, deleted ones included.  Reusing a deleted slot adds one
  // here but leaves deleted_count alone, so only the difference, the live
  // count, is exact; the overcount only brings a rehash forward.
  std::size_t element_count;
  std::size_t deleted_count;
  std::size_t searches;
  std::size_t collisions;
  open_hash_alloc_fn alloc;
  open_hash_free_fn free;
  void *alloc_arg;
  open_hash_alloc_with_arg_fn alloc_with_arg;
  open_hash_free_with_arg_fn free_with_arg;
};

// The smallest table size not below N; past the largest, reports on the C
// library's standard error and aborts.
std::size_t next_prime_size(std::size_t n);

// Null when an allocation fails.
open_hash_table *open_hash_create(std::size_t size, open_hash_hash_fn hash, open_hash_equal_fn equal,
                                  open_hash_delete_fn delete_element, open_hash_alloc_fn alloc,
                                  open_hash_free_fn free);
open_hash_table *open_hash_create_with_arg(std::size_t size, open_hash_hash_fn hash,
                                           open_hash_equal_fn equal,
                                           open_hash_delete_fn delete_element, void *alloc_arg,
                                           open_hash_alloc_with_arg_fn alloc_with_arg,
                                           open_hash_free_with_arg_fn free_with_arg);
// Through the checked allocator: running out of memory is an internal error.
open_hash_table *open_hash_create_checked(std::size_t size, open_hash_hash_fn hash,
                                          open_hash_equal_fn equal,
                                          open_hash_delete_fn delete_element);
open_hash_table *open_hash_create_plain(std::size_t size, open_hash_hash_fn hash,
                                        open_hash_equal_fn equal,
                                        open_hash_delete_fn delete_element);
void set_open_hash_functions(open_hash_table *table, open_hash_hash_fn hash,
                             open_hash_equal_fn equal, open_hash_delete_fn delete_element,
                             void *alloc_arg, open_hash_alloc_with_arg_fn alloc_with_arg,
                             open_hash_free_with_arg_fn free_with_arg);

void open_hash_delete(open_hash_table *table);
// Deletes every element and leaves the table empty, counts included.
void open_hash_empty(open_hash_table *table);

void *open_hash_find_with_hash(open_hash_table *table, const void *element, open_hash_value hash);
void *open_hash_find(open_hash_table *table, const void *element);
// The slot of the equal element.  When there is none: null with INSERT 0,
// else the slot the caller must fill with the element (null if the table
// needed to grow and could not).
void **open_hash_find_slot_with_hash(open_hash_table *table, const void *element,
                                     open_hash_value hash, int insert);
void **open_hash_find_slot(open_hash_table *table, const void *element, int insert);
void open_hash_remove(open_hash_table *table, const void *element);
// SLOT must hold a live element of TABLE; anything else aborts.
void open_hash_clear_slot(open_hash_table *table, void **slot);
// Rehashes without deleted markers, growing or shrinking to suit the live
// count.  0 when the new slots cannot be had; the table is then unchanged.
int open_hash_expand(open_hash_table *table);
// Shrinks a sparse table first, then visits the live slots in order.
void open_hash_traverse(open_hash_table *table, open_hash_traverse_fn callback, void *data);

std::size_t open_hash_size(const open_hash_table *table);
std::size_t open_hash_live_count(const open_hash_table *table);
double open_hash_collision_ratio(const open_hash_table *table);

// Takes a NUL-terminated text; typed to serve as a table's hash function.
open_hash_value hash_c_string(const void *text);
// The same hash of LENGTH bytes of TEXT, which need not end there.
open_hash_value hash_text_bytes(const char *text, std::size_t length);
open_hash_value hash_pointer(const void *address);
int equal_pointers(const void *a, const void *b);

// Tables keyed by address take these; callers may point them elsewhere.
extern open_hash_hash_fn open_hash_pointer_hash;
extern open_hash_equal_fn open_hash_pointer_equal;

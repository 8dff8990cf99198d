// Open hash tables: probing, growth at three quarters full (deleted slots
// count as full), the rehash that also shrinks sparse tables, and the
// string and pointer hashes callers hand in.

#include "support/open_hash.h"

#include "support/checked_memory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

// Stores element pointers in an array of slots, where null means empty and a marker stands for a
// removed element. Searches and insertions follow the same probe sequence, passing over markers
// until they meet a match or an empty slot. open_hash_find_slot_with_hash makes room before an
// insertion and returns a slot that the caller must fill. Removal leaves a marker so that elements
// placed further along stay reachable; open_hash_expand and open_hash_empty get rid of the
// markers.
open_hash_hash_fn open_hash_pointer_hash = hash_pointer;
open_hash_equal_fn open_hash_pointer_equal = equal_pointers;

namespace {

// Primes near powers of two, so a doubled table lands near the next row and
// the double-hashing step (below the size) visits every slot.
constexpr std::array<std::size_t, 30> prime_sizes = {
    7,         13,        31,         61,         127,        251,       509,       1021,
    2039,      4093,      8191,       16381,      32749,      65521,      131071,    262139,
    524287,    1048573,   2097143,    4194301,    8388593,    16777213,  33554393,  67108859,
    134217689, 268435399, 536870909,  1073741789, 2147483647, 4294967291,
};

// The allocation function has to return zeroed memory, as calloc does: the slots are taken as
// empty without being cleared.
void *allocate_slots(open_hash_table *table, std::size_t count)
{
  if (table->alloc_with_arg)
    return table->alloc_with_arg(table->alloc_arg, count, sizeof(void *));
  return table->alloc(count, sizeof(void *));
}

// If neither release function is set, the block is simply left alone.
void release_block(open_hash_table *table, void *block)
{
  if (table->free)
    table->free(block);
  else if (table->free_with_arg)
    table->free_with_arg(table->alloc_arg, block);
}

bool is_live(void *entry)
{
  return entry != nullptr && entry != open_hash_deleted_entry;
}

void delete_live_elements(open_hash_table *table)
{
  if (!table->delete_element)
    return;
  for (std::size_t i = table->size; i-- > 0;)
    if (is_live(table->slots[i]))
      table->delete_element(table->slots[i]);
}

// The probe sequence of one hash: hash mod size first, then steps of
// 1 + hash mod (size - 2), which is never a multiple of the prime size.
struct probe {
  std::size_t index;
  std::size_t step;
  std::size_t size;

  // For size 7 and hash 23 the index is 2 and the step 1 + 23 mod 5 = 4, so the slots visited are
  // 2, 6, 3, 0, 4, 1 and 5. The smallest size is 7, so size - 2 is never zero.
  probe(open_hash_value hash, std::size_t table_size)
      : index(hash % table_size), step(1 + hash % (table_size - 2)), size(table_size)
  {
  }
  void advance()
  {
    // The step is at most size - 2, so a single subtraction brings the index back into range.
    index += step;
    if (index >= size)
      index -= size;
  }
};

// The first empty slot of HASH's probe sequence, in a table that has no
// deleted markers.
void **find_empty_slot(open_hash_table *table, open_hash_value hash)
{
  // Needs no equality test, because the elements being rehashed are already distinct.
  probe p(hash, table->size);
  for (;;) {
    void **slot = &table->slots[p.index];
    if (*slot == nullptr)
      return slot;
    if (*slot == open_hash_deleted_entry)
      std::abort();
    p.advance();
  }
}

void set_element_functions(open_hash_table *table, std::size_t size, open_hash_hash_fn hash,
                           open_hash_equal_fn equal, open_hash_delete_fn delete_element)
{
  table->hash = hash;
  table->equal = equal;
  table->delete_element = delete_element;
  // Rounds the requested size up to a listed prime, so the slots must be allocated from
  // table->size and not from the caller's number.
  table->size = next_prime_size(size);
}

}  // namespace

std::size_t next_prime_size(std::size_t n)
{
  // Finds the first listed prime not below N: 0 gives 7, 31 gives 31 and 100 gives 127.
  auto row = std::lower_bound(prime_sizes.begin(), prime_sizes.end(), n);
  if (row == prime_sizes.end()) {
    std::fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
    std::abort();
  }
  return *row;
}

open_hash_table *open_hash_create(std::size_t size, open_hash_hash_fn hash, open_hash_equal_fn equal,
                                  open_hash_delete_fn delete_element, open_hash_alloc_fn alloc,
                                  open_hash_free_fn free)
{
  auto *table = static_cast<open_hash_table *>(alloc(1, sizeof(open_hash_table)));
  if (!table)
    return nullptr;
  *table = open_hash_table{};
  table->alloc = alloc;
  table->free = free;
  set_element_functions(table, size, hash, equal, delete_element);
  table->slots = static_cast<void **>(allocate_slots(table, table->size));
  // The record came from the same allocator, so it is given back before failure is reported.
  if (!table->slots) {
    if (free)
      free(table);
    return nullptr;
  }
  return table;
}

open_hash_table *open_hash_create_with_arg(std::size_t size, open_hash_hash_fn hash,
                                           open_hash_equal_fn equal,
                                           open_hash_delete_fn delete_element, void *alloc_arg,
                                           open_hash_alloc_with_arg_fn alloc_with_arg,
                                           open_hash_free_with_arg_fn free_with_arg)
{
  auto *table = static_cast<open_hash_table *>(alloc_with_arg(alloc_arg, 1, sizeof(open_hash_table)));
  if (!table)
    return nullptr;
  *table = open_hash_table{};
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg = alloc_with_arg;
  table->free_with_arg = free_with_arg;
  set_element_functions(table, size, hash, equal, delete_element);
  table->slots = static_cast<void **>(allocate_slots(table, table->size));
  if (!table->slots) {
    if (free_with_arg)
      free_with_arg(alloc_arg, table);
    return nullptr;
  }
  return table;
}

open_hash_table *open_hash_create_checked(std::size_t size, open_hash_hash_fn hash,
                                          open_hash_equal_fn equal,
                                          open_hash_delete_fn delete_element)
{
  return open_hash_create(size, hash, equal, delete_element, calloc_or_die, std::free);
}

open_hash_table *open_hash_create_plain(std::size_t size, open_hash_hash_fn hash,
                                        open_hash_equal_fn equal,
                                        open_hash_delete_fn delete_element)
{
  return open_hash_create(size, hash, equal, delete_element, std::calloc, std::free);
}

// Entries stay where the old hash placed them. A hash that gives other values therefore suits only
// an empty table, or lookups would start at the wrong slots.
void set_open_hash_functions(open_hash_table *table, open_hash_hash_fn hash,
                             open_hash_equal_fn equal, open_hash_delete_fn delete_element,
                             void *alloc_arg, open_hash_alloc_with_arg_fn alloc_with_arg,
                             open_hash_free_with_arg_fn free_with_arg)
{
  table->hash = hash;
  table->equal = equal;
  table->delete_element = delete_element;
  table->alloc_arg = alloc_arg;
  table->alloc_with_arg = alloc_with_arg;
  table->free_with_arg = free_with_arg;
}

void open_hash_delete(open_hash_table *table)
{
  // The order matters: deleting elements reads the slots, and releasing the slots reads the
  // function pointers in the record, which therefore goes last.
  delete_live_elements(table);
  release_block(table, table->slots);
  release_block(table, table);
}

void open_hash_empty(open_hash_table *table)
{
  delete_live_elements(table);
  std::fill_n(table->slots, table->size, nullptr);
  // An emptied table holds nothing, so it must not grow as if it still did.
  table->element_count = 0;
  table->deleted_count = 0;
}

void *open_hash_find_with_hash(open_hash_table *table, const void *element, open_hash_value hash)
{
  table->searches++;
  probe p(hash, table->size);
  for (;;) {
    void *entry = table->slots[p.index];
    // An insertion would have used this empty slot, so the element cannot be further along the
    // sequence.
    if (entry == nullptr)
      return nullptr;
    // The marker is not an element and must not reach the caller's equality function.
    if (entry != open_hash_deleted_entry && table->equal(entry, element))
      return entry;
    table->collisions++;
    p.advance();
  }
}

void *open_hash_find(open_hash_table *table, const void *element)
{
  return open_hash_find_with_hash(table, element, table->hash(element));
}

// With INSERT set, a slot holding null means the element is new and a non-null one holds the equal
// element already present. A null return means that the table could not grow, or without INSERT
// that there was no match.
void **open_hash_find_slot_with_hash(open_hash_table *table, const void *element,
                                     open_hash_value hash, int insert)
{
  // Growing at three quarters leaves an empty slot, without which the probe loops would not end.
  // In a table of 7, a count of 5 gives 20 < 21 and may still take one more; a count of 6 gives 24
  // and expands first.
  if (insert && table->element_count * 4 >= table->size * 3 && !open_hash_expand(table))
    return nullptr;

  table->searches++;
  void **first_deleted = nullptr;
  probe p(hash, table->size);
  for (;;) {
    void **slot = &table->slots[p.index];
    if (*slot == nullptr)
      break;
    if (*slot == open_hash_deleted_entry) {
      // The marker is only remembered here, since an equal element may still follow it.
      if (!first_deleted)
        first_deleted = slot;
    } else if (table->equal(*slot, element)) {
      return slot;
    }
    table->collisions++;
    p.advance();
  }

  if (!insert)
    return nullptr;
  table->element_count++;
  if (first_deleted) {
    *first_deleted = nullptr;
    return first_deleted;
  }
  return &table->slots[p.index];
}

void **open_hash_find_slot(open_hash_table *table, const void *element, int insert)
{
  return open_hash_find_slot_with_hash(table, element, table->hash(element), insert);
}

void open_hash_remove(open_hash_table *table, const void *element)
{
  // Passing 0 means that a removal never resizes the table and that an absent element gives null.
  void **slot = open_hash_find_slot(table, element, 0);
  if (!slot)
    return;
  if (table->delete_element)
    table->delete_element(*slot);
  *slot = open_hash_deleted_entry;
  table->deleted_count++;
}

void open_hash_clear_slot(open_hash_table *table, void **slot)
{
  auto at = reinterpret_cast<std::uintptr_t>(slot);
  auto first = reinterpret_cast<std::uintptr_t>(table->slots);
  auto end = reinterpret_cast<std::uintptr_t>(table->slots + table->size);
  // Aborts on an address outside the array or between two slots, and on a slot that is empty or
  // already cleared. The range is checked first, so a foreign address is never read.
  if (at < first || at >= end || (at - first) % sizeof(void *) != 0 || !is_live(*slot))
    std::abort();
  if (table->delete_element)
    table->delete_element(*slot);
  *slot = open_hash_deleted_entry;
  table->deleted_count++;
}

// Rehashes the live elements into a new array, after which slot addresses obtained earlier are no
// longer valid.
int open_hash_expand(open_hash_table *table)
{
  std::size_t live = table->element_count - table->deleted_count;
  std::size_t new_size = table->size;
  // Sized by live elements only. In a table of 31 with 24 live, 31 < 48 leads to 61. With 4 live
  // and 20 markers the size stays 31 and only the markers go. A table of 61 with 5 live shrinks to
  // 13, as 40 < 61.
  if (table->size < 2 * live || (8 * live < table->size && table->size > 32))
    new_size = next_prime_size(2 * live);

  auto *new_slots = static_cast<void **>(allocate_slots(table, new_size));
  if (!new_slots)
    return 0;

  // The record switches to the new array first, because find_empty_slot works on the table's
  // current slots and size.
  void **old_slots = table->slots;
  std::size_t old_size = table->size;
  table->slots = new_slots;
  table->size = new_size;
  table->element_count = live;
  table->deleted_count = 0;
  // Hashes are not stored, so the hash function runs again on the elements themselves and must
  // agree with the value used when they were inserted.
  for (std::size_t i = 0; i < old_size; i++)
    if (is_live(old_slots[i]))
      *find_empty_slot(table, table->hash(old_slots[i])) = old_slots[i];
  release_block(table, old_slots);
  return 1;
}

void open_hash_traverse(open_hash_table *table, open_hash_traverse_fn callback, void *data)
{
  // A failed shrink leaves the table as it was, which is still walkable.
  if (8 * open_hash_live_count(table) < table->size)
    open_hash_expand(table);
  // The callback stops the walk by returning 0. It may pass its slot to open_hash_clear_slot, but
  // an insertion could rehash the table in the middle of the loop.
  for (std::size_t i = 0; i < table->size; i++)
    if (is_live(table->slots[i]) && !callback(&table->slots[i], data))
      return;
}

std::size_t open_hash_size(const open_hash_table *table)
{
  return table->size;
}

std::size_t open_hash_live_count(const open_hash_table *table)
{
  return table->element_count - table->deleted_count;
}

double open_hash_collision_ratio(const open_hash_table *table)
{
  if (table->searches == 0)
    return 0.0;
  // The average number of extra probes for each search, which can exceed 1.
  return static_cast<double>(table->collisions) / static_cast<double>(table->searches);
}

namespace {

open_hash_value hash_step(open_hash_value r, unsigned char c)
{
  // Each step multiplies what came before, so order counts: "qr" gives 0 * 67 + 1 = 1, while "rq"
  // gives 1 * 67 + 0 = 67.
  return r * 67 + c - 113;
}

} // namespace

open_hash_value hash_c_string(const void *text)
{
  open_hash_value r = 0;
  for (auto *p = static_cast<const unsigned char *>(text); *p; p++)
    r = hash_step(r, *p);
  return r;
}

// Gives the same value as hash_c_string for the same characters, so text without a terminator can
// be looked up among C strings.
open_hash_value hash_text_bytes(const char *text, std::size_t length)
{
  open_hash_value r = 0;
  for (std::size_t i = 0; i < length; i++)
    r = hash_step(r, static_cast<unsigned char>(text[i]));
  return r;
}

open_hash_value hash_pointer(const void *address)
{
  // An arithmetic shift, so the top bit is copied down.
  auto word = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(address));
  // Dropping the low three bits sends neighbouring eight-byte addresses to consecutive values:
  // 0x1000 gives 512 and 0x1008 gives 513.
  return static_cast<open_hash_value>(word >> 3);
}

int equal_pointers(const void *a, const void *b)
{
  return a == b;
}

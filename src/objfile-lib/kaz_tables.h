// The library's chained hash table keyed by name, and the string table of a
// string section being written.  Entries are records of any size that begin
// with kaz_hash_entry; they all live in the table's block pool, so a table
// is freed in one step.
#pragma once

#include <cstddef>
#include <cstdint>

struct block_pool;
struct kaz_file;
struct kaz_hash_table;

struct kaz_hash_entry {
  kaz_hash_entry *next;
  // The caller's string, or a copy in the table's pool.
  const char *name;
  std::uint32_t hash;
  // A second hash of the name, independent of the first, set by
  // kaz_hash_lookup: many similar names share the first (f_1234 and f_1243,
  // say), and comparing this one before the text spares reading theirs.
  std::uint32_t name_check;
};

// Makes (when ENTRY is null) and sets up one entry.  Derived constructors
// take their larger record from the pool and then call kaz_hash_new_entry.
using kaz_hash_entry_constructor = kaz_hash_entry *(*)(kaz_hash_entry *entry,
                                                       kaz_hash_table *table,
                                                       const char *name);

struct kaz_hash_table {
  kaz_hash_entry **buckets;
  std::uint32_t bucket_count;
  kaz_hash_entry_constructor entry_constructor;
  block_pool *pool;
  // Entries made so far.  Past two per bucket, once a table holds more than
  // kaz_hash_default_size entries, the buckets grow, so chains stay short
  // however many names a table takes.
  std::uint32_t entry_count;
  // Bumped by every change to the chains (an entry added or replaced, the
  // buckets grown), so that a walk can tell whether the links it read
  // ahead still hold.
  std::uint32_t change_count;
  // Of a table that keeps it (kaz_hash_keep_made_order): its entries in the
  // order they were made, which is their order in memory, for walks whose
  // visits do not depend on their order.  Null while not kept, and once an
  // entry was replaced or memory ran out to grow the array.
  kaz_hash_entry **made_order;
  std::uint32_t made_count;
  std::uint32_t made_capacity;
  bool keeps_made_order;
  // Once a table holds more than kaz_hash_default_size entries, blocks of
  // under block_pool_big_request bytes come from a slab, a big block of
  // the pool: the pool's chunks hold a few entries each and land anywhere
  // in the heap, while entries made one after another should lie one
  // after another for the walks that follow them.  The next free byte,
  // the bytes left, and the size of the newest slab (0: none yet).
  char *slab_next;
  std::uint32_t slab_left;
  std::uint32_t slab_size;
};

constexpr std::uint32_t kaz_hash_default_size = 4051;

// The full 32-bit hash of NAME; its bucket is the hash modulo the count.
std::uint32_t kaz_hash_string(const char *name);

bool kaz_hash_setup_sized(kaz_hash_table *table, kaz_hash_entry_constructor constructor,
                          std::uint32_t size);
bool kaz_hash_setup(kaz_hash_table *table, kaz_hash_entry_constructor constructor);
void kaz_hash_release(kaz_hash_table *table);
// With CREATE a missing name gets a new entry; with COPY that entry keeps a
// copy of the name in the pool instead of the caller's pointer.
kaz_hash_entry *kaz_hash_lookup(kaz_hash_table *table, const char *name, bool create, bool copy);
// Makes the link that points at OLD_ENTRY point at NEW_ENTRY; the caller
// sets NEW_ENTRY's own next.
void kaz_hash_replace(kaz_hash_table *table, kaz_hash_entry *old_entry, kaz_hash_entry *new_entry);
kaz_hash_entry *kaz_hash_new_entry(kaz_hash_entry *entry, kaz_hash_table *table, const char *name);
// For tables whose keys are not names, which do their own lookup: the
// buckets made on first need (false without memory), and the count and
// growth after an entry was put at the head of its bucket.
bool kaz_hash_make_buckets(kaz_hash_table *table);
void kaz_hash_entry_added(kaz_hash_table *table);
void *kaz_hash_pool_alloc(kaz_hash_table *table, std::size_t size);
// What of each entry a walk's function reads: the entry's first
// ENTRY_BYTES and, with NAMES, its name.  A walk through a large table
// fetches that much of the entries ahead of the function, and no more.
struct kaz_walk_reach {
  std::uint32_t entry_bytes;
  bool names;
};
// The lines that hold an entry's first 129 bytes, where a link entry keeps
// its kind, its value and the facts most walks read, and its name.
constexpr kaz_walk_reach kaz_walk_usual_reach{129, true};

// Buckets in order, each chain newest first (in a table that does not keep
// its made order, only until the buckets last grew), until FUNCTION
// returns false.
void kaz_hash_walk(kaz_hash_table *table, bool (*function)(kaz_hash_entry *entry, void *data),
                   void *data, kaz_walk_reach reach = kaz_walk_usual_reach);
// Asks a table with no entries yet to keep the order its entries are made
// in (the array costs a pointer per entry).
void kaz_hash_keep_made_order(kaz_hash_table *table);
// Every entry in the order it was made, until FUNCTION returns false; false
// without a call when the table does not have that order.  FUNCTION must
// not add or replace entries.
bool kaz_hash_walk_made_order(kaz_hash_table *table,
                              bool (*function)(kaz_hash_entry *entry, void *data), void *data);
// Of a table that keeps its made order: gives each entry SELECTED chooses
// its position (from 0) among the chosen ones in the table's walk, without
// following the chains: two reads of the entries in memory order.  False
// without a call when the table does not have the order (or memory runs
// out).  SELECTED must answer alike both times it is asked of an entry;
// NUMBER, called oldest entry first, must not add or replace entries.
bool kaz_hash_number_in_walk_order(kaz_hash_table *table,
                                   bool (*selected)(const kaz_hash_entry *entry, void *data),
                                   void (*number)(kaz_hash_entry *entry, std::uint32_t position,
                                                  void *data),
                                   void *data);

// The index of an entry not placed yet, and the failure result of
// kaz_strtab_put.
constexpr std::uint32_t kaz_strtab_no_index = 0xffffffff;

struct kaz_strtab_entry {
  kaz_hash_entry root;
  std::uint32_t index;
  kaz_strtab_entry *next;
};

struct kaz_string_table {
  kaz_hash_table table;
  std::uint32_t total;
  kaz_strtab_entry *first;
  kaz_strtab_entry *last;
  // Every string is written after its 2-byte length (the NUL included).
  bool counted;
};

kaz_hash_entry *kaz_strtab_new_entry(kaz_hash_entry *entry, kaz_hash_table *table, const char *name);
kaz_string_table *kaz_strtab_create();
kaz_string_table *kaz_strtab_create_counted();
void kaz_strtab_destroy(kaz_string_table *table);
// The offset of STRING in the section.  With HASH an equal string already
// put shares its entry; without it every put places a new copy.
// kaz_strtab_no_index on failure.
std::uint32_t kaz_strtab_put(kaz_string_table *table, const char *string, bool hash, bool copy);
std::uint32_t kaz_strtab_total(const kaz_string_table *table);
bool kaz_strtab_write(kaz_file *file, const kaz_string_table *table);

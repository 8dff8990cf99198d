// The library's chained hash table: entries of any size that begin with a
// kaz_hash_entry, made by the table's constructor from the table's own
// block pool so that releasing the pool frees the whole table.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_tables.h"
#include "support/block_pool.h"
#include "support/checked_memory.h"

namespace {

struct name_hashes {
  std::uint32_t hash;
  std::uint32_t check;
};

// The table's hash and, in the same pass, the entries' name check (FNV-1a).
name_hashes hashes_of(const char *name)
{
  std::uint32_t hash = 0;
  std::uint32_t check = 2166136261u;
  std::uint32_t length = 0;
  for (auto *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++, length++) {
    std::uint32_t c = *p;
    hash += c + (c << 17);
    hash ^= hash >> 2;
    check = (check ^ c) * 16777619u;
  }
  hash += length + (length << 17);
  hash ^= hash >> 2;
  return {hash, check};
}

void forget_made_order(kaz_hash_table *table)
{
  std::free(table->made_order);
  table->made_order = nullptr;
  table->made_count = 0;
  table->made_capacity = 0;
  table->keeps_made_order = false;
}

} // namespace

std::uint32_t kaz_hash_string(const char *name)
{
  return hashes_of(name).hash;
}

bool kaz_hash_setup_sized(kaz_hash_table *table, kaz_hash_entry_constructor constructor,
                          std::uint32_t size)
{
  // Zero buckets would make every lookup divide by zero.
  if (size == 0) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  block_pool *pool = block_pool_create();
  if (pool == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  // The buckets are made with the first entry: a table never filled (the
  // section index of an archive member never read) costs none.
  table->buckets = nullptr;
  table->bucket_count = size;
  table->entry_constructor = constructor;
  table->pool = pool;
  table->entry_count = 0;
  table->change_count = 0;
  table->made_order = nullptr;
  table->made_count = 0;
  table->made_capacity = 0;
  table->keeps_made_order = false;
  table->slab_next = nullptr;
  table->slab_left = 0;
  table->slab_size = 0;
  return true;
}

bool kaz_hash_setup(kaz_hash_table *table, kaz_hash_entry_constructor constructor)
{
  return kaz_hash_setup_sized(table, constructor, kaz_hash_default_size);
}

void kaz_hash_release(kaz_hash_table *table)
{
  if (table->pool != nullptr)
    block_pool_destroy(table->pool);
  forget_made_order(table);
  table->pool = nullptr;
  table->buckets = nullptr;
  table->bucket_count = 0;
  table->slab_next = nullptr;
  table->slab_left = 0;
  table->slab_size = 0;
}

namespace {

constexpr std::uint32_t entries_per_bucket = 2;
constexpr std::uint32_t largest_bucket_count = 0x3fffffff;

bool has_made_order(const kaz_hash_table *table)
{
  return table->made_order != nullptr && table->made_count == table->entry_count;
}

// Spreads the entries over four times the buckets; the old array stays in
// the pool.  Without memory the table keeps its buckets and longer chains.
// A table with its made order puts the entries back oldest first, so that
// every chain stays newest first.
void grow(kaz_hash_table *table)
{
  std::uint32_t count = table->bucket_count * 4 + 1;
  std::size_t bytes = std::size_t{count} * sizeof(kaz_hash_entry *);
  auto **buckets = static_cast<kaz_hash_entry **>(block_pool_alloc(table->pool, bytes));
  if (buckets == nullptr)
    return;
  std::memset(buckets, 0, bytes);
  auto put_back = [buckets, count](kaz_hash_entry *entry) {
    kaz_hash_entry **slot = &buckets[entry->hash % count];
    entry->next = *slot;
    *slot = entry;
  };
  if (has_made_order(table)) {
    for (std::uint32_t i = 0; i < table->made_count; i++)
      put_back(table->made_order[i]);
  } else {
    for (std::uint32_t i = 0; i < table->bucket_count; i++) {
      kaz_hash_entry *entry = table->buckets[i];
      while (entry != nullptr) {
        kaz_hash_entry *next = entry->next;
        put_back(entry);
        entry = next;
      }
    }
  }
  table->buckets = buckets;
  table->bucket_count = count;
}

// Appends ENTRY, made just now, to the table's made order; without memory
// the order is given up.
void note_made(kaz_hash_table *table, kaz_hash_entry *entry)
{
  if (table->made_count == table->made_capacity) {
    std::uint32_t capacity = table->made_capacity == 0 ? 1024 : table->made_capacity * 2;
    void *grown = capacity > table->made_capacity
                      ? std::realloc(table->made_order, std::size_t{capacity} * sizeof entry)
                      : nullptr;
    if (grown == nullptr) {
      forget_made_order(table);
      return;
    }
    table->made_order = static_cast<kaz_hash_entry **>(grown);
    table->made_capacity = capacity;
  }
  table->made_order[table->made_count++] = entry;
}

} // namespace

bool kaz_hash_make_buckets(kaz_hash_table *table)
{
  if (table->buckets != nullptr)
    return true;
  std::size_t bytes = std::size_t{table->bucket_count} * sizeof(kaz_hash_entry *);
  auto **buckets = static_cast<kaz_hash_entry **>(block_pool_alloc(table->pool, bytes));
  if (buckets == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  std::memset(buckets, 0, bytes);
  table->buckets = buckets;
  return true;
}

void kaz_hash_entry_added(kaz_hash_table *table)
{
  table->change_count++;
  // Small tables keep their buckets, and so their order.
  if (++table->entry_count > table->bucket_count * entries_per_bucket
      && table->entry_count > kaz_hash_default_size
      && table->bucket_count < largest_bucket_count / 4)
    grow(table);
}

kaz_hash_entry *kaz_hash_lookup(kaz_hash_table *table, const char *name, bool create, bool copy)
{
  auto [hash, check] = hashes_of(name);
  std::uint32_t bucket = hash % table->bucket_count;
  if (table->buckets == nullptr && (!create || !kaz_hash_make_buckets(table)))
    return nullptr;
  for (kaz_hash_entry *entry = table->buckets[bucket]; entry != nullptr; entry = entry->next)
    if (entry->hash == hash && entry->name_check == check && std::strcmp(entry->name, name) == 0)
      return entry;
  if (!create)
    return nullptr;

  kaz_hash_entry *entry = table->entry_constructor(nullptr, table, name);
  if (entry == nullptr)
    return nullptr;
  if (copy) {
    std::size_t length = std::strlen(name) + 1;
    auto *name_copy = static_cast<char *>(block_pool_alloc(table->pool, length));
    if (name_copy == nullptr) {
      kaz_record_error(kaz_err_no_memory);
      return nullptr;
    }
    std::memcpy(name_copy, name, length);
    name = name_copy;
  }
  entry->name = name;
  entry->hash = hash;
  entry->name_check = check;
  entry->next = table->buckets[bucket];
  table->buckets[bucket] = entry;
  // In the made order before the count grows, which may grow the buckets
  // by that order.
  if (table->keeps_made_order)
    note_made(table, entry);
  kaz_hash_entry_added(table);
  return entry;
}

void kaz_hash_replace(kaz_hash_table *table, kaz_hash_entry *old_entry, kaz_hash_entry *new_entry)
{
  if (table->buckets == nullptr)
    kaz_internal_abort("hash", __LINE__, "kaz_hash_replace");
  kaz_hash_entry **link = &table->buckets[old_entry->hash % table->bucket_count];
  for (; *link != nullptr; link = &(*link)->next)
    if (*link == old_entry) {
      *link = new_entry;
      table->change_count++;
      // The made order would still hold the entry the chains no longer do.
      forget_made_order(table);
      return;
    }
  kaz_internal_abort("hash", __LINE__, "kaz_hash_replace");
}

kaz_hash_entry *kaz_hash_new_entry(kaz_hash_entry *entry, kaz_hash_table *table, const char *)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(kaz_hash_entry)));
  if (entry != nullptr) {
    entry->next = nullptr;
    entry->name_check = 0;
  }
  return entry;
}

namespace {

// Slabs double from the first size up to the last.  Their blocks are
// aligned to 8, enough for every record a table keeps, so that entries
// lie as close together as their size allows.
constexpr std::uint32_t first_slab_size = 64 * 1024;
constexpr std::uint32_t last_slab_size = 1024 * 1024;
constexpr std::uint32_t slab_alignment = 8;

// A block of SIZE bytes (under block_pool_big_request) from the table's
// slab, or null when a new slab cannot be had.
void *slab_alloc(kaz_hash_table *table, std::size_t size)
{
  if (size == 0)
    size = 1;
  auto n = static_cast<std::uint32_t>((size + slab_alignment - 1) & ~(slab_alignment - 1));
  if (n > table->slab_left) {
    std::uint32_t slab_size =
        table->slab_size == 0 ? first_slab_size : std::min(table->slab_size * 2, last_slab_size);
    auto *slab = static_cast<char *>(block_pool_alloc(table->pool, slab_size));
    if (slab == nullptr)
      return nullptr;
    // The rest of the old slab is abandoned, as a pool abandons the rest
    // of a chunk.
    table->slab_next = slab;
    table->slab_left = slab_size;
    table->slab_size = slab_size;
  }
  char *block = table->slab_next;
  table->slab_next += n;
  table->slab_left -= n;
  return block;
}

} // namespace

void *kaz_hash_pool_alloc(kaz_hash_table *table, std::size_t size)
{
  void *memory = nullptr;
  if (table->entry_count > kaz_hash_default_size && size < block_pool_big_request)
    memory = slab_alloc(table, size);
  if (memory == nullptr)
    memory = block_pool_alloc(table->pool, size);
  if (memory == nullptr && size != 0)
    kaz_record_error(kaz_err_no_memory);
  return memory;
}

namespace {

// A run of buckets whose chains were read ahead of the walk: bucket order
// is random memory order in a large table, and following one chain at a
// time waits for every entry in turn.  The chains of a run are followed
// side by side, a link of each at a time, so their loads overlap; the
// entries' later lines and their names are fetched on the way.
constexpr std::uint32_t run_buckets = 64;
constexpr std::uint32_t run_depth = 6;

struct bucket_run {
  kaz_hash_entry *chain[run_buckets][run_depth];
  std::uint8_t length[run_buckets];
  // The rest of a chain longer than run_depth, read as the walk gets there.
  bool cut[run_buckets];
};

// The lines of ENTRY past the one that holds the link just read, and its
// name, as far as the walk's function reads.
void fetch_entry(const kaz_hash_entry *entry, kaz_walk_reach reach)
{
  constexpr std::uintptr_t line = 64;
  auto start = reinterpret_cast<std::uintptr_t>(entry);
  std::uintptr_t last = (start + std::max<std::uint32_t>(reach.entry_bytes, 1) - 1) & ~(line - 1);
  for (std::uintptr_t at = (start & ~(line - 1)) + line; at <= last; at += line)
    __builtin_prefetch(reinterpret_cast<const void *>(at));
  if (reach.names)
    __builtin_prefetch(entry->name);
}

void read_run(kaz_hash_entry *const *buckets, std::uint32_t count, bucket_run &run,
              kaz_walk_reach reach)
{
  kaz_hash_entry *at[run_buckets];
  for (std::uint32_t k = 0; k < count; k++) {
    at[k] = buckets[k];
    run.length[k] = 0;
    run.cut[k] = false;
  }
  for (std::uint32_t depth = 0; depth < run_depth; depth++) {
    // No branch may wait for a link just asked for, or the loads of the
    // level would follow one another again.
    std::uintptr_t more = 0;
    for (std::uint32_t k = 0; k < count; k++)
      if (kaz_hash_entry *entry = at[k]) {
        run.chain[k][run.length[k]++] = entry;
        fetch_entry(entry, reach);
        at[k] = entry->next;
        more |= reinterpret_cast<std::uintptr_t>(at[k]);
      }
    if (more == 0)
      return;
  }
  for (std::uint32_t k = 0; k < count; k++)
    run.cut[k] = at[k] != nullptr;
}

} // namespace

void kaz_hash_walk(kaz_hash_table *table, bool (*function)(kaz_hash_entry *entry, void *data),
                   void *data, kaz_walk_reach reach)
{
  if (table->buckets == nullptr)
    return;
  // While FUNCTION leaves the chains alone the links read ahead are the
  // ones a plain walk would follow.  Once it changes them, the walk goes on
  // from the live links, one chain at a time, as a plain walk would.
  const std::uint32_t changes = table->change_count;
  bucket_run run;
  std::uint32_t i = 0;
  while (i < table->bucket_count && table->change_count == changes) {
    const std::uint32_t count = std::min(run_buckets, table->bucket_count - i);
    read_run(table->buckets + i, count, run, reach);
    std::uint32_t k = 0;
    for (; k < count; k++) {
      kaz_hash_entry *entry = nullptr;
      for (std::uint32_t d = 0; d < run.length[k]; d++) {
        entry = run.chain[k][d];
        if (!function(entry, data))
          return;
        if (table->change_count != changes)
          break;
      }
      const bool changed = table->change_count != changes;
      if (entry != nullptr && (changed || run.cut[k]))
        for (entry = entry->next; entry != nullptr; entry = entry->next)
          if (!function(entry, data))
            return;
      if (changed || table->change_count != changes) {
        k++;
        break;
      }
    }
    i += k;
  }
  for (; i < table->bucket_count; i++)
    for (kaz_hash_entry *entry = table->buckets[i]; entry != nullptr; entry = entry->next)
      if (!function(entry, data))
        return;
}

void kaz_hash_keep_made_order(kaz_hash_table *table)
{
  table->keeps_made_order = table->entry_count == 0;
}

namespace {

// A hash's bucket without a division: for 32-bit operands the remainder
// is the high half of the low half of a fixed-point reciprocal times the
// hash, times the divisor.
struct bucket_divider {
  std::uint32_t divisor;
  std::uint64_t reciprocal;

  explicit bucket_divider(std::uint32_t count)
      : divisor(count), reciprocal(~std::uint64_t{0} / count + 1)
  {
  }

  std::uint32_t operator()(std::uint32_t hash) const
  {
    std::uint64_t low = reciprocal * hash;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * divisor) >> 64);
  }
};

} // namespace

bool kaz_hash_number_in_walk_order(kaz_hash_table *table,
                                   bool (*selected)(const kaz_hash_entry *entry, void *data),
                                   void (*number)(kaz_hash_entry *entry, std::uint32_t position,
                                                  void *data),
                                   void *data)
{
  // Entries added without a lookup would be missing from the order, and
  // their chains need not be newest first.
  if (!table->keeps_made_order || !has_made_order(table) || table->buckets == nullptr)
    return false;
  const std::uint32_t buckets = table->bucket_count;
  unique_malloc_ptr<std::uint32_t> starts(
      static_cast<std::uint32_t *>(std::calloc(std::size_t{buckets} + 1, sizeof(std::uint32_t))));
  if (starts == nullptr)
    return false;
  // How many selected entries each bucket holds, then where the first of
  // them stands in the walk.
  std::uint32_t *start = starts.get();
  const std::uint32_t count = table->made_count;
  kaz_hash_entry *const *made = table->made_order;
  const bucket_divider bucket_of{buckets};
  for (std::uint32_t i = 0; i < count; i++)
    if (selected(made[i], data))
      start[bucket_of(made[i]->hash) + 1]++;
  for (std::uint32_t b = 0; b < buckets; b++)
    start[b + 1] += start[b];
  // Every chain is newest first: oldest to newest, each bucket's entries
  // take its places from the last.  START[B + 1] counts down from the end
  // of bucket B's places.
  for (std::uint32_t i = 0; i < count; i++)
    if (selected(made[i], data))
      number(made[i], --start[bucket_of(made[i]->hash) + 1], data);
  return true;
}

bool kaz_hash_walk_made_order(kaz_hash_table *table,
                              bool (*function)(kaz_hash_entry *entry, void *data), void *data)
{
  // Entries added without a lookup would be missing from the order.
  if (!table->keeps_made_order || table->made_count != table->entry_count)
    return false;
  const std::uint32_t count = table->made_count;
  for (std::uint32_t i = 0; i < count && table->made_order != nullptr; i++)
    if (!function(table->made_order[i], data))
      break;
  return true;
}

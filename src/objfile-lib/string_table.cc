// The string table of a string section being written: each string put gets
// its offset in the section, and the placed strings are written in order,
// each after a 2-byte length in a counted table.

#include <cstdlib>
#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/kaz_target.h"

kaz_hash_entry *kaz_strtab_new_entry(kaz_hash_entry *entry, kaz_hash_table *table, const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(kaz_strtab_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  auto *string_entry = reinterpret_cast<kaz_strtab_entry *>(entry);
  string_entry->index = kaz_strtab_no_index;
  string_entry->next = nullptr;
  return entry;
}

namespace {

kaz_string_table *create_table(bool counted)
{
  auto *table = static_cast<kaz_string_table *>(kaz_alloc(sizeof(kaz_string_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_hash_setup(&table->table, kaz_strtab_new_entry)) {
    std::free(table);
    return nullptr;
  }
  table->total = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->counted = counted;
  return table;
}

// An unhashed entry: placed every time it is put.
kaz_strtab_entry *new_unhashed_entry(kaz_string_table *table, const char *string, bool copy)
{
  auto *entry = reinterpret_cast<kaz_strtab_entry *>(
      kaz_strtab_new_entry(nullptr, &table->table, string));
  if (entry == nullptr)
    return nullptr;
  if (copy) {
    std::size_t length = std::strlen(string) + 1;
    auto *string_copy = static_cast<char *>(kaz_hash_pool_alloc(&table->table, length));
    if (string_copy == nullptr)
      return nullptr;
    std::memcpy(string_copy, string, length);
    string = string_copy;
  }
  entry->root.name = string;
  return entry;
}

} // namespace

kaz_string_table *kaz_strtab_create()
{
  return create_table(false);
}

kaz_string_table *kaz_strtab_create_counted()
{
  return create_table(true);
}

void kaz_strtab_destroy(kaz_string_table *table)
{
  if (table == nullptr)
    return;
  kaz_hash_release(&table->table);
  std::free(table);
}

std::uint32_t kaz_strtab_put(kaz_string_table *table, const char *string, bool hash, bool copy)
{
  kaz_strtab_entry *entry =
      hash ? reinterpret_cast<kaz_strtab_entry *>(kaz_hash_lookup(&table->table, string, true, copy))
           : new_unhashed_entry(table, string, copy);
  if (entry == nullptr)
    return kaz_strtab_no_index;
  if (entry->index != kaz_strtab_no_index)
    return entry->index;

  std::uint64_t length = std::strlen(entry->root.name);
  std::uint64_t prefix = table->counted ? 2 : 0;
  // A counted string's length, NUL included, must fit its 16-bit field, and
  // no offset may reach the not-placed marker.
  if (table->counted && length + 1 > 0xffff) {
    kaz_record_error(kaz_err_bad_value);
    return kaz_strtab_no_index;
  }
  if (table->total + prefix + length + 1 >= kaz_strtab_no_index) {
    kaz_record_error(kaz_err_too_big);
    return kaz_strtab_no_index;
  }
  entry->index = static_cast<std::uint32_t>(table->total + prefix);
  table->total = static_cast<std::uint32_t>(table->total + prefix + length + 1);
  if (table->last == nullptr)
    table->first = entry;
  else
    table->last->next = entry;
  table->last = entry;
  return entry->index;
}

std::uint32_t kaz_strtab_total(const kaz_string_table *table)
{
  return table->total;
}

bool kaz_strtab_write(kaz_file *file, const kaz_string_table *table)
{
  // The strings go out in runs of a buffer's size, not one write each.
  unsigned char run[16384];
  std::size_t used = 0;
  auto flush = [&] {
    bool whole = used == 0 || kaz_write_bytes(run, used, file) == used;
    used = 0;
    return whole;
  };
  for (const kaz_strtab_entry *entry = table->first; entry != nullptr; entry = entry->next) {
    std::size_t length = std::strlen(entry->root.name) + 1;
    if (used + 2 + length > sizeof run && !flush())
      return false;
    if (table->counted) {
      file->file_vector->store16(static_cast<std::uint16_t>(length), run + used);
      used += 2;
    }
    if (used + length > sizeof run) {
      if (!flush() || kaz_write_bytes(entry->root.name, length, file) != length)
        return false;
      continue;
    }
    std::memcpy(run + used, entry->root.name, length);
    used += length;
  }
  return flush();
}

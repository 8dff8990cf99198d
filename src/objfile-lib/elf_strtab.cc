// The ELF string-section builder.  Interning is one hash lookup; layout
// sorts the kept strings by their characters read backwards, where a
// string that ends a longer one comes right after the strings it ends, so
// finding its host is one comparison with its neighbour.  The sort runs on
// small keys that hold each string's last characters, as a radix sort
// whose few ties are the only comparisons that may reach the text.

#include "objfile-lib/elf_strtab.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"

namespace {

constexpr std::uint32_t first_capacity = 64;

bool laid_out(const elf_string_table *table)
{
  return table->final_size != 0;
}

// The entry of INDEX when it is a real string's, else null after a report.
elf_string_entry *entry_of(const elf_string_table *table, std::uint32_t index)
{
  if (index >= table->entry_count) {
    kaz_report_assertion("elf-strtab", __LINE__);
    return nullptr;
  }
  return table->entry_array[index];
}

// Characters before the NUL.
std::uint32_t characters(const elf_string_entry *entry)
{
  return entry->string_length - 1;
}

// Whether SHORTER's characters end LONGER's.
bool ends(const elf_string_entry *longer, const elf_string_entry *shorter)
{
  std::uint32_t length = characters(shorter);
  return characters(longer) > length &&
         std::memcmp(longer->root.name + characters(longer) - length, shorter->root.name,
                     length) == 0;
}

// Strings in the order of their characters read backwards, a string that
// ends another after it: every string that ends others then follows them.
bool backwards_order(const elf_string_entry *a, const elf_string_entry *b)
{
  std::uint32_t a_length = characters(a);
  std::uint32_t b_length = characters(b);
  const auto *a_end = reinterpret_cast<const unsigned char *>(a->root.name) + a_length;
  const auto *b_end = reinterpret_cast<const unsigned char *>(b->root.name) + b_length;
  for (std::uint32_t left = std::min(a_length, b_length); left > 0; left--) {
    unsigned char x = *--a_end;
    unsigned char y = *--b_end;
    if (x != y)
      return x < y;
  }
  return a_length > b_length;
}

// A kept string as the sort sees it: its last characters read backwards,
// the last one in the top byte and zeros past the string's start, then
// its length and its entry.
struct backwards_key {
  std::uint64_t tail;
  std::uint32_t characters;
  elf_string_entry *entry;
};

constexpr std::uint32_t tail_characters = 8;

backwards_key key_of(elf_string_entry *entry)
{
  std::uint32_t length = characters(entry);
  const auto *end = reinterpret_cast<const unsigned char *>(entry->root.name) + length;
  std::uint64_t tail = 0;
  for (std::uint32_t k = 0; k < tail_characters; k++)
    tail = tail << 8 | (k < length ? end[-1 - static_cast<long>(k)] : 0);
  return {tail, length, entry};
}

// backwards_order on the keys: a difference among the characters both
// strings have decides; a difference past the shorter one's start, or
// equal tails that hold all of the shorter one, means it ends the longer
// one; only equal tails of two longer strings need the text.
bool key_order(const backwards_key &a, const backwards_key &b)
{
  std::uint32_t common = std::min(a.characters, b.characters);
  if (a.tail != b.tail) {
    auto differing = static_cast<std::uint32_t>(std::countl_zero(a.tail ^ b.tail)) / 8;
    return differing < common ? a.tail < b.tail : a.characters > b.characters;
  }
  if (common <= tail_characters)
    return a.characters > b.characters;
  return backwards_order(a.entry, b.entry);
}

void place_inside(elf_string_entry *entry, elf_string_entry *host)
{
  entry->entry_slot.host = host;
  entry->string_length = 0;
}

// The tail in an order that plain comparison of numbers gives key_order
// wherever the tails differ: a character c counts as c - 1 and a byte past
// the string's start as 0xff, so that where the shorter of two strings has
// ended the longer one comes first.  Equal results mean equal tails.
std::uint64_t sort_value(const backwards_key &key)
{
  std::uint64_t value = 0;
  for (int shift = 56; shift >= 0; shift -= 8) {
    auto byte = static_cast<std::uint8_t>(key.tail >> shift);
    value = value << 8 | (byte == 0 ? 0xffu : byte - 1u);
  }
  return value;
}

// ends() on the keys: the tails decide for a string of at most
// tail_characters, and rule out most others without reading their text.
bool key_ends(const backwards_key &longer, const backwards_key &shorter)
{
  if (longer.characters <= shorter.characters)
    return false;
  std::uint32_t compared = std::min(shorter.characters, tail_characters);
  std::uint64_t mask = compared == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * compared);
  if (((longer.tail ^ shorter.tail) & mask) != 0)
    return false;
  return shorter.characters <= tail_characters || ends(longer.entry, shorter.entry);
}

struct sort_item {
  std::uint64_t value;
  std::uint32_t key;
};

// The indexes of KEPT in key_order: one radix sort of the sort values, a
// byte at a time from the lowest (a byte all values share is skipped),
// then key_order inside each run of equal values, where only strings
// longer than tail_characters that share their tail meet.  No two
// distinct strings are equivalent under key_order, so this is the one
// order it defines, found in time linear in the count.
std::vector<std::uint32_t> radix_order(const backwards_key *kept, std::uint32_t count)
{
  std::vector<std::uint32_t> order(count);
  // Left uninitialised: every item is written before it is read.
  std::unique_ptr<sort_item[]> items(new sort_item[count]);
  std::unique_ptr<sort_item[]> spare(new sort_item[count]);
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (std::uint32_t i = 0; i < count; i++) {
    items[i] = {sort_value(kept[i]), i};
    for (int digit = 0; digit < 8; digit++)
      counts[digit][(items[i].value >> (8 * digit)) & 0xff]++;
  }
  for (int digit = 0; digit < 8; digit++) {
    std::array<std::uint32_t, 256> &slots = counts[digit];
    if (std::find(slots.begin(), slots.end(), count) != slots.end())
      continue;
    std::uint32_t start = 0;
    for (std::uint32_t &slot : slots)
      start += std::exchange(slot, start);
    for (std::uint32_t i = 0; i < count; i++)
      spare[slots[(items[i].value >> (8 * digit)) & 0xff]++] = items[i];
    items.swap(spare);
  }
  auto by_key = [kept](std::uint32_t a, std::uint32_t b) { return key_order(kept[a], kept[b]); };
  for (std::uint32_t run = 0; run < count;) {
    std::uint32_t end = run;
    for (; end < count && items[end].value == items[run].value; end++)
      order[end] = items[end].key;
    if (end - run > 1)
      std::sort(order.begin() + run, order.begin() + end, by_key);
    run = end;
  }
  return order;
}

// Places every kept string that ends another inside it.  In backwards
// order the strings a string ends come just before it, so the last string
// kept whole is the only candidate: the work is one sort.
void merge_tails(backwards_key *kept, std::uint32_t count)
{
  auto place = [&](const std::uint32_t *order) {
    const backwards_key *last = nullptr;
    for (std::uint32_t i = 0; i < count; i++) {
      const backwards_key &key = kept[order != nullptr ? order[i] : i];
      if (last != nullptr && key_ends(*last, key))
        place_inside(key.entry, last->entry);
      else
        last = &key;
    }
  };
  try {
    place(radix_order(kept, count).data());
  } catch (const std::bad_alloc &) {
    // Without room for the radix sort's arrays, the same order in place.
    std::sort(kept, kept + count, key_order);
    place(nullptr);
  }
}

} // namespace

kaz_hash_entry *elf_strtab_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                     const char *string)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(elf_string_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, string);
  auto *string_entry = reinterpret_cast<elf_string_entry *>(entry);
  string_entry->entry_slot.index = elf_strtab_failed;
  string_entry->reference_count = 0;
  string_entry->string_length = 0;
  return entry;
}

elf_string_table *elf_strtab_new()
{
  auto *table = static_cast<elf_string_table *>(kaz_zalloc(sizeof(elf_string_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_hash_setup(&table->string_index, elf_strtab_new_entry)) {
    std::free(table);
    return nullptr;
  }
  table->entry_array =
      static_cast<elf_string_entry **>(kaz_zalloc(sizeof(elf_string_entry *) * first_capacity));
  if (table->entry_array == nullptr) {
    kaz_hash_release(&table->string_index);
    std::free(table);
    return nullptr;
  }
  table->entry_count = 1;
  table->entry_capacity = first_capacity;
  table->final_size = 0;
  return table;
}

void elf_strtab_delete(elf_string_table *table)
{
  if (table == nullptr)
    return;
  kaz_hash_release(&table->string_index);
  std::free(table->entry_array);
  std::free(table);
}

std::uint32_t elf_strtab_intern(elf_string_table *table, const char *string, bool copy)
{
  if (*string == '\0')
    return 0;
  if (laid_out(table))
    kaz_report_assertion("elf-strtab", __LINE__);
  auto *entry = reinterpret_cast<elf_string_entry *>(
      kaz_hash_lookup(&table->string_index, string, true, copy));
  if (entry == nullptr)
    return elf_strtab_failed;
  entry->reference_count++;
  if (entry->string_length != 0)
    return entry->entry_slot.index;

  if (table->entry_count == table->entry_capacity) {
    std::uint32_t capacity = table->entry_capacity * 2;
    auto *grown = static_cast<elf_string_entry **>(
        kaz_realloc(table->entry_array, sizeof(elf_string_entry *) * capacity));
    if (grown == nullptr) {
      // The entry stays unnumbered: the next intern of its text retries.
      entry->reference_count--;
      return elf_strtab_failed;
    }
    table->entry_array = grown;
    table->entry_capacity = capacity;
  }
  entry->string_length = static_cast<std::uint32_t>(std::strlen(string)) + 1;
  entry->entry_slot.index = table->entry_count;
  table->entry_array[table->entry_count++] = entry;
  return entry->entry_slot.index;
}

void elf_strtab_hold(elf_string_table *table, std::uint32_t index)
{
  if (index == 0 || index == elf_strtab_failed)
    return;
  if (laid_out(table))
    kaz_report_assertion("elf-strtab", __LINE__);
  if (elf_string_entry *entry = entry_of(table, index))
    entry->reference_count++;
}

void elf_strtab_release(elf_string_table *table, std::uint32_t index)
{
  if (index == 0 || index == elf_strtab_failed)
    return;
  if (laid_out(table))
    kaz_report_assertion("elf-strtab", __LINE__);
  elf_string_entry *entry = entry_of(table, index);
  if (entry == nullptr)
    return;
  if (entry->reference_count == 0) {
    kaz_report_assertion("elf-strtab", __LINE__);
    return;
  }
  entry->reference_count--;
}

void elf_strtab_release_all(elf_string_table *table)
{
  for (std::uint32_t i = 1; i < table->entry_count; i++)
    table->entry_array[i]->reference_count = 0;
}

std::uint32_t elf_strtab_size(const elf_string_table *table)
{
  return laid_out(table) ? table->final_size : table->entry_count;
}

void elf_strtab_layout(elf_string_table *table)
{
  std::uint32_t count = table->entry_count;
  auto *kept = static_cast<backwards_key *>(kaz_alloc(sizeof(backwards_key) * count));
  std::uint32_t kept_count = 0;
  for (std::uint32_t i = 1; i < count; i++) {
    elf_string_entry *entry = table->entry_array[i];
    if (entry->reference_count == 0)
      entry->string_length = 0;
    else if (kept != nullptr)
      kept[kept_count++] = key_of(entry);
  }
  if (kept != nullptr)
    merge_tails(kept, kept_count);
  std::free(kept);

  std::uint32_t position = 1;
  for (std::uint32_t i = 1; i < count; i++) {
    elf_string_entry *entry = table->entry_array[i];
    if (entry->reference_count != 0 && entry->string_length != 0) {
      entry->entry_slot.position = position;
      position += entry->string_length;
    }
  }
  table->final_size = position;
  for (std::uint32_t i = 1; i < count; i++) {
    elf_string_entry *entry = table->entry_array[i];
    if (entry->reference_count == 0 || entry->string_length != 0)
      continue;
    const elf_string_entry *host = entry->entry_slot.host;
    auto own = static_cast<std::uint32_t>(std::strlen(entry->root.name)) + 1;
    entry->entry_slot.position = host->entry_slot.position + host->string_length - own;
  }
}

std::uint32_t elf_strtab_position(elf_string_table *table, std::uint32_t index)
{
  if (index == 0)
    return 0;
  elf_string_entry *entry = entry_of(table, index);
  if (entry == nullptr)
    return 0;
  if (!laid_out(table)) {
    kaz_report_assertion("elf-strtab", __LINE__);
    return 0;
  }
  if (entry->reference_count == 0)
    kaz_report_assertion("elf-strtab", __LINE__);
  else
    entry->reference_count--;
  return entry->entry_slot.position;
}

bool elf_strtab_write(kaz_file *file, const elf_string_table *table)
{
  if (kaz_write_bytes("", 1, file) != 1)
    return false;
  std::uint32_t written = 1;
  for (std::uint32_t i = 1; i < table->entry_count; i++) {
    const elf_string_entry *entry = table->entry_array[i];
    if (entry->reference_count != 0)
      kaz_report_assertion("elf-strtab", __LINE__);
    if (entry->string_length == 0)
      continue;
    if (kaz_write_bytes(entry->root.name, entry->string_length, file) != entry->string_length)
      return false;
    written += entry->string_length;
  }
  if (written != table->final_size)
    kaz_report_assertion("elf-strtab", __LINE__);
  return true;
}

void elf_strtab_copy_out(const elf_string_table *table, unsigned char *bytes)
{
  if (table->final_size == 0)
    return;
  bytes[0] = 0;
  for (std::uint32_t i = 1; i < table->entry_count; i++) {
    const elf_string_entry *entry = table->entry_array[i];
    if (entry->string_length != 0 && entry->entry_slot.position + entry->string_length
                                          <= table->final_size)
      std::memcpy(bytes + entry->entry_slot.position, entry->root.name, entry->string_length);
  }
}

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

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"
#include "support/checked_memory.h"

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

void place_inside(elf_string_entry *entry, elf_string_entry *host)
{
  entry->entry_slot.host = host;
  entry->string_length = 0;
}

constexpr std::uint32_t tail_characters = 8;

// A kept string as the sort sees it: a value made of its last characters
// read backwards, then its length and its index.  The value holds the last
// character in the top byte and each character c as c - 1, a byte past the
// string's start as 0xff: plain comparison of values then orders strings
// whose tails differ as backwards_order does (where the shorter of two has
// ended, the longer comes first), and equal values mean equal tails.
struct kept_string {
  std::uint64_t value;
  std::uint32_t index;
  std::uint32_t characters;
};

std::uint64_t tail_value(const elf_string_entry *entry)
{
  std::uint32_t length = characters(entry);
  const auto *end = reinterpret_cast<const unsigned char *>(entry->root.name) + length;
  std::uint32_t taken = std::min(length, tail_characters);
  if constexpr (std::endian::native == std::endian::little) {
    // The last TAKEN characters at the top of a little-endian word, zeros
    // below; no character is 0, so taking 1 from each borrows nothing.
    std::uint64_t word = 0;
    if (taken == tail_characters)
      std::memcpy(&word, end - tail_characters, tail_characters);
    else
      std::memcpy(reinterpret_cast<unsigned char *>(&word) + (tail_characters - taken),
                  end - taken, taken);
    std::uint32_t missing_bits = 8 * (tail_characters - taken);
    std::uint64_t below = missing_bits == 0 ? 0 : (std::uint64_t{1} << missing_bits) - 1;
    return (word - (0x0101010101010101u & ~below)) | below;
  }
  std::uint64_t value = 0;
  for (std::uint32_t k = 0; k < tail_characters; k++)
    value = value << 8 | (k < taken ? end[-1 - static_cast<long>(k)] - 1u : 0xffu);
  return value;
}

// backwards_order on kept strings: a difference among the characters both
// strings have decides; a difference past the shorter one's start, or
// equal tails that hold all of the shorter one, means it ends the longer
// one; only equal tails of two longer strings need the text.
struct kept_order {
  elf_string_entry *const *entries;

  bool operator()(const kept_string &a, const kept_string &b) const
  {
    if (a.value != b.value)
      return a.value < b.value;
    if (std::min(a.characters, b.characters) <= tail_characters)
      return a.characters > b.characters;
    return backwards_order(entries[a.index], entries[b.index]);
  }
};

// Whether SHORTER's characters end LONGER's: the tails decide for a string
// of at most tail_characters, and rule out most others without its text.
bool kept_ends(elf_string_entry *const *entries, const kept_string &longer,
               const kept_string &shorter)
{
  if (longer.characters <= shorter.characters)
    return false;
  std::uint32_t compared = std::min(shorter.characters, tail_characters);
  std::uint64_t mask = compared == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * compared);
  if (((longer.value ^ shorter.value) & mask) != 0)
    return false;
  return shorter.characters <= tail_characters
         || ends(entries[longer.index], entries[shorter.index]);
}

// The radix sort's digits: six of 11 bits cover a value, in fewer passes
// than eight bytes would, with counts that stay small.
constexpr int digit_bits = 11;
constexpr int digit_count = (64 + digit_bits - 1) / digit_bits;
constexpr std::uint32_t digit_values = 1u << digit_bits;
using digit_counts = std::array<std::array<std::uint32_t, digit_values>, digit_count>;

std::uint32_t digit_of(std::uint64_t value, int digit)
{
  return static_cast<std::uint32_t>(value >> (digit_bits * digit)) & (digit_values - 1);
}

void count_digits(digit_counts &counts, std::uint64_t value)
{
  for (int digit = 0; digit < digit_count; digit++)
    counts[digit][digit_of(value, digit)]++;
}

// KEPT in kept_order, through SPARE of the same size: one radix sort of
// the values, a digit at a time from the lowest (a digit all values share
// is skipped), then kept_order inside each run of equal values, where
// only strings longer than tail_characters that share their tail meet.
// No two distinct strings are equivalent under kept_order, so this is the
// one order it defines, found in time linear in the count.  COUNTS holds
// how many values have each value of each digit.
void radix_sort(kept_string *kept, kept_string *spare, std::uint32_t count, digit_counts &counts,
                elf_string_entry *const *entries)
{
  kept_string *from = kept;
  kept_string *to = spare;
  for (int digit = 0; digit < digit_count; digit++) {
    std::array<std::uint32_t, digit_values> &slots = counts[digit];
    if (std::find(slots.begin(), slots.end(), count) != slots.end())
      continue;
    std::uint32_t start = 0;
    for (std::uint32_t &slot : slots)
      start += std::exchange(slot, start);
    for (std::uint32_t i = 0; i < count; i++)
      to[slots[digit_of(from[i].value, digit)]++] = from[i];
    std::swap(from, to);
  }
  if (from != kept)
    std::memcpy(kept, from, sizeof(kept_string) * count);
  for (std::uint32_t run = 0; run < count;) {
    std::uint32_t end = run + 1;
    while (end < count && kept[end].value == kept[run].value)
      end++;
    if (end - run > 1)
      std::sort(kept + run, kept + end, kept_order{entries});
    run = end;
  }
}

// Places every kept string that ends another inside it.  In backwards
// order the strings a string ends come just before it, so the last string
// kept whole is the only candidate.  The strings placed inside others go
// to the front of KEPT, in order; their count is the result.
std::uint32_t merge_tails(elf_string_entry *const *entries, kept_string *kept,
                          std::uint32_t count)
{
  std::uint32_t inside = 0;
  kept_string last{};
  for (std::uint32_t i = 0; i < count; i++) {
    kept_string string = kept[i];
    if (i != 0 && kept_ends(entries, last, string)) {
      place_inside(entries[string.index], entries[last.index]);
      kept[inside++] = string;
    } else {
      last = string;
    }
  }
  return inside;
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
  const std::uint32_t count = table->entry_count;
  elf_string_entry *const *entries = table->entry_array;
  // Without room for the kept strings nothing is placed inside another;
  // without room for the sort's second array the sort works in place.
  unique_malloc_ptr<kept_string> kept(
      static_cast<kept_string *>(kaz_alloc(sizeof(kept_string) * count)));
  // On the heap: the counts are too large for a stack frame to hold.
  std::unique_ptr<digit_counts> counts(new (std::nothrow) digit_counts{});
  std::uint32_t kept_count = 0;
  // The texts lie in whatever order their owners keep them, apart from the
  // entries: the tail of a string some entries ahead is fetched while this
  // one's is read.
  constexpr std::uint32_t fetch_ahead = 16;
  for (std::uint32_t i = 1; i < count; i++) {
    if (i + fetch_ahead < count) {
      const elf_string_entry *ahead = entries[i + fetch_ahead];
      __builtin_prefetch(ahead->root.name + (ahead->string_length > 0 ? characters(ahead) : 0));
    }
    elf_string_entry *entry = entries[i];
    if (entry->reference_count == 0) {
      entry->string_length = 0;
    } else if (kept != nullptr) {
      kept_string &string = kept.get()[kept_count++];
      string = {tail_value(entry), i, characters(entry)};
      if (counts != nullptr)
        count_digits(*counts, string.value);
    }
  }
  std::uint32_t inside = 0;
  if (kept != nullptr) {
    unique_malloc_ptr<kept_string> spare(
        static_cast<kept_string *>(std::malloc(sizeof(kept_string) * kept_count + 1)));
    if (spare != nullptr && counts != nullptr)
      radix_sort(kept.get(), spare.get(), kept_count, *counts, entries);
    else
      std::sort(kept.get(), kept.get() + kept_count, kept_order{entries});
    inside = merge_tails(entries, kept.get(), kept_count);
  }

  std::uint32_t position = 1;
  for (std::uint32_t i = 1; i < count; i++) {
    elf_string_entry *entry = entries[i];
    if (entry->reference_count != 0 && entry->string_length != 0) {
      entry->entry_slot.position = position;
      position += entry->string_length;
    }
  }
  table->final_size = position;
  for (std::uint32_t k = 0; k < inside; k++) {
    const kept_string &string = kept.get()[k];
    elf_string_entry *entry = entries[string.index];
    const elf_string_entry *host = entry->entry_slot.host;
    entry->entry_slot.position =
        host->entry_slot.position + host->string_length - (string.characters + 1);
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

// Merging the mergeable sections of a link.  Sections of one kind (same
// flags, entity size and name) share one table of entities; each entity
// belongs to the section that first offered it with enough alignment, and
// that section's output holds it once.  Strings are also folded into
// longer strings they end.

#include "objfile-lib/merge_sections.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"

namespace {

inline void hash_step(std::uint32_t &hash, unsigned char c)
{
  hash += c + (c << 17);
  hash ^= hash >> 2;
}

bool all_zero(const unsigned char *bytes, std::uint32_t count)
{
  for (std::uint32_t i = 0; i < count; i++)
    if (bytes[i] != 0)
      return false;
  return true;
}

kaz_hash_entry *merge_new_entry(kaz_hash_entry *entry, kaz_hash_table *table, const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(merge_hash_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  auto *merge = reinterpret_cast<merge_hash_entry *>(entry);
  merge->entry_length = 0;
  merge->entry_alignment = 0;
  merge->entry_slot.merged_into = nullptr;
  merge->owner_info = nullptr;
  merge->next_entry = nullptr;
  return entry;
}

merge_hash_table *merge_table_create(std::uint32_t entity_size, bool is_strings)
{
  auto *table = static_cast<merge_hash_table *>(kaz_zalloc(sizeof(merge_hash_table)));
  if (table == nullptr)
    return nullptr;
  if (!kaz_hash_setup(&table->table, merge_new_entry)) {
    std::free(table);
    return nullptr;
  }
  table->entity_size = entity_size;
  table->is_strings = is_strings;
  return table;
}

// An entity to look up: its bytes, hash and length, and the alignment it
// asks for.
struct entity_key {
  const unsigned char *bytes;
  std::uint32_t hash;
  std::uint32_t length;
  std::uint32_t alignment;
};

// Strings end inside their section (an added section ends in a
// terminator), constants have the entity size.
entity_key merge_hash(const merge_hash_table *table, const unsigned char *key,
                      std::uint32_t alignment)
{
  std::uint32_t hash = 0;
  std::uint32_t length;
  std::uint32_t e = table->entity_size;
  if (table->is_strings) {
    std::uint32_t n = 0;
    if (e == 1) {
      for (const unsigned char *p = key; *p != 0; p++, n++)
        hash_step(hash, *p);
      length = n;
    } else {
      for (const unsigned char *p = key; !all_zero(p, e); p += e, n++)
        for (std::uint32_t i = 0; i < e; i++)
          hash_step(hash, p[i]);
      length = n * e;
    }
    hash += n + (n << 17);
    hash ^= hash >> 2;
    length += e;
  } else {
    for (std::uint32_t i = 0; i < e; i++)
      hash_step(hash, key[i]);
    length = e;
  }
  return {key, hash, length, alignment};
}

merge_hash_entry *merge_probe(merge_hash_table *table, const entity_key &key, bool create)
{
  kaz_hash_table *root = &table->table;
  if (root->buckets == nullptr && (!create || !kaz_hash_make_buckets(root)))
    return nullptr;
  std::uint32_t bucket = key.hash % root->bucket_count;
  for (kaz_hash_entry *h = root->buckets[bucket]; h != nullptr; h = h->next) {
    auto *entry = reinterpret_cast<merge_hash_entry *>(h);
    if (h->hash != key.hash || entry->entry_length != key.length
        || std::memcmp(h->name, key.bytes, key.length) != 0)
      continue;
    if (entry->entry_alignment >= key.alignment)
      return entry;
    // A copy that needs more alignment replaces the less aligned one.
    entry->entry_length = 0;
    entry->entry_alignment = 0;
    break;
  }
  if (!create)
    return nullptr;
  kaz_hash_entry *h = merge_new_entry(nullptr, root, nullptr);
  if (h == nullptr)
    return nullptr;
  auto *entry = reinterpret_cast<merge_hash_entry *>(h);
  h->name = reinterpret_cast<const char *>(key.bytes);
  h->hash = key.hash;
  entry->entry_length = key.length;
  entry->entry_alignment = key.alignment;
  h->next = root->buckets[bucket];
  root->buckets[bucket] = h;
  kaz_hash_entry_added(root);
  return entry;
}

merge_hash_entry *merge_lookup(merge_hash_table *table, const unsigned char *key,
                               std::uint32_t alignment, bool create)
{
  return merge_probe(table, merge_hash(table, key, alignment), create);
}

merge_hash_entry *merge_add(merge_hash_table *table, const entity_key &key,
                            merge_section_info *info)
{
  merge_hash_entry *entry = merge_probe(table, key, true);
  if (entry == nullptr)
    return nullptr;
  if (entry->owner_info == nullptr) {
    table->entry_count++;
    entry->owner_info = info;
    if (table->first_entry == nullptr)
      table->first_entry = entry;
    else
      table->last_entry->next_entry = entry;
    table->last_entry = entry;
  }
  return entry;
}

void clear_group_slots(merge_group *group)
{
  for (merge_section_info *info = group->section_ring; info != nullptr; info = info->next_info)
    if (info->info_slot != nullptr)
      *info->info_slot = nullptr;
}

// The section's entities in order, with the alignment each asks for.
std::vector<entity_key> entities_of(const merge_hash_table *table, const merge_section_info *info)
{
  const kaz_section *section = info->merged_section;
  std::uint32_t size = section->stored_size;
  std::uint32_t e = table->entity_size;
  std::uint32_t mask = (std::uint32_t{1} << section->align_log2) - 1;
  const unsigned char *contents = info->contents;
  std::vector<entity_key> keys;
  if (!table->is_strings) {
    keys.reserve(size / e);
    for (std::uint32_t p = 0; p < size; p += e)
      keys.push_back(merge_hash(table, contents + p, 1));
    return keys;
  }
  bool empty_added = false;
  for (std::uint32_t p = 0; p < size;) {
    std::uint32_t alignment = p & (~p + 1);
    if (alignment == 0 || alignment > mask)
      alignment = mask + 1;
    keys.push_back(merge_hash(table, contents + p, alignment));
    p += keys.back().length;
    for (; p < size && all_zero(contents + p, e); p += e)
      if (!empty_added && (p & mask) == 0) {
        keys.push_back(merge_hash(table, contents + p, mask + 1));
        empty_added = true;
      }
  }
  return keys;
}

bool merge_record_section(merge_group *group, merge_section_info *info)
{
  merge_hash_table *table = group->entity_table;
  std::vector<entity_key> keys = entities_of(table, info);
  // The buckets of later entities are fetched while earlier ones are
  // entered: the table is far larger than the caches.
  constexpr std::size_t ahead = 8;
  kaz_hash_table *root = &table->table;
  for (std::size_t i = 0; i < keys.size(); i++) {
    if (root->buckets != nullptr) {
      if (i + ahead < keys.size())
        __builtin_prefetch(&root->buckets[keys[i + ahead].hash % root->bucket_count]);
      if (i + ahead / 2 < keys.size())
        __builtin_prefetch(root->buckets[keys[i + ahead / 2].hash % root->bucket_count]);
    }
    if (merge_add(table, keys[i], info) == nullptr)
      return false;
  }
  return true;
}

std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment)
{
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// Offsets of the kept entries; each owner's section gets its final size.
void assign_offsets(merge_hash_table *table)
{
  merge_section_info *owner = nullptr;
  std::uint32_t size = 0;
  for (merge_hash_entry *entry = table->first_entry; entry != nullptr;
       entry = entry->next_entry) {
    if (entry->owner_info != owner) {
      if (owner != nullptr)
        owner->merged_section->final_size = size;
      owner = entry->owner_info;
    }
    if (entry->entry_alignment == 0)
      continue;
    if (owner->first_entry == nullptr) {
      owner->first_entry = entry;
      size = 0;
    }
    size = align_up(size, entry->entry_alignment);
    entry->entry_slot.offset = size;
    size += entry->entry_length;
  }
  if (owner != nullptr)
    owner->merged_section->final_size = size;
}

const unsigned char *bytes_of(const merge_hash_entry *entry)
{
  return reinterpret_cast<const unsigned char *>(entry->root.name);
}

// Orders strings by their characters read from the end, so that a string
// comes right before the strings it is the tail of.  Single-byte strings
// carry their last sixteen characters, reversed, as two numbers compared
// first.
struct reversed_string {
  std::uint64_t key[2];
  // One past the last character, and the number of characters.
  const unsigned char *end;
  std::uint32_t characters;
  merge_hash_entry *entry;
};

reversed_string reversed_key(merge_hash_entry *entry, std::uint32_t e)
{
  std::uint32_t n = entry->entry_length - e;
  reversed_string item{{0, 0}, bytes_of(entry) + n, n, entry};
  if (e != 1)
    return item;
  for (std::uint32_t i = 1; i <= 16; i++)
    item.key[(i - 1) / 8] =
        item.key[(i - 1) / 8] << 8 | (i <= n ? item.end[-static_cast<std::ptrdiff_t>(i)] : 0);
  return item;
}

struct reversed_order {
  std::uint32_t e;
  bool operator()(const reversed_string &x, const reversed_string &y) const
  {
    if (x.key[0] != y.key[0])
      return x.key[0] < y.key[0];
    if (x.key[1] != y.key[1])
      return x.key[1] < y.key[1];
    std::uint32_t n = std::min(x.characters, y.characters);
    if (e == 1) {
      // The keys hold the last sixteen.
      for (std::uint32_t i = 17; i <= n; i++)
        if (x.end[-static_cast<std::ptrdiff_t>(i)] != y.end[-static_cast<std::ptrdiff_t>(i)])
          return x.end[-static_cast<std::ptrdiff_t>(i)] < y.end[-static_cast<std::ptrdiff_t>(i)];
    } else {
      for (std::uint32_t i = e; i <= n; i += e) {
        int order = std::memcmp(x.end - i, y.end - i, e);
        if (order != 0)
          return order < 0;
      }
    }
    return x.characters < y.characters;
  }
};

// A's characters end with all of B's.
bool ends_with(const merge_hash_entry *a, const merge_hash_entry *b, std::uint32_t e)
{
  std::uint32_t nb = b->entry_length - e;
  return a->entry_length > b->entry_length
         && std::memcmp(bytes_of(a) + a->entry_length - e - nb, bytes_of(b), nb) == 0;
}

// A can hold B as its tail at B's alignment.
bool tail_fits(const merge_hash_entry *a, const merge_hash_entry *b)
{
  return a->entry_length > b->entry_length && a->entry_alignment >= b->entry_alignment
         && (a->entry_length - b->entry_length) % b->entry_alignment == 0;
}

// The preferred of two strings a tail may go into: the longer, then the
// one first in byte order.
bool preferred(const merge_hash_entry *a, const merge_hash_entry *b)
{
  if (a->entry_length != b->entry_length)
    return a->entry_length > b->entry_length;
  return std::memcmp(a->root.name, b->root.name, a->entry_length) < 0;
}

// How many of the strings that end with a string are tried for a holder
// whose alignment suits it, when the longest does not.
constexpr std::size_t holders_tried = 8;

void merge_tail_strings(merge_hash_table *table)
{
  const std::uint32_t e = table->entity_size;
  std::vector<reversed_string> order;
  order.reserve(table->entry_count);
  for (merge_hash_entry *entry = table->first_entry; entry != nullptr;
       entry = entry->next_entry)
    if (entry->entry_alignment != 0)
      order.push_back(reversed_key(entry, e));
  table->entry_count = static_cast<std::uint32_t>(order.size());
  std::sort(order.begin(), order.end(), reversed_order{e});
  std::vector<merge_hash_entry *> array;
  array.reserve(order.size());
  for (const reversed_string &item : order)
    array.push_back(item.entry);
  order = {};

  // The strings that end with a string follow it in this order, and those
  // ending with each of them follow that one: a forest, walked with a
  // stack of the strings the current one ends with.  Each string learns
  // the longest string that ends with it, which is kept.
  std::vector<std::size_t> longest(array.size());
  std::vector<std::size_t> stack;
  auto pop = [&] {
    std::size_t done = stack.back();
    stack.pop_back();
    if (!stack.empty() && preferred(array[longest[done]], array[longest[stack.back()]]))
      longest[stack.back()] = longest[done];
  };
  for (std::size_t j = 0; j < array.size(); j++) {
    longest[j] = j;
    while (!stack.empty() && !ends_with(array[j], array[stack.back()], e))
      pop();
    stack.push_back(j);
  }
  while (!stack.empty())
    pop();

  std::vector<merge_hash_entry *> holder(array.size(), nullptr);
  for (std::size_t i = array.size(); i-- > 0;) {
    merge_hash_entry *entry = array[i];
    if (entry->entry_length <= e)
      continue;
    if (longest[i] != i && tail_fits(array[longest[i]], entry)) {
      holder[i] = array[longest[i]];
      continue;
    }
    // Some shorter string may still suit the alignment.
    for (std::size_t j = i + 1; j < array.size() && j <= i + holders_tried; j++) {
      if (!ends_with(array[j], entry, e))
        break;
      merge_hash_entry *keeper = holder[j] != nullptr ? holder[j] : array[j];
      if (tail_fits(keeper, entry)) {
        holder[i] = keeper;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < array.size(); i++)
    if (holder[i] != nullptr) {
      array[i]->entry_alignment = 0;
      array[i]->entry_slot.merged_into = holder[i];
    }

  assign_offsets(table);

  // Merged entries leave the list and take their holder's place.
  merge_hash_entry **link = &table->first_entry;
  table->last_entry = nullptr;
  for (merge_hash_entry *entry = table->first_entry; entry != nullptr;
       entry = entry->next_entry) {
    if (entry->entry_alignment != 0) {
      *link = entry;
      link = &entry->next_entry;
      table->last_entry = entry;
    }
  }
  *link = nullptr;
  for (std::size_t i = 0; i < array.size(); i++) {
    merge_hash_entry *keeper = holder[i];
    if (keeper == nullptr)
      continue;
    merge_hash_entry *entry = array[i];
    entry->owner_info = keeper->owner_info;
    entry->entry_alignment = keeper->entry_alignment;
    entry->entry_slot.offset =
        keeper->entry_slot.offset + (keeper->entry_length - entry->entry_length);
  }
}

} // namespace

bool kaz_merge_add_section(kaz_file *file, void **groups, kaz_section *section,
                           void **info_slot)
{
  std::uint32_t size = section->stored_size;
  std::uint32_t e = section->entity_size;
  std::uint32_t flags = section->section_flags;
  bool strings = (flags & SECTION_MERGE_STRINGS) != 0;
  if (size == 0 || (flags & SECTION_EXCLUDED) != 0 || (flags & SECTION_MERGEABLE) == 0
      || e == 0 || (flags & SECTION_RELOC) != 0 || section->align_log2 >= 32)
    return true;
  std::uint32_t a = std::uint32_t{1} << section->align_log2;
  bool power_of_two = (e & (e - 1)) == 0;
  if ((e < a && (!power_of_two || !strings)) || (e > a && e % a != 0))
    return true;
  // Whole entities only: a section that ends inside one is left alone.
  if (size % e != 0)
    return true;
  // A size the file cannot hold fails before its copy is made.
  if (!kaz_section_contents_fit_file(section->owner_file, section)) {
    *info_slot = nullptr;
    return false;
  }

  auto *info = static_cast<merge_section_info *>(
      kaz_pool_alloc(file, offsetof(merge_section_info, contents) + size));
  if (info == nullptr) {
    *info_slot = nullptr;
    return false;
  }
  if (!kaz_read_section_contents(section->owner_file, section, info->contents, 0, size)) {
    *info_slot = nullptr;
    return false;
  }
  // Strings must end inside the section, or hashing would run past it.
  if (strings && !all_zero(info->contents + size - e, e)) {
    *info_slot = nullptr;
    return true;
  }
  auto **head = reinterpret_cast<merge_group **>(groups);
  merge_group *group = *head;
  constexpr std::uint32_t kind_bits = SECTION_MERGEABLE | SECTION_MERGE_STRINGS;
  for (; group != nullptr; group = group->next_group) {
    const kaz_section *other = group->section_ring->merged_section;
    if ((other->section_flags & kind_bits) == (flags & kind_bits) && other->entity_size == e
        && std::strcmp(other->section_name, section->section_name) == 0)
      break;
  }
  if (group == nullptr) {
    // Groups outlive the inputs (the link table frees them), so they are
    // not taken from an input's pool.
    group = static_cast<merge_group *>(kaz_zalloc(sizeof(merge_group)));
    if (group != nullptr)
      group->entity_table = merge_table_create(e, strings);
    if (group == nullptr || group->entity_table == nullptr) {
      std::free(group);
      *info_slot = nullptr;
      return false;
    }
  }
  if (group->section_ring == nullptr) {
    group->next_group = *head;
    *head = group;
    info->next_info = info;
  } else {
    info->next_info = group->section_ring->next_info;
    group->section_ring->next_info = info;
  }
  group->section_ring = info;
  info->merged_section = section;
  info->info_slot = info_slot;
  info->entity_table = group->entity_table;
  info->first_entry = nullptr;
  *info_slot = info;
  return true;
}

bool kaz_merge_all_sections(kaz_file *, void *groups, kaz_merge_remove_hook remove)
{
  for (auto *group = static_cast<merge_group *>(groups); group != nullptr;
       group = group->next_group) {
    if (group->section_ring == nullptr)
      continue;
    // Break the ring: the list starts after its head.
    merge_section_info *first = group->section_ring->next_info;
    group->section_ring->next_info = nullptr;
    group->section_ring = first;

    bool recorded = true;
    for (merge_section_info *info = first; info != nullptr; info = info->next_info) {
      kaz_section *section = info->merged_section;
      if ((section->section_flags & SECTION_EXCLUDED) != 0) {
        *info->info_slot = nullptr;
        if (remove != nullptr)
          remove(section);
      } else if (!merge_record_section(group, info)) {
        clear_group_slots(group);
        recorded = false;
        break;
      }
    }
    if (!recorded)
      continue;
    merge_hash_table *table = group->entity_table;
    if (table->first_entry != nullptr) {
      if (table->is_strings)
        merge_tail_strings(table);
      else
        assign_offsets(table);
    }
    for (merge_section_info *info = first; info != nullptr; info = info->next_info)
      if (info->first_entry == nullptr)
        info->merged_section->final_size = 0;
  }
  return true;
}

bool kaz_merge_write_section(kaz_file *output, kaz_section *section, void *data)
{
  auto *info = static_cast<merge_section_info *>(data);
  if (info == nullptr || info->first_entry == nullptr)
    return true;
  const kaz_section *out = section->output_section_of;
  if (out == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  long position = out->contents_pos + static_cast<long>(section->offset_in_output);
  if (kaz_seek_to(output, position, 0) != 0)
    return false;
  // The section is built whole and written once; padding of any length
  // is zeros in the buffer.
  std::vector<unsigned char> bytes;
  bytes.reserve(section->final_size);
  for (merge_hash_entry *entry = info->first_entry;
       entry != nullptr && entry->owner_info == info; entry = entry->next_entry) {
    std::size_t at = align_up(static_cast<std::uint32_t>(bytes.size()), entry->entry_alignment);
    bytes.resize(at);
    bytes.insert(bytes.end(), bytes_of(entry), bytes_of(entry) + entry->entry_length);
  }
  return kaz_write_bytes(bytes.data(), bytes.size(), output) == bytes.size();
}

kaz_vma _kaz_merged_section_offset(kaz_file *, kaz_section **section_slot, void *data,
                                   kaz_vma offset, kaz_vma addend)
{
  auto *info = static_cast<merge_section_info *>(data);
  kaz_section *section = *section_slot;
  std::uint32_t size = section->stored_size;
  kaz_vma p = offset + addend;
  if (p >= size) {
    if (p > size)
      kaz_error_hook(kaz_translate("%s: access beyond end of merged section (%ld + %ld)"),
                     kaz_display_name(section->owner_file), static_cast<long>(offset),
                     static_cast<long>(addend));
    return info->first_entry != nullptr ? section->final_size : 0;
  }
  merge_hash_table *table = info->entity_table;
  std::uint32_t e = table->entity_size;
  const unsigned char *contents = info->contents;
  std::uint32_t position;
  if (!table->is_strings) {
    position = p - p % e;
  } else if (e == 1) {
    position = p;
    while (position > 0 && contents[position - 1] != 0)
      position--;
  } else {
    position = p - p % e;
    while (position > 0 && !all_zero(contents + position - e, e))
      position -= e;
  }
  merge_hash_entry *entry = merge_lookup(table, contents + position, 0, false);
  if (entry == nullptr) {
    if (!table->is_strings || contents[position] != 0 || table->first_entry == nullptr) {
      // Only a damaged input leaves an offset without its entity.
      kaz_report_assertion("merge", __LINE__);
      return section->final_size;
    }
    entry = table->first_entry;
    position = p - p % e + e - entry->entry_length;
  }
  *section_slot = entry->owner_info->merged_section;
  return entry->entry_slot.offset + (offset - position);
}

void kaz_merge_free_tables(void *groups)
{
  for (auto *group = static_cast<merge_group *>(groups); group != nullptr;) {
    merge_group *next = group->next_group;
    if (group->entity_table != nullptr) {
      kaz_hash_release(&group->entity_table->table);
      std::free(group->entity_table);
    }
    std::free(group);
    group = next;
  }
}

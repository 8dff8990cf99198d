// Stabs of a link: every input's strings go into one table, a header
// file's group of entries is kept once per version (told apart by a
// checksum of its strings), and entries of removed functions and
// variables are dropped.  Offsets of kept entries move down by the bytes
// dropped before them.

#include "objfile-lib/stabs_merge.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"
#include "support/checked_memory.h"

namespace {

using buffer_ptr = unique_malloc_ptr<unsigned char>;

buffer_ptr read_whole(kaz_section *section)
{
  // A size the file cannot hold fails before the buffer is made.
  if (!kaz_section_contents_fit_file(section->owner_file, section))
    return nullptr;
  buffer_ptr buffer(static_cast<unsigned char *>(kaz_alloc(section->stored_size)));
  if (buffer != nullptr
      && !kaz_read_section_contents(section->owner_file, section, buffer.get(), 0,
                                    section->stored_size))
    buffer.reset();
  return buffer;
}

bool discarded(const kaz_section *section)
{
  return section->output_section_of == &kaz_abs_section;
}

struct stab_reader {
  kaz_file *file;
  kaz_section *stab;
  const unsigned char *entries;
  const unsigned char *strings;
  std::uint32_t string_size;

  unsigned char type(std::uint32_t i) const { return entries[i * stab_entry_size + 4]; }
  std::uint32_t word(std::uint32_t i, unsigned at) const
  {
    return file->file_vector->load32(entries + i * stab_entry_size + at);
  }

  // The string of entry I at string base BASE, or null after the report:
  // a string must start and end inside the string section.
  const char *string(std::uint32_t i, std::uint32_t base) const
  {
    // The sum is taken in 64 bits, so a large offset cannot wrap back into the strings. The range
    // test comes before memchr, whose length would otherwise wrap.
    std::uint64_t at = std::uint64_t{base} + word(i, 0);
    if (at >= string_size || std::memchr(strings + at, 0, string_size - at) == nullptr) {
      kaz_error_hook(kaz_translate("%s(%s+0x%lx): Stabs entry has invalid string index."),
                     kaz_display_name(file), stab->section_name,
                     static_cast<unsigned long>(i * stab_entry_size));
      kaz_record_error(kaz_err_bad_value);
      return nullptr;
    }
    return reinterpret_cast<const char *>(strings + at);
  }
};

// Adds the bytes of TEXT as signed values, leaving out the digits right
// after each '(' (type numbers that differ between units).
std::uint32_t checksum_of(const char *text)
{
  std::uint32_t sum = 0;
  bool after_paren = false;
  for (const char *p = text; *p != 0; p++) {
    // AFTER_PAREN stays set across the skipped digits, so "(12,3)" leaves out 12 but adds 3: the
    // comma clears it.
    if (after_paren && *p >= '0' && *p <= '9')
      continue;
    after_paren = *p == '(';
    sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
  }
  return sum;
}

// Per entry, the bytes of the dropped entries before it.
bool make_skips(kaz_file *file, stab_section_info *info, std::uint32_t count)
{
  if (info->cumulative_skips == nullptr) {
    info->cumulative_skips = static_cast<std::uint32_t *>(
        kaz_pool_alloc(file, sizeof(std::uint32_t) * (count == 0 ? 1 : count)));
    if (info->cumulative_skips == nullptr)
      return false;
  }
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    // The entry's own size is added after its slot is set. With 12-byte entries kept, dropped and
    // kept, the slots are 0, 0 and 12.
    info->cumulative_skips[i] = total;
    if (info->string_indices[i] == stab_dropped)
      total += stab_entry_size;
  }
  if (total == 0)
    kaz_report_assertion("stabs", __LINE__);
  return true;
}

// Makes the state shared by the link's inputs on first use. *INFO_SLOT is filled at the very end,
// so a failure leaves it null, with the tables made so far released.
bool link_state(kaz_file *file, void **info_slot, bool *first)
{
  *first = *info_slot == nullptr;
  if (!*first)
    return true;
  auto *link = static_cast<stab_link_info *>(kaz_pool_zalloc(file, sizeof(stab_link_info)));
  if (link == nullptr)
    return false;
  link->stab_strings = kaz_strtab_create();
  if (link->stab_strings == nullptr)
    return false;
  if (kaz_strtab_put(link->stab_strings, "", true, true) == kaz_strtab_no_index
      || !kaz_hash_setup_sized(&link->include_table, stabs_include_new_entry, 251)) {
    kaz_strtab_destroy(link->stab_strings);
    return false;
  }
  // A section of its own, even beside an existing ".stabstr".
  link->merged_stabstr = kaz_make_section_always(file, ".stabstr");
  if (link->merged_stabstr == nullptr
      || !kaz_store_section_flags(file, link->merged_stabstr,
                                  SECTION_HAS_CONTENTS | SECTION_READONLY
                                      | SECTION_DEBUG_INFO)) {
    kaz_hash_release(&link->include_table);
    kaz_strtab_destroy(link->stab_strings);
    return false;
  }
  *info_slot = link;
  return true;
}

} // namespace

// Entry maker for the include table: it allocates the larger entry unless given one, lets the
// general maker fill the base part, then empties its own list, which kaz_stabs_link_section walks
// right after a lookup.
kaz_hash_entry *stabs_include_new_entry(kaz_hash_entry *entry, kaz_hash_table *table,
                                        const char *name)
{
  if (entry == nullptr)
    entry =
        static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(stab_include_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  reinterpret_cast<stab_include_entry *>(entry)->include_totals = nullptr;
  return entry;
}

// Decides for each entry of one input whether it stays, storing its index in the merged strings or
// stab_dropped; the bytes are moved later by kaz_stabs_write_section. A section turned away by the
// first test returns true and leaves *SECTION_INFO untouched.
bool kaz_stabs_link_section(kaz_file *file, void **info_slot, kaz_section *stab,
                            kaz_section *stabstr, void **section_info)
{
  if (stab->stored_size == 0 || stabstr->stored_size == 0
      || stab->stored_size % stab_entry_size != 0 || (stabstr->section_flags & SECTION_RELOC) != 0
      || discarded(stab) || discarded(stabstr))
    return true;
  bool first_input = false;
  if (!link_state(file, info_slot, &first_input))
    return false;
  auto *link = static_cast<stab_link_info *>(*info_slot);

  std::uint32_t count = stab->stored_size / stab_entry_size;
  // One index per entry follows the fixed part. Zeroed memory marks an entry as not decided yet,
  // which the loop below tests.
  auto *info = static_cast<stab_section_info *>(kaz_pool_zalloc(
      file, offsetof(stab_section_info, string_indices) + sizeof(std::uint32_t) * count));
  if (info == nullptr)
    return false;
  *section_info = info;
  buffer_ptr entries = read_whole(stab);
  buffer_ptr strings = read_whole(stabstr);
  if (entries == nullptr || strings == nullptr)
    return false;
  stab_reader reader{file, stab, entries.get(), strings.get(), stabstr->stored_size};

  std::uint32_t base = 0;
  std::uint32_t next_base = 0;
  std::uint32_t skip = 0;
  // At most one unit header survives in the whole link, the first one of the first input. If that
  // input has two headers the second goes, and later inputs lose all of theirs.
  bool header_kept = !first_input;
  for (std::uint32_t i = 0; i < count; i++) {
    if (info->string_indices[i] != 0)
      continue;
    unsigned char type = reader.type(i);
    if (type == 0) {
      // A header gives its unit's string size, so the base moves even when the header is dropped:
      // sizes 100 and 60 put the first two units at 0 and 100.
      base = next_base;
      next_base += reader.word(i, 8);
      if (header_kept) {
        info->string_indices[i] = stab_dropped;
        skip++;
        continue;
      }
      header_kept = true;
    }
    const char *text = reader.string(i, base);
    if (text == nullptr)
      return false;
    std::uint32_t index = kaz_strtab_put(link->stab_strings, text, true, true);
    if (index == kaz_strtab_no_index)
      return false;
    info->string_indices[i] = index;
    if (type != N_BINCL)
      continue;

    // The group's checksum, over the entries of this header itself.
    std::uint32_t sum = 0;
    // NEST counts headers opened inside this one; their entries stay out of the sum, because they
    // are judged as groups of their own. In BINCL a, x, BINCL b, y, EINCL, z, EINCL the sum for a
    // covers x and z.
    int nest = 0;
    for (std::uint32_t j = i + 1; j < count; j++) {
      unsigned char inner = reader.type(j);
      if (inner == 0)
        break;
      if (inner == N_EINCL) {
        if (nest == 0)
          break;
        nest--;
      } else if (inner == N_BINCL) {
        nest++;
      } else if (nest == 0) {
        const char *inner_text = reader.string(j, base);
        if (inner_text == nullptr)
          return false;
        sum += checksum_of(inner_text);
      }
    }
    auto *include = reinterpret_cast<stab_include_entry *>(
        kaz_hash_lookup(&link->include_table, text, true, true));
    // Recorded for the first copy too: kaz_stabs_write_section puts the sum into the value field
    // of either kind, so an N_EXCL can be matched with the N_BINCL it stands for.
    auto *exclusion =
        static_cast<stab_exclusion *>(kaz_pool_alloc(file, sizeof(stab_exclusion)));
    if (include == nullptr || exclusion == nullptr)
      return false;
    *exclusion = {info->exclusions, i * stab_entry_size, sum, N_BINCL};
    info->exclusions = exclusion;
    // Versions of a header share one name and differ in sum. An unknown sum joins the list and
    // keeps its group whole; a known one falls through to be dropped.
    stab_include_total *total = include->include_totals;
    while (total != nullptr && total->total != sum)
      total = total->next;
    if (total == nullptr) {
      total = static_cast<stab_include_total *>(
          kaz_hash_pool_alloc(&link->include_table, sizeof(stab_include_total)));
      if (total == nullptr)
        return false;
      *total = {include->include_totals, sum};
      include->include_totals = total;
      continue;
    }
    // Already emitted: the group shrinks to its N_EXCL.
    exclusion->entry_type = N_EXCL;
    nest = 0;
    // The same walk as for the sum, now dropping the entries at depth 0 and the closing N_EINCL.
    // In the example above x, z and the last EINCL go, while the inner group is left for the outer
    // loop to judge by its own sum.
    for (std::uint32_t j = i + 1; j < count; j++) {
      unsigned char inner = reader.type(j);
      if (inner == 0)
        break;
      if (inner == N_EINCL) {
        if (nest == 0) {
          info->string_indices[j] = stab_dropped;
          skip++;
          break;
        }
        nest--;
      } else if (inner == N_BINCL) {
        nest++;
      } else if (nest == 0) {
        info->string_indices[j] = stab_dropped;
        skip++;
      }
    }
  }

  stab->final_size = (count - skip) * stab_entry_size;
  if (stab->final_size == 0)
    stab->section_flags |= SECTION_EXCLUDED;
  stabstr->section_flags |= SECTION_EXCLUDED;
  link->merged_stabstr->final_size = kaz_strtab_total(link->stab_strings);
  if (skip != 0 && !make_skips(file, info, count))
    return false;
  return true;
}

// Runs after kaz_stabs_link_section, whose record DATA is. True means that this call dropped
// entries; a failure also gives false.
bool kaz_stabs_discard_functions(kaz_file *file, kaz_section *stab, void *data,
                                 kaz_deleted_test deleted, void *test_data)
{
  auto *info = static_cast<stab_section_info *>(data);
  if (stab->stored_size == 0 || stab->stored_size % stab_entry_size != 0 || discarded(stab)
      || info == nullptr)
    return false;
  buffer_ptr entries = read_whole(stab);
  if (entries == nullptr)
    return false;
  std::uint32_t count = stab->stored_size / stab_entry_size;
  std::uint32_t dropped = 0;
  // -1 outside a function, 0 inside a kept one, 1 inside a deleted one.
  int deleting = -1;
  auto drop = [&](std::uint32_t i) {
    info->string_indices[i] = stab_dropped;
    dropped++;
  };
  for (std::uint32_t i = 0; i < count; i++) {
    if (info->string_indices[i] == stab_dropped)
      continue;
    const unsigned char *entry = entries.get() + i * stab_entry_size;
    unsigned char type = entry[4];
    kaz_vma value_field = i * stab_entry_size + 8;
    // A function entry with string offset 0 ends a function. It goes with a deleted function, and
    // also when no function is open, but stays for a kept one.
    if (type == N_FUN && file->file_vector->load32(entry) == 0) {
      if (deleting != 0)
        drop(i);
      deleting = -1;
      continue;
    }
    if (type == N_FUN)
      deleting = deleted(value_field, test_data) ? 1 : 0;
    // Inside a deleted function every entry goes. Static variables are tested one by one, and only
    // outside functions.
    if (deleting == 1)
      drop(i);
    else if (deleting == -1 && (type == N_STSYM || type == N_LCSYM)
             && deleted(value_field, test_data))
      drop(i);
  }
  if (dropped == 0)
    return false;
  std::uint32_t shrink = dropped * stab_entry_size;
  // Taken from the size the link pass left: of 10 entries of 12 bytes, 3 dropped there and 2 here
  // give 84 and then 60.
  stab->final_size = stab->final_size > shrink ? stab->final_size - shrink : 0;
  if (stab->final_size == 0)
    stab->section_flags |= SECTION_EXCLUDED;
  if (!make_skips(file, info, count))
    return false;
  return true;
}

// Rewrites CONTENTS in place and writes the kept entries. It must run before
// kaz_stabs_write_strings, which releases the string table whose total the header needs.
bool kaz_stabs_write_section(kaz_file *output, void **info_slot, kaz_section *stab,
                             void **section_info, unsigned char *contents)
{
  kaz_section *out = stab->output_section_of;
  if (out == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  auto *info = static_cast<stab_section_info *>(*section_info);
  if (info == nullptr)
    return kaz_write_section_contents(output, out, contents, stab->offset_in_output,
                                      stab->stored_size);
  auto *link = static_cast<stab_link_info *>(*info_slot);
  const kaz_target_vector *vector = output->file_vector;
  std::uint32_t size = stab->stored_size;
  // Has to precede the compaction below, since the recorded offsets are those of the input.
  for (stab_exclusion *e = info->exclusions; e != nullptr; e = e->next) {
    if (e->entry_offset > size - stab_entry_size || size < stab_entry_size) {
      kaz_report_assertion("stabs", __LINE__);
      continue;
    }
    vector->store32(e->entry_value, contents + e->entry_offset + 8);
    contents[e->entry_offset + 4] = e->entry_type;
  }
  std::uint32_t count = size / stab_entry_size;
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < count; i++) {
    if (info->string_indices[i] == stab_dropped)
      continue;
    // WRITTEN is never above the entry's old offset, so a move goes down and cannot overwrite an
    // entry not yet read.
    unsigned char *to = contents + written;
    if (to != contents + i * stab_entry_size)
      std::memmove(to, contents + i * stab_entry_size, stab_entry_size);
    vector->store32(info->string_indices[i], to);
    // The kept header describes the whole output: its value is the total of the merged strings and
    // its description the number of entries without itself. That field has 16 bits, so 70000
    // entries store 4463.
    if (to[4] == 0) {
      if (written != 0)
        kaz_report_assertion("stabs", __LINE__);
      std::uint32_t strings = link != nullptr ? kaz_strtab_total(link->stab_strings) : 0;
      vector->store32(strings, to + 8);
      std::uint32_t entries = out->stored_size / stab_entry_size;
      vector->store16(static_cast<std::uint16_t>(entries - 1), to + 6);
    }
    written += stab_entry_size;
  }
  if (written != stab->final_size)
    kaz_report_assertion("stabs", __LINE__);
  return kaz_write_section_contents(output, out, contents, stab->offset_in_output,
                                    std::min(written, stab->final_size));
}

// Writes the merged strings at their place in the output section, then releases the tables whether
// or not the write worked. A second call finds no string table and returns true.
bool kaz_stabs_write_strings(kaz_file *output, void **info_slot)
{
  auto *link = static_cast<stab_link_info *>(*info_slot);
  if (link == nullptr || link->stab_strings == nullptr || discarded(link->merged_stabstr))
    return true;
  const kaz_section *out = link->merged_stabstr->output_section_of;
  std::uint32_t total = kaz_strtab_total(link->stab_strings);
  if (out == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    kaz_stabs_free_tables(link);
    return false;
  }
  if (link->merged_stabstr->offset_in_output + total > out->stored_size)
    kaz_report_assertion("stabs", __LINE__);
  long position = out->contents_pos + static_cast<long>(link->merged_stabstr->offset_in_output);
  bool written = kaz_seek_to(output, position, 0) == 0
                 && kaz_strtab_write(output, link->stab_strings);
  kaz_stabs_free_tables(link);
  return written;
}

// Maps an offset in the input section to one in its shortened form, or gives stab_dropped when its
// entry is gone.
kaz_vma kaz_stabs_section_offset(kaz_file *, void **, kaz_section *stab, void **section_info,
                                 kaz_vma offset)
{
  auto *info = static_cast<stab_section_info *>(*section_info);
  if (info == nullptr)
    return offset;
  // Offsets at or past the end move by the whole shrinkage: with 120 bytes cut to 84, 120 becomes
  // 84.
  if (offset >= stab->stored_size)
    return offset - (stab->stored_size - stab->final_size);
  if (info->cumulative_skips == nullptr)
    return offset;
  std::uint32_t i = offset / stab_entry_size;
  if (info->string_indices[i] == stab_dropped)
    return stab_dropped;
  // With 12-byte entries and entry 0 dropped, offset 32 lies in entry 2 and becomes 20, which
  // keeps its place inside the entry.
  return offset - info->cumulative_skips[i];
}

// A second call returns at once, because the string table pointer is cleared below. The link
// record itself comes from the file's pool and is not freed here.
void kaz_stabs_free_tables(void *data)
{
  auto *link = static_cast<stab_link_info *>(data);
  if (link == nullptr || link->stab_strings == nullptr)
    return;
  kaz_strtab_destroy(link->stab_strings);
  link->stab_strings = nullptr;
  kaz_hash_release(&link->include_table);
}

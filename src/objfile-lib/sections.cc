// Sections of a file: the four shared standard sections, the section index
// entries, and making, finding, sizing, reading and writing sections.  Once
// the first contents write succeeds the set of sections and their sizes
// are frozen.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/kaz_target.h"

// Gives an object file its sections: a list in creation order, plus a name index holding the first
// section of a name. A new section passes through kaz_section_setup, which gets a symbol from the
// target, runs the target's hook and links the section at the list's tail. The standard sections
// are constants shared by all files and stay outside both structures. output_started is the latch
// between the two halves: kaz_write_section_contents sets it, and making or resizing sections is
// refused from then on.
const kaz_section_flag_name kaz_section_flag_names[] = {
    {SECTION_ALLOC, "ALLOC"},
    {SECTION_LOAD, "LOAD"},
    {SECTION_RELOC, "RELOC"},
    {SECTION_READONLY, "READONLY"},
    {SECTION_CODE, "CODE"},
    {SECTION_DATA, "DATA"},
    {SECTION_ROM, "ROM"},
    {SECTION_CONSTRUCTOR, "CONSTRUCTOR"},
    {SECTION_HAS_CONTENTS, "HAS_CONTENTS"},
    {SECTION_NEVER_LOAD, "NEVER_LOAD"},
    {SECTION_COFF_SHARED_LIBRARY, "COFF_SHARED_LIBRARY"},
    {SECTION_IS_COMMON, "IS_COMMON"},
};
const std::size_t kaz_section_flag_name_count = std::size(kaz_section_flag_names);

namespace {

// The sections of one name after the first one are not in the index, so
// ids come from one counter; 0 to 3 belong to the standard sections.
unsigned next_section_id = 16;

struct standard_parts {
  kaz_symbol symbol;
  kaz_symbol *symbol_cell;
};

constexpr kaz_section standard_section(const char *name, unsigned id, std::uint32_t flags,
                                       kaz_section *self, standard_parts *parts)
{
  kaz_section section{};
  section.section_name = name;
  section.section_id = id;
  section.section_flags = flags;
  section.section_state_bits = SECTION_STATE_GC_MARK;
  // Being its own output section, with zero address and offset, lets code that adds those to a
  // symbol value treat it like an ordinary section.
  section.output_section_of = self;
  section.section_symbol = &parts->symbol;
  section.section_symbol_slot = &parts->symbol_cell;
  return section;
}

constinit standard_parts com_parts = {{nullptr, "*COM*", 0, SYM_SECTION, &kaz_com_section, nullptr},
                                      &com_parts.symbol};
constinit standard_parts und_parts = {{nullptr, "*UND*", 0, SYM_SECTION, &kaz_und_section, nullptr},
                                      &und_parts.symbol};
constinit standard_parts abs_parts = {{nullptr, "*ABS*", 0, SYM_SECTION, &kaz_abs_section, nullptr},
                                      &abs_parts.symbol};
constinit standard_parts ind_parts = {{nullptr, "*IND*", 0, SYM_SECTION, &kaz_ind_section, nullptr},
                                      &ind_parts.symbol};

} // namespace

constinit kaz_section kaz_com_section =
    standard_section("*COM*", 0, SECTION_IS_COMMON, &kaz_com_section, &com_parts);
constinit kaz_section kaz_und_section =
    standard_section("*UND*", 1, 0, &kaz_und_section, &und_parts);
constinit kaz_section kaz_abs_section =
    standard_section("*ABS*", 2, 0, &kaz_abs_section, &abs_parts);
constinit kaz_section kaz_ind_section =
    standard_section("*IND*", 3, 0, &kaz_ind_section, &ind_parts);

namespace {

kaz_section *standard_section_named(const char *name)
{
  for (kaz_section *section : {&kaz_abs_section, &kaz_com_section, &kaz_und_section, &kaz_ind_section})
    if (std::strcmp(name, section->section_name) == 0)
      return section;
  return nullptr;
}

// The index entry: the section sits right behind the entry header.
struct section_entry {
  // Must stay the first member, because kaz_section_of_entry casts the root's address to the whole
  // entry.
  kaz_hash_entry root;
  kaz_section section;
};

bool refuse_after_output(const kaz_file *file)
{
  if (!file->output_started)
    return false;
  kaz_record_error(kaz_err_bad_operation);
  return true;
}

// Sets up the fresh section of index entry ENTRY.  When that fails the
// entry leaves the index again, so no later lookup finds a section that is
// not in the file's list.
kaz_section *set_up_indexed(kaz_file *file, kaz_hash_entry *entry, const char *name)
{
  kaz_section *section = kaz_section_of_entry(entry);
  // Set before the setup, which copies the pointer into the symbol. The text itself is not copied,
  // so NAME must live as long as the section.
  section->section_name = name;
  if (kaz_section_setup(file, section) != nullptr)
    return section;
  kaz_hash_replace(file->section_index, entry, entry->next);
  return nullptr;
}

} // namespace

kaz_hash_entry *kaz_section_entry_new(kaz_hash_entry *entry, kaz_hash_table *table,
                                      const char *name)
{
  if (entry == nullptr)
    entry = static_cast<kaz_hash_entry *>(kaz_hash_pool_alloc(table, sizeof(section_entry)));
  if (entry == nullptr)
    return nullptr;
  entry = kaz_hash_new_entry(entry, table, name);
  // The zeroed section has a null section_name, which is how the making functions tell a just
  // created entry from one already set up.
  if (entry != nullptr)
    *kaz_section_of_entry(entry) = kaz_section{};
  return entry;
}

kaz_section *kaz_section_of_entry(kaz_hash_entry *entry)
{
  return &reinterpret_cast<section_entry *>(entry)->section;
}

// Turns a named, zeroed section into a member of FILE. Number, owner and symbol are filled in
// before section_created_hook runs, so the hook can use them. On null the section is in no list.
kaz_section *kaz_section_setup(kaz_file *file, kaz_section *section)
{
  section->section_id = next_section_id;
  section->section_number = file->section_total;
  section->owner_file = file;

  kaz_symbol *symbol = file->file_vector->new_symbol(file);
  if (symbol == nullptr)
    return nullptr;
  symbol->symbol_name = section->section_name;
  symbol->symbol_value = 0;
  symbol->symbol_section = section;
  symbol->symbol_flags = SYM_SECTION;
  section->section_symbol = symbol;
  section->section_symbol_slot = &section->section_symbol;

  if (!file->file_vector->section_created_hook(file, section))
    return nullptr;

  // The counters move after the last step that can fail, so a refused section uses up neither an
  // id nor a number.
  next_section_id++;
  file->section_total++;
  *file->section_list_tail = section;
  file->section_list_tail = &section->next_section;
  return section;
}

// Empties the list and the index. next_section_id is not wound back, so sections made afterwards
// do not reuse the ids of the dropped ones.
void kaz_reset_section_list(kaz_file *file)
{
  file->section_list = nullptr;
  // The tail must point at the head pointer again, or the next append would write into a dropped
  // section.
  file->section_list_tail = &file->section_list;
  file->section_total = 0;
  kaz_hash_table *index = file->section_index;
  if (index->buckets != nullptr)
    std::memset(index->buckets, 0, index->bucket_count * sizeof(kaz_hash_entry *));
  index->entry_count = 0;
}

kaz_section *kaz_find_section(kaz_file *file, const char *name)
{
  kaz_hash_entry *entry = kaz_hash_lookup(file->section_index, name, false, false);
  return entry != nullptr ? kaz_section_of_entry(entry) : nullptr;
}

// Tries TEMPL.1, TEMPL.2 and so on. With ".text" as template, a counter of 1 and ".text.1" taken,
// the result is ".text.2" and the counter ends at 3, the next number to try. The buffer comes from
// kaz_alloc, not from the file's pool.
char *kaz_get_unique_section_name(kaz_file *file, const char *templ, unsigned *counter)
{
  std::size_t length = std::strlen(templ);
  // Room for "." and six digits.
  std::size_t room = length + 8;
  auto *name = static_cast<char *>(kaz_alloc(room));
  if (name == nullptr)
    return nullptr;
  std::memcpy(name, templ, length);
  unsigned number = counter != nullptr ? *counter : 1;
  do {
    if (number > 999999)
      kaz_internal_abort("section", __LINE__, nullptr);
    std::snprintf(name + length, room - length, ".%u", number++);
  } while (kaz_find_section(file, name) != nullptr);
  if (counter != nullptr)
    *counter = number;
  return name;
}

kaz_section *kaz_make_section_or_existing(kaz_file *file, const char *name)
{
  if (refuse_after_output(file))
    return nullptr;
  if (kaz_section *standard = standard_section_named(name))
    return standard;
  kaz_hash_entry *entry = kaz_hash_lookup(file->section_index, name, true, false);
  if (entry == nullptr)
    return nullptr;
  kaz_section *section = kaz_section_of_entry(entry);
  if (section->section_name != nullptr)
    return section;
  return set_up_indexed(file, entry, name);
}

// Makes a section even when NAME is taken. The first of a name lives in its index entry; a later
// one gets pool storage and is reached through the list, not through kaz_find_section.
kaz_section *kaz_make_section_always(kaz_file *file, const char *name)
{
  if (refuse_after_output(file))
    return nullptr;
  kaz_hash_entry *entry = kaz_hash_lookup(file->section_index, name, true, false);
  if (entry == nullptr)
    return nullptr;
  if (kaz_section_of_entry(entry)->section_name == nullptr)
    return set_up_indexed(file, entry, name);
  auto *section = static_cast<kaz_section *>(kaz_pool_zalloc(file, sizeof(kaz_section)));
  if (section == nullptr)
    return nullptr;
  section->section_name = name;
  return kaz_section_setup(file, section);
}

kaz_section *kaz_make_new_section(kaz_file *file, const char *name)
{
  if (refuse_after_output(file))
    return nullptr;
  // The standard sections are shared by all files, so a caller that goes on to set flags and
  // addresses must not be handed one.
  if (standard_section_named(name) != nullptr)
    return nullptr;
  return kaz_make_section_or_existing(file, name);
}

bool kaz_store_section_flags(kaz_file *, kaz_section *section, std::uint32_t flags)
{
  section->section_flags = flags;
  return true;
}

bool kaz_store_section_size(kaz_file *file, kaz_section *section, std::uint32_t size)
{
  if (refuse_after_output(file))
    return false;
  // With both sizes equal, the bound in kaz_write_section_contents is the same before and after
  // relocation.
  section->final_size = size;
  section->stored_size = size;
  return true;
}

// The next pointer is read after FUNCTION returns, so the callback must leave its section linked.
// A section it appends is visited too, and section_total grows with it.
void kaz_map_over_sections(kaz_file *file,
                           void (*function)(kaz_file *file, kaz_section *section, void *data),
                           void *data)
{
  unsigned count = 0;
  for (kaz_section *section = file->section_list; section != nullptr;
       section = section->next_section, count++)
    function(file, section, data);
  if (count != file->section_total)
    kaz_internal_abort("section", __LINE__, "kaz_map_over_sections");
}

namespace {

// OFFSET and COUNT lie inside SIZE, compared without forming a sum that
// could wrap.
bool inside(std::size_t offset, std::size_t count, std::uint32_t size)
{
  // The first test keeps the subtraction from going below zero. With size 16, offset 8 and count 8
  // pass as 8 <= 8, while offset 17 fails before 16 - 17 is formed.
  return offset <= size && count <= size - offset;
}

} // namespace

bool kaz_write_section_contents(kaz_file *file, kaz_section *section, const void *data,
                                std::size_t offset, std::size_t count)
{
  if ((section->section_flags & SECTION_HAS_CONTENTS) == 0) {
    kaz_record_error(kaz_err_no_contents);
    return false;
  }
  // Once relocation is done the final size is the bound. With stored_size 100 and final_size 80,
  // ten bytes at offset 80 pass before that and fail after it.
  std::uint32_t size = (section->section_state_bits & SECTION_STATE_RELOC_DONE) != 0
                           ? section->final_size
                           : section->stored_size;
  if (!inside(offset, count, size)) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  if (file->open_direction == kaz_direction_none || file->open_direction == kaz_direction_read) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (file->open_direction == kaz_direction_read_write)
    file->output_started = true;
  // A caller may pass the section's own buffer; then there is nothing to copy, and memcpy must not
  // be given overlapping ranges.
  if (section->memory_contents != nullptr && count != 0 &&
      data != section->memory_contents + offset)
    std::memcpy(section->memory_contents + offset, data, count);
  if (!file->file_vector->store_section_contents(file, section, data, offset, count))
    return false;
  file->output_started = true;
  return true;
}

bool kaz_read_section_contents(kaz_file *file, kaz_section *section, void *buffer,
                               std::size_t offset, std::size_t count)
{
  // Tested before the range, so a constructor section gives COUNT zeros whatever the offset.
  if ((section->section_flags & SECTION_CONSTRUCTOR) != 0) {
    std::memset(buffer, 0, count);
    return true;
  }
  // The stored size bounds the read even after relocation.
  if (!inside(offset, count, section->stored_size)) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  if (count == 0)
    return true;
  if ((section->section_flags & SECTION_HAS_CONTENTS) == 0) {
    std::memset(buffer, 0, count);
    return true;
  }
  if ((section->section_flags & SECTION_CONTENTS_IN_MEMORY) != 0) {
    // Contents said to be in memory that are not there cannot be read.
    if (section->memory_contents == nullptr) {
      kaz_record_error(kaz_err_bad_value);
      return false;
    }
    std::memcpy(buffer, section->memory_contents + offset, count);
    return true;
  }
  return file->file_vector->read_contents(file, section, buffer, offset, count);
}

bool kaz_section_contents_fit_file(kaz_file *file, const kaz_section *section)
{
  const std::uint32_t flags = section->section_flags;
  if ((flags & SECTION_HAS_CONTENTS) == 0 ||
      (flags & (SECTION_CONTENTS_IN_MEMORY | SECTION_CONSTRUCTOR)) != 0)
    return true;
  long size = kaz_file_size(file);
  // The sign is tested before the cast, which would turn -1 into a huge value that lets any size
  // pass. A stored size of 5000 in a file of 1200 bytes is refused as truncated.
  if (size >= 0 && section->stored_size <= static_cast<unsigned long>(size))
    return true;
  kaz_record_error(kaz_err_truncated);
  return false;
}

bool kaz_keep_group(kaz_file *, kaz_section *)
{
  return true;
}

// Abbreviation tables: the shape (tag, children flag, attribute names and
// forms) of every DIE of a unit, read from .debug_abbrev into the unit
// header's 121 hash chains and freed when the unit is done.

#include "readers/dwarf2.h"

#include "core/memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

abbrev_entry *make_entry(std::uint32_t number, std::uint32_t tag, std::uint8_t has_children,
                         const std::vector<attr_spec> &specs)
{
  auto *entry = static_cast<abbrev_entry *>(alloc_or_die(sizeof(abbrev_entry)));
  std::memset(entry, 0, sizeof *entry);
  entry->number = number;
  entry->tag = tag;
  entry->has_children = has_children;
  entry->num_attrs = static_cast<std::uint32_t>(specs.size());
  if (!specs.empty()) {
    entry->attrs = static_cast<attr_spec *>(alloc_or_die(sizeof(attr_spec) * specs.size()));
    std::memcpy(entry->attrs, specs.data(), sizeof(attr_spec) * specs.size());
  }
  return entry;
}

[[noreturn]] void abbrevs_run_off(const unit_header *header)
{
  dwarf2_error("abbreviation table at offset 0x%lx runs past the end of .debug_abbrev",
               static_cast<unsigned long>(header->abbrev_offset));
}

}  // namespace

void read_abbrev_table(kaz_file *, unit_header *header)
{
  // The caller's clean-up frees what is read here, also when the table
  // turns out damaged: the heads are cleared first and linked as it goes.
  std::memset(header->abbrevs, 0, sizeof header->abbrevs);
  const dwarf2_section_buffer &abbrev = dwarf2_sections.abbrev;
  dwarf2_cursor c =
      cursor_over(abbrev.contents + header->abbrev_offset, abbrev.contents + abbrev.size);
  std::vector<attr_spec> specs;

  std::uint32_t number = get_uleb128(c);
  while (number != 0) {
    std::uint32_t tag = get_uleb128(c);
    std::uint8_t has_children = get_u8(nullptr, c);
    specs.clear();
    for (;;) {
      std::uint32_t name = get_uleb128(c);
      std::uint32_t form = get_uleb128(c);
      if (c.overrun)
        abbrevs_run_off(header);
      if (name == 0)
        break;
      specs.push_back({name, form});
    }
    abbrev_entry *entry = make_entry(number, tag, has_children, specs);
    abbrev_entry *&chain = header->abbrevs[number % abbrev_hash_size];
    entry->next = chain;
    chain = entry;

    // Tables of several units may follow one another without a closing
    // 0: this one ends at the section's end or at a code it already has.
    if (c.remaining() == 0)
      break;
    number = get_uleb128(c);
    if (c.overrun)
      abbrevs_run_off(header);
    if (lookup_abbrev(number, header) != nullptr)
      break;
  }
  if (c.overrun)
    abbrevs_run_off(header);
}

abbrev_entry *lookup_abbrev(std::uint32_t number, const unit_header *header)
{
  for (abbrev_entry *entry = header->abbrevs[number % abbrev_hash_size]; entry != nullptr;
       entry = entry->next)
    if (entry->number == number)
      return entry;
  return nullptr;
}

void free_abbrev_table(abbrev_entry **heads)
{
  for (int i = 0; i < abbrev_hash_size; i++) {
    abbrev_entry *entry = heads[i];
    while (entry != nullptr) {
      abbrev_entry *next = entry->next;
      std::free(entry->attrs);
      std::free(entry);
      entry = next;
    }
    heads[i] = nullptr;
  }
}

// kaz_link's default placement of the output, the one bin.ld gives:
//   SECTIONS { . = 0x10000; .text : { *(.text*) } =0 . = ALIGN(4);
//              .data : { *(.data*) } .bss : { *(.bss*) *(COMMON) } }
// Each pattern takes the matching input sections of every input in link
// order; an output section no input goes to is not made.

#include "link_driver.h"

#include <cstring>

namespace {

// Places the inputs of a link job in up to three output sections and queues the link orders that
// fill them. link_lay_out_like_bin_ld first turns commons into definitions, which grows their
// sections, and then takes the rows of bin_ld in order, carrying one running address from row to
// row. For a row it gathers the inputs, makes the output section, and gives each input an aligned
// offset. A non-null output_section_of marks an input as placed, so a later row passes it over.
struct section_rule {
  const char *name;
  // Where the section starts: at START when nonzero, else at the position
  // so far rounded up to ALIGN_BEFORE.
  kaz_vma start;
  kaz_vma align_before;
  // Name patterns, in order; a trailing '*' matches any rest.
  const char *patterns[2];
};

constexpr section_rule bin_ld[] = {
    {".text", 0x10000, 1, {".text*", nullptr}},
    {".data", 0, 4, {".data*", nullptr}},
    {".bss", 0, 1, {".bss*", "COMMON"}},
};

// Only these bits pass from an input to its output section; others, such as SECTION_IS_COMMON,
// stay behind.
constexpr std::uint32_t carried_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY
                                        | SECTION_CODE | SECTION_DATA | SECTION_HAS_CONTENTS;

std::uint32_t size_of(kaz_section *section)
{
  // A final size of 0 counts as not yet set. The caller reads input->final_size right after this
  // call, so the value has to be stored and not just returned.
  if (section->final_size == 0)
    section->final_size = section->stored_size;
  return section->final_size;
}

// The input sections RULE takes, in pattern order and then link order.
std::vector<kaz_section *> inputs_of(link_job &job, const section_rule &rule)
{
  std::vector<kaz_section *> taken;
  // With patterns in the outer loop, the .bss* sections of all inputs come before the first
  // COMMON. Nothing is marked as taken here, so the patterns of one rule must not match the same
  // name, or that section would be listed twice.
  for (const char *pattern : rule.patterns) {
    if (pattern == nullptr)
      continue;
    for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next)
      for (kaz_section *section = input->section_list; section != nullptr;
           section = section->next_section)
        if (section->output_section_of == nullptr
            && (section->section_flags & SECTION_EXCLUDED) == 0
            && link_name_matches(pattern, section->section_name))
          taken.push_back(section);
  }
  return taken;
}

// The zero bytes of a gap inside an output section.
bool fill_gap(link_job &job, kaz_section *output, kaz_vma at, kaz_vma size)
{
  // The link order keeps a pointer to this byte after the call has returned, hence static.
  static const unsigned char zero = 0;
  if (size == 0 || (output->section_flags & SECTION_HAS_CONTENTS) == 0)
    return true;
  kaz_link_order *order = kaz_append_link_order(job.output, output);
  if (order == nullptr)
    return false;
  order->order_kind = order_data;
  order->output_offset = at;
  order->size = size;
  order->u.data.fill = &zero;
  order->u.data.fill_size = 1;
  return true;
}

} // namespace

bool link_name_matches(const char *pattern, const char *name)
{
  std::size_t length = std::strlen(pattern);
  // The length test keeps an empty pattern from reading before its start. ".text*" compares five
  // characters and so takes ".text" and ".text.hot" alike.
  if (length > 0 && pattern[length - 1] == '*')
    return std::strncmp(pattern, name, length - 1) == 0;
  return std::strcmp(pattern, name) == 0;
}

kaz_vma link_align_up(kaz_vma value, std::uint32_t power)
{
  // POWER is a base-2 logarithm and must be below the width of kaz_vma. For value 0x1001 and power
  // 2 the step is 4, and (0x1001 + 3) & ~3 gives 0x1004.
  kaz_vma step = kaz_vma{1} << power;
  return (value + step - 1) & ~(step - 1);
}

bool link_append_input_order(link_job &job, kaz_section *output, kaz_section *input, kaz_vma at,
                             kaz_vma size)
{
  // An input without contents has no bytes to copy, so having no order for it is success.
  if ((input->section_flags & SECTION_HAS_CONTENTS) == 0)
    return true;
  kaz_link_order *order = kaz_append_link_order(job.output, output);
  if (order == nullptr)
    return false;
  order->order_kind = order_input_section;
  order->output_offset = at;
  order->size = size;
  order->u.input_section = input;
  return true;
}

// Commons are found through the inputs' symbols, which gives them space in link order. The first
// symbol met for a name turns the entry into link_defined, so the same name in a later input fails
// the link_common test and gets no second space.
bool link_allocate_commons(link_job &job)
{
  kaz_link_hash_table *table = job.context.link_table;
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next) {
    if (!generic_load_input_symbols(input))
      return false;
    for (unsigned i = 0; i < input->symbol_count; i++) {
      kaz_symbol *symbol = input->output_symbols[i];
      if ((symbol->symbol_section->section_flags & SECTION_IS_COMMON) == 0)
        continue;
      kaz_link_entry *entry = kaz_link_lookup(table, symbol->symbol_name, false, false, true);
      if (entry == nullptr || entry->link_kind != link_common)
        continue;
      kaz_link_common_info *info = entry->u.common.common_info;
      kaz_section *section = info->section;
      kaz_vma at = link_align_up(section->stored_size, info->align_log2);
      // The symbol goes at the aligned end of the section. With 5 bytes stored, align_log2 2 and
      // size 8, it lands at 8 and the section grows to 16.
      section->stored_size = section->final_size = at + entry->u.common.common_size;
      if (section->align_log2 < info->align_log2)
        section->align_log2 = info->align_log2;
      entry->link_kind = link_defined;
      entry->u.def.def_value = at;
      entry->u.def.def_section = section;
    }
  }
  return true;
}

bool link_lay_out_like_bin_ld(link_job &job)
{
  if (!link_allocate_commons(job))
    return false;
  kaz_vma dot = 0;
  for (const section_rule &rule : bin_ld) {
    std::vector<kaz_section *> taken = inputs_of(job, rule);
    // An empty row leaves the position as it was for the next one.
    if (taken.empty())
      continue;
    kaz_section *output = kaz_make_section_or_existing(job.output, rule.name);
    if (output == nullptr)
      return false;
    std::uint32_t flags = 0;
    std::uint32_t power = 0;
    for (kaz_section *input : taken) {
      flags |= input->section_flags & carried_flags;
      if (input->align_log2 > power)
        power = input->align_log2;
    }
    if (!kaz_store_section_flags(job.output, output, flags))
      return false;
    // If .text ends at 0x10123, .data first rounds up to 0x10124, and an input of power 4 then
    // moves it to 0x10130.
    dot = rule.start != 0 ? rule.start
                          : link_align_up(dot, kaz_floor_log2(rule.align_before));
    dot = link_align_up(dot, power);
    output->section_vma = output->section_lma = dot;
    output->align_log2 = power;
    // Offsets count from the section's start. That start is aligned to the largest input power, so
    // an aligned offset is also an aligned address.
    kaz_vma offset = 0;
    for (kaz_section *input : taken) {
      kaz_vma at = link_align_up(offset, input->align_log2);
      // The gap's order goes in before the input's own, which keeps the orders in rising offset.
      if (!fill_gap(job, output, offset, at - offset))
        return false;
      input->output_section_of = output;
      input->offset_in_output = at;
      offset = at + size_of(input);
      if (!link_append_input_order(job, output, input, at, input->final_size))
        return false;
    }
    if (!kaz_store_section_size(job.output, output, offset))
      return false;
    dot += offset;
  }
  return true;
}

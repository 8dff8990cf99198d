// What kaz_link drops from a link: a COMDAT group (or link-once section)
// whose signature an earlier input kept, the sections nothing reaches
// from the entry (--gc-sections), and, for ELF, the stabs and ".eh_frame"
// entries of dropped code, with the ".eh_frame_hdr" search table a static
// program gets from --eh-frame-hdr.

#include "link_driver.h"

#include "objfile-lib/elf_link.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool relocatable(const link_job &job)
{
  return (job.context.link_flags & kaz_link_flags::relocatable_output) != 0;
}

// The entry's definition: -e's symbol, else "_start"; null when the link
// does not define it.
kaz_link_entry *entry_definition(link_job &job)
{
  const char *name = job.entry_symbol != nullptr ? job.entry_symbol : "_start";
  kaz_link_entry *entry = kaz_link_lookup(job.context.link_table, name, false, false, true);
  if (entry == nullptr
      || (entry->link_kind != link_defined && entry->link_kind != link_defined_weak))
    return nullptr;
  return entry;
}

// The first regular ELF input with frames worth a search table.
kaz_file *first_with_frames(link_job &job)
{
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next) {
    if (!elf_is_elf_file(input) || (input->file_flags & FILE_DYNAMIC) != 0)
      continue;
    kaz_section *eh = kaz_find_section(input, ".eh_frame");
    if (eh != nullptr && eh->stored_size > 8 && eh->output_section_of != &kaz_abs_section)
      return input;
  }
  return nullptr;
}

} // namespace

void link_discard_kept_groups(link_job &job, kaz_file *input)
{
  // Groups and link-once sections are ELF's.
  if (!elf_is_elf_file(input))
    return;
  for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section) {
    if ((s->section_flags & SECTION_DISCARD_DUPLICATES) == 0)
      continue;
    bool group = (s->section_flags & SECTION_GROUP) != 0;
    // A group is known by its signature, a link-once section by its name.
    std::string key = std::string(group ? "G " : "S ") + s->section_name;
    if (job.kept_groups.insert(key).second)
      continue;
    if (group)
      input->file_vector->link_discard_group(input, s);
    else
      s->output_section_of = &kaz_abs_section;
  }
}

bool link_collect_garbage(link_job &job)
{
  if (!job.has("--gc-sections"))
    return true;
  if (kaz_link_entry *entry = entry_definition(job))
    entry->u.def.def_section->section_flags |= SECTION_KEEP_IN_GC;
  std::vector<kaz_section *> excluded_before;
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next)
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section)
      if ((s->section_flags & SECTION_EXCLUDED) != 0)
        excluded_before.push_back(s);
  if (!job.output->file_vector->link_gc_sections(job.output, &job.context))
    return false;
  bool print = job.has("--print-gc-sections");
  for (kaz_file *input = job.context.input_files; input != nullptr; input = input->link_next)
    for (kaz_section *s = input->section_list; s != nullptr; s = s->next_section) {
      if ((s->section_flags & SECTION_EXCLUDED) == 0
          || std::find(excluded_before.begin(), excluded_before.end(), s)
                 != excluded_before.end())
        continue;
      // Removed sections go nowhere, as discarded ones do: the symbols
      // they define are written absolute and nothing refers into them.
      s->output_section_of = &kaz_abs_section;
      if (print && (s->section_flags & SECTION_ALLOC) != 0)
        std::printf("removing unused section %s:(%s)\n", kaz_display_name(input), s->section_name);
    }
  return true;
}

bool link_elf_make_eh_frame_hdr(link_job &job)
{
  elf_link_table *table = elf_link_table_of(&job.context);
  if ((job.context.link_flags & kaz_link_flags::eh_frame_header) == 0 || relocatable(job)
      || table == nullptr || table->eh_frame_info.header_section != nullptr
      || table->dynamic_sections_created)
    return true;
  kaz_file *owner = first_with_frames(job);
  if (owner == nullptr)
    return true;
  kaz_section *header = kaz_make_new_section(owner, ".eh_frame_hdr");
  if (header == nullptr
      || !kaz_store_section_flags(owner, header,
                                  SECTION_ALLOC | SECTION_LOAD | SECTION_READONLY
                                      | SECTION_HAS_CONTENTS | SECTION_LINKER_MADE))
    return false;
  header->align_log2 = 2;
  table->eh_frame_info.header_section = header;
  // Without a dynamic object the sizing does not decide on the header.
  return table->dynamic_object != nullptr || elf_maybe_drop_eh_frame_hdr(&job.context);
}

bool link_elf_discard_unneeded(link_job &job)
{
  elf_discard_unneeded_info(job.output, &job.context);
  return true;
}

// The ELF vectors' merge step: once every input is added, the mergeable
// sections the add step offered are merged; an excluded one loses its
// merge kind again.

#include "objfile-lib/elf.h"
#include "objfile-lib/elf_link.h"
#include "objfile-lib/merge_sections.h"

namespace {

void forget_removed_section(kaz_section *section)
{
  if (kaz_section_kind(section) != kaz_contents_mergeable)
    kaz_report_assertion("elf", __LINE__);
  kaz_set_section_kind(section, kaz_contents_plain);
}

} // namespace

bool kaz_elf_merge_sections(kaz_file *file, kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->merge_info == nullptr)
    return true;
  return kaz_merge_all_sections(file, table->merge_info, forget_removed_section);
}

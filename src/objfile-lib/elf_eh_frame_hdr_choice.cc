// Whether a link keeps ".eh_frame_hdr".  Until this library edits
// ".eh_frame" and can build the header's search table, no link fills the
// header, so the section made for it is always dropped.

#include "objfile-lib/elf_link.h"

bool elf_maybe_drop_eh_frame_hdr(kaz_link_context *context)
{
  elf_link_table *table = elf_link_table_of(context);
  if (table == nullptr || table->eh_frame_info.header_section == nullptr)
    return true;
  kaz_exclude_section_from_output(context, table->eh_frame_info.header_section);
  table->eh_frame_info.header_section = nullptr;
  return true;
}

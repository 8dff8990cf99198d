// The a.out linker's stand-ins for the generic linker's shared archive
// search and default link order, until those exist: every member of an
// archive is offered to the check until none more is taken, and data link
// orders are written; input sections of other formats are refused.

#include "objfile-lib/aout_link.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_target.h"

bool aout_search_archive_standin(kaz_file *archive, kaz_link_context *context,
                                 aout_member_check_fn member_check)
{
  bool again = true;
  while (again) {
    again = false;
    for (kaz_file *member = kaz_open_next_member(archive, nullptr); member != nullptr;
         member = kaz_open_next_member(archive, member)) {
      if (member->archive_pass == static_cast<unsigned>(-1))
        continue;
      if (!kaz_recognize_format(member, kaz_format_object)) {
        member->archive_pass = static_cast<unsigned>(-1);
        continue;
      }
      bool needed = false;
      if (!member_check(member, context, &needed))
        return false;
      if (needed) {
        member->archive_pass = static_cast<unsigned>(-1);
        again = true;
      }
    }
  }
  return true;
}

bool aout_default_link_order_standin(kaz_file *output, kaz_link_context *,
                                    kaz_section *output_section, kaz_link_order *order)
{
  if (order->order_kind != order_data) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  for (kaz_vma at = 0; at < order->size; at++) {
    unsigned char byte = order->u.data.fill_size == 0
                             ? 0
                             : order->u.data.fill[at % order->u.data.fill_size];
    if (!kaz_write_section_contents(output, output_section, &byte, order->output_offset + at, 1))
      return false;
  }
  return true;
}

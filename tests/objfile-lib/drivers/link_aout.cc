// kaz_link's steps for the a.out output.  A program is demand-paged
// (ZMAGIC) unless -n asks for pure text (NMAGIC) or -N for one image of
// text and data (OMAGIC); a relocatable output is always OMAGIC.  The
// inputs are placed as bin.ld places them, and then the a.out layer gives
// the output sections their addresses: only a demand-paged text is fixed
// beforehand, at 0x1020, where the header and the text share the first
// page and where a reader of the program maps it.

#include "link_driver.h"

namespace {

constexpr kaz_vma demand_paged_text = 0x1020;

bool relocatable(const link_job &job)
{
  return (job.context.link_flags & kaz_link_flags::relocatable_output) != 0;
}

} // namespace

bool link_aout_prepare(link_job &job)
{
  if (relocatable(job) || job.has("-N"))
    return true;
  job.output->file_flags |= FILE_PURE_TEXT;
  if (!job.has("-n"))
    job.output->file_flags |= FILE_DEMAND_PAGED;
  return true;
}

bool link_aout_lay_out(link_job &job)
{
  if (!link_lay_out_like_bin_ld(job))
    return false;
  for (kaz_section *s = job.output->section_list; s != nullptr; s = s->next_section) {
    s->section_vma = s->section_lma = 0;
    s->section_state_bits &= ~SECTION_STATE_USER_SET_VMA;
  }
  kaz_section *text = kaz_find_section(job.output, ".text");
  if (text != nullptr && (job.output->file_flags & FILE_DEMAND_PAGED) != 0) {
    text->section_vma = text->section_lma = demand_paged_text;
    text->section_state_bits |= SECTION_STATE_USER_SET_VMA;
  }
  return true;
}

// kaz_link's steps for the COFF output: a program is laid out demand-paged,
// each section's place in the file agreeing with its address within a
// page, so that a copy of it loads as it was linked; the sections of a
// relocatable output all start at address 0, as an object's do.

#include "link_driver.h"

namespace {

bool relocatable(const link_job &job)
{
  return (job.context.link_flags & kaz_link_flags::relocatable_output) != 0;
}

} // namespace

bool link_coff_prepare(link_job &job)
{
  if (!relocatable(job))
    job.output->file_flags |= FILE_DEMAND_PAGED;
  return true;
}

bool link_coff_lay_out(link_job &job)
{
  if (!link_lay_out_like_bin_ld(job))
    return false;
  if (relocatable(job))
    for (kaz_section *s = job.output->section_list; s != nullptr; s = s->next_section)
      s->section_vma = s->section_lma = 0;
  return true;
}

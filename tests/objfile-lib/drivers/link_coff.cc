// kaz_link's steps for the COFF output: a program is laid out demand-paged,
// each section's place in the file agreeing with its address within a
// page, so that a copy of it loads as it was linked.

#include "link_driver.h"

bool link_coff_prepare(link_job &job)
{
  if ((job.context.link_flags & kaz_link_flags::relocatable_output) == 0)
    job.output->file_flags |= FILE_DEMAND_PAGED;
  return true;
}

// The verbose read-in messages every reader prints alike.

#include "readers/readin_messages.h"

#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"

// Builds one growing line such as "Reading in symbols for a... and b...done.", flushing after each
// piece so that it shows while the reading goes on; unless info_verbose is set, nothing is
// printed.
void announce_readin(const char *filename)
{
  if (!info_verbose)
    return;
  print_paged("Reading in symbols for %s...", filename);
  stream_flush(out_stream);
}

void announce_dependency_readin(const char *filename)
{
  if (!info_verbose)
    return;
  print_paged(" ");
  mark_wrap_point("");
  print_paged("and ");
  mark_wrap_point("");
  print_paged("%s...", filename);
  mark_wrap_point("");
  stream_flush(out_stream);
}

void announce_readin_done()
{
  if (!info_verbose)
    return;
  print_paged("done.\n");
  stream_flush(out_stream);
}

// Complaint sets: counting each distinct complaint and printing it while it
// is within the limit of the "complaints" setting.  Readers pass the same
// format text every time, so an entry is found by the text's address.

#include "core/complaints.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"

// Counts how often each distinct complaint is raised and prints it only while the count is within
// the limit. Both reporting wrappers pass their arguments to vcomplaint, which creates the set on
// first use, finds or adds the entry and picks the printing route. The set also remembers whether
// its series has printed anything, so that reset_complaints can end the series with a newline.
complaints *symfile_complaints = nullptr;
unsigned complaint_limit = 0;

complaints *complaint_set_of(complaints **set_pointer)
{
  if (!*set_pointer)
    *set_pointer = new complaints{};
  return *set_pointer;
}

void discard_complaint_set(complaints **set_pointer)
{
  delete *set_pointer;
  *set_pointer = nullptr;
}

complaint_entry *lookup_complaint_entry(complaints *set, const char *file, int line,
                                        const char *format)
{
  for (complaint_entry &entry : set->root)
    if (entry.format == format && entry.file == file && entry.line == line)
      return &entry;
  // Only the pointers are stored, so the file and format texts must outlive the set. Adding to the
  // list leaves earlier entries at their addresses.
  set->root.push_front(complaint_entry{file, line, format, 0});
  return &set->root.front();
}

void vcomplaint(complaints **set_pointer, const char *file, int line, const char *format,
                va_list args)
{
  complaints *set = complaint_set_of(set_pointer);
  wyr_assert(set != nullptr);
  complaint_entry *entry = lookup_complaint_entry(set, file, line, format);

  entry->counter++;
  // The count already includes this call: a limit of 2 prints the first two, and a limit of 0
  // prints none.
  if (entry->counter > complaint_limit)
    return;

  complaint_series series = info_verbose ? series_printed : set->series;
  if (entry->file)
    report_internal_warning_va(entry->file, entry->line, format, args);
  else if (warning_override_fn)
    warning_override_fn(format, args);
  else
    report_warning_va(format, args);

  // An isolated series stays isolated unless info_verbose is set, and so gets no closing newline.
  if (series != series_isolated)
    set->series = series_printed;
  stream_flush(err_stream);
}

void report_complaint(complaints **set_pointer, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vcomplaint(set_pointer, nullptr, 0, format, args);
  va_end(args);
}

void report_internal_complaint(complaints **set_pointer, const char *file, int line,
                               const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vcomplaint(set_pointer, file, line, format, args);
  va_end(args);
}

void reset_complaints(complaints **set_pointer, int less_verbose, int noisy)
{
  complaints *set = complaint_set_of(set_pointer);
  for (complaint_entry &entry : set->root)
    entry.counter = 0;

  // Tested before the mode is overwritten below, since it describes the series that is ending.
  if (set->series == series_printed)
    print_raw_to(err_stream, "\n");
  if (!less_verbose)
    set->series = series_isolated;
  else
    set->series = noisy ? series_short_first : series_first;
}

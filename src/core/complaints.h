// Complaints: the symbol readers' reports of slightly wrong debugging
// information.  Each distinct message is counted, and printed only while
// its count stays within the user's limit (the "complaints" setting), so by
// default nothing is printed.
#pragma once

#include <cstdarg>
#include <forward_list>

// One distinct complaint.  It is told apart by the addresses of its format
// and file texts (not their contents) and by its line.
struct complaint_entry {
  const char *file;  // null for a complaint about the debugging information itself
  int line;
  const char *format;
  unsigned counter;
};

// How the complaints of one reading are laid out.
enum complaint_series : int {
  series_isolated = 0,
  series_first = 1,
  series_short_first = 2,
  series_printed = 3,  // a complaint of the series has been printed
};

// One set of complaints; created on first use and kept for the session.
struct complaints {
  std::forward_list<complaint_entry> root;  // newest first
  complaint_series series = series_isolated;
  // A format per series mode to print around a message; none in this
  // system.
  const char *const *prefix_formats = nullptr;
};

// The set that the symbol readers complain into.
extern complaints *symfile_complaints;

// The variable of the "complaints" setting: how often one complaint may be
// printed.
extern unsigned complaint_limit;

// The set *SET_POINTER points at, created when the pointer is null.
complaints *complaint_set_of(complaints **set_pointer);
// Deletes the set *SET_POINTER points at and clears the pointer.
void discard_complaint_set(complaints **set_pointer);

// The entry of FILE, LINE and FORMAT, or a new one with count 0.
complaint_entry *lookup_complaint_entry(complaints *set, const char *file, int line,
                                        const char *format);

// Counts the complaint and prints it while its count is within the limit.
void vcomplaint(complaints **set_pointer, const char *file, int line, const char *format,
                va_list args) __attribute__((format(printf, 4, 0)));
void report_complaint(complaints **set_pointer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// A complaint about the debugger itself, reported as an internal warning
// at FILE and LINE.
void report_internal_complaint(complaints **set_pointer, const char *file, int line,
                               const char *format, ...) __attribute__((format(printf, 4, 5)));

// Starts a new series: every count returns to 0.  LESS_VERBOSE and NOISY
// choose the next series mode.
void reset_complaints(complaints **set_pointer, int less_verbose, int noisy);


// The annotation printers.  Markers go paged to out_stream, except the
// invalidation markers (unfiltered, so a full page cannot hold them back)
// and error-begin (on err_stream, ahead of the message it announces).

#include "core/annotate.h"

#include "core/execution_control.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/value_layer.h"

#include <cinttypes>
#include <cstdio>
#include <string>

// The plain, numbered and typed printers are generated from the header's lists and test the level
// themselves, so callers may call them unconditionally. Breakpoint changes reach the output by two
// routes. The hooks print the invalidation marker at once, while remember_breakpoint_change sets a
// flag that annot_stopped later turns into the same marker. Both routes end in
// annot_breakpoints_invalid, which clears the flag once it has printed. annot_source and
// print_annotation_type_mark do not test whether to print; the former uses the level just to pick
// its prefix.
int annotation_level = 0;

void (*deleted_breakpoint_hook)(int number) = nullptr;
void (*modified_breakpoint_hook)(int number) = nullptr;

namespace {

// Set when a breakpoint changed during the current stop.
bool breakpoints_changed = false;

bool annotating()
{
  return annotation_level > 1;
}

void print_marker(const char *marker)
{
  // The leading newline puts the marker at the start of a line even when earlier output stopped in
  // mid-line.
  print_paged("\n\032\032%s\n", marker);
}

void print_typed_marker(const std::string &marker_and_arguments, type *value_type)
{
  // The line is built in three writes: history number 3 with an int pointer gives
  // "value-history-begin 3 *".
  print_paged("\n\032\032%s ", marker_and_arguments.c_str());
  print_annotation_type_mark(value_type);
  print_paged("\n");
}

// NAME with every byte below 32, and 127, as a backslash and three octal
// digits.
std::string marker_safe_text(const char *name)
{
  std::string text;
  for (const char *p = name; *p; p++) {
    // Where plain char is signed, a byte such as 0xC3 would be negative and pass the test below
    // 32; as unsigned it is 195 and is copied unchanged.
    auto byte = static_cast<unsigned char>(*p);
    if (byte < 32 || byte == 127) {
      // Room for the backslash, three digits and the terminating null: a newline becomes \012, and
      // 127, the largest value escaped, becomes \177.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      text += escape;
    } else {
      text += *p;
    }
  }
  return text;
}

void announce_breakpoint_change(int /*number*/)
{
  annot_breakpoints_invalid();
}

}  // namespace

// The entry X(signal_name, "signal-name") becomes annot_signal_name(), which prints the
// signal-name marker; a new plain marker therefore needs just a new list entry.
#define WYR_DEFINE_PLAIN_ANNOTATION(name, marker) \
  void annot_##name()                             \
  {                                               \
    if (annotating())                             \
      print_marker(marker);                       \
  }
WYR_PLAIN_ANNOTATIONS(WYR_DEFINE_PLAIN_ANNOTATION)
#undef WYR_DEFINE_PLAIN_ANNOTATION

#define WYR_DEFINE_NUMBERED_ANNOTATION(name, marker)     \
  void annot_##name(int number)                          \
  {                                                      \
    if (annotating())                                    \
      print_paged("\n\032\032" marker " %d\n", number); \
  }
WYR_NUMBERED_ANNOTATIONS(WYR_DEFINE_NUMBERED_ANNOTATION)
#undef WYR_DEFINE_NUMBERED_ANNOTATION

#define WYR_DEFINE_TYPED_ANNOTATION(name, marker) \
  void annot_##name(type *value_type)             \
  {                                               \
    if (annotating())                             \
      print_typed_marker(marker, value_type);     \
  }
WYR_TYPED_ANNOTATIONS(WYR_DEFINE_TYPED_ANNOTATION)
#undef WYR_DEFINE_TYPED_ANNOTATION

void annot_value_history_begin(int history_number, type *value_type)
{
  if (annotating())
    print_typed_marker("value-history-begin " + std::to_string(history_number), value_type);
}

void annot_array_section_begin(int index, type *element_type)
{
  if (annotating())
    print_typed_marker("array-section-begin " + std::to_string(index), element_type);
}

void annot_elt_rep(unsigned count)
{
  if (annotating())
    print_paged("\n\032\032elt-rep %u\n", count);
}

void annot_frame_begin(int level, core_addr pc)
{
  // PRIx32 expects a 32-bit argument, so this format and the one in annot_source depend on the
  // width of core_addr.
  if (annotating())
    print_paged("\n\032\032frame-begin %d 0x%" PRIx32 "\n", level, pc);
}

void annot_stopped()
{
  if (!annotating())
    return;
  print_marker("stopped");
  if (breakpoints_changed)
    annot_breakpoints_invalid();
}

void annot_breakpoints_invalid()
{
  if (!annotating())
    return;
  execution_control.target_terminal_ours();
  print_raw_annotation("breakpoints-invalid");
  // A change already announced through a hook is thus not announced again at the next stop.
  breakpoints_changed = false;
}

void annot_frames_invalid()
{
  if (!annotating())
    return;
  execution_control.target_terminal_ours();
  print_raw_annotation("frames-invalid");
}

void annot_error_begin()
{
  if (annotating())
    print_paged_to(err_stream, "\n\032\032error-begin\n");
}

void annot_source(const char *file_name, int line, int character, int mid_statement,
                  core_addr pc)
{
  print_paged("%s%s:%d:%d:%s:0x%" PRIx32 "\n", annotating() ? "\n\032\032source " : "\032\032",
              marker_safe_text(file_name ? file_name : "").c_str(), line, character,
              mid_statement ? "middle" : "beg", pc);
}

void print_annotation_type_mark(type *value_type)
{
  print_paged("%s", value_layer.is_dereferenceable_pointer(value_type) ? "*" : "-");
}

void remember_breakpoint_change()
{
  if (annotating())
    breakpoints_changed = true;
}

void install_annotation_hooks()
{
  // The level is read once, at installation: raising it later does not set the hooks, while
  // lowering it silences them through the test in annot_breakpoints_invalid.
  if (!annotating())
    return;
  deleted_breakpoint_hook = announce_breakpoint_change;
  modified_breakpoint_hook = announce_breakpoint_change;
}

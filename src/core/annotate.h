// Annotations: marker lines in the console output that let a program
// driving the debugger through a terminal find the prompt, errors, stops,
// frames, values, displays, breakpoint tables and source positions.  A
// marker is "\n\032\032" + name (+ " " + arguments) + "\n"; every printer
// here prints nothing unless annotation_level is above 1, except the source
// position, which level 1 also uses.
#pragma once

#include "core/format_cells.h"

struct type;

// 0 none; 1 source positions only; 2 and above every marker.
extern int annotation_level;

// Markers without arguments: the printer's name after "annot_", the marker.
#define WYR_PLAIN_ANNOTATIONS(X)                          \
  X(starting, "starting")                                 \
  X(signalled, "signalled")                               \
  X(signal_name, "signal-name")                           \
  X(signal_name_end, "signal-name-end")                   \
  X(signal_string, "signal-string")                       \
  X(signal_string_end, "signal-string-end")               \
  X(signal, "signal")                                     \
  X(breakpoints_headers, "breakpoints-headers")           \
  X(breakpoints_table, "breakpoints-table")               \
  X(record, "record")                                     \
  X(breakpoints_table_end, "breakpoints-table-end")       \
  X(field_name_end, "field-name-end")                     \
  X(field_value, "field-value")                           \
  X(field_end, "field-end")                               \
  X(quit, "quit")                                         \
  X(error, "error")                                       \
  X(value_history_value, "value-history-value")           \
  X(value_history_end, "value-history-end")               \
  X(value_end, "value-end")                               \
  X(display_begin, "display-begin")                       \
  X(display_number_end, "display-number-end")             \
  X(display_format, "display-format")                     \
  X(display_expression, "display-expression")             \
  X(display_expression_end, "display-expression-end")     \
  X(display_value, "display-value")                       \
  X(display_end, "display-end")                           \
  X(arg_begin, "arg-begin")                               \
  X(arg_name_end, "arg-name-end")                         \
  X(arg_end, "arg-end")                                   \
  X(function_call, "function-call")                       \
  X(signal_handler_caller, "signal-handler-caller")       \
  X(frame_address, "frame-address")                       \
  X(frame_address_end, "frame-address-end")               \
  X(frame_function_name, "frame-function-name")           \
  X(frame_args, "frame-args")                             \
  X(frame_source_begin, "frame-source-begin")             \
  X(frame_source_file, "frame-source-file")               \
  X(frame_source_file_end, "frame-source-file-end")       \
  X(frame_source_line, "frame-source-line")               \
  X(frame_source_end, "frame-source-end")                 \
  X(frame_end, "frame-end")                               \
  X(elt_rep_end, "elt-rep-end")                           \
  X(elt, "elt")                                           \
  X(array_section_end, "array-section-end")

// Markers with one number, printed with "%d".
#define WYR_NUMBERED_ANNOTATIONS(X) \
  X(breakpoint, "breakpoint")       \
  X(catchpoint, "catchpoint")       \
  X(watchpoint, "watchpoint")       \
  X(exited, "exited")               \
  X(field, "field")

// Markers whose argument is the value flag character of a type.
#define WYR_TYPED_ANNOTATIONS(X) \
  X(field_begin, "field-begin")  \
  X(value_begin, "value-begin")  \
  X(arg_value, "arg-value")

#define WYR_DECLARE_PLAIN_ANNOTATION(name, marker) void annot_##name();
WYR_PLAIN_ANNOTATIONS(WYR_DECLARE_PLAIN_ANNOTATION)
#undef WYR_DECLARE_PLAIN_ANNOTATION
#define WYR_DECLARE_NUMBERED_ANNOTATION(name, marker) void annot_##name(int number);
WYR_NUMBERED_ANNOTATIONS(WYR_DECLARE_NUMBERED_ANNOTATION)
#undef WYR_DECLARE_NUMBERED_ANNOTATION
#define WYR_DECLARE_TYPED_ANNOTATION(name, marker) void annot_##name(type *value_type);
WYR_TYPED_ANNOTATIONS(WYR_DECLARE_TYPED_ANNOTATION)
#undef WYR_DECLARE_TYPED_ANNOTATION

// "value-history-begin %d " and "array-section-begin %d " + the flag.
void annot_value_history_begin(int history_number, type *value_type);
void annot_array_section_begin(int index, type *element_type);
// "elt-rep %u".
void annot_elt_rep(unsigned count);
// "frame-begin %d 0x" + the pc in hexadecimal.
void annot_frame_begin(int level, core_addr pc);

// "stopped", then "breakpoints-invalid" when breakpoints changed during the
// stop.
void annot_stopped();
// Unfiltered, after giving the terminal back to the debugger; the first
// also forgets any remembered breakpoint change.
void annot_breakpoints_invalid();
void annot_frames_invalid();
// "error-begin", on err_stream.
void annot_error_begin();

// The source position: "FILE:LINE:CHARACTER:beg|middle:0xPC", after
// "\032\032" below level 2 and "\n\032\032source " from level 2.  The
// caller decides whether to print one at all.  Control bytes of the file
// name are written as a backslash and three octal digits, so a name cannot
// forge a marker.
void annot_source(const char *file_name, int line, int character, int mid_statement,
                  core_addr pc);

// The value flag character, "*" for a pointer to something other than void
// and "-" otherwise, printed paged.
void print_annotation_type_mark(type *value_type);

// Run control reports a breakpoint whose state changed during a stop; the
// stopped marker then announces it.  Nothing is remembered below level 2.
void remember_breakpoint_change();

// The user-interface hooks the breakpoint code calls after deleting or
// modifying breakpoint NUMBER; every interpreter switch clears them.
extern void (*deleted_breakpoint_hook)(int number);
extern void (*modified_breakpoint_hook)(int number);

// Initialiser: from level 2, both breakpoint hooks print
// "breakpoints-invalid".
void install_annotation_hooks();

// The names the error and quit paths call.
inline void annotate_error_begin()
{
  annot_error_begin();
}
inline void annotate_error()
{
  annot_error();
}
inline void annotate_quit()
{
  annot_quit();
}

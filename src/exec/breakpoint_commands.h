// The commands that make and change breakpoints, watchpoints and
// catchpoints, as the run commands and the machine interface call them:
// location texts decoded into records, the until and advance breakpoints,
// ignore counts, enabling and deleting.
#pragma once

#include "exec/breakpoint.h"
#include "symtab/line_locations.h"

#include <string>
#include <vector>

// One location of a location text and the text that produced it, kept as
// the record's location text for re-setting.
struct decoded_breakpoint_location {
  line_location where;
  std::string text;
};

// Decodes the location at *TEXT (moved past it) for the break family: a
// missing location, or one that begins with "if ", is the default
// breakpoint location.
std::vector<decoded_breakpoint_location> parse_breakpoint_locations(const char **text);
// Decodes the location text at *TEXT (moved past it and the blanks after
// it) with the default breakpoint location as the default; FUNCTION_START
// skips a function's prologue.  Each location comes with the text that
// finds it again.
std::vector<decoded_breakpoint_location> decode_breakpoint_locations(const char **text, int function_start);
// The same when exactly one location must result; ERROR_TEXT otherwise.
line_location decode_one_breakpoint_location(const char **text, int function_start, const char *error_text);
// Fills the pc and the section of LOCATION.
void resolve_location_pc(line_location *location);

void break_command_core(const char *text, int flags, int from_tty);
void set_breakpoint_command(const char *text, int from_tty);
void set_temporary_breakpoint_command(const char *text, int from_tty);
// Creation for the machine interface: 2 made, 1 the location decoded to
// nothing, 0 an error was caught and reported.
int create_breakpoint_guarded(const char *location_text, const char *condition_text, int hardware,
                              int temporary, int thread, int ignore_count);
void watch_command_core(const char *text, int access_kind, int from_tty);
void watch_write_command(const char *text, int from_tty);
void watch_read_command(const char *text, int from_tty);
void watch_access_command(const char *text, int from_tty);
// The until and advance commands with a location: ANYWHERE for advance.
void until_break_command(const char *text, int from_tty, int anywhere);

// "can-use-hw-watchpoints".
extern unsigned can_use_hw_watchpoints;
// The memory locations the values of CHAIN (linked through next) need
// watched in hardware; 0 when they cannot be.
int count_hw_watch_locations(value_object *chain);

// Evaluates an enabled watchpoint's expression again; false when it went
// back to disabled (its frame is gone, or the target has no room).
bool rewatch_after_enable(breakpoint_record *record);

void set_ignore_count(int number, int count, int from_tty);
void clear_ignore_counts();
void enable_breakpoint(breakpoint_record *record);
void enable_breakpoint_with_disposition(breakpoint_record *record, breakpoint_disposition disposition);
void disable_breakpoint(breakpoint_record *record);
// Re-decodes every record's location after the symbols changed.
void reevaluate_all_breakpoints();
// Registers the deletion of RECORD on the general or the execution
// clean-up chain.
struct cleanup_entry;
cleanup_entry *push_breakpoint_deletion_cleanup(breakpoint_record *record);
cleanup_entry *push_breakpoint_deletion_exec_cleanup(breakpoint_record *record);

// Registration of the commands of each file (init_breakpoint_module calls
// them).
void register_break_commands();
void register_watch_commands();
void register_catch_commands();
void register_breakpoint_editing_commands();

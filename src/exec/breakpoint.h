// Breakpoint records: every breakpoint, watchpoint and catchpoint the
// debugger knows, the user's and its own, on one list in creation order;
// their kinds, dispositions and enable states, their numbers and the
// parsing of numbers the user types, the marking of duplicates at one
// address, the announcement of a new record and the breakpoint table.
#pragma once

#include "arch/arch.h"
#include "values/expression.h"

#include <memory>
#include <string>

struct kaz_section;
struct control_node;
struct block;
struct value_object;
struct ui_out;

enum breakpoint_kind : int {
  bp_none = 0,
  bp_breakpoint = 1,
  bp_hardware_breakpoint = 2,
  bp_until = 3,
  bp_finish = 4,
  bp_watchpoint = 5,
  bp_hardware_watchpoint = 6,
  bp_read_watchpoint = 7,
  bp_access_watchpoint = 8,
  bp_longjmp = 9,
  bp_longjmp_resume = 10,
  bp_step_resume = 11,
  bp_through_sigtramp = 12,
  bp_watchpoint_scope = 13,
  bp_call_dummy = 14,
  bp_shlib_event = 15,
  bp_thread_event = 16,
  bp_overlay_event = 17,
  bp_catch_load = 18,
  bp_catch_unload = 19,
  bp_catch_fork = 20,
  bp_catch_vfork = 21,
  bp_catch_exec = 22,
  bp_catch_catch = 23,
  bp_catch_throw = 24,
};

enum breakpoint_disposition : int { disp_del = 0, disp_del_at_next_stop = 1, disp_disable = 2, disp_donttouch = 3 };

enum breakpoint_enable_state : int {
  bp_disabled = 0,
  bp_enabled = 1,
  bp_shlib_disabled = 2,
  bp_call_disabled = 3,
  bp_permanent = 4,
};

// The record owns its texts, its command lines, both expressions, the
// watched value and the chain of values watched in hardware.
struct breakpoint_record {
  ~breakpoint_record();
  breakpoint_record *next;
  breakpoint_kind kind;
  breakpoint_enable_state enable_state;
  breakpoint_disposition disposition;
  int number;
  core_addr address;
  int line_number;
  std::unique_ptr<char[]> source_file;
  bool silent;
  int ignore_count;
  unsigned char shadow_contents[16];
  bool inserted;
  bool duplicate;
  control_node *commands;
  frame_key frame;
  owned_expression condition;
  std::unique_ptr<char[]> location_text;
  int language;
  int input_radix;
  std::unique_ptr<char[]> condition_text;
  std::unique_ptr<char[]> watch_expression_text;
  owned_expression watch_expression;
  const block *watch_scope_block;
  value_object *watch_value;
  // Linked through their next fields.
  value_object *watch_value_chain;
  breakpoint_record *scope_breakpoint;
  frame_key watch_frame;
  int thread;
  int hit_count;
  std::unique_ptr<char[]> library_name;
  std::unique_ptr<char[]> triggered_library_name;
  int forked_pid;
  std::unique_ptr<char[]> exec_pathname;
  kaz_section *section;
};

// One row of the kinds table: the row's index is its kind.
struct breakpoint_kind_row {
  breakpoint_kind kind;
  const char *text;
  bool user_settable;
};
// The row of KIND; an internal error for a kind outside the table or a row
// that describes another kind.
const breakpoint_kind_row &breakpoint_kind_of(int kind);
bool is_watchpoint_kind(breakpoint_kind kind);
bool is_hardware_watchpoint_kind(breakpoint_kind kind);
bool is_catchpoint_kind(breakpoint_kind kind);
bool is_exception_catchpoint_kind(breakpoint_kind kind);
// Whether V of a watch chain is watched in hardware: memory values that
// are read, the whole expression's value always (FIRST), and of the
// others no arrays or structures (their elements and members are).
bool is_watched_value(value_object *v, bool first);
// Frees every value of RECORD's hardware watch chain and empties it.
void free_watch_value_chain(breakpoint_record *record);

extern breakpoint_record *breakpoint_list;
// The last user-visible number given.
extern int breakpoint_count;

// A source position a record is made from.
struct breakpoint_location {
  const char *source_file;
  kaz_section *section;
  int line;
  core_addr pc;
};

void set_breakpoint_count(int count);
void clear_breakpoint_hit_counts();
// A new record at the tail of the list, enabled, duplicates marked; its
// number, disposition and texts are the caller's to set.
breakpoint_record *new_breakpoint_record(const breakpoint_location &location, breakpoint_kind kind);
// An internal record at ADDRESS with the next internal number (-1, -2, ...).
breakpoint_record *new_internal_breakpoint(core_addr address, breakpoint_kind kind);
breakpoint_record *plant_momentary_breakpoint(const breakpoint_location &location, frame_key frame,
                                              breakpoint_kind kind);
// Moves RECORD to ADDRESS and marks the duplicates there.
void set_breakpoint_address(breakpoint_record *record, core_addr address);
// Takes RECORD off the list and frees it; nothing else is told.
void delete_breakpoint_record(breakpoint_record *record);
// Takes RECORD off the list without freeing it.
void unlink_breakpoint_record(breakpoint_record *record);
// A heap copy of TEXT, null for null.
std::unique_ptr<char[]> copy_breakpoint_text(const char *text);
// Sets RECORD's condition text, or drops it for null.
void set_breakpoint_condition_text(breakpoint_record *record, const char *text);
// Of the records at RECORD's address, one is inserted and the rest are
// duplicates.
void mark_duplicate_breakpoints(breakpoint_record *record);
// Announces a new record; the user interface's creation hook, when one is
// installed, is told first.
void mention_breakpoint(breakpoint_record *record);
// What a user interface is told of each new, deleted and changed record;
// null when none is installed.
extern void (*breakpoint_created_hook)(breakpoint_record *record);
extern void (*breakpoint_deleted_hook)(breakpoint_record *record);
extern void (*breakpoint_modified_hook)(breakpoint_record *record);
void describe_other_breakpoints(core_addr pc, kaz_section *section);

// The position the break, clear and until commands use without a location.
struct default_breakpoint_location {
  bool valid;
  core_addr pc;
  std::string source_file;
  int line;
};
extern default_breakpoint_location default_breakpoint;
void remember_default_breakpoint_location(bool valid, core_addr pc, const char *source_file, int line);

// Run control's own breakpoints, over the whole list: the longjmp ones
// (made disabled and silent), the overlay event breakpoint, and the
// watchpoints held back during an inferior function call.
void create_longjmp_breakpoint(const char *name);
void enable_longjmp_breakpoints();
void disable_longjmp_breakpoints();
void set_longjmp_resume_breakpoint(core_addr pc, frame_key frame);
void create_overlay_event_breakpoint(const char *name);
void activate_overlay_event_breakpoints();
void deactivate_overlay_event_breakpoints();
// Whether the overlay event breakpoint is enabled.
extern int overlay_events_enabled;
void disable_watchpoints_before_call();
void enable_watchpoints_after_call();
// Enabled hardware breakpoints; enabled records of KIND, with *OTHER set
// when an enabled hardware watchpoint of another kind exists.
int count_enabled_hw_breakpoints();
int count_watchpoints_of_kind(breakpoint_kind kind, int *other);
// Prints the record numbered NUMBER under a catcher: 2 when printed, 1
// when no record has the number, or the caught error kind.
int describe_breakpoint_guarded(ui_out *out, int number);

// Takes RECORD out of the target: 0 or the target's error number.  With
// MARK_NOT_INSERTED 0 the record still counts as inserted (deletion).
int remove_one_breakpoint(breakpoint_record *record, int mark_not_inserted);

// The table of "info breakpoints": NUMBER -1 for all, ALL_KINDS for the
// internal records too.
void print_breakpoint_table(int number, int all_kinds);
// One row; *LAST_ADDRESS gets the address of a code breakpoint printed.
void print_one_breakpoint(breakpoint_record *record, core_addr *last_address);

// One number typed by the user: digits with an optional minus, or a
// convenience variable's integer value; a malformed word gives 0.  The
// cursor moves past the number and the blanks after it; a null cursor
// gives the last breakpoint number.  TRAILER may end the number.
int parse_number_or_variable(const char **cursor, int trailer);
int parse_number(const char **cursor);

// The numbers of a list of numbers, N-M ranges and $variables; the range
// in progress is the parser's own, so an abandoned list leaves nothing
// behind for the next.
class number_list_parser {
public:
  explicit number_list_parser(const char *text) : cursor(text) {}
  bool finished() const;
  // The next number; "negative value" and "inverted range" are errors.
  int next();
  const char *position() const { return cursor; }

private:
  const char *cursor;
  bool in_range = false;
  int last = 0;
  int range_end = 0;
  const char *after_range = nullptr;
};

// Start-up's checks and registrations (breakpoint_records.cc,
// breakpoint_table.cc).
void check_breakpoint_kinds_table();
void register_breakpoint_table_commands();

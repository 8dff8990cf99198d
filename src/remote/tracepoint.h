// Tracepoints: code addresses at which the target, once a trace run
// starts, records data without stopping the program.  The debugger keeps
// them in a list of its own, apart from breakpoints, each with the action
// lines the user typed after "actions"; those lines compile into the
// register masks, memory ranges and agent programs that travel to the
// target.
#pragma once

#include "core/format_cells.h"
#include "core/language_id.h"

#include <memory>
#include <string>
#include <vector>

class number_list_parser;
struct kaz_section;
struct symbol;
struct symtab;

struct tracepoint_record {
  tracepoint_record *next = nullptr;
  int enabled = 1;
  int number = 0;
  core_addr address = 0;
  int line = 0;
  // Of the location; empty when it has no source.
  std::string source_file;
  int step_count = 0;
  int pass_count = 0;  // 0: no limit
  // The action lines as typed, "end" and comments included.
  std::vector<std::string> actions;
  // The location text that made it, for saving.
  std::string address_text;
  language_id language{};
  int input_radix = 10;
  kaz_section *section = nullptr;
};

// The list, oldest first.
extern tracepoint_record *tracepoint_chain;
extern int last_tracepoint_number;
extern int selected_trace_frame;
extern int selected_frame_tracepoint;
extern int trace_run_active;

// Appends a new tracepoint (not yet numbered) at ADDRESS and returns it.
tracepoint_record *tracepoint_new(symtab *source, kaz_section *section, int line,
                                  core_addr address);
// The tracepoint of the number or $variable at *CURSOR, or the last one
// made when the text is empty and OPTIONAL; null, with a message, when
// there is none.
tracepoint_record *tracepoint_from_argument(const char **cursor, int optional);
// The same for the next number of a list of numbers and N-M ranges.
tracepoint_record *tracepoint_from_list(number_list_parser *numbers);
// The tracepoint numbered NUMBER, or null.
tracepoint_record *find_tracepoint(int number);

enum tracepoint_op : int { tracepoint_enable = 0, tracepoint_disable = 1, tracepoint_delete = 2 };
void apply_tracepoint_op(tracepoint_record *record, int from_tty, tracepoint_op op);
void apply_to_tracepoints(const char *text, int from_tty, tracepoint_op op);

void set_last_tracepoint_var(int number);
void set_trace_frame_var(int number);
void set_frame_tracepoint_var(int number);
// The line, function and file of the trace frame at PC, or none for -1.
void update_trace_frame_variables(core_addr pc);

// 1 when the active target is the remote protocol's.
int current_speaks_remote_protocol();

// Deletes every tracepoint quietly (tests start from none).
void clear_tracepoints();

// Start-up registrations of save-tracepoints, info scope and tdump.
void register_tracepoint_script_commands();
void register_scope_listing_command();
void register_trace_frame_dump_command();

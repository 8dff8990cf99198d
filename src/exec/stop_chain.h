// The chain of breakpoints, watchpoints and catchpoints that explain one
// stop: one element per record hit, saying whether it wants the program
// stopped and a message printed, with the commands it will run and, for a
// watchpoint, the value before the change.  Run control's side of it (the
// build, the decision and the printing) is in run_control_breakpoints.h.
#pragma once

#include "exec/run_control_breakpoints.h"

struct control_node;
struct value_object;

struct bpstat {
  bpstat *next;
  // Null once the record was deleted.
  breakpoint_record *breakpoint;
  // A private copy, past a leading "silent" line.
  control_node *commands;
  // The watched value before the change, owned by the element.
  value_object *old_value;
  bool print;
  bool stop;
  // 0 print by the record's kind, 1 print nothing, 2 printed already.
  int print_it;
};

// Runs the commands of the stop in *HOLDER (the command loops pass
// &stop_chain after each command); a command that resumes the program
// (run control then sets resumed_since_stop) starts the walk again on the
// new chain.
void run_stop_command_lists(bpstat **holder);
// The first element of CHAIN for RECORD, or null.
bpstat *find_stop_chain_element(bpstat *chain, breakpoint_record *record);
// The number of the record of the element at *CURSOR (-1 when the record
// was deleted, 0 at the end); moves the cursor on.
int next_stop_chain_number(bpstat **cursor);
// Forgets RECORD in every element of the last stop's chain, or of CHAIN.
void forget_breakpoint_in_stop_chain(breakpoint_record *record);
void forget_breakpoint_in_stop_chain(bpstat *chain, breakpoint_record *record);
// Whether the breakpoints' command lists are being run.
bool stop_commands_running();

// Sets the disposition "dstp" of RECORD and of its scope breakpoint: both
// go at the next stop.
void mark_for_deletion_at_next_stop(breakpoint_record *record);
// Under overlay debugging, whether RECORD lies in an overlay that is not
// mapped, so that it is not at its address.
bool in_unmapped_overlay(const breakpoint_record *record);

// The class of an element, the row of the decision table.
int stop_chain_element_class(const bpstat *element, bool *call_dummy);
// The cell of the decision table for CLASS after ACTION.
int stop_chain_table_cell(int element_class, int action);
// Whether the current thread's number is THREAD; -1 matches every thread.
bool breakpoint_applies_to_current_thread(int thread);

// What run control asks of the breakpoints: putting them into the target
// before a resume and taking them out at a stop, whether one lies at a pc
// and applies to a thread, and the chain of those hit at a stop with the
// one action it folds into.
#pragma once

#include "exec/breakpoint.h"
#include "exec/inferior.h"

struct bpstat;
struct frame_record;

// 0 on success; an insertion failure raises the collected warnings.
int insert_breakpoints_into_inferior();
// 0, or the first error number of a removal.
int remove_breakpoints_from_inferior();
void mark_breakpoints_out();
// CONTEXT 0: a program starts; 1: it runs; 2: it has exited.
void reset_breakpoints_for_new_run(int context);
void update_breakpoints_after_exec();
// 0 none at PC, 1 an enabled one, 2 a permanent one.
int breakpoint_at_address(core_addr pc);
int breakpoint_matches_thread(core_addr pc, ptid thread);
int pc_in_call_dummy(frame_record *frame);

// What the chain of a stop tells run control to do.
enum stop_chain_what : int {
  keep_checking = 0,
  stop_silently = 1,
  stop_and_print = 2,
  single_step_past = 3,
  set_longjmp_resume = 4,
  clear_longjmp_resume = 5,
  clear_longjmp_resume_single = 6,
  step_resume_reached = 7,
  through_sigtramp = 8,
};
struct stop_chain_action {
  stop_chain_what main_action;
  int call_dummy;
};

// The chain of the breakpoints hit at *PC; *PC moves back to a breakpoint
// the program ran into.
bpstat *build_stop_chain(core_addr *pc, int not_at_breakpoint);
stop_chain_action stop_chain_decision(bpstat *chain);
// -1 undecided, 0 source line and location, 1 source line, 2 nothing.
int print_stop_chain(bpstat *chain);
void clear_stop_chain(bpstat **holder);
bpstat *copy_stop_chain(bpstat *chain);
// The step-resume breakpoint of the chain.
breakpoint_record *bpstat_find_step_resume_breakpoint(bpstat *chain);
int software_watchpoints_enabled();
void disable_longjmp_breakpoints();

// Deletes RECORD: off the list, out of the stop chain, freed.
void destroy_breakpoint(breakpoint_record *record);
// After a stop: deletes the temporary breakpoints of CHAIN that stopped
// the program and every record marked for deletion at the next stop.
void delete_breakpoints_after_stop(bpstat *chain);

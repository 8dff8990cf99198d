// The program's threads as the debugger knows them: one record per ptid
// the target reported, numbered 1, 2, ... in order of discovery, each
// holding its own copy of run control's stepping state while another
// thread runs; switching the current thread, and the thread commands.
#pragma once

#include "exec/inferior.h"

#include <memory>
#include <string>

struct breakpoint_record;
struct bpstat;
struct symtab;
struct ui_out;
struct cleanup_entry;

// What run control keeps per thread: saved into the thread's record when
// another thread becomes current, loaded back when it is current again.
struct thread_stepping_state {
  core_addr previous_pc = 0;
  core_addr previous_function_start = 0;
  std::string previous_function_name;
  breakpoint_record *step_resume_bp = nullptr;
  breakpoint_record *sigtramp_resume_bp = nullptr;
  core_addr step_range_low = 0;
  core_addr step_range_high = 0;
  frame_key step_frame_key = {0, 0};
  core_addr step_stack_pointer = 0;
  int current_line = 0;
  symtab *current_symtab = nullptr;
  int expecting_trap = 0;
  int in_longjmp = 0;
  int expect_another_trap = 0;
  int in_catch_library_step = 0;
  bpstat *catch_library_chain = nullptr;
  int in_sigtramp_step = 0;
};

// What a target keeps about one of its threads; freed with the record.
struct thread_private_data {
  virtual ~thread_private_data() = default;
};

struct thread_record {
  thread_record *next = nullptr;
  // (-1, 0, 0) once the thread was found dead.
  struct ptid ptid = null_ptid;
  int number = 0;
  thread_stepping_state state;
  std::unique_ptr<thread_private_data> private_data;
};

// The list, newest first.
thread_record *thread_list_head();

// Frees every record with its step-resume breakpoint and starts the
// numbering again at 1.
void clear_thread_list();
// A new record at the head with the next number.
thread_record *new_thread_record(ptid thread);
// Unlinks and frees the first record of THREAD.
void delete_thread_record(ptid thread);
thread_record *thread_by_number(int number);
int thread_number_is_valid(int number);
// 0 when THREAD is unknown.
int thread_number_of(ptid thread);
int thread_is_known(ptid thread);
thread_record *thread_by_ptid(ptid thread);

// Store into, or fetch from, THREAD's record; nothing for an unknown one.
void save_thread_state(ptid thread, const thread_stepping_state &state);
void load_thread_state(ptid thread, thread_stepping_state *state);

// Deletes *BREAKPOINT, forgets it in every thread record and clears the
// variable; nothing when it is null.
void delete_step_resume_breakpoint(breakpoint_record **breakpoint);

// A record marked dead is dead; otherwise the target decides, and a dead
// answer marks the record.
int thread_is_alive(thread_record *record);
void prune_dead_threads();

// Makes THREAD current: frames discarded, registers forgotten, the stop pc
// read again and the innermost frame selected.
void switch_to_thread(ptid thread);
// A clean-up that makes THREAD current again and, when that changed the
// thread, prints the innermost frame's source line.
cleanup_entry *push_restore_thread_cleanup(ptid thread);

// The machine interface's forms: the thread ids as the tuple "thread-ids"
// and the count; the selection of the thread whose number the expression
// TEXT gives.  Errors and quits are caught and reported; the result is 2
// on success, else the negative error kind.
int list_thread_ids_guarded(ui_out *out);
int select_thread_guarded(ui_out *out, const char *text);

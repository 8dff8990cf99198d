// Run control: resuming the program, waiting for the target's events and
// deciding after each whether the user sees a stop or the program runs
// on (a breakpoint stepped over, a line of a step command not yet done, a
// call stepped over or into, a signal passed, one thread stepped past
// another's breakpoint).  The stepping state lives in the variables below
// between events; what one wait loop needs lives in a stop_event_context.
#pragma once

#include "exec/exec.h"
#include "exec/target.h"
#include "exec/threads.h"
#include "symtab/line_locations.h"

struct regcache;
struct symbol;
struct cleanup_entry;
struct command_list_element;

// The kinds of inferior_wait_status.
enum wait_kind : int {
  wait_exited = 0,
  wait_stopped = 1,
  wait_signalled = 2,
  wait_loaded = 3,
  wait_forked = 4,
  wait_vforked = 5,
  wait_execd = 6,
  wait_syscall_entry = 7,
  wait_syscall_return = 8,
  wait_spurious = 9,
  wait_ignore = 10,
};

// The reasons print_stop_reason reports.
enum stop_reason : int {
  stop_reason_unknown = 0,
  end_stepping_range = 1,
  breakpoint_hit = 2,
  signal_exited = 3,
  exited = 4,
  signal_received = 5,
};

// The event a later resume must follow.
struct pending_follow_record {
  int kind = wait_spurious;
  int parent_pid = 0;
  int child_pid = 0;
  std::string exec_path;
};

// The state between events.  Those marked (T) are the current thread's
// and are kept in its thread record while another thread is current.
extern target_signal_number stopped_signal;
extern core_addr stopped_pc;
extern int stopped_by_step;
extern int stopped_in_call_dummy;
extern int stopped_by_program_signal;
extern int show_frame_at_stop;
extern int expecting_trap;                                   // (T)
extern int breakpoints_in_target;
extern int breakpoint_insertion_failed;
// [low, high); high 0: not stepping; high 1: one instruction.
extern core_addr step_range_low, step_range_high;            // (T)
extern frame_key step_frame_key;                             // (T)
// 0 stop in any call (stepi), 1 step over every call (next), 2 step over
// calls without line information (step).
extern int step_call_mode;
extern core_addr step_stack_pointer;                         // (T)
extern breakpoint_record *step_resume_bp;                    // (T)
extern breakpoint_record *sigtramp_resume_bp;                // (T)
extern int stop_at_next_trap;
extern int stop_quietly;
extern int save_stop_registers;
extern int resumed_since_stop;
extern core_addr previous_pc;                                // (T)
extern core_addr previous_function_start;                    // (T)
extern std::string previous_function_name;                   // (T)
extern symbol *function_at_step_start;
extern ptid last_reported_ptid;
extern pending_follow_record pending_follow_event;
extern int startup_exec_events_left;
extern int software_step_planted;
extern int multi_step_in_progress;
extern ptid last_wait_ptid;
extern inferior_wait_status last_wait_status;

// Runs an inferior call whose dummy code starts at ADDRESS: 0 it finished
// and *CACHE holds the registers at its end, 1 it stopped on a program
// signal, 2 it stopped for another reason.
int run_call_dummy_to_completion(core_addr address, regcache *cache);

// The return registers kept at a stop for finish and inferior calls, one
// cache per architecture.
regcache *registers_at_stop();

// "follow-fork-mode", "scheduler-locking" and "step-mode".
extern const char *follow_fork_mode;
extern const char *scheduler_locking_mode;
extern int step_mode;
extern const char follow_fork_mode_ask[], follow_fork_mode_child[], follow_fork_mode_parent[];
extern const char schedlock_off[], schedlock_on[], schedlock_step[];

// The state of one wait loop.
struct stop_event_context {
  inferior_wait_status status = {0, 0};
  inferior_wait_status *status_ref = nullptr;
  int expect_another_trap = 0;                               // (T)
  int program_signal = 0;
  core_addr function_start = 0;
  core_addr function_end = 0;
  std::string function_name;
  line_location line = {};
  int remove_breakpoints_next = 0;
  int current_line = 0;                                      // (T)
  symtab *current_symtab = nullptr;                          // (T)
  int in_longjmp = 0;                                        // (T)
  ptid event_ptid = null_ptid;
  ptid saved_ptid = null_ptid;
  int update_step_stack_pointer = 0;
  int in_catch_library_step = 0;                             // (T)
  bpstat *catch_library_chain = nullptr;                     // (T)
  int in_sigtramp_step = 0;                                  // (T)
  int new_thread = 0;
  // 0 normal; 1 one thread steps past another thread's breakpoint; 3 the
  // thread steps over a watchpoint that cannot be stepped.
  int wait_phase = 0;
  ptid wait_ptid = null_ptid;
  int wait_again = 0;
};

// Whether the program still runs: a target that executes it and a thread.
bool program_has_execution();

void clear_stepping_state();
// Deletes the breakpoint planted to come back through a signal
// trampoline, when there is one.
void delete_sigtramp_resume_breakpoint();
// ADDRESS -1: where it stopped; SIGNAL TARGET_SIGNAL_DEFAULT: the signal it
// stopped with, when that signal is passed; STEP > 0 a stepping command,
// 0 a continue, < 0 stop silently at the next trap.
void continue_from_address(core_addr address, int signal, int step);
// One resume of the program.
void step_or_continue_inferior(int step, target_signal_number signal);
// The synchronous wait loop.
void wait_for_inferior();
// For a target connected to a program that already runs: waits for its
// first stop and reports it.
void start_on_remote_target();
void reset_wait_state();

// The loop's steps, shared by the synchronous and asynchronous loops.
void init_stop_event_context(stop_event_context *context);
void dispatch_inferior_event(stop_event_context *context);
void keep_going(stop_event_context *context);
void prepare_to_wait(stop_event_context *context);
void stop_stepping(stop_event_context *context);
int currently_stepping(const stop_event_context *context);
void switch_thread_context(stop_event_context *context);
// Waits once on the context's thread, through the user interface's
// replacement when one is installed.
ptid wait_for_event(stop_event_context *context);
// Clean-ups that delete the step-resume and signal-trampoline breakpoints
// should the loop be left by an error.
cleanup_entry *push_step_breakpoint_cleanups(cleanup_entry *(*push)(void (*)(void *), void *));

void last_wait_result(ptid *thread, inferior_wait_status *status);
int inferior_has_forked(int pid, int *child);
int inferior_has_vforked(int pid, int *child);
int inferior_has_execd(int pid, std::string *path);
int follow_inferior_fork();
void follow_exec_event(int pid, const char *path);

// Saved run-control state around an inferior function call.
struct inferior_status_snapshot;
inferior_status_snapshot *snapshot_inferior_status(int restore_frame);
void restore_inferior_status(inferior_status_snapshot *snapshot);
cleanup_entry *restore_inferior_status_on_cleanup(inferior_status_snapshot *snapshot);
void drop_inferior_status_snapshot(inferior_status_snapshot *snapshot);

// The signal policy: per signal whether the program stops, the stop is
// printed, the signal is passed at the next resume.
int signal_stop_state(int signal);
int signal_print_state(int signal);
int signal_pass_state(int signal);
int set_signal_stop_state(int signal, int state);
int set_signal_print_state(int signal, int state);
int set_signal_pass_state(int signal, int state);

// Stop reporting: the common end of every run, and the texts of the stop
// reasons.
void finish_stop();
void print_stop_reason(int reason, int value);
// The element of the "stop" command, whose pre-hook runs at every reported
// stop; null until it is registered.
extern command_list_element *stop_hook_command;

// The commands over the signal tables ("handle", "info signals", the xdb
// "z" and "lz", and "stop"), registered by init_run_control_module.
void handle_signal_command(const char *text, int from_tty);
void show_signal_table_command(const char *text, int from_tty);
void print_signal_table_header();
void print_signal_table_row(int signal);
void register_signal_commands();

// The asynchronous side (program_running_async is core's).
void inferior_event_dispatch(int kind, void *client_data);
void quit_request_handler(void *client_data);
void fetch_async_inferior_event(void *client_data);
void complete_execution();
// The context the asynchronous loop keeps between events.
extern stop_event_context async_stop_context;

// Makes the signal tables with their defaults (init_run_control_module
// calls it).
void init_signal_policy();
// The target's question after a second interrupt while the program runs
// in the background; the remote target installs it.
extern void (*target_interrupt_twice_hook)();

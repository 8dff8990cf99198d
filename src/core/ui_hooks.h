// The user interface's hooks into running the program: a front end may
// replace the wait for the program, hear of a switch to another thread and
// of each resume and wait the target performs.  Every slot is empty by
// default, and every switch of interpreter empties them all
// (reset_ui_hooks), so an interpreter sees only the hooks it installed.
#pragma once

struct ptid;
struct inferior_wait_status;

struct user_interface_hooks {
  // Waits for THREAD in place of the target's wait; the thread that
  // reported, with its status in STATUS.
  ptid (*wait_replacement_hook)(ptid thread, inferior_wait_status *status) = nullptr;
  // Run control switched to the thread of that number.
  void (*thread_switch_hook)(int thread_number) = nullptr;
  // The target is about to resume the program, or to wait for it.
  void (*target_resume_hook)() = nullptr;
  void (*target_wait_hook)() = nullptr;
};
extern user_interface_hooks ui_hooks;

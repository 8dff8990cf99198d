// The thread list: records in order of discovery (newest first), numbered
// from 1 until the list is cleared; each keeps its thread's copy of the
// stepping state.  Switching threads and the list's queries.

#include "exec/threads.h"

#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "exec/target.h"

#include "core/cleanups.h"

namespace {

// Keeps the debugger's threads in a singly linked list and moves the debugger from one to another.
// Removing a record also destroys its step-resume breakpoint, once the copies of that pointer in
// the list and in run control are cleared. Switching sets inferior_ptid first and then refreshes
// the frames, registers and stop pc that depend on it. Two clean-ups undo a change of thread, one
// with that refresh and one without.
thread_record *threads = nullptr;
int highest_thread_number = 0;

void free_thread_record(thread_record *record)
{
  if (record->state.step_resume_bp != nullptr) {
    breakpoint_record *gone = record->state.step_resume_bp;
    delete_step_resume_breakpoint(&gone);
  }
  delete record;
}

}  // namespace

thread_record *thread_list_head()
{
  return threads;
}

void clear_thread_list()
{
  while (threads != nullptr) {
    thread_record *record = threads;
    // Unlinked before it is freed, since freeing may walk the list to forget a breakpoint and must
    // not meet a dying record.
    threads = record->next;
    free_thread_record(record);
  }
  highest_thread_number = 0;
}

thread_record *new_thread_record(ptid thread)
{
  auto *record = new thread_record;
  record->ptid = thread;
  // Numbers are not reused when a thread goes: after 1, 2 and 3, deleting 3 still makes the next
  // one 4.
  record->number = ++highest_thread_number;
  record->next = threads;
  threads = record;
  return record;
}

void delete_thread_record(ptid thread)
{
  for (thread_record **link = &threads; *link != nullptr; link = &(*link)->next) {
    if (same_ptid((*link)->ptid, thread)) {
      thread_record *gone = *link;
      *link = gone->next;
      free_thread_record(gone);
      return;
    }
  }
}

thread_record *thread_by_number(int number)
{
  for (thread_record *record = threads; record != nullptr; record = record->next)
    if (record->number == number)
      return record;
  return nullptr;
}

int thread_number_is_valid(int number)
{
  return thread_by_number(number) != nullptr;
}

thread_record *thread_by_ptid(ptid thread)
{
  for (thread_record *record = threads; record != nullptr; record = record->next)
    if (same_ptid(record->ptid, thread))
      return record;
  return nullptr;
}

int thread_number_of(ptid thread)
{
  thread_record *record = thread_by_ptid(thread);
  return record != nullptr ? record->number : 0;
}

int thread_is_known(ptid thread)
{
  return thread_by_ptid(thread) != nullptr;
}

void save_thread_state(ptid thread, const thread_stepping_state &state)
{
  if (thread_record *record = thread_by_ptid(thread))
    record->state = state;
}

void load_thread_state(ptid thread, thread_stepping_state *state)
{
  if (thread_record *record = thread_by_ptid(thread))
    *state = record->state;
}

void delete_step_resume_breakpoint(breakpoint_record **breakpoint)
{
  breakpoint_record *gone = *breakpoint;
  if (gone == nullptr)
    return;
  *breakpoint = nullptr;
  // Saving and loading state copy the pointer, so several records and run control's own variable
  // may hold one breakpoint; they must forget it before it is destroyed.
  for (thread_record *record = threads; record != nullptr; record = record->next)
    if (record->state.step_resume_bp == gone)
      record->state.step_resume_bp = nullptr;
  if (step_resume_bp == gone)
    step_resume_bp = nullptr;
  destroy_breakpoint(gone);
}

int thread_is_alive(thread_record *record)
{
  if (same_ptid(record->ptid, minus_one_ptid))
    return 0;
  if (!active_target.target_thread_alive(record->ptid)) {
    // The mark stays: later calls answer from it without asking the target, and a lookup by the
    // old ptid no longer finds this record.
    record->ptid = minus_one_ptid;
    return 0;
  }
  return 1;
}

void prune_dead_threads()
{
  thread_record **link = &threads;
  while (*link != nullptr) {
    thread_record *record = *link;
    if (thread_is_alive(record)) {
      // The link advances only past a kept record; after a removal it already leads to the next
      // one.
      link = &record->next;
      continue;
    }
    *link = record->next;
    free_thread_record(record);
  }
}

void switch_to_thread(ptid thread)
{
  if (same_ptid(thread, inferior_ptid))
    return;
  inferior_ptid = thread;
  // What was cached for the old thread goes before the pc is read, or the new thread would be
  // given the old one's values.
  discard_frame_chain();
  invalidate_all_registers();
  stopped_pc = read_current_pc();
  set_selected_frame(innermost_frame());
}

namespace {

void restore_thread(void *data)
{
  auto *saved = static_cast<ptid *>(data);
  const ptid thread = *saved;
  delete saved;
  if (same_ptid(thread, inferior_ptid))
    return;
  switch_to_thread(thread);
  display_stack_frame(get_selected_frame(), 0, -1);
}

}  // namespace

cleanup_entry *push_restore_thread_cleanup(ptid thread)
{
  return push_cleanup(restore_thread, new ptid(thread));
}

namespace {

void put_back_inferior_ptid(void *data)
{
  auto *saved = static_cast<ptid *>(data);
  inferior_ptid = *saved;
  delete saved;
}

}  // namespace

cleanup_entry *save_inferior_ptid()
{
  // Only the variable is put back: frames and registers cached meanwhile are not refreshed, unlike
  // with push_restore_thread_cleanup.
  return push_cleanup(put_back_inferior_ptid, new ptid(inferior_ptid));
}

// The thread commands: "info threads" lists every live thread with its
// frame, "thread" shows or switches the current thread, "thread apply"
// runs a command in a list of threads and "thread apply all" in every
// thread; and the machine interface's guarded forms of listing and
// selecting.

#include "exec/exec.h"
#include "exec/threads.h"

#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/target.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "values/values.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Each list holds the subcommands of one prefix: "apply" goes in the first, under "thread", and
// "all" in the second, under "thread apply".
command_list_element *thread_list = nullptr;
command_list_element *thread_apply_list = nullptr;

void require_stack()
{
  if (!active_target.provides_stack)
    report_error("No stack.");
}

const char *thread_text(ptid thread)
{
  return active_target.thread_id_text(thread);
}

// Dead threads are dropped and new ones looked up before the walk, so the list reflects the target
// as it is now. It has the callback shape catch_exceptions needs; the second parameter goes
// unused.
int list_thread_ids(ui_out *out, void *)
{
  prune_dead_threads();
  active_target.target_find_new_threads();
  cleanup_entry *tuple = begin_tuple_with_cleanup(out, "thread-ids");
  int count = 0;
  for (thread_record *record = thread_list_head(); record != nullptr; record = record->next) {
    emit_int_field(out, "thread-id", record->number);
    count++;
  }
  // Closes the tuple before the count is written, so the count stands beside the list of ids and
  // not inside it.
  run_cleanups(tuple);
  emit_int_field(out, "number-of-threads", count);
  return 2;
}

// The data is the text naming the thread. Both checks come before the switch, so a failed
// selection leaves the current thread as it was.
int select_thread(ui_out *out, void *data)
{
  const int number = static_cast<int>(eval_text_as_integer(static_cast<const char *>(data)));
  thread_record *record = thread_by_number(number);
  if (record == nullptr)
    report_error("Thread ID %d not known.", number);
  // A thread can still have a record after it has ended, so finding the number isn't enough.
  if (!thread_is_alive(record))
    report_error("Thread ID %d has terminated.\n", number);
  switch_to_thread(record->ptid);
  emit_text(out, "[Switching to thread ");
  emit_int_field(out, "new-thread-id", record->number);
  emit_text(out, " (");
  emit_text(out, thread_text(record->ptid));
  emit_text(out, ")]");
  // Fetched only after the switch, so that it is the new thread's frame.
  frame_record *frame = get_selected_frame();
  display_stack_frame(frame, frame_level_of(frame), 1);
  return 2;
}

// Prints the frame of the thread just made current, or that it has none.
void print_thread_frame()
{
  if (!active_target.provides_stack) {
    print_paged("[No stack.]\n");
    return;
  }
  display_stack_frame(get_selected_frame(), -1, 0);
}

void info_threads_command(const char *, int)
{
  require_stack();
  // The selected frame is kept as a depth, not a pointer, because the loop below switches threads;
  // afterwards it is found again by counting outward from the innermost frame.
  const int level = frame_level_of(get_selected_frame());
  prune_dead_threads();
  active_target.target_find_new_threads();
  // A copy is needed: switching threads changes inferior_ptid, and both the "* " mark and the
  // final switch back depend on the starting value.
  const ptid current = inferior_ptid;
  for (thread_record *record = thread_list_head(); record != nullptr; record = record->next) {
    check_quit();
    print_paged("%s", same_ptid(record->ptid, current) ? "* " : "  ");
    print_paged("%d %s", record->number, thread_text(record->ptid));
    const char *extra = active_target.thread_extra_text(record);
    if (extra != nullptr)
      print_paged(" (%s)", extra);
    print_paged("  ");
    // The frame printer works on whichever thread is current, so each thread is made current
    // before its frame is shown.
    switch_to_thread(record->ptid);
    print_thread_frame();
  }
  switch_to_thread(current);
  frame_record *frame = innermost_frame();
  // Level 2 takes two steps outward and level 0 none. Running out of frames early leaves null,
  // which leads to the fallback to frame 0 below.
  for (int walked = 0; frame != nullptr && walked < level; walked++)
    frame = get_prev_frame(frame);
  if (frame == nullptr) {
    report_warning("Couldn't restore frame in current thread, at frame 0");
    frame = innermost_frame();
    set_selected_frame(frame);
    display_stack_frame(frame, -1, 0);
    return;
  }
  set_selected_frame(frame);
}

// Without an argument it only reports the current thread; with one it takes the same path as the
// machine interface, writing to uiout.
void thread_command(const char *args, int)
{
  if (args == nullptr) {
    require_stack();
    print_paged("[Current thread is %d (%s)]\n", thread_number_of(inferior_ptid),
                thread_text(inferior_ptid));
    return;
  }
  // The selection reports its own errors, as it does for the machine
  // interface.
  select_thread_guarded(uiout, args);
}

// Runs COMMAND in RECORD's thread, from a fresh copy each time: a command
// may change the text it is given.
void apply_in_thread(thread_record *record, const std::string &command, int from_tty)
{
  switch_to_thread(record->ptid);
  print_paged("\nThread %d (%s):\n", record->number, thread_text(record->ptid));
  std::string line = command;
  dispatch_command_line(line.c_str(), from_tty);
}

void thread_apply_command(const char *args, int from_tty)
{
  if (args == nullptr || *args == '\0')
    report_error("Please specify a thread ID list");
  const char *command = args;
  // The first letter ends the thread list and starts the command: "1 2-4 bt" splits into the list
  // "1 2-4 " and the command "bt".
  while (*command != '\0' && !std::isalpha(static_cast<unsigned char>(*command)))
    command++;
  if (*command == '\0')
    report_error("Please specify a command following the thread ID list");
  // Both halves are copied before any command runs, so the loop doesn't rely on args staying
  // intact while other commands are dispatched.
  const std::string saved_command = command;
  const std::string list(args, command);
  cleanup_entry *restore = push_restore_thread_cleanup(inferior_ptid);
  const char *p = list.c_str();
  while (true) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    // The list is parsed as it is carried out, not checked beforehand. In "1 -3 bt" thread 1 runs
    // bt before the error at "-3" is raised.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
      report_error("Error parsing %s", p);
    char *end = nullptr;
    const long first = std::strtol(p, &end, 10);
    long last = first;
    // For "2-4" the first number stops at the dash, a digit follows, and last becomes 4. A dash
    // with no digit after it, as in "2-", falls to the next test and is an error.
    if (*end == '-' && std::isdigit(static_cast<unsigned char>(end[1])))
      last = std::strtol(end + 1, &end, 10);
    else if (*end != '\0' && *end != ' ' && *end != '\t')
      report_error("Error parsing %s", p);
    p = end;
    // A single number is a range of one, and a descending range such as "4-2" runs nothing. Each
    // number is looked up only when its turn comes, since an earlier command may have ended that
    // thread; an unknown or ended thread gets a warning and the loop goes on.
    for (long number = first; number <= last; number++) {
      check_quit();
      thread_record *record = thread_by_number(static_cast<int>(number));
      if (record == nullptr)
        report_warning("Unknown thread %ld.", number);
      else if (!thread_is_alive(record))
        report_warning("Thread %ld has terminated.", number);
      else
        apply_in_thread(record, saved_command, from_tty);
    }
  }
  run_cleanups(restore);
}

void thread_apply_all_command(const char *args, int from_tty)
{
  if (args == nullptr || *args == '\0')
    report_error("Please specify a command following the thread ID list");
  const std::string saved_command = args;
  cleanup_entry *restore = push_restore_thread_cleanup(inferior_ptid);
  active_target.target_find_new_threads();
  for (thread_record *record = thread_list_head(); record != nullptr; record = record->next) {
    check_quit();
    // Ended threads are passed over silently here, whereas a thread named in a list gets a
    // warning.
    if (thread_is_alive(record))
      apply_in_thread(record, saved_command, from_tty);
  }
  run_cleanups(restore);
}

}  // namespace

int list_thread_ids_guarded(ui_out *out)
{
  return catch_exceptions(out, list_thread_ids, nullptr, "", 6);
}

// The cast only fits the text to the callback's void pointer; select_thread reads it as const
// again and doesn't change it.
int select_thread_guarded(ui_out *out, const char *text)
{
  return catch_exceptions(out, select_thread, const_cast<char *>(text), "", 6);
}

// Each prefix is registered with the list its subcommands go in and the list it belongs to itself,
// which is what chains "thread", "apply" and "all" together.
void init_thread_module()
{
  register_info_command("threads", info_threads_command, "IDs of currently known threads.");
  command_list_element **top = &command_list_roots.top_list;
  register_prefix_command("thread", hc_running, thread_command,
                          "Use this command to switch between threads.",
                          &thread_list, "thread ", 1, top);
  register_prefix_command("apply", hc_running, thread_apply_command,
                          "Apply a command to a list of threads.", &thread_apply_list,
                          "apply ", 1, &thread_list);
  register_command("all", hc_running, thread_apply_all_command, "Apply a command to all threads.",
                   &thread_apply_list);
  // The setting is read once, here, so it must have its final value before this runs for the "t"
  // alias to be left out.
  if (!xdb_commands)
    register_top_alias("t", "thread", hc_running, 1);
}

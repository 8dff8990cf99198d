// The list of known targets, the stack of pushed vectors, its merge into
// the active target with the default operations, the questions asked
// before a new target replaces a running program, and the commands target,
// info target, info files, monitor and the target settings.

#include "exec/target.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/exec_file.h"
#include "exec/inferior.h"
#include "exec/memory_breakpoints.h"
#include "exec/regcache.h"
#include "symtab/objfiles.h"

#include <cerrno>
#include <cstdio>
#include <type_traits>
#include <vector>

unsigned target_debug_level = 0;
int trust_readonly_sections = 0;
dcache *target_dcache = nullptr;
data_cache_operations data_cache;
inferior_exit_hooks inferior_exit;
ptid inferior_ptid = null_ptid;


namespace {

// Holds pointers to vectors owned elsewhere, in registration order; being listed here does not put
// a vector on the stack.
std::vector<target_vector *> known_targets;
// Linked from the highest layer down with at most one entry per layer. It is a
// constant-initialised null, so it is ready when the initialiser of active_target calls
// merged_stack.
target_stack_entry *stack_top = nullptr;
target_vector dummy_target;
// The subcommands of "target", one for each registered vector.
command_list_element *target_list = nullptr;

// The defaults an empty operation slot gets, one per function type.
template <typename F> struct slot_defaults;
// Takes a slot's function type apart into result and parameters, so that every default below has
// exactly the type of the slot it fills and needs no cast.
template <typename R, typename... A> struct slot_defaults<R(A...)> {
  static R nothing(A...)
  {
    // A slot with a result answers its zero value, such as 0 or a null pointer; a void slot just
    // returns.
    if constexpr (!std::is_void_v<R>)
      return R{};
  }
  template <int value> static R constant(A...) { return static_cast<R>(value); }
  static R unsupported(A...) { complain_unsupported(); }
  static R no_process(A...) { error_no_process(); }
  static R no_runtime(A...) { complain_no_runtime(); }
};
// These names give each default a fixed address per function type. Besides filling slots they
// serve as marks: comparing a slot with one tells whether a stacked target supplied the operation,
// as monitor_command and target_mourn_inferior do.
template <typename F> constexpr F *slot_nothing = &slot_defaults<F>::nothing;
template <typename F, int value> constexpr F *slot_value = &slot_defaults<F>::template constant<value>;
template <typename F> constexpr F *slot_unsupported = &slot_defaults<F>::unsupported;
template <typename F> constexpr F *slot_no_process = &slot_defaults<F>::no_process;
template <typename F> constexpr F *slot_no_runtime = &slot_defaults<F>::no_runtime;

// Reports no bytes moved with errno set, which transfer_memory_through_stack takes as a failure
// before it goes on to the stacked vectors.
int fail_transfer(core_addr, unsigned char *, int, int, memory_region_attributes *, target_vector *)
{
  errno = EIO;
  return 0;
}

// The attach is reached only once the program is gone, since the offer raises an error on a
// refusal or a kill without effect. The slot is read after the kill, so the call goes to whatever
// target the kill left active.
void kill_then_attach(const char *args, int from_tty)
{
  offer_to_kill_program();
  active_target.target_attach(args, from_tty);
}

// Works like kill_then_attach: the operation is looked up after the kill, in the target that is
// active by then.
void kill_then_create_inferior(const char *exec_file, const char *args, char **environment)
{
  offer_to_kill_program();
  active_target.target_create_inferior(exec_file, args, environment);
}

// Answers for the current architecture at the time of the call: with registers of 4 bytes a length
// of 4 fits and one of 8 does not.
int region_fits_a_register(int length)
{
  return length <= wyrarch_register_size(current_wyrarch);
}

void no_saved_terminal_information(const char *, int)
{
  print_paged("No saved terminal information.\n");
}

// The text lives in a static buffer that the next call overwrites, so a caller that needs two at
// once must copy the first.
const char *dummy_thread_id_text(ptid thread)
{
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "process %d", thread.pid);
  return buffer;
}

int dummy_walk_memory_regions(memory_region_walker, void *)
{
  report_error("No target.");
}

char *dummy_make_core_notes(kaz_file *, int *)
{
  report_error("No target.");
}

// The stack merged from the top down, with the defaults filled in.
target_vector merged_stack()
{
  // Must start zeroed, because an empty field is how the walk knows that no higher vector has
  // filled it. The first non-empty value from the top wins.
  target_vector merged{};
  for (target_stack_entry *entry = stack_top; entry != nullptr; entry = entry->next) {
    const target_vector *v = entry->vector;
#define TARGET_TEXT(slot, name) \
  if (!merged.name)             \
    merged.name = v->name;
// Data fields merge by the same test, so a flag that is 0 in an upper vector takes a non-zero
// value from a lower one: provides_memory is set if some stacked vector sets it.
#define TARGET_DATA(slot, name, type) TARGET_TEXT(slot, name)
#define TARGET_OP(slot, name, ...) TARGET_TEXT(slot, name)
#include "exec/target_slots.def"
#undef TARGET_OP
#undef TARGET_DATA
#undef TARGET_TEXT
  }
// A second pass, after the whole stack has been walked. Filled in earlier, a default would hide
// the operation of a lower vector. Texts and data have no defaults and stay zero.
#define TARGET_TEXT(...)
#define TARGET_DATA(...)
// F is declared because the default expressions of the table may name the slot's function type
// through it; not each of them does, hence the attribute.
#define TARGET_OP(slot, name, result, params, dflt) \
  if (!merged.name) {                               \
    using F [[maybe_unused]] = target_##name##_ftype; \
    merged.name = dflt;                             \
  }
#include "exec/target_slots.def"
#undef TARGET_OP
#undef TARGET_DATA
#undef TARGET_TEXT
  return merged;
}

void rebuild_active_target();

}  // namespace

// Until the dummy target is pushed, the stack is empty and every operation
// is its default.
target_vector active_target = merged_stack();

namespace {

// Replaces the entire record, so whatever was written straight into active_target, such as the
// tracing wrappers, is gone afterwards.
void rebuild_active_target()
{
  active_target = merged_stack();
}

// The one known target that can start programs.
target_vector *sole_runnable_target(const char *operation)
{
  // Known vectors are raw records without defaults, so the operation is checked for null before it
  // is called. With two candidates the count is 2 and the error is the same as with none, as there
  // is no rule for choosing.
  target_vector *found = nullptr;
  int count = 0;
  for (target_vector *v : known_targets)
    if (v->target_can_run != nullptr && v->target_can_run()) {
      found = v;
      count++;
    }
  if (count != 1)
    report_error("Don't know how to %s.  Try \"help target\".", operation);
  return found;
}

void target_command(const char *, int)
{
  print_paged("Argument required (target name).  Try `help target'\n");
}

void info_target_command(const char *, int)
{
  if (main_symbol_objfile != nullptr)
    print_paged("Symbols from \"%s\".\n", main_symbol_objfile->name);
  bool previous_covers_all = false;
  for (target_stack_entry *entry = stack_top; entry != nullptr; entry = entry->next) {
    target_vector *v = entry->vector;
    // Leaves out the dummy target and targets without memory; they also do not change what is
    // remembered about the entry above.
    if (v->layer <= dummy_layer || !v->provides_memory)
      continue;
    // The remark precedes a target whose memory is hidden by the one printed before it, matching
    // the way transfer_memory_through_stack stops at a vector that covers all memory.
    if (previous_covers_all)
      print_paged("\tWhile running this, WYR does not access memory from...\n");
    print_paged("%s:\n", v->long_name);
    if (v->target_files_info != nullptr)
      v->target_files_info(v);
    previous_covers_all = v->covers_all_memory != 0;
  }
}

void monitor_command(const char *args, int)
{
  // Recognising the default in the slot allows an error that names the command, in place of the
  // general complaint the default would raise.
  if (active_target.target_rcmd == slot_unsupported<target_target_rcmd_ftype>)
    report_error("\"monitor\" command not supported by this target.\n");
  active_target.target_rcmd(args, target_out_stream);
}

// Fields left null here get their defaults in the merge. Attach and create are the exception: with
// nothing better on the stack they go to the one known target that can run programs. As
// target_close stays null in this vector, code that calls through a vector itself must test the
// slot first.
void fill_dummy_target()
{
  dummy_target = target_vector{};
  dummy_target.short_name = "None";
  dummy_target.long_name = "None";
  dummy_target.doc_text = "";
  dummy_target.layer = dummy_layer;
  dummy_target.target_attach = attach_via_runnable_target;
  dummy_target.target_create_inferior = create_via_runnable_target;
  dummy_target.thread_id_text = dummy_thread_id_text;
  dummy_target.walk_memory_regions = dummy_walk_memory_regions;
  dummy_target.make_core_notes = dummy_make_core_notes;
  dummy_target.magic = target_vector_magic;
}

}  // namespace

void complain_unsupported()
{
  report_error("You can't do that when your target is `%s'", active_target.short_name);
}

void error_no_process()
{
  report_error("You can't do that without a process to debug.");
}

// The first error does not return, so the second message is reached only when there is a process.
void complain_no_runtime()
{
  if (same_ptid(inferior_ptid, null_ptid))
    error_no_process();
  report_error("No run-time support for this");
}

// Keeps the pointer and hands the vector's texts to the command table, so VECTOR must live as long
// as the debugger uses targets. The prefix command is created with the first registration, when
// its list is still empty.
void register_target(target_vector *vector)
{
  known_targets.push_back(vector);
  if (target_list == nullptr)
    register_prefix_command("target", hc_running, target_command,
                            "Connect to a target machine or process.", &target_list, "target ", 0,
                            &command_list_roots.top_list);
  register_command(vector->short_name, hc_none, vector->target_open, vector->doc_text, &target_list);
}

// The array belongs to the registry, and a later registration may move it, so the pointer should
// not be kept.
target_vector *const *known_target_list(int *count)
{
  *count = static_cast<int>(known_targets.size());
  return known_targets.data();
}

int push_target_vector(target_vector *vector)
{
  if (vector->magic != target_vector_magic) {
    print_raw_to(err_stream, "Magic number of %s target struct wrong\n", vector->short_name);
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
  }
  // Walks the links instead of the entries, so inserting at the head needs no special case. With
  // layers 4, 1 and 0 stacked, a vector of layer 2 goes between 4 and 1, and the result is 1
  // because layer 4 stays on top.
  target_stack_entry **link = &stack_top;
  while (*link != nullptr && (*link)->vector->layer > vector->layer)
    link = &(*link)->next;
  if (*link != nullptr && (*link)->vector->layer == vector->layer) {
    // One vector per layer: the new one replaces the old, which is closed
    // once it is off the stack.
    target_stack_entry *old = *link;
    *link = old->next;
    target_vector *replaced = old->vector;
    delete old;
    // Closing may itself change the stack, so the place for the new vector is searched again from
    // the top. Until the rebuild below, active_target is still the merge that includes the old
    // vector.
    if (replaced->target_close != nullptr)
      replaced->target_close(0);
    link = &stack_top;
    while (*link != nullptr && (*link)->vector->layer > vector->layer)
      link = &(*link)->next;
  }
  *link = new target_stack_entry{*link, vector};
  rebuild_active_target();
  // The rebuild has just overwritten any wrappers, so they are put on again for the new merge.
  if (target_debug_level != 0)
    install_target_tracing();
  return stack_top->vector != vector;
}

int remove_target_vector(target_vector *vector)
{
  // Comes before the search, so the vector is closed even when it turns out not to be stacked and
  // the result is 0.
  if (vector->target_close != nullptr)
    vector->target_close(0);
  for (target_stack_entry **link = &stack_top; *link != nullptr; link = &(*link)->next) {
    // The dummy target is never unlinked; asking for it gives 0.
    if ((*link)->vector != vector || vector->layer == dummy_layer)
      continue;
    target_stack_entry *gone = *link;
    *link = gone->next;
    delete gone;
    rebuild_active_target();
    return 1;
  }
  return 0;
}

void pop_target()
{
  active_target.target_close(0);
  // With just the dummy target left, nothing can be removed and the call ends in the internal
  // error below.
  if (remove_target_vector(stack_top->vector))
    return;
  print_raw_to(err_stream, "pop_target couldn't find target %s\n", active_target.short_name);
  report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
}

// Each entry is unlinked before its vector is closed, so a close that looks at the stack no longer
// finds it. The argument 1 marks quitting, where other closes pass 0. The dummy target stays, and
// the merge is rebuilt once at the end.
void close_all_targets()
{
  while (stack_top != nullptr && stack_top->vector->layer != dummy_layer) {
    target_stack_entry *gone = stack_top;
    stack_top = gone->next;
    if (gone->vector->target_close != nullptr)
      gone->vector->target_close(1);
    delete gone;
  }
  rebuild_active_target();
}

bool target_is_stacked(const target_vector *vector)
{
  for (target_stack_entry *entry = stack_top; entry != nullptr; entry = entry->next)
    if (entry->vector == vector)
      return true;
  return false;
}

// The entries belong to the stack and are deleted when their vector leaves it, so a pointer must
// not be held across a push or a pop.
target_stack_entry *target_stack_top()
{
  return stack_top;
}

void prepare_to_open_target(int from_tty)
{
  suppress_command_repeat();
  if (!active_target.provides_execution)
    return;
  // Without a terminal behind the command, the program is killed unasked.
  if (from_tty && !ask_yes_no("A program is being debugged already.  Kill it? "))
    report_error("Program not killed.");
  active_target.target_kill();
  // Killing may already have taken the target off the stack, so the flag is read again; popping
  // regardless could remove the target beneath it.
  if (active_target.provides_execution)
    pop_target();
}

// Asks whatever the origin of the command, and returns only when no target provides execution any
// more. Unlike prepare_to_open_target it does not pop a target that survives the kill but raises
// an error.
void offer_to_kill_program()
{
  if (!active_target.provides_execution)
    complain_unsupported();
  print_paged("You are already running a program:\n");
  active_target.target_files_info(&active_target);
  if (!ask_yes_no("Kill it? "))
    report_error("Program not killed.");
  active_target.target_kill();
  if (active_target.provides_execution)
    report_error("Killing the program did not help.");
}

// Null means either no such target or several, as the search gives up at the second one.
target_vector *find_core_layer_target()
{
  target_vector *found = nullptr;
  for (target_vector *v : known_targets)
    if (v->layer == core_layer) {
      if (found != nullptr)
        return nullptr;
      found = v;
    }
  return found;
}

// The search raises an error when it has no single answer, so its result can be used without a
// null test.
void attach_via_runnable_target(const char *args, int from_tty)
{
  sole_runnable_target("attach")->target_attach(args, from_tty);
}

void create_via_runnable_target(const char *exec_file, const char *args, char **environment)
{
  sole_runnable_target("run")->target_create_inferior(exec_file, args, environment);
}

void detach_from_inferior(const char *args, int from_tty)
{
  active_target.target_detach(args, from_tty);
}

void load_program_into_target(const char *args, int from_tty)
{
  // Loading changes target memory, so bytes cached earlier would be out of date.
  reset_target_dcache();
  active_target.target_load(args, from_tty);
}

// Writes only into the merged record, so the value lasts until the next rebuild takes it from the
// stacked vectors again. The old value is returned for the caller to restore.
int set_async_permission(int value)
{
  const int old = active_target.async_permitted;
  active_target.async_permitted = value;
  return old;
}

// The order matters: the process id goes first, so later steps see that no process is left, and
// the registers are invalidated and the executable is checked before the frame chain is rebuilt,
// so that it does not start from the dead program's state.
void clean_up_after_inferior_exit()
{
  inferior_ptid = null_ptid;
  if (inferior_exit.reset_breakpoints_after_exit != nullptr)
    inferior_exit.reset_breakpoints_after_exit();
  invalidate_all_registers();
  reopen_exec_file_if_changed();
  if (inferior_exit.rebuild_frame_chain != nullptr)
    inferior_exit.rebuild_frame_chain();
  if (inferior_exit.clear_ignore_counts != nullptr)
    inferior_exit.clear_ignore_counts();
}

void reset_target_dcache()
{
  if (target_dcache != nullptr && data_cache.reset != nullptr)
    data_cache.reset(target_dcache);
}

// Can run again on a used stack: entries are dropped without closing their vectors, and the known
// targets and their commands are forgotten. Targets therefore have to register after this call.
// Pushing the dummy target also rebuilds active_target.
void init_target_stack()
{
  install_execution_control();
  while (stack_top != nullptr) {
    target_stack_entry *gone = stack_top;
    stack_top = gone->next;
    delete gone;
  }
  known_targets.clear();
  delete_command_list(&target_list);
  fill_dummy_target();
  push_target_vector(&dummy_target);

  command_roots &roots = command_list_roots;
  register_info_command("target", info_target_command, "Names of targets and files being debugged.");
  register_info_command("files", info_target_command, "Names of targets and files being debugged.");
  // Placed on the debug lists, which makes the setting "set debug target" and keeps it apart from
  // the "target" command itself.
  command_list_element *set = register_set_command("target", hc_internals, var_plain_uint,
                                                   &target_debug_level, "Set target debugging.",
                                                   &roots.set_debug_list);
  add_show_from_set(set, &roots.show_debug_list);
  register_set_show_on_off("trust-readonly-sections", hc_support, &trust_readonly_sections,
                           "Set mode for reading from readonly sections.",
                           "Show mode for reading from readonly sections.", nullptr, nullptr,
                           &roots.set_list, &roots.show_list);
  register_top_command("monitor", hc_obscure, monitor_command,
                       "Send a command to the remote monitor (remote targets only).");
}

int target_can_async()
{
  return active_target.can_async();
}

void target_terminal_ours()
{
  active_target.target_terminal_ours();
}

// The merged slot is never null, so a target of its own is recognised by the slot differing from
// the default that does nothing.
int target_has_terminal_ours()
{
  return active_target.target_terminal_ours != slot_nothing<target_target_terminal_ours_ftype>;
}

void target_mourn_inferior()
{
  // Only a target with a program mourns it; the default would complain
  // that there is none.
  if (active_target.target_mourn_inferior != slot_no_process<target_target_mourn_inferior_ftype>)
    active_target.target_mourn_inferior();
}

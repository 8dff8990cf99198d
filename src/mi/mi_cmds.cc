// The MI command table as data and its open-addressed hash index, built
// once at start-up.

#include "mi/mi_cmds.h"
#include "mi/mi.h"

#include "core/errors.h"

#include <cstring>

namespace {

// Maps a command name to the row that says how the command is carried out. The small constexpr
// makers each fill one way of running a command, or none, and the constant table is written in
// terms of them. Building the index stores a pointer to each row in a hash table with linear
// probing, and lookup follows the same probe path. The index must be built before the first
// lookup, since until then its slots are null and no name is found.
constexpr mi_command_row name_only(const char *name)
{
  return {name, nullptr, nullptr, nullptr};
}
// The template may lack a "%s", as "info break" does for break-list.
constexpr mi_command_row by_template(const char *name, const char *cli)
{
  return {name, cli, nullptr, nullptr};
}
constexpr mi_command_row by_args(const char *name, mi_args_fn fn)
{
  return {name, nullptr, fn, nullptr};
}
// Of the three handler fields only the last is set, so code that runs a row can tell its kind by
// which pointer is not null.
constexpr mi_command_row by_argv(const char *name, mi_argv_fn fn)
{
  return {name, nullptr, nullptr, fn};
}

// A null slot is free. With 128 rows in 227 slots, 99 stay free, which keeps probe runs short and
// lets a search for an unknown name end at a free slot.
const mi_command_row *command_index[mi_command_index_size];

// The console commands of the execution rows.
constexpr char run_verb[] = "run";
// A string literal cannot be a template argument, so each verb is a named array with which
// mi_cmd_exec_verb can be instantiated.
constexpr char next_verb[] = "next";
constexpr char nexti_verb[] = "nexti";
constexpr char step_verb[] = "step";
constexpr char stepi_verb[] = "stepi";
constexpr char finish_verb[] = "finish";
constexpr char until_verb[] = "until";
constexpr char continue_verb[] = "continue";

}  // namespace

// Lookup does not depend on the order of the rows, but the row with the null name must stay last
// because it ends the loop that builds the index. Adding or removing a command also means changing
// mi_command_count.
const mi_command_row mi_command_table[] = {
    by_template("break-after", "ignore %s"),
    name_only("break-catch"),
    name_only("break-commands"),
    by_template("break-condition", "cond %s"),
    by_template("break-delete", "delete breakpoint %s"),
    by_template("break-disable", "disable breakpoint %s"),
    by_template("break-enable", "enable breakpoint %s"),
    by_template("break-info", "info break %s"),
    by_argv("break-insert", mi_cmd_break_insert),
    by_template("break-list", "info break"),
    by_argv("break-watch", mi_cmd_break_watch),
    by_argv("data-disassemble", mi_cmd_disassemble),
    by_argv("data-evaluate-expression", mi_cmd_data_evaluate_expression),
    by_argv("data-list-changed-registers", mi_cmd_data_list_changed_registers),
    by_argv("data-list-register-names", mi_cmd_data_list_register_names),
    by_argv("data-list-register-values", mi_cmd_data_list_register_values),
    by_argv("data-read-memory", mi_cmd_data_read_memory),
    by_argv("data-write-memory", mi_cmd_data_write_memory),
    by_argv("data-write-register-values", mi_cmd_data_write_register_values),
    name_only("display-delete"),
    name_only("display-disable"),
    name_only("display-enable"),
    name_only("display-insert"),
    name_only("display-list"),
    by_argv("environment-cd", mi_cmd_env_cd),
    by_argv("environment-directory", mi_cmd_env_dir),
    by_argv("environment-path", mi_cmd_env_path),
    by_argv("environment-pwd", mi_cmd_env_pwd),
    name_only("exec-abort"),
    by_template("exec-arguments", "set args %s"),
    by_args("exec-continue", mi_cmd_exec_verb<continue_verb>),
    by_args("exec-finish", mi_cmd_exec_verb<finish_verb>),
    by_args("exec-interrupt", mi_cmd_exec_interrupt),
    by_args("exec-next", mi_cmd_exec_verb<next_verb>),
    by_args("exec-next-instruction", mi_cmd_exec_verb<nexti_verb>),
    by_args("exec-return", mi_cmd_exec_return),
    by_args("exec-run", mi_cmd_exec_verb<run_verb>),
    name_only("exec-show-arguments"),
    name_only("exec-signal"),
    by_args("exec-step", mi_cmd_exec_verb<step_verb>),
    by_args("exec-step-instruction", mi_cmd_exec_verb<stepi_verb>),
    by_args("exec-until", mi_cmd_exec_verb<until_verb>),
    name_only("file-clear"),
    by_template("file-exec-and-symbols", "file %s"),
    by_template("file-exec-file", "exec-file %s"),
    name_only("file-list-exec-sections"),
    name_only("file-list-exec-source-files"),
    name_only("file-list-shared-libraries"),
    name_only("file-list-symbol-files"),
    by_template("file-symbol-file", "symbol-file %s"),
    name_only("wyr-complete"),
    by_argv("wyr-exit", mi_cmd_wyr_exit),
    by_template("wyr-set", "set %s"),
    by_template("wyr-show", "show %s"),
    name_only("wyr-source"),
    by_template("wyr-version", "show version"),
    by_argv("interpreter-exec", mi_cmd_interpreter_exec),
    name_only("kod-info"),
    name_only("kod-list"),
    name_only("kod-list-object-types"),
    name_only("kod-show"),
    name_only("overlay-auto"),
    name_only("overlay-list-mapping-state"),
    name_only("overlay-list-overlays"),
    name_only("overlay-map"),
    name_only("overlay-off"),
    name_only("overlay-on"),
    name_only("overlay-unmap"),
    name_only("signal-handle"),
    name_only("signal-list-handle-actions"),
    name_only("signal-list-signal-types"),
    by_argv("stack-info-depth", mi_cmd_stack_info_depth),
    name_only("stack-info-frame"),
    by_argv("stack-list-arguments", mi_cmd_stack_list_args),
    name_only("stack-list-exception-handlers"),
    by_argv("stack-list-frames", mi_cmd_stack_list_frames),
    by_argv("stack-list-locals", mi_cmd_stack_list_locals),
    by_argv("stack-select-frame", mi_cmd_stack_select_frame),
    name_only("symbol-info-address"),
    name_only("symbol-info-file"),
    name_only("symbol-info-function"),
    name_only("symbol-info-line"),
    name_only("symbol-info-symbol"),
    name_only("symbol-list-functions"),
    name_only("symbol-list-types"),
    name_only("symbol-list-variables"),
    name_only("symbol-locate"),
    name_only("symbol-type"),
    name_only("target-attach"),
    name_only("target-compare-sections"),
    by_template("target-detach", "detach"),
    by_args("target-download", mi_cmd_target_download),
    name_only("target-exec-status"),
    name_only("target-list-available-targets"),
    name_only("target-list-current-targets"),
    name_only("target-list-parameters"),
    by_args("target-select", mi_cmd_target_select),
    name_only("thread-info"),
    name_only("thread-list-all-threads"),
    by_argv("thread-list-ids", mi_cmd_thread_list_ids),
    by_argv("thread-select", mi_cmd_thread_select),
    name_only("trace-actions"),
    name_only("trace-delete"),
    name_only("trace-disable"),
    name_only("trace-dump"),
    name_only("trace-enable"),
    name_only("trace-exists"),
    name_only("trace-find"),
    name_only("trace-frame-number"),
    name_only("trace-info"),
    name_only("trace-insert"),
    name_only("trace-list"),
    name_only("trace-pass-count"),
    name_only("trace-save"),
    name_only("trace-start"),
    name_only("trace-stop"),
    by_argv("var-assign", mi_cmd_var_assign),
    by_argv("var-create", mi_cmd_var_create),
    by_argv("var-delete", mi_cmd_var_delete),
    by_argv("var-evaluate-expression", mi_cmd_var_evaluate_expression),
    by_argv("var-info-expression", mi_cmd_var_info_expression),
    by_argv("var-info-num-children", mi_cmd_var_info_num_children),
    by_argv("var-info-type", mi_cmd_var_info_type),
    by_argv("var-list-children", mi_cmd_var_list_children),
    by_argv("var-set-format", mi_cmd_var_set_format),
    by_argv("var-show-attributes", mi_cmd_var_show_attributes),
    by_argv("var-show-format", mi_cmd_var_show_format),
    by_argv("var-update", mi_cmd_var_update),
    {nullptr, nullptr, nullptr, nullptr},
};

// The extra one is the closing row, so the array has 129 entries for 128 commands. A count that no
// longer fits the table stops the build.
static_assert(sizeof mi_command_table / sizeof mi_command_table[0] == mi_command_count + 1);

// For "ab" the hash is 97 after the first byte, then 97 * 64 + 98 = 6306, and 6306 mod 227 = 177.
// An empty name hashes to 0.
int mi_command_hash(const char *name)
{
  unsigned hash = 0;
  // Bytes are read as unsigned so that those above 127 do not turn negative. Taking the remainder
  // at each step keeps the hash at 226 or less, so the next product and sum reach at most 14719
  // and cannot overflow.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
    hash = (hash * 64 + *p) % mi_command_index_size;
  return static_cast<int>(hash);
}

// The slot that holds NAME, or the empty slot where it would go.
static const mi_command_row **probe_slot(const char *name)
{
  int slot = mi_command_hash(name);
  // The count of tries ends the search after every slot was seen once, even if the index is full
  // and the name is not in it.
  for (int tries = 0; tries < mi_command_index_size; tries++) {
    const mi_command_row **entry = &command_index[slot];
    // The null test must come first, as a free slot has no name to compare. A free slot also
    // proves the name absent, because rows are never removed one by one and so leave no gaps in a
    // probe run.
    if (!*entry || std::strcmp((*entry)->name, name) == 0)
      return entry;
    // Slot 226 is followed by slot 0.
    slot = (slot + 1) % mi_command_index_size;
  }
  // Reached only when all slots hold other names.
  return nullptr;
}

// Clears all slots before filling them, so running it again gives the same index and does not take
// the rows of the earlier run for duplicates.
void build_mi_command_index()
{
  for (const mi_command_row *&slot : command_index)
    slot = nullptr;
  for (const mi_command_row *row = mi_command_table; row->name; row++) {
    // For a new name this is the free slot where it belongs. A slot already filled means an
    // earlier row has the same name, and null means that no slot was left; both are reported with
    // the same message.
    const mi_command_row **slot = probe_slot(row->name);
    if (!slot || *slot)
      report_internal_error(__FILE__, __LINE__, "command `%s' appears to be duplicated",
                            row->name);
    *slot = row;
  }
}

// An unknown name gives null whether the probe ended at a free slot or found none. A command known
// by name only still gives a row, so a caller has to look at the row's three ways of running
// before using it.
const mi_command_row *find_mi_command(const char *name)
{
  const mi_command_row **slot = probe_slot(name);
  return slot ? *slot : nullptr;
}

void init_mi_command_index()
{
  build_mi_command_index();
}

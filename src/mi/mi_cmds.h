// The MI command table: every command a front end may send, with the way
// it is carried out (a console-command template, a handler of the rest of
// the line, or a handler of the split arguments), and the hash index over
// it.  A row with none of the three is known by name only and refused
// when run.
#pragma once

// What every MI handler returns.
enum mi_result_code : int {
  // The token, "^done", the buffered results.
  mi_result_done = 0,
  // pending_mi_error_text holds the message (none: the handler wrote its
  // own error record).
  mi_result_error = 2,
  // An error was caught and reported; the last error text is the message.
  mi_result_caught_error = 3,
  // The handler wrote its own records.
  mi_result_quiet = 4,
};

using mi_args_fn = int (*)(const char *args, int from_tty);
using mi_argv_fn = int (*)(const char *command, char **argv, int argc);

struct mi_command_row {
  const char *name;
  // A console command with at most one "%s" for the arguments.
  const char *cli;
  mi_args_fn args_fn;
  mi_argv_fn argv_fn;
};

// The table in its order, ended by a row with a null name.
extern const mi_command_row mi_command_table[];
inline constexpr int mi_command_count = 128;
inline constexpr int mi_command_index_size = 227;

// The slot a name hashes to: h = (h * 64 + byte) mod 227 over its bytes.
int mi_command_hash(const char *name);
// Fills the index from the table; a name present twice is an internal
// error.
void build_mi_command_index();
// The row of NAME, or null.
const mi_command_row *find_mi_command(const char *name);

// The handlers of the rows this folder carries out.  The execution
// commands run the console command VERB (in the background where the
// target allows it).
int run_exec_command_for_mi(const char *verb, const char *args);
template <const char *verb>
int mi_cmd_exec_verb(const char *args, int /*from_tty*/)
{
  return run_exec_command_for_mi(verb, args);
}
int mi_cmd_exec_interrupt(const char *args, int from_tty);
int mi_cmd_exec_return(const char *args, int from_tty);
int mi_cmd_target_download(const char *args, int from_tty);
int mi_cmd_target_select(const char *args, int from_tty);
int mi_cmd_wyr_exit(const char *command, char **argv, int argc);
int mi_cmd_interpreter_exec(const char *command, char **argv, int argc);
int mi_cmd_thread_list_ids(const char *command, char **argv, int argc);
int mi_cmd_thread_select(const char *command, char **argv, int argc);

// The variable-object commands.
int mi_cmd_var_assign(const char *command, char **argv, int argc);
int mi_cmd_var_create(const char *command, char **argv, int argc);
int mi_cmd_var_delete(const char *command, char **argv, int argc);
int mi_cmd_var_evaluate_expression(const char *command, char **argv, int argc);
int mi_cmd_var_info_expression(const char *command, char **argv, int argc);
int mi_cmd_var_info_num_children(const char *command, char **argv, int argc);
int mi_cmd_var_info_type(const char *command, char **argv, int argc);
int mi_cmd_var_list_children(const char *command, char **argv, int argc);
int mi_cmd_var_set_format(const char *command, char **argv, int argc);
int mi_cmd_var_show_attributes(const char *command, char **argv, int argc);
int mi_cmd_var_show_format(const char *command, char **argv, int argc);
int mi_cmd_var_update(const char *command, char **argv, int argc);

// The environment, breakpoint, stack and disassembly commands.
int mi_cmd_env_pwd(const char *command, char **argv, int argc);
int mi_cmd_env_cd(const char *command, char **argv, int argc);
int mi_cmd_env_path(const char *command, char **argv, int argc);
int mi_cmd_env_dir(const char *command, char **argv, int argc);
int mi_cmd_break_insert(const char *command, char **argv, int argc);
int mi_cmd_break_watch(const char *command, char **argv, int argc);
int mi_cmd_stack_list_frames(const char *command, char **argv, int argc);
int mi_cmd_stack_info_depth(const char *command, char **argv, int argc);
int mi_cmd_stack_list_locals(const char *command, char **argv, int argc);
int mi_cmd_stack_list_args(const char *command, char **argv, int argc);
int mi_cmd_stack_select_frame(const char *command, char **argv, int argc);
int mi_cmd_disassemble(const char *command, char **argv, int argc);
// Runs the console command TEMPLATE with ARGUMENT in place of its "%s".
void run_env_cli_command(const char *template_text, const char *argument);

// The data commands.
int mi_cmd_data_list_register_names(const char *command, char **argv, int argc);
int mi_cmd_data_list_changed_registers(const char *command, char **argv, int argc);
int mi_cmd_data_list_register_values(const char *command, char **argv, int argc);
int mi_cmd_data_write_register_values(const char *command, char **argv, int argc);
int mi_cmd_data_evaluate_expression(const char *command, char **argv, int argc);
int mi_cmd_data_read_memory(const char *command, char **argv, int argc);
int mi_cmd_data_write_memory(const char *command, char **argv, int argc);
// 1 when register REGNUM differs from the last reported contents (which
// it then replaces), 0 when not, -1 when it cannot be read.
int register_changed_since_last(int regnum);
// Zeroes the changed-register snapshot: the next question reports every
// register that is not all zero.
void reset_changed_register_snapshot();

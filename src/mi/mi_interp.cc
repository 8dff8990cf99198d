// The machine-interface interpreters "mi1" (output version 1) and "mi"
// (version 3): their streams, what they install when they take over, their
// command loop, and the interpreter-exec command that runs other
// interpreters' commands from the MI.

#include "mi/mi.h"
#include "mi/mi_cmds.h"
#include "mi/mi_main.h"
#include "mi/mi_out.h"
#include "mi/mi_parse.h"

#include "core/cleanups.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "exec/exec.h"
#include "exec/run_control.h"

#include <cstdlib>

namespace {

struct mi_interp_data {
  ui_file *console_out;  // "~", normal output
  ui_file *error_out;    // "&", errors and warnings
  ui_file *log_out;      // the same stream as error_out
  ui_file *target_out;   // "@", the program's output through the target
  ui_file *event_out;    // "=", unquoted
  // The streams resume replaced, put back by suspend: without the event
  // loop the next interpreter's resume makes no streams of its own.
  ui_file *saved_streams[4];
};

void *mi_proc_init()
{
  if (!mi_raw_stdout)
    mi_raw_stdout = wrap_stdio_stream(stdout);
  auto *data = new mi_interp_data;
  data->console_out = new_mi_console_stream(mi_raw_stdout, "~", '"');
  data->error_out = new_mi_console_stream(mi_raw_stdout, "&", '"');
  data->log_out = data->error_out;
  data->target_out = new_mi_console_stream(mi_raw_stdout, "@", '"');
  data->event_out = new_mi_console_stream(mi_raw_stdout, "=", 0);
  reset_changed_register_snapshot();
  return data;
}

void read_mi_event_line(char *line)
{
  handle_mi_input_line(line, instream == stdin);
  std::free(line);
}

int mi_proc_resume(void *private_data)
{
  auto *data = static_cast<mi_interp_data *>(private_data);
  start_stdin_event_handling();
  if (event_loop_enabled) {
    start_plain_stdin_event_handling(read_mi_event_line);
    command_line_editing = 0;
    sync_execution = 0;
  }
  data->saved_streams[0] = out_stream;
  data->saved_streams[1] = err_stream;
  data->saved_streams[2] = log_stream;
  data->saved_streams[3] = target_out_stream;
  out_stream = data->console_out;
  err_stream = data->error_out;
  log_stream = data->log_out;
  target_out_stream = data->target_out;

  reset_ui_hooks();
  download_progress_hook = report_download_progress;
  if (current_interpreter_is("mi1") || current_interpreter_is("mi")) {
    command_loop_hook = run_mi_loop;
    return 1;
  }
  return 0;
}

int mi_proc_suspend(void *private_data)
{
  auto *data = static_cast<mi_interp_data *>(private_data);
  stop_stdin_event_handling();
  if (out_stream == data->console_out) {
    out_stream = data->saved_streams[0];
    err_stream = data->saved_streams[1];
    log_stream = data->saved_streams[2];
    target_out_stream = data->saved_streams[3];
  }
  return 1;
}

int mi_proc_exec(void *, const char *line)
{
  std::string copy = line ? line : "";
  handle_mi_input_line(copy.c_str(), 0);
  return 1;
}

int mi_proc_shows_prompt(void *)
{
  return 0;
}

constexpr interp_operations mi_operations = {
    mi_proc_init, mi_proc_resume, mi_proc_suspend, mi_proc_exec, mi_proc_shows_prompt, nullptr,
};

std::optional<std::string> read_mi_line(const char *)
{
  return read_plain_line(nullptr);
}

int answer_yes(const char *, va_list)
{
  return 1;
}

// Puts the previous query override back however the commands end.
struct query_override_scope {
  int (*saved)(const char *, va_list) = query_override_fn;
  query_override_scope() { query_override_fn = answer_yes; }
  ~query_override_scope() { query_override_fn = saved; }
};

}  // namespace

void run_mi_loop()
{
  sevenbit_strings = 1;
  write_mi_prompt();
  if (event_loop_enabled)
    start_event_loop();
  else
    run_simple_command_loop(read_mi_line, handle_mi_input_line);
  handle_mi_input_line(nullptr, 0);
}

void mi_report_stopped(void *)
{
  execution_control.run_stop_command_lists();
  // The steps run at the stop before the program counts as stopped, so a
  // program still running here is one a breakpoint's commands resumed.
  if (!program_running_async || !resumed_since_stop) {
    // The commands interpreter-exec ran were no MI command of their own.
    write_mi_stopped_record(false);
    write_mi_prompt();
    run_exec_cleanups(nullptr);
  } else if (target_can_async()) {
    push_completion_step(mi_report_stopped, nullptr);
  }
}

int mi_cmd_interpreter_exec(const char *, char **argv, int argc)
{
  if (argc < 2) {
    pending_mi_error_text = "mi_cmd_interpreter_exec: Usage: -interpreter-exec interp command";
    return mi_result_error;
  }
  interp *target = interp_lookup(argv[0]);
  if (!target) {
    pending_mi_error_text =
        format_string("mi_cmd_interpreter_exec: could not find interpreter \"%s\"", argv[0]);
    return mi_result_error;
  }
  if (!interpreter_can_exec(target)) {
    pending_mi_error_text = format_string(
        "mi_cmd_interpreter_exec: interpreter \"%s\" does not support command execution",
        argv[0]);
    return mi_result_error;
  }

  int code = mi_result_done;
  {
    query_override_scope answers;
    for (int i = 1; i < argc; i++) {
      sync_execution = 1;
      if (run_in_interpreter(target, argv[i]) < 0) {
        save_caught_error_for_mi();
        code = mi_result_error;
        break;
      }
      run_exec_error_cleanups(nullptr);
      sync_execution = 0;
    }
    // A failed command must not leave input held for a run it never made.
    if (code == mi_result_error && !program_running_async)
      sync_execution = 0;
  }

  if (target_can_async() && program_running_async) {
    stream_fputs("^running\n", mi_raw_stdout);
    push_completion_step(mi_report_stopped, nullptr);
  }
  return code;
}

void register_mi_interpreters()
{
  interp_add(new_interpreter("mi1", nullptr, new_mi_output(1), &mi_operations));
  interp_add(new_interpreter("mi", nullptr, new_mi_output(3), &mi_operations));
}

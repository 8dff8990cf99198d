// The MI commands that drive execution (exec-*, target-select,
// target-download, wyr-exit) and the thread commands, with the download
// progress records.

#include "mi/mi_cmds.h"
#include "mi/mi_main.h"
#include "mi/mi_out.h"
#include "mi/mi_parse.h"

#include "core/cleanups.h"
#include "core/memory.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "exec/exec.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/target.h"
#include "exec/threads.h"

#include <chrono>
#include <initializer_list>

namespace {

// Execution and target commands become console command lines run by dispatch_command_line, after
// which the handler decides which record answers them; the thread commands call guarded functions
// instead. dispatch_mi_command has stored the command's token before a handler runs, and
// write_running_token puts it in front of the records written here. Returning mi_result_done
// leaves "^done" to run_mi_command_record, while mi_result_quiet says that the handler has written
// its own answer. If the program runs on in the background, a completion step reports the stop
// later.
bool target_executing()
{
  return target_can_async() && program_running_async;
}

// The completion step of a background execution command: the stop's
// record and the prompt.
void report_async_stop(void *)
{
  write_mi_stopped_record();
  write_mi_prompt();
  run_exec_cleanups(nullptr);
}

// A steady clock ignores changes to the system time, so a later reading is never smaller than an
// earlier one.
double steady_seconds()
{
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The section the last progress record was about, and when the last full
// record was written.
std::optional<std::string> download_section;
std::optional<double> last_full_progress;

struct progress_figure {
  const char *name;
  unsigned long value;
};

// TOKEN+download,{section="SECTION",FIGURES...}
void write_progress_record(const char *section, std::initializer_list<progress_figure> figures)
{
  // With token 7 and two figures the line reads
  // 7+download,{section=".text",section-size="4096",total-size="8192"}; the comma before the brace
  // is the group's own separator.
  write_running_token("+download");
  begin_group(uiout, ui_group_type::tuple, nullptr);
  emit_string_field(uiout, "section", section);
  for (const progress_figure &figure : figures)
    emit_formatted_field(uiout, figure.name, "%lu", figure.value);
  end_group(uiout, ui_group_type::tuple);
  put_mi_output(uiout, mi_raw_stdout);
  stream_fputs("\n", mi_raw_stdout);
  stream_flush(mi_raw_stdout);
}

}  // namespace

// ARGS must not be null. Verb "step" with "3" becomes "step 3&" on an asynchronous target and
// "step 3" on any other.
int run_exec_command_for_mi(const char *verb, const char *args)
{
  std::string line = std::string(verb) + " " + args;
  if (target_can_async()) {
    line += "&";
    write_running_token("^running\n");
    stream_flush(mi_raw_stdout);
    dispatch_command_line(line.c_str(), 0);
    if (target_executing()) {
      // The record comes with the stop.  The step is left only once the
      // program runs, so a command that failed leaves none behind.
      push_completion_step(report_async_stop, nullptr);
      // run_mi_command_record finds the program executing and skips its result switch, so no
      // "^done" follows "^running".
      return mi_result_done;
    }
    write_mi_stopped_record();
    return mi_result_quiet;
  }
  write_running_token("^running\n");
  // This prompt goes out before the command runs; handle_mi_input_line writes another after the
  // stopped record.
  write_mi_prompt();
  dispatch_command_line(line.c_str(), 0);
  write_mi_stopped_record();
  return mi_result_quiet;
}

int mi_cmd_exec_return(const char *args, int)
{
  if (*args)
    dispatch_command_line((std::string("return ") + args).c_str(), 0);
  else
    dispatch_command_line("return", 0);
  // Fetched only after the command has run, because returning from a frame changes the selected
  // one.
  frame_record *frame = get_selected_frame();
  display_stack_frame(frame, frame_level_of(frame), 2);
  return mi_result_done;
}

// Started by token 5 and interrupted by token 6, a run yields "6^done" and later "5*stopped".
// dispatch_mi_command has saved the 5 in previous_running_token, and "^done" must be written
// before it is put back.
int mi_cmd_exec_interrupt(const char *, int)
{
  if (!target_executing()) {
    pending_mi_error_text = "mi_cmd_exec_interrupt: Inferior not executing.";
    return mi_result_error;
  }
  suppress_command_repeat();
  active_target.target_stop();
  write_running_token("^done");
  // The stop that follows answers the command that started the program.
  running_command_token = previous_running_token;
  previous_running_token.reset();
  put_mi_output(uiout, mi_raw_stdout);
  stream_fputs("\n", mi_raw_stdout);
  return mi_result_quiet;
}

int mi_cmd_target_select(const char *args, int)
{
  dispatch_command_line((std::string("target ") + args).c_str(), 0);
  write_running_token("^connected");
  put_mi_output(uiout, mi_raw_stdout);
  stream_fputs("\n", mi_raw_stdout);
  run_exec_cleanups(nullptr);
  return mi_result_quiet;
}

int mi_cmd_target_download(const char *args, int)
{
  dispatch_command_line((std::string("load ") + args).c_str(), 0);
  return mi_result_done;
}

int mi_cmd_wyr_exit(const char *, char **, int)
{
  write_running_token("^exit\n");
  put_mi_output(uiout, mi_raw_stdout);
  // No result record or prompt follows to flush the stream, so it is done before quitting.
  stream_flush(mi_raw_stdout);
  quit_debugger_now(nullptr, 0);
}

int mi_cmd_thread_select(const char *, char **argv, int argc)
{
  if (argc != 1) {
    pending_mi_error_text = "mi_cmd_thread_select: USAGE: threadnum.";
    return mi_result_error;
  }
  // A negative result means the error was already caught; the code makes handle_mi_input_line
  // report the last error text.
  return select_thread_guarded(uiout, argv[0]) < 0 ? mi_result_caught_error : mi_result_done;
}

int mi_cmd_thread_list_ids(const char *, char **, int argc)
{
  if (argc != 0) {
    pending_mi_error_text = "mi_cmd_thread_list_ids: No arguments required.";
    return mi_result_error;
  }
  return list_thread_ids_guarded(uiout) < 0 ? mi_result_caught_error : mi_result_done;
}

double (*download_progress_clock)() = steady_seconds;

void reset_download_progress()
{
  // Both are cleared, so a new download announces its first section even if the name is unchanged.
  download_section.reset();
  last_full_progress.reset();
}

// A new section is announced at once, but full records keep at least half a second apart across
// sections. Calls at 10.0, 10.3 and 10.5 seconds for one section give an announcement and a full
// record, nothing, then a full record.
void report_download_progress(const char *section, unsigned long section_sent,
                              unsigned long section_size, unsigned long total_sent,
                              unsigned long total_size)
{
  if (!current_interpreter_is("mi") && !current_interpreter_is("mi1"))
    return;
  if (!download_section || *download_section != section) {
    download_section = section;
    write_progress_record(section, {{"section-size", section_size}, {"total-size", total_size}});
  }
  double now = download_progress_clock();
  if (last_full_progress && now - *last_full_progress < 0.5)
    return;
  last_full_progress = now;
  write_progress_record(section, {{"section-sent", section_sent},
                                  {"section-size", section_size},
                                  {"total-sent", total_sent},
                                  {"total-size", total_size}});
}

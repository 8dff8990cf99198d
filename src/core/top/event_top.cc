// The event-driven top level: standard input is one source of the event
// loop.  Each time it is readable the current reader takes a byte (through
// the line editor) or a whole line, and complete lines go to
// handle_input_line, which assembles continued lines and runs them.

#include "core/top/event_top.h"

#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/execution_control.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int async_editing = 0;

namespace {

void no_terminal_handover()
{
}

void debugger_takes_terminal()
{
  execution_control.target_terminal_ours();
}

}  // namespace

input_terminal_operations input_terminal = {no_terminal_handover, debugger_takes_terminal};

namespace {

// Named in the annotations around each line read.
const char annotation_suffix[] = "prompt";

using input_reader_fn = void (*)();
// Where the plain reader hands complete lines.
void (*input_line_handler)(char *line) = handle_input_line;
void read_edited_input();
void read_plain_input_line();
input_reader_fn input_reader = read_plain_input_line;

// Standard input joins the loop only once an interpreter's loop reads it;
// until then (start-up, unit tests) a console resume has nothing to read.
bool stdin_loop_started = false;
int watched_input_fd = -1;

// The terminal output already followed by the line being edited.
unsigned long output_behind_line = 0;

// The line being assembled, and what a line ending in a backslash left.
std::string line_buffer;
struct continuation_state {
  std::string saved;
  std::size_t backslash = 0;
  bool more_to_come = false;
} continuation;

FILE *input_stream()
{
  return instream ? instream : stdin;
}

bool input_is_terminal()
{
  return isatty(fileno(input_stream()));
}

void read_edited_input()
{
  tessel_callback_read_char();
  if (after_character_hook)
    after_character_hook();
}

void stop_reading_input()
{
  if (watched_input_fd >= 0)
    unwatch_fd(watched_input_fd);
  watched_input_fd = -1;
  // With nothing left to read the loop must be able to end.
  unwatch_signal_wakeups();
}

void read_plain_input_line()
{
  FILE *stream = input_stream();
  // A stdio buffer would keep lines the loop's wait cannot see.
  static bool made_unbuffered = false;
  if (!made_unbuffered && !isatty(fileno(stream))) {
    std::setvbuf(stream, nullptr, _IONBF, 0);
    made_unbuffered = true;
  }
  std::string line;
  line.reserve(80);
  for (;;) {
    int c = std::fgetc(stream);
    if (c == EOF) {
      if (std::ferror(stream) && errno == EINTR) {
        // The signal's deferred handler runs once this line is read.
        std::clearerr(stream);
        continue;
      }
      break;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      input_line_handler(strdup(line.c_str()));
      return;
    }
    line.push_back(static_cast<char>(c));
  }
  std::clearerr(stream);
  if (!line.empty()) {
    input_line_handler(strdup(line.c_str()));
    return;
  }
  stop_reading_input();
  input_line_handler(nullptr);
}

void choose_reader()
{
  if (async_editing) {
    input_reader = read_edited_input;
  } else {
    tessel_callback_remove();
    input_reader = read_plain_input_line;
  }
}

long command_start_space()
{
  return display_space ? command_data_size() : 0;
}

struct statistics_start {
  long time;
  long space;
};

// One command runs the target at a time: its start figures wait here, so
// that a completion dropped when the target is given up leaves nothing
// allocated.
statistics_start async_command_start;

void finish_async_command(void *data)
{
  auto *start = static_cast<statistics_start *>(data);
  print_command_statistics(start->time, start->space);
}

void resume_input_cleanup(void *)
{
  resume_input_after_run();
}

}  // namespace

void start_stdin_event_handling()
{
  if (!event_loop_enabled || !stdin_loop_started)
    return;
  init_standard_streams();
  input_line_handler = handle_input_line;
  async_editing = command_line_editing && input_is_terminal();
  choose_reader();
  tq_input_stream = input_stream();
  watched_input_fd = fileno(input_stream());
  watch_fd(watched_input_fd, stdin_event_handler, nullptr);
  watch_signal_wakeups();
}

void start_plain_stdin_event_handling(void (*handler)(char *line))
{
  input_line_handler = handler;
  async_editing = 0;
  choose_reader();
  if (!event_loop_enabled)
    return;
  // From now on suspending the interpreter stops the reading again.
  stdin_loop_started = true;
  tq_input_stream = input_stream();
  watched_input_fd = fileno(input_stream());
  watch_fd(watched_input_fd, stdin_event_handler, nullptr);
  watch_signal_wakeups();
}

void stop_stdin_event_handling()
{
  if (!event_loop_enabled || !stdin_loop_started)
    return;
  tessel_callback_remove();
  stop_reading_input();
}

void event_command_loop()
{
  if (!instream)
    return;
  stdin_loop_started = true;
  after_loop_event_hook = redraw_line_after_output;
  start_stdin_event_handling();
  if (async_editing) {
    tessel_callback_install(full_prompt().c_str(), handle_input_line);
    output_behind_line = terminal_output.writes;
  } else {
    display_command_prompt(nullptr);
  }
  start_event_loop();
}

void display_command_prompt(const char *text)
{
  if (!current_interpreter_shows_prompt())
    return;
  if (program_running_async && sync_execution) {
    tessel_callback_remove();
    return;
  }
  std::string shown = text ? text : event_loop_enabled ? full_prompt() : current_prompt();
  if (async_editing) {
    stream_flush(out_stream);
    tessel_callback_remove();
    tessel_callback_install(shown.c_str(), handle_input_line);
    output_behind_line = terminal_output.writes;
  } else {
    stream_fputs(shown.c_str(), out_stream);
    stream_flush(out_stream);
  }
}

void redraw_line_after_output()
{
  if (async_editing && tq_line_on_screen() && terminal_output.writes != output_behind_line) {
    if (!terminal_output.at_line_start)
      stream_fputs("\n", out_stream);
    stream_flush(out_stream);
    stream_flush(err_stream);
    tq_redraw_after_output();
  }
  output_behind_line = terminal_output.writes;
}

void stdin_event_handler(int error, void *)
{
  if (error) {
    print_raw_to(out_stream, "error detected on stdin\n");
    stop_reading_input();
    drop_completion_steps();
    quit_command(nullptr, instream == stdin);
  }
  input_reader();
}

void handle_input_line(char *text)
{
  int from_tty = instream == stdin;
  if (annotation_level > 1 && from_tty)
    print_raw_annotation((std::string("post-") + annotation_suffix).c_str());

  if (continuation.more_to_come) {
    line_buffer = std::move(continuation.saved);
    line_buffer.resize(continuation.backslash);
    continuation = continuation_state{};
    leave_prompt_level();
  } else {
    line_buffer.clear();
  }

  if (job_control)
    catch_async_stop_signal();
  // The prompt came between the text before it and what this line prints:
  // no wrap point survives the reading of a line.
  drop_wrap_point();
  stream_flush(out_stream);
  stream_flush(err_stream);

  if (!text) {
    run_command_with_statistics(nullptr);
    return;
  }
  line_buffer += text;
  std::free(text);

  if (!line_buffer.empty() && line_buffer.back() == '\\') {
    continuation.saved = line_buffer;
    continuation.backslash = line_buffer.size() - 1;
    continuation.more_to_come = true;
    enter_prompt_level("", "", "");
    display_command_prompt(nullptr);
    return;
  }

  if (job_control)
    release_async_stop_signal();

  std::string line = std::move(line_buffer);
  line_buffer.clear();
  const char *command;
  if (line.size() > 7 && line.compare(0, 7, "server ") == 0) {
    server_command = 1;
    command = line.c_str() + 7;
  } else {
    server_command = 0;
    bool terminal = input_is_terminal();
    if (history_expansion && terminal) {
      std::string expansion;
      int result = history_expand_line(line.c_str(), &expansion);
      if (result != 0)
        print_paged("%s\n", expansion.c_str());
      if (result < 0 || result == 2) {
        // Nothing runs: a failed expansion is dropped, one only to be
        // shown the expansion remembered already.  The next line gets its
        // prompt.
        display_command_prompt(nullptr);
        return;
      }
      if (result == 1)
        line = expansion;
    }
    std::size_t first = line.find_first_not_of(" \t");
    if (from_tty && (line.empty() || first == std::string::npos)) {
      command = saved_command_line.c_str();
    } else {
      if (terminal && !line.empty())
        history_append_line(line.c_str());
      if (first != std::string::npos && line[first] == '#')
        line.resize(first);
      if (from_tty) {
        saved_command_line = line;
        command = saved_command_line.c_str();
      } else {
        command = line.c_str();
      }
    }
  }

  // The command may replace the line an empty line repeats.
  std::string to_run = command;
  run_command_with_statistics(to_run.c_str());
  display_command_prompt(nullptr);
}

void run_command_with_statistics(const char *line)
{
  quit_requested = 0;
  if (instream == stdin && isatty(fileno(stdin)))
    reset_line_counters();
  cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);

  if (!line)
    quit_command(nullptr, instream == stdin);

  long start_time = command_cpu_time();
  long start_space = command_start_space();
  dispatch_command_line(line, instream == stdin);
  execution_control.run_stop_command_lists();

  if (execution_control.target_can_async() && program_running_async) {
    // The command goes on in the target: its statistics wait for its end.
    async_command_start = {start_time, start_space};
    push_completion_step(finish_async_command, &async_command_start);
    return;
  }
  run_cleanups(marker);
  print_command_statistics(start_time, start_space);
}

void suspend_input_while_running()
{
  sync_execution = 1;
  enter_prompt_level("", "", "");
  input_terminal.terminal_inferior();
  push_exec_error_cleanup(resume_input_cleanup, nullptr);
}

void resume_input_after_run()
{
  // Both the run's end and its exec-error clean-up may get here; the level
  // must be left only once.
  if (!sync_execution)
    return;
  input_terminal.terminal_ours();
  leave_prompt_level();
  sync_execution = 0;
}

void on_set_async_editing(const char *, int, command_list_element *)
{
  async_editing = command_line_editing && input_is_terminal();
  choose_reader();
}

void on_set_async_annotate(const char *, int, command_list_element *)
{
  prompt_level top = top_prompt_level();
  std::string suffix = annotation_suffix;
  if (annotation_level > 1 && top.prefix.empty() && top.suffix.empty()) {
    std::string prefix = "\n\032\032pre-" + suffix + "\n";
    std::string after = "\n\032\032" + suffix + "\n";
    enter_prompt_level(prefix.c_str(), nullptr, after.c_str());
  } else if (annotation_level <= 1 && !top.prefix.empty() && !top.suffix.empty()) {
    leave_prompt_level();
  }
}

void on_set_async_prompt(const char *, int, command_list_element *)
{
  set_top_prompt(prompt_text);
}


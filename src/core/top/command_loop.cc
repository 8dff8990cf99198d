// Reading command lines without the event loop: the synchronous loop, the
// assembly of one logical line from physical lines (continuation, the
// "server " prefix, history, comments, repetition) and the plain reader.

#include "core/top/top.h"

#include "cli/scripts.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/execution_control.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The error prefix of the command file being read is built here before
// each line.  Each read_commands_from_stream has its own, sized when it
// starts, so a prefix that an outer file or a catcher saved stays valid
// while an inner file is read.
using source_prefix_area = std::vector<char>;
source_prefix_area *current_prefix_area = nullptr;

void set_source_error_prefix()
{
  static source_prefix_area fallback;
  source_prefix_area &area = current_prefix_area ? *current_prefix_area : fallback;
  static const char form[] = "%s%s:%d: Error in sourced command file:\n";
  // Room for any line number; the names stay the same while one file is read.
  std::size_t needed = source_error_text.size() + source_file_name.size() + sizeof form + 16;
  if (area.size() < needed)
    area.resize(needed);
  std::snprintf(area.data(), area.size(), form, source_error_text.c_str(),
                source_file_name.c_str(), source_line_number);
  error_prefix = area.data();
}

// Installs the stop handler for the length of a read, when the debugger
// may be stopped at all.
struct stop_signal_scope {
  bool active = job_control != 0;
  stop_signal_scope()
  {
    if (active)
      catch_stop_signal();
  }
  ~stop_signal_scope()
  {
    if (active)
      release_stop_signal();
  }
};

bool is_blank_line(const std::string &line)
{
  return line.find_first_not_of(" \t") == std::string::npos;
}

bool reads_terminal()
{
  return instream == stdin && isatty(fileno(stdin));
}

// One physical line, with the flushing, source-file numbering and
// annotations around it.
std::optional<std::string> read_physical_line(const char *prompt, const std::string &suffix)
{
  // The prompt is not counted in the column, so a wrap point left active
  // would move the next command's first output to a line of its own.
  drop_wrap_point();
  stream_flush(out_stream);
  stream_flush(err_stream);
  note_source_line_read();
  bool annotated = annotation_level > 1 && instream == stdin;
  if (annotated)
    print_raw_annotation(("pre-" + suffix).c_str());
  std::optional<std::string> line = command_line_editing && reads_terminal()
                                        ? read_edited_line(prompt)
                                        : read_plain_line(prompt);
  if (annotated)
    print_raw_annotation(("post-" + suffix).c_str());
  return line;
}

// Characters of STREAM up to a newline; a read broken by a signal acts on
// it and goes on.
std::optional<std::string> read_line_of(FILE *stream)
{
  std::string line;
  act_on_recorded_signals();
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) {
      if (std::ferror(stream) && errno == EINTR) {
        std::clearerr(stream);
        act_on_recorded_signals();
        check_quit();
        continue;
      }
      if (line.empty())
        return std::nullopt;
      return line;
    }
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      return line;
    }
    line.push_back(static_cast<char>(c));
  }
}

using reader = std::function<std::optional<std::string>(const char *prompt)>;

// The loop shared by the synchronous top level and the machine interface's
// own: read, run, clean up, report the statistics, until input ends.
void run_command_loop(const reader &read, line_executor_fn execute)
{
  bool stdin_is_terminal = isatty(fileno(stdin));
  while (instream && !std::feof(instream)) {
    quit_requested = 0;
    if (instream == stdin && stdin_is_terminal)
      reset_line_counters();
    cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);
    bool from_stdin = instream == stdin;
    std::string prompt = from_stdin ? current_prompt() : std::string();
    std::optional<std::string> line = read(from_stdin ? prompt.c_str() : nullptr);
    if (!line) {
      run_cleanups(marker);
      break;
    }
    long start_time = command_cpu_time();
    long start_space = display_space ? command_data_size() : 0;
    execute(line->c_str(), instream == stdin);
    execution_control.run_stop_command_lists();
    run_cleanups(marker);
    print_command_statistics(start_time, start_space);
  }
}

void restore_instream(void *stream)
{
  instream = static_cast<FILE *>(stream);
}

}  // namespace

long command_cpu_time()
{
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000;
}

long command_data_size()
{
  return reinterpret_cast<char *>(sbrk(0)) - reinterpret_cast<char *>(&environ);
}

void print_command_statistics(long start_time, long start_space)
{
  if (display_time) {
    long used = command_cpu_time() - start_time;
    print_raw_to(out_stream, "Command execution time: %ld.%06ld\n", used / 1000000,
                 used % 1000000);
  }
  if (display_space) {
    long size = command_data_size();
    long change = size - start_space;
    print_raw_to(out_stream, "Space used: %ld (%c%ld for this command)\n", size,
                 change >= 0 ? '+' : '-', change >= 0 ? change : -change);
  }
}

std::optional<std::string> read_plain_line(const char *prompt)
{
  if (prompt && *prompt) {
    stream_fputs(prompt, out_stream);
    stream_flush(out_stream);
  }
  return read_line_of(instream ? instream : stdin);
}

void note_source_line_read()
{
  if (!source_file_name.empty()) {
    source_line_number++;
    set_source_error_prefix();
  }
}

std::optional<std::string> read_edited_line(const char *prompt)
{
  // Input that is no terminal has nothing to edit on; it is read as it
  // comes, the prompt going out with the rest of the output.
  FILE *input = instream ? instream : stdin;
  if (!isatty(fileno(input))) {
    std::optional<std::string> line = read_plain_line(prompt);
    check_quit();
    return line;
  }
  tq_input_stream = input;
  return tq_read_line(prompt);
}

std::optional<std::string> read_command_line(const char *prompt, int repeat,
                                             const char *annotation_suffix)
{
  std::string suffix = annotation_suffix ? annotation_suffix : "";
  for (;;) {
    std::string shown = prompt ? prompt : "";
    if (annotation_level > 1 && instream == stdin)
      shown += "\n\032\032" + suffix + "\n";
    const char *first_prompt = prompt || !shown.empty() ? shown.c_str() : nullptr;

    std::string line;
    {
      // A throw out of the read resets quit_at_once_depth itself.
      quit_at_once_depth++;
      stop_signal_scope stop_scope;
      bool first = true;
      for (;;) {
        std::optional<std::string> physical =
            read_physical_line(first ? first_prompt : nullptr, suffix);
        if (!physical) {
          quit_at_once_depth--;
          return std::nullopt;
        }
        line += *physical;
        first = false;
        if (line.empty() || line.back() != '\\')
          break;
        line.pop_back();
      }
      quit_at_once_depth--;
    }

    if (line.size() > 7 && line.compare(0, 7, "server ") == 0) {
      server_command = 1;
      return line.substr(7);
    }
    server_command = 0;

    if (history_expansion && reads_terminal()) {
      std::string expansion;
      int result = history_expand_line(line.c_str(), &expansion);
      if (result != 0)
        print_paged("%s\n", expansion.c_str());
      if (result < 0)
        continue;
      // Only to be shown: the expansion remembered it already.
      if (result == 2)
        continue;
      if (result == 1)
        line = expansion;
    }

    if (repeat && is_blank_line(line))
      return saved_command_line;
    if (reads_terminal() && !line.empty())
      history_append_line(line.c_str());
    std::size_t first_text = line.find_first_not_of(" \t");
    if (first_text != std::string::npos && line[first_text] == '#')
      line.resize(first_text);
    if (!repeat)
      return line;
    saved_command_line = line;
    return saved_command_line;
  }
}

void synchronous_command_loop()
{
  run_command_loop(
      [](const char *prompt) {
        return read_command_line(prompt, instream == stdin, "prompt");
      },
      dispatch_command_line);
}

void run_simple_command_loop(line_reader_fn read, line_executor_fn execute)
{
  run_command_loop(read, execute);
}

void read_commands_from_stream(FILE *stream)
{
  source_prefix_area area;
  // The prefix must not point into AREA once it is gone.
  struct area_scope {
    source_prefix_area *saved_area;
    const char *saved_prefix;
    source_prefix_area *own;
    ~area_scope()
    {
      current_prefix_area = saved_area;
      if (!own->empty() && error_prefix == own->data())
        error_prefix = saved_prefix;
    }
  } scope{current_prefix_area, error_prefix, &area};
  current_prefix_area = &area;

  cleanup_entry *marker = push_cleanup(restore_instream, instream);
  instream = stream;
  synchronous_command_loop();
  run_cleanups(marker);
}

// The top level.  Until the command tables exist the dispatcher knows only
// "quit"; every other command is undefined.

#include "core/top.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "lineedit/lineedit.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// Reads command lines, runs them and ends the process. A line comes from instream, or from
// standard input while instream is null, and dispatch_command_line splits off its first word.
// quit_command does not return: it settles the status, runs the final cleanups and exits. An
// interrupt during a read breaks it off, and the reader then checks for a requested quit.
int caution = 1;
FILE *instream = nullptr;
std::string saved_command_line;
int display_time = 0;
int display_space = 0;

int input_is_interactive()
{
  return have_controlling_terminal() && instream == stdin && caution;
}

void suppress_command_repeat()
{
}

std::optional<std::string> read_command_line_from(FILE *stream)
{
  std::string line;
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) {
      // The error mark has to be cleared before reading on; if check_quit returns, the characters
      // read so far are kept.
      if (std::ferror(stream) && errno == EINTR) {
        std::clearerr(stream);
        check_quit();
        continue;
      }
      // A last line without a newline still counts: "a\nb" gives "a", then "b", then none.
      if (line.empty())
        return std::nullopt;
      return line;
    }
    if (c == '\n')
      return line;
    line.push_back(static_cast<char>(c));
  }
}

std::optional<std::string> read_edited_line(const char *prompt)
{
  if (prompt && *prompt) {
    stream_fputs(prompt, out_stream);
    stream_flush(out_stream);
  }
  auto line = read_command_line_from(instream ? instream : stdin);
  check_quit();
  return line;
}

void dispatch_command_line(const char *line, int from_tty)
{
  while (*line == ' ' || *line == '\t')
    line++;
  if (!*line || *line == '#')
    return;
  const char *end = line;
  while (*end && (std::isalnum(static_cast<unsigned char>(*end)) || *end == '-' || *end == '_'))
    end++;
  std::string word(line, end - line);
  while (*end == ' ' || *end == '\t')
    end++;
  // For "quit 3" the word is "quit" and end points at "3"; for "quit" alone the argument is null.
  if (word == "quit" || word == "q")
    quit_command(*end ? end : nullptr, from_tty);
  report_error("Undefined command: \"%s\".  Try \"help\".", word.c_str());
}

void quit_command(const char *args, int /*from_tty*/)
{
  int status = 0;
  if (args) {
    char *end;
    // Base 0 accepts C notation, so "010" is 8 and "0x10" is 16. Trailing blanks pass, but "3 x"
    // is refused.
    long value = std::strtol(args, &end, 0);
    while (*end == ' ' || *end == '\t')
      end++;
    if (end == args || *end)
      report_error("No symbol table is loaded.  Use the \"file\" command.");
    status = static_cast<int>(value);
  }
  // Cleanups run before the flushes, so that output they write still gets out.
  run_final_cleanups(nullptr);
  stream_flush(out_stream);
  stream_flush(err_stream);
  std::exit(status);
}

void setup_command_history()
{
}

void init_top_settings()
{
}

void install_signal_handlers()
{
  // The zeroed flags leave out SA_RESTART, so a blocked read fails with EINTR, which
  // read_command_line_from relies on.
  struct sigaction action = {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

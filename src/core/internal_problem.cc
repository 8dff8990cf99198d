// The reporter of internal problems: failed consistency checks and other
// states the debugger should never reach.  It says where the problem was
// found, then asks (as its policy says) whether to end the session and
// whether to leave a core file.

#include "core/errors.h"

#include "core/execution_control.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

const problem_policy internal_error_problem = {"internal-error", 2, 2};
const problem_policy internal_warning_problem = {"internal-error", 2, 2};

namespace {

// 0 idle, 1 reporting, 2 a second problem arrived while reporting, 3 a third.
int problem_depth = 0;

const char recursive_problem_text[] = "Recursive internal problem.\n";

// A throw out of the questions (a quit typed at them) ends the report, so
// the depth goes back to idle then too; otherwise the next internal
// problem of the session would be taken for a recursive one.
struct problem_scope {
  bool done = false;
  ~problem_scope()
  {
    if (!done)
      problem_depth = 0;
  }
};

// 0 yes, 1 no, 2 ask.
bool decide(int answer, const char *question)
{
  if (answer == 2)
    return ask_yes_no("%s", question) != 0;
  return answer == 0;
}

// Counts a report in; a problem that arrives while one is being reported
// ends the process.
void enter_problem_report()
{
  switch (problem_depth) {
  case 0:
    problem_depth = 1;
    break;
  case 1:
    problem_depth = 2;
    stream_fputs(recursive_problem_text, err_stream);
    std::abort();
  default: {
    problem_depth = 3;
    ssize_t written = write(2, recursive_problem_text, sizeof recursive_problem_text - 1);
    (void)written;
    std::exit(1);
  }
  }
}

void finish_problem_report(const problem_policy *policy, const char *file, int line,
                           const std::string &message)
{
  problem_scope scope;

  execution_control.target_terminal_ours();
  start_fresh_line();

  std::string report = format_string("%s:%d: %s: ", file, line, policy->name);
  report += message;
  report += "\nA problem internal to WYR has been detected.  Further\n"
            "debugging may prove unreliable.\n";
  stream_fputs(report.c_str(), err_stream);

  bool quit = decide(policy->should_quit, "Quit this debugging session? ");
  bool dump_core = decide(policy->should_dump_core, "Create a core file of WYR? ");

  if (quit && dump_core)
    std::abort();
  if (quit)
    std::exit(1);
  if (dump_core && fork() == 0)
    std::abort();

  scope.done = true;
  problem_depth = 0;
}

} // namespace

void report_internal_problem(const problem_policy *policy, const char *file, int line,
                             const char *fmt, va_list args)
{
  enter_problem_report();
  finish_problem_report(policy, file, line, format_string_va(fmt, args));
}

void report_internal_error_va(const char *file, int line, const char *fmt, va_list args)
{
  report_internal_problem(&internal_error_problem, file, line, fmt, args);
  unwind_to_catcher(RETURN_ERROR);
}

// The message is formatted and the argument list closed before the report
// asks its questions (a quit typed there throws) and before the throw.
void report_internal_error(const char *file, int line, const char *fmt, ...)
{
  enter_problem_report();
  va_list args;
  va_start(args, fmt);
  std::string message = format_string_va(fmt, args);
  va_end(args);
  finish_problem_report(&internal_error_problem, file, line, message);
  unwind_to_catcher(RETURN_ERROR);
}

void report_internal_warning_va(const char *file, int line, const char *fmt, va_list args)
{
  report_internal_problem(&internal_warning_problem, file, line, fmt, args);
}

void report_internal_warning(const char *file, int line, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  report_internal_warning_va(file, line, fmt, args);
  va_end(args);
}

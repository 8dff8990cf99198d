// The commands over the signal tables: "handle" changes whether a signal
// stops the program, is printed and is passed to it; "info signals" (and
// "info handle") lists the tables; the xdb forms "z" and "lz"; and the
// "stop" command, which exists only to carry a hook run at every stop.

#include "exec/command_words.h"
#include "exec/exec.h"
#include "exec/run_control.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "signals/signals.h"
#include "values/values.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads and changes the per-signal stop, print and pass states on behalf of the user.
// handle_signal_command splits its text into words, and handle_signal_words goes through them from
// left to right, collecting signals in a selection and applying each action to what has been
// selected so far. The xdb toggle builds such a text from the current states and takes the same
// path. The target is told of the tables after the words are done, and one row printer serves both
// the "handle" and the "info signals" listings.
constexpr int policy_rows = 151;

enum class handle_action { all, stop, ignore, print, pass, nostop, noignore, noprint, nopass };

struct action_word {
  const char *word;
  std::size_t shortest;
  handle_action action;
};

// Tried in this order: a word is an action when it is a prefix of the
// action's name at least as long as the shortest form.
constexpr action_word action_words[] = {
    {"all", 1, handle_action::all},         {"stop", 1, handle_action::stop},
    {"ignore", 1, handle_action::ignore},   {"print", 2, handle_action::print},
    {"pass", 2, handle_action::pass},       {"nostop", 3, handle_action::nostop},
    {"noignore", 3, handle_action::noignore}, {"noprint", 4, handle_action::noprint},
    {"nopass", 4, handle_action::nopass},
};

// Matching is case-sensitive and respects the shortest forms: "s" gives stop and "pa" gives pass,
// but "p" and "nop" are too short for anything and come back as null, which makes the caller try
// them as signal names. An empty word never matches, as every shortest form is at least 1.
const action_word *find_action(const std::string &word)
{
  for (const action_word &candidate : action_words)
    if (word.size() >= candidate.shortest && word.size() <= std::strlen(candidate.word) &&
        std::strncmp(word.c_str(), candidate.word, word.size()) == 0)
      return &candidate;
  return nullptr;
}

// Stopping and printing are tied together: stop also turns print on, and noprint also turns stop
// off, so neither action leaves a signal that stops unprinted. nostop leaves printing as it was.
// Nothing happens for all, which handle_signal_words deals with itself.
void apply_action(handle_action action, int signal)
{
  switch (action) {
  case handle_action::all:
    break;
  case handle_action::stop:
    set_signal_stop_state(signal, 1);
    set_signal_print_state(signal, 1);
    break;
  case handle_action::ignore:
  case handle_action::nopass:
    set_signal_pass_state(signal, 0);
    break;
  case handle_action::print:
    set_signal_print_state(signal, 1);
    break;
  case handle_action::pass:
  case handle_action::noignore:
    set_signal_pass_state(signal, 1);
    break;
  case handle_action::nostop:
    set_signal_stop_state(signal, 0);
    break;
  case handle_action::noprint:
    set_signal_print_state(signal, 0);
    set_signal_stop_state(signal, 0);
    break;
  }
}

// Marks FIRST to LAST (either order) in SELECTED; the debugger's own two
// signals only after the user agrees, unless every signal is meant.
void select_signals(std::array<unsigned char, policy_rows> &selected, int first, int last,
                    bool all)
{
  if (first > last)
    std::swap(first, last);
  // The upper bound keeps the index inside SELECTED when a range reaches past the last row.
  for (int signal = first; signal <= last && signal < policy_rows; signal++) {
    switch (signal) {
    case TARGET_SIGNAL_0:
    case TARGET_SIGNAL_UNKNOWN:
    case TARGET_SIGNAL_DEFAULT:
      break;
    case TARGET_SIGNAL_INT:
    case TARGET_SIGNAL_TRAP:
      // Under "all" these two are passed over without a question and stay as they were. One that
      // is already selected is not asked about again, so overlapping ranges ask once.
      if (!all && !selected[signal]) {
        if (ask_yes_no("%s is used by the debugger.\nAre you sure you want to change it? ",
                       signal_short_name(signal))) {
          selected[signal] = 1;
        } else {
          print_paged("Not confirmed, unchanged.\n");
          stream_flush(out_stream);
        }
      }
      break;
    default:
      selected[signal] = 1;
    }
  }
}

void handle_signal_words(const std::vector<std::string> &words,
                         std::array<unsigned char, policy_rows> &selected)
{
  for (const std::string &word : words) {
    if (const action_word *action = find_action(word)) {
      if (action->action == handle_action::all) {
        select_signals(selected, 0, policy_rows - 1, true);
        continue;
      }
      // An action reaches only the signals named before it. In "SIGALRM stop SIGCHLD nopass", stop
      // changes SIGALRM alone while nopass changes both, because the selection is never emptied
      // between words. An action that comes first changes nothing.
      for (int signal = 0; signal < policy_rows; signal++)
        if (selected[signal])
          apply_action(action->action, signal);
      continue;
    }
    int first, last;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      // atoi stops at the dash, so "1-5" gives 1 here and 5 from the text behind the dash; a plain
      // "5" keeps first and last equal. A reversed range is put in order by select_signals.
      first = last = signal_from_number(std::atoi(word.c_str()));
      const std::size_t dash = word.find('-');
      if (dash != std::string::npos)
        last = signal_from_number(std::atoi(word.c_str() + dash + 1));
    } else {
      first = last = signal_from_name(word.c_str());
      if (first == TARGET_SIGNAL_UNKNOWN)
        report_error("Unrecognized or ambiguous flag word: \"%s\".", word.c_str());
    }
    select_signals(selected, first, last, false);
  }
}

// Only the first two words count. Q always means noprint, while the other flags pick the opposite
// of the current state: with the default tables "SIGALRM s" finds stop off and becomes "SIGALRM
// stop", which turns printing on as well. An unknown signal name is reported by the "handle" path,
// not here.
void xdb_toggle_signal_command(const char *text, int from_tty)
{
  if (text == nullptr)
    return;
  const std::vector<std::string> words = command_words(text);
  if (words.size() < 2)
    return;
  const std::string &name = words[0];
  const std::string &flag = words[1];
  const int signal = signal_from_name(name.c_str());
  const char *action = nullptr;
  if (flag == "Q")
    action = "noprint";
  else if (flag == "s")
    action = signal_stop_state(signal) ? "nostop" : "stop";
  else if (flag == "i")
    action = signal_pass_state(signal) ? "nopass" : "pass";
  else if (flag == "r")
    action = signal_print_state(signal) ? "noprint" : "print";
  if (action == nullptr) {
    print_paged("Invalid signal handling flag.\n");
    return;
  }
  const std::string command = name + " " + action;
  handle_signal_command(command.c_str(), from_tty);
}

void stop_command(const char *, int) {}

}  // namespace

void print_signal_table_header()
{
  print_paged("Signal        Stop\tPrint\tPass to program\tDescription\n");
}

void print_signal_table_row(int signal)
{
  const char *name = signal_short_name(signal);
  // Fills the name up to 13 columns, and the format adds one more blank: SIGINT has 6 letters, so
  // 7 blanks and 1 follow and "Yes" starts in column 15, under "Stop". A name longer than 13 gets
  // no padding, just the single blank.
  const int pad = std::max(13 - static_cast<int>(std::strlen(name)), 0);
  print_paged("%s", name);
  print_paged("%*.*s ", pad, pad, "                 ");
  print_paged("%s\t", signal_stop_state(signal) ? "Yes" : "No");
  print_paged("%s\t", signal_print_state(signal) ? "Yes" : "No");
  print_paged("%s\t\t", signal_pass_state(signal) ? "Yes" : "No");
  print_paged("%s\n", signal_description_text(signal));
}

void handle_signal_command(const char *text, int from_tty)
{
  if (text == nullptr)
    error_argument_required("signal to handle");
  std::array<unsigned char, policy_rows> selected{};
  handle_signal_words(command_words(text), selected);
  // Called once after all words, so the target sees the finished tables and not each step.
  active_target.target_notice_signals(inferior_ptid);
  if (!from_tty)
    return;
  print_signal_table_header();
  for (int signal = 0; signal < policy_rows; signal++)
    if (selected[signal])
      print_signal_table_row(signal);
}

void show_signal_table_command(const char *text, int)
{
  print_signal_table_header();
  if (text != nullptr && *text != '\0') {
    // A name is tried first; text that names no signal is evaluated as an integer expression and
    // converted from a number.
    int signal = signal_from_name(text);
    if (signal == TARGET_SIGNAL_UNKNOWN)
      signal = signal_from_number(static_cast<int>(eval_text_as_integer(text)));
    print_signal_table_row(signal);
    return;
  }
  print_paged("\n");
  // Starts at 1 to leave out signal 0, and the test below drops the two rows that stand for no
  // particular signal.
  for (int signal = 1; signal < policy_rows; signal++) {
    check_quit();
    if (signal != TARGET_SIGNAL_UNKNOWN && signal != TARGET_SIGNAL_DEFAULT)
      print_signal_table_row(signal);
  }
  print_paged("\nUse the \"handle\" command to change these tables.\n");
}

void register_signal_commands()
{
  register_info_command("signals", show_signal_table_command,
                        "What debugger does when program gets various signals.\n"
                        "Specify a signal as argument to print info on that signal only.");
  // Has to follow the registration of "signals", the command it refers to.
  register_info_alias("handle", "signals", 0);
  register_top_command("handle", hc_running, handle_signal_command,
                       "Specify how to handle a signal.\n"
                       "Args are signals and actions to apply to those signals.\n"
                       "Symbolic signals (e.g. SIGSEGV) are recommended but numeric signals\n"
                       "from 1-15 are allowed for compatibility with old versions.\n"
                       "Numeric ranges may be specified with the form LOW-HIGH (e.g. 1-5).\n"
                       "The special arg \"all\" is recognized to mean all signals except those\n"
                       "used by the debugger, typically SIGTRAP and SIGINT.\n"
                       "Recognized actions include \"stop\", \"nostop\", \"print\", \"noprint\",\n"
                       "\"pass\", \"nopass\", \"ignore\", or \"noignore\".\n"
                       "Stop means reenter debugger if this signal happens (implies print).\n"
                       "Print means print a message if this signal happens.\n"
                       "Pass means let program see this signal; otherwise program doesn't know.\n"
                       "Ignore is a synonym for nopass and noignore is a synonym for pass.\n"
                       "Pass and Stop may be combined.");
  if (xdb_commands) {
    register_top_command("lz", hc_status, show_signal_table_command,
                         "What debugger does when program gets various signals.\n"
                         "Specify a signal as argument to print info on that signal only.");
    register_top_command("z", hc_running, xdb_toggle_signal_command,
                         "Specify how to handle a signal.\n"
                         "Args are signals and actions to apply to those signals.\n"
                         "Flags: Q quiet (noprint), s toggles stop, i toggles pass, r toggles print.");
  }
  // The returned element is kept in stop_hook_command so that a hook set on "stop" can be found
  // through it; dbx mode gets no such command.
  if (!dbx_commands)
    stop_hook_command = register_top_command(
        "stop", hc_obscure, stop_command,
        "There is no `stop' command, but you can set a hook on `stop'.\n"
        "This allows you to set a list of commands to be run each time execution\n"
        "of the program stops.");
}

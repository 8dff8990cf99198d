// The dispatcher every command line goes through, whatever its source,
// with the state it keeps between lines (the line to repeat, the "server "
// flag, the language check) and the quit path.

#include "core/top/top.h"

#include "cli/command_tables.h"
#include "cli/scripts.h"
#include "cli/settings.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/execution_control.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "core/value_layer.h"
#include "lineedit/lineedit.h"

#include <cstdlib>
#include <cstring>

// Runs command lines one at a time: dispatch_command_line copies the line, looks up the command,
// trims the arguments and calls it between its pre- and post-hooks. saved_command_line and
// repeated_arguments_offset work as a pair: the dispatcher records where the arguments begin, and
// the running command may then drop the line or rewrite its arguments for the next repeat.
// Quitting asks first if a program is live, then releases it, saves the history and exits.
// install_top_level publishes the entry points in the top_level table.
int caution = 1;
std::string saved_command_line;
int server_command = 0;
int language_warning_given = 0;
void (*command_log_hook)(const char *line) = nullptr;
void (*language_check_hook)() = nullptr;

namespace {

// Where the arguments of the line being run begin in saved_command_line,
// while that line is the one an empty line repeats; -1 otherwise.
long repeated_arguments_offset = -1;

const char *skip_blanks(const char *p)
{
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// The commands that may run while the target runs asynchronously;
// "interrupt" is the one that stops it.
bool runs_while_target_executes(const char *line)
{
  static const char *const allowed[] = {"help", "interrupt", "pwd", "show", "stop"};
  // Only the first word is looked up, so arguments cannot affect the match: "interrupt now" is
  // checked as "interrupt".
  std::string word(line, std::strcspn(line, " \t"));
  const char *p = word.c_str();
  command_list_element *c = lookup_command_path(&p, command_list_roots.top_list, nullptr, 1);
  if (!c || c == ambiguous_command)
    return false;
  // The comparison uses the name of the command found, not the typed word, so an abbreviation that
  // resolves to an allowed command passes too.
  for (const char *name : allowed)
    if (std::strcmp(c->name, name) == 0)
      return true;
  return false;
}

bool keeps_trailing_blanks(command_list_element *c)
{
  // For these commands a trailing blank can be part of the value or of the text to complete.
  return c->cmd_type == set_cmd || std::strcmp(c->name, "complete") == 0;
}

// Puts back the repeat state of an outer line when a nested one ends.
struct repeat_offset_scope {
  long saved = repeated_arguments_offset;
  ~repeat_offset_scope() { repeated_arguments_offset = saved; }
};

bool program_has_execution()
{
  return execution_control.program_has_execution() != 0;
}

bool program_was_attached()
{
  return execution_control.program_was_attached() != 0;
}

}  // namespace

int input_is_interactive()
{
  return execution_control.have_controlling_terminal() && instream == stdin && caution;
}

void suppress_command_repeat()
{
  // Server commands and lines read from elsewhere than stdin leave the user's repeatable line
  // alone.
  if (server_command || instream != stdin)
    return;
  saved_command_line.clear();
  repeated_arguments_offset = -1;
}

void replace_repeated_arguments(const char *text)
{
  // Without a valid offset the running line is not the one to be repeated, so nothing is
  // rewritten.
  if (repeated_arguments_offset < 0 ||
      repeated_arguments_offset > static_cast<long>(saved_command_line.size()))
    return;
  // The command part is kept and the rest replaced: with "list 1,10" saved and offset 5, the text
  // "11,20" gives "list 11,20". Null text leaves just "list ".
  saved_command_line.resize(repeated_arguments_offset);
  saved_command_line += text ? text : "";
}

void dispatch_command_line(const char *line, int from_tty)
{
  value_layer.free_all_chained_values();
  if (!line)
    return;

  // The line is copied: the command may read further lines, which reuse
  // the buffers it came from.
  std::string copy(line);
  // The scope must be built before the offset is reset, since it captures the outer line's value;
  // a nested dispatch then cannot disturb the outer command's repeat state.
  repeat_offset_scope repeat_scope;
  repeated_arguments_offset = -1;
  if (command_log_hook)
    command_log_hook(copy.c_str());

  const char *p = skip_blanks(copy.c_str());
  if (*p) {
    const char *command_start = p;
    // The lookup advances p past the command words, which is how the start of the arguments is
    // found below.
    command_list_element *c =
        lookup_command_or_error(&p, command_list_roots.top_list, "", 0, 0);

    if (event_loop_enabled && execution_control.target_can_async() && program_running_async &&
        !runs_while_target_executes(command_start))
      report_error("Cannot execute this command while the target is running.");

    // Kept as an offset rather than a pointer because copy is resized before the arguments are
    // used.
    std::size_t args_offset = p - copy.c_str();
    // The comparison comes before trimming, while copy still matches the saved line exactly,
    // trailing blanks included.
    if (from_tty && copy == saved_command_line)
      repeated_arguments_offset = static_cast<long>(args_offset);
    if (!keeps_trailing_blanks(c)) {
      std::size_t end = copy.size();
      // Stopping at args_offset keeps the command words intact. With "list 5  " and arguments at
      // 5, the size drops from 8 to 6 and the command receives "5".
      while (end > args_offset && (copy[end - 1] == ' ' || copy[end - 1] == '\t'))
        end--;
      copy.resize(end);
    }
    // A command without arguments receives null, not an empty string.
    const char *args = args_offset < copy.size() ? copy.c_str() + args_offset : nullptr;
    // With caution off, commands are told that the line did not come from a terminal.
    int tty = from_tty && caution;

    running_command_scope running(c);
    run_pre_hook(c);
    if (c->deprecation_flags & deprecated_warn_user)
      warn_deprecated_use(command_start);

    if (c->help_class == hc_user_defined)
      run_user_command(c, args);
    else if (c->cmd_type == set_cmd || c->cmd_type == show_cmd)
      do_setshow_command(args, tty, c);
    else if (!command_has_function(c))
      report_error("That is not a command, just a help topic.");
    else
      invoke_command_function(c, args, tty);

    // Not reached when the command raises an error, so the post-hook follows successful commands
    // only.
    run_post_hook(c);
  }
  // Blank lines get this check as well; a null line returned earlier.
  if (language_check_hook)
    language_check_hook();
}

int ask_quit_while_debugging()
{
  if (!program_has_execution())
    return 1;
  if (program_was_attached())
    return ask_yes_no("The program is running.  Quit anyway (and detach it)? ");
  return ask_yes_no("The program is running.  Exit anyway? ");
}

void quit_debugger_now(const char *args, int /*from_tty*/)
{
  // The status is evaluated before anything is released, so an expression that raises an error
  // leaves the program untouched. "quit 3" exits with 3, and no argument means 0.
  int status = args ? static_cast<int>(value_layer.eval_text_as_integer(args)) : 0;
  execution_control.release_program_for_quit();
  if (history_save && history_filename && *history_filename) {
    int error = history_save_file(history_filename);
    // A failed save only warns; quitting goes on.
    if (error)
      warn_with_errno(history_filename, error);
  }
  // The cleanups run before the flushes so that whatever they print to these streams still gets
  // out.
  run_final_cleanups(nullptr);
  stream_flush(out_stream);
  stream_flush(err_stream);
  std::exit(status);
}

void quit_command(const char *args, int from_tty)
{
  if (!ask_quit_while_debugging())
    report_error("Not confirmed.");
  quit_debugger_now(args, from_tty);
}

void quit_without_confirmation()
{
  // Cleared first because quit_command still goes through the confirmation step; it also makes
  // input_is_interactive return 0.
  caution = 0;
  quit_command(nullptr, 0);
}

void install_top_level()
{
  top_level = {
      .dispatch_command_line = dispatch_command_line,
      .read_command_line = read_command_line,
      .read_edited_line = read_edited_line,
      .read_commands_from_stream = read_commands_from_stream,
      .suppress_command_repeat = suppress_command_repeat,
      .replace_repeated_arguments = replace_repeated_arguments,
      .input_is_interactive = input_is_interactive,
      .display_command_prompt = display_command_prompt,
      .quit_command = quit_command,
  };
}

// Running one MI input line: it is parsed, run under the catcher, and
// answered with exactly one result record and the prompt line, or, for a
// command that leaves the program running, "^running" now and "*stopped"
// when the program stops.

#include "mi/mi_main.h"

#include "mi/mi_cmds.h"
#include "mi/mi_out.h"
#include "mi/mi_parse.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "exec/exec.h"

#include <cstdlib>
#include <cstring>

// Each input line is parsed into a record, run by run_mi_command_record under catch_exceptions,
// and answered on mi_raw_stdout. dispatch_mi_command picks the handler or console template and
// returns a code that selects the result record. Errors arrive by three paths: text left in
// pending_mi_error_text, a record the dispatcher has already written, or a caught error whose text
// handle_mi_input_line fetches. The two token variables outlive a line, so that a later stop can
// still carry the token of the command that started the program.
std::optional<std::string> pending_mi_error_text;
std::optional<std::string> running_command_token;
std::optional<std::string> previous_running_token;

namespace {

// What happens once a line's command has run.
enum class after_command { prompt = 0, no_prompt = 1, caught_error = 2 };

// Carries state through the catcher's void pointer. The parse record is borrowed from
// handle_mi_input_line, which owns it until the line is finished.
struct mi_run_record {
  mi_parse_record *record;
  int code;
  after_command action;
};

bool target_executing()
{
  return target_can_async() && program_running_async;
}

void write_token(const std::string &token)
{
  stream_fputs(token.c_str(), mi_raw_stdout);
}

// TOKEN, CLASS, the buffered results and a newline, after whatever the
// command printed without ending its line.
void write_result_record(const std::string &token, const char *result_class, ui_out *out)
{
  stream_flush(out_stream);
  write_token(token);
  stream_fputs(result_class, mi_raw_stdout);
  put_mi_output(out, mi_raw_stdout);
  stream_fputs("\n", mi_raw_stdout);
}

// Returns 1 whenever it completes, even for a failed command; a negative result in
// handle_mi_input_line therefore means that an error cut it short.
int run_mi_command_record(ui_out *out, void *data)
{
  auto *run = static_cast<mi_run_record *>(data);
  mi_parse_record *record = run->record;
  run->action = after_command::prompt;
  if (record->kind == mi_line_kind::console_command) {
    std::string echo = record->command + "\n";
    stream_fputs(echo.c_str(), log_stream);
    // The typed text is passed as the argument and not as the template, so a "%s" inside it stays
    // as typed.
    run_cli_from_mi("%s", record->command.c_str());
    // The command itself may have switched interpreters, in which case no MI record is written.
    if (current_interpreter_is("mi") || current_interpreter_is("mi1"))
      write_result_record(record->token, "^done", out);
    return 1;
  }

  // A command accepted while the program runs answers at once; only a
  // command that set the program running leaves its answer to the stop.
  bool was_executing = target_executing();
  run->code = dispatch_mi_command(record);
  if (!target_executing() || was_executing) {
    switch (run->code) {
    case mi_result_done:
      write_result_record(record->token, "^done", out);
      break;
    case mi_result_error:
      // Without pending text the error record has already been written, as dispatch_mi_command
      // does for a refused command.
      if (pending_mi_error_text) {
        write_mi_error_record(record->token.c_str(), pending_mi_error_text->c_str());
        pending_mi_error_text.reset();
      }
      rewind_mi_output(out);
      break;
    case mi_result_caught_error:
      rewind_mi_output(out);
      run->action = after_command::caught_error;
      break;
    default:
      // Quiet handlers end here: they have answered already, and leftover fields must not leak
      // into the next record.
      rewind_mi_output(out);
      break;
    }
  } else if (sync_execution) {
    // The prompt is held back until the stop, when the completion step writes it.
    run->action = after_command::no_prompt;
  }
  return 1;
}

}  // namespace

void write_mi_error_record(const char *token, const char *text)
{
  stream_fputs(token, mi_raw_stdout);
  stream_fputs("^error,msg=\"", mi_raw_stdout);
  print_string_escaped_raw(text, '"', mi_raw_stdout);
  stream_fputs("\"\n", mi_raw_stdout);
}

void write_mi_prompt()
{
  stream_fputs("(wyr) \n", mi_raw_stdout);
  stream_flush(mi_raw_stdout);
}

void write_running_token(const char *text)
{
  if (running_command_token)
    write_token(*running_command_token);
  stream_fputs(text, mi_raw_stdout);
}

void write_mi_stopped_record(bool with_token)
{
  if (with_token)
    write_running_token("*stopped");
  else
    stream_fputs("*stopped", mi_raw_stdout);
  put_mi_output(uiout, mi_raw_stdout);
  stream_fputs("\n", mi_raw_stdout);
  // The interrupt of a later run must not take this run's token.
  previous_running_token.reset();
}

void handle_mi_input_line(const char *line, int)
{
  if (!line) {
    if (mi_raw_stdout)
      stream_flush(mi_raw_stdout);
    // The code below relies on this call not returning, since it would otherwise parse a null
    // line.
    quit_debugger_now(nullptr, 0);
  }
  owned_mi_parse_record record = parse_mi_line(line);
  if (record) {
    mi_run_record run = {record.get(), 0, after_command::prompt};
    int result = catch_exceptions(uiout, run_mi_command_record, &run, "", RETURN_MASK_ALL);
    if (result >= 0 && run.action == after_command::no_prompt)
      return;
    if (result < 0 || run.action == after_command::caught_error) {
      // Fields gathered before the failure are dropped, or they would be attached to the next
      // record written.
      rewind_mi_output(uiout);
      char *text = last_error_text();
      write_mi_error_record(record->token.c_str(), text);
      std::free(text);
    }
  }
  // A line that yields no record still gets its prompt.
  write_mi_prompt();
}

int dispatch_mi_command(mi_parse_record *record)
{
  const mi_command_row *row = record->row;
  if (row->args_fn || row->argv_fn) {
    if (target_executing()) {
      // Only the first command to arrive during a run saves the token; later ones must not
      // overwrite it. An empty string stands for a run with no token, keeping "saved" distinct
      // from "not saved".
      if (!previous_running_token)
        previous_running_token = running_command_token ? *running_command_token : "";
      if (record->command != "exec-interrupt") {
        write_token(record->token);
        stream_fputs("^error,msg=\"Cannot execute command ", mi_raw_stdout);
        print_string_escaped_raw(record->command.c_str(), '"', mi_raw_stdout);
        stream_fputs(" while target running\"\n", mi_raw_stdout);
        return mi_result_error;
      }
    }
    // Set only after the running check, so a refused command cannot take over the token that the
    // coming stop will carry.
    running_command_token = record->token;
    if (row->args_fn)
      return row->args_fn(record->args.c_str(), 0);
    return row->argv_fn(record->command.c_str(), record->argv.data(), record->argc);
  }
  if (row->cli) {
    // This path leaves running_command_token alone and does not check whether the program is
    // running.
    run_cli_from_mi(row->cli, record->args.c_str());
    return mi_result_done;
  }
  write_token(record->token);
  stream_fputs("^error,msg=\"Undefined mi command: ", mi_raw_stdout);
  print_string_escaped_raw(record->command.c_str(), '"', mi_raw_stdout);
  stream_fputs(" (missing implementation)\"\n", mi_raw_stdout);
  return mi_result_error;
}

void run_cli_from_mi(const char *template_text, const char *args)
{
  std::string line = template_text;
  // Only the first "%s" is replaced, and a template without one runs unchanged. Null arguments
  // count as empty.
  std::size_t slot = line.find("%s");
  if (slot != std::string::npos)
    line.replace(slot, 2, args ? args : "");
  dispatch_command_line(line.c_str(), 0);
}

void save_caught_error_for_mi()
{
  char *text = last_error_text();
  pending_mi_error_text = text;
  // The assignment above made a copy, so the text can be released here.
  std::free(text);
}

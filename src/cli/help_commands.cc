// Commands that tell the user about commands: help, apropos, complete, and
// the prefixes (info, show, set/show debug, show history) that list their
// sub-commands or settings when given none.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"

#include "cli/completion.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/regex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every completion of TEXT as a command line, in any order, possibly with
// repeats.
std::vector<std::string> line_completions(const char *text)
{
  std::vector<std::string> result;
  char **list = compute_line_completions(text, text, static_cast<int>(std::strlen(text)));
  for (char **p = list; list && *p; p++) {
    result.emplace_back(*p);
    std::free(*p);
  }
  std::free(list);
  return result;
}

}  // namespace

std::function<bool(const char *)> compile_doc_pattern(const char *pattern)
{
  auto compiled = std::make_shared<regex_pattern>();
  int code = posix_regex_compile(*compiled, pattern, REG_ICASE | REG_NOSUB);
  if (code != 0) {
    char message[512];
    posix_regex_error_text(code, compiled.get(), message, sizeof message);
    report_error("Error in regular expression:%s", message);
  }
  return [compiled](const char *text) {
    return text && posix_regex_execute(*compiled, text, 0, nullptr, 0) == 0;
  };
}

void help_command(const char *args, int /*from_tty*/)
{
  describe_command(args, out_stream);
}

void apropos_command(const char *args, int /*from_tty*/)
{
  if (!args || !*args)
    report_error("REGEXP string is empty");
  search_command_docs(out_stream, command_list_roots.top_list, compile_doc_pattern(args), "");
}

void complete_command(const char *args, int /*from_tty*/)
{
  std::vector<std::string> completions = line_completions(args ? args : "");
  std::sort(completions.begin(), completions.end());
  completions.erase(std::unique(completions.begin(), completions.end()), completions.end());
  for (const std::string &completion : completions)
    print_raw("%s\n", completion.c_str());
}

void info_command(const char * /*args*/, int /*from_tty*/)
{
  print_raw("\"info\" must be followed by the name of an info command.\n");
  list_commands_of_class(command_list_roots.info_list, "info ", hc_none, out_stream);
}

void show_command(const char * /*args*/, int from_tty)
{
  list_all_settings(command_list_roots.show_list, from_tty, "");
}

void set_debug_command(const char * /*args*/, int /*from_tty*/)
{
  print_raw("\"set debug\" must be followed by the name of a print subcommand.\n");
  list_commands_of_class(command_list_roots.set_debug_list, "set debug ", hc_none, out_stream);
}

void show_debug_command(const char * /*args*/, int from_tty)
{
  list_all_settings(command_list_roots.show_debug_list, from_tty, "");
}

void show_history_command(const char * /*args*/, int from_tty)
{
  list_all_settings(command_list_roots.show_history_list, from_tty, "");
}

// The top level's state that the lower layers read, and the answers of a
// debugger whose top level has not been installed.

#include "core/top_level.h"

#include "core/errors.h"

FILE *instream = nullptr;
int display_time = 0;
int display_space = 0;
int info_verbose = 0;
int history_expansion = 0;

namespace {

void no_command_runs(const char *, int)
{
}

std::optional<std::string> end_of_input(const char *, int, const char *)
{
  return std::nullopt;
}

std::optional<std::string> no_edited_line(const char *)
{
  return std::nullopt;
}

void no_commands_from_stream(FILE *)
{
}

void nothing_repeats()
{
}

void no_repeated_arguments(const char *)
{
}

int never_interactive()
{
  return 0;
}

void no_prompt(const char *)
{
}

void cannot_quit(const char *, int)
{
  report_error("The debugger cannot quit without its top level.");
}

}  // namespace

top_level_operations top_level = {
    .dispatch_command_line = no_command_runs,
    .read_command_line = end_of_input,
    .read_edited_line = no_edited_line,
    .read_commands_from_stream = no_commands_from_stream,
    .suppress_command_repeat = nothing_repeats,
    .replace_repeated_arguments = no_repeated_arguments,
    .input_is_interactive = never_interactive,
    .display_command_prompt = no_prompt,
    .quit_command = cannot_quit,
};

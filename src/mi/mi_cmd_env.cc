// The environment- commands: the working directory, the program's search
// path and the source search path, each as a field a front end parses
// (under "mi1" through the console commands).

#include "mi/mi.h"
#include "mi/mi_cmds.h"
#include "mi/mi_main.h"
#include "mi/mi_out.h"
#include "mi/mi_parse.h"

#include "cli/builtin_commands.h"
#include "core/errors.h"
#include "core/top/top.h"
#include "core/ui_out.h"
#include "exec/env_vector.h"
#include "symtab/source_files.h"

#include <string>

namespace {

// "PATH" of the program's environment when this file's initialiser ran.
std::string initial_search_path;

bool mi_version_1()
{
  return mi_output_version(uiout) == 1;
}

// Puts each argument from OPTIND on, last first, in front of PATH as one
// directory; empty arguments are skipped.
void prepend_arguments(char **argv, int argc, int optind, std::string *path)
{
  for (int i = argc - 1; i >= optind; i--)
    if (argv[i][0] != '\0')
      add_directories_to_path(argv[i], path, 0);
}

// Under "mi1" the console command TEMPLATE for each argument, last first.
void run_for_each_argument(const char *template_text, char **argv, int argc)
{
  for (int i = argc - 1; i >= 0; i--)
    run_env_cli_command(template_text, argv[i]);
}

// Whether the option "-r" was given; OPTIND is left after the options.
bool reset_option(const char *command, char **argv, int argc, const mi_option_row *options,
                  int *optind)
{
  bool reset = false;
  const char *optarg = nullptr;
  *optind = 0;
  while (mi_getopt_long(command, argc, argv, options, optind, &optarg) >= 0)
    reset = true;
  return reset;
}

}  // namespace

void run_env_cli_command(const char *template_text, const char *argument)
{
  run_cli_from_mi(template_text, argument);
}

int mi_cmd_env_pwd(const char *, char **, int argc)
{
  if (argc > 0)
    report_error("mi_cmd_env_pwd: No arguments required");
  if (mi_version_1()) {
    run_env_cli_command("pwd", nullptr);
    return mi_result_done;
  }
  emit_string_field(uiout, "cwd", process_directory().c_str());
  return mi_result_done;
}

int mi_cmd_env_cd(const char *, char **argv, int argc)
{
  if (argc != 1)
    report_error("mi_cmd_env_cd: Usage DIRECTORY");
  run_env_cli_command("cd %s", argv[0]);
  return mi_result_done;
}

int mi_cmd_env_path(const char *, char **argv, int argc)
{
  suppress_command_repeat();
  if (mi_version_1()) {
    run_for_each_argument("path %s", argv, argc);
    return mi_result_done;
  }
  int optind = 0;
  bool reset = reset_option("mi_cmd_env_path", argv, argc, environment_path_options, &optind);
  std::string path;
  if (reset) {
    path = initial_search_path;
  } else {
    const char *current = environment_lookup(program_environment, "PATH");
    path = current != nullptr ? current : "";
  }
  prepend_arguments(argv, argc, optind, &path);
  environment_assign(program_environment, "PATH", path.c_str());
  emit_string_field(uiout, "path", path.c_str());
  return mi_result_done;
}

int mi_cmd_env_dir(const char *, char **argv, int argc)
{
  suppress_command_repeat();
  if (mi_version_1()) {
    run_for_each_argument("dir %s", argv, argc);
    return mi_result_done;
  }
  int optind = 0;
  if (reset_option("mi_cmd_env_dir", argv, argc, environment_directory_options, &optind))
    reset_source_search_path();
  prepend_arguments(argv, argc, optind, &source_search_path);
  forget_last_visited_source();
  emit_string_field(uiout, "source-path", source_search_path.c_str());
  drop_cached_source_info();
  return mi_result_done;
}

void save_initial_path()
{
  const char *path = program_environment != nullptr
                         ? environment_lookup(program_environment, "PATH")
                         : nullptr;
  initial_search_path = path != nullptr ? path : "";
}

// The edit command: opens the user's editor at a source line.  The editor
// runs without a shell, its words taken from "EDITOR" and the file given as
// one argument, so a file name from the debugged program is never parsed
// as shell text.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/neighbour_standins.h"

#include "support/string_helpers.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

std::string editor_file_path(const char *directory, const char *file_name)
{
  if (!file_name)
    return "unknown";
  if (*file_name == '/')
    return file_name;
  if (!directory || !*directory)
    return std::string("./") + file_name;
  std::string path = directory;
  if (path.back() != '/')
    path += '/';
  return path + file_name;
}

int run_editor(const std::string &path, int line)
{
  const char *editor = std::getenv("EDITOR");
  if (!editor)
    editor = "/bin/ex";
  arg_vector words(split_into_args(editor));
  if (!words)
    report_error("Cannot parse the editor command \"%s\".", editor);
  // Appended rather than concatenated: GCC 12's optimiser warns wrongly
  // about the temporary of "+" + std::to_string(...).
  std::string line_argument = "+";
  line_argument += std::to_string(line);
  std::string file_argument = path;
  std::vector<char *> argv;
  for (char **word = words.get(); *word; word++)
    argv.push_back(*word);
  argv.push_back(line_argument.data());
  argv.push_back(file_argument.data());
  argv.push_back(nullptr);
  return run_program(argv[0], argv.data(), true);
}

void edit_command(const char *args, int /*from_tty*/)
{
  if (loaded_symbols.edit_position == nullptr)
    neighbour_standin::ensure_current_source_symtab();
  source_line_position position{nullptr, nullptr, 0};
  if (!loaded_symbols.edit_position(args, &position))
    return;
  run_editor(editor_file_path(position.directory, position.file_name), position.line);
}

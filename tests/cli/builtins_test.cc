// The built-in commands: what register_builtin_commands puts in the tables
// (classes, aliases by compatibility mode, settings), the working
// directory through a symbolic link, echo's escapes, the shell and editor
// children, apropos, the listing prefixes and the stand-in errors of list,
// edit and disassemble.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"

#include "core/startup_settings.h"

#include "command_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A script that prints each of its arguments on a line of its own. Standing in for the shell or
// the editor, it shows exactly how the arguments were divided.
const std::string print_args_script = std::string(WYR_TEST_SOURCE_DIR) + "/e2e/print_args.sh";

// Sets an environment variable for one scope (null: unset it).
class scoped_env {
public:
  // Only the pointer to the name is kept, so the string must outlive the object; the callers here
  // pass literals.
  scoped_env(const char *name, const char *value) : name(name)
  {
    // The old value is copied before anything is set, because the text behind getenv's pointer may
    // change when the environment does.
    if (const char *old = std::getenv(name))
      saved = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~scoped_env()
  {
    // An empty optional means that the variable did not exist. That differs from an empty value,
    // and the variable is removed again instead of being set to "".
    if (saved)
      setenv(name, saved->c_str(), 1);
    else
      unsetenv(name);
  }

private:
  const char *name;
  std::optional<std::string> saved;
};

// A temporary directory with its canonical name; removed with its contents.
class temp_dir {
public:
  temp_dir()
  {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place and returns the same buffer.
    char pattern[] = "/tmp/wyr-builtins-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    char resolved[PATH_MAX];
    // Where /tmp is itself a symbolic link, the name from mkdtemp would not match what the system
    // reports as the working directory. Tests compare with that text, so the resolved name is
    // kept.
    path = realpath(made, resolved) ? resolved : made;
  }
  ~temp_dir()
  {
    // The path comes from the fixed pattern above, so it contains no quote that could end the
    // quoting early.
    std::string command = "rm -rf '" + path + "'";
    // The command's status is checked too, so a directory that cannot be removed counts as a
    // failure of the test.
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  std::string path;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path)
{
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the children write on descriptor FD while BODY runs.
std::string child_output_on(int fd, const std::function<void()> &body)
{
  // The redirection is done on the descriptor itself, since child processes inherit descriptors
  // and know nothing of this process's streams.
  temp_dir dir;
  std::string file = dir.path + "/captured";
  int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(target, 0);
  // Text still buffered by this process would otherwise be written into the capture file, or be
  // copied into a child by fork and come out twice.
  std::fflush(nullptr);
  int saved = dup(fd);
  dup2(target, fd);
  // After dup2 the file stays open under FD, so this second descriptor is no longer needed and is
  // not passed on to the children.
  close(target);
  body();
  // Flushed while FD still leads to the file, so that what BODY printed through stdio is captured
  // as well.
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  // The text is read before dir goes out of scope, which deletes the file.
  return read_file(file);
}

// Saves the two compatibility modes and offers ways to register the commands, run a line and look
// at its output or error. The commands are not registered in SetUp, so a test can first choose the
// modes or completers that registration reads.
class builtins_test : public command_fixture {
protected:
  void SetUp() override
  {
    command_fixture::SetUp();
    saved_xdb = xdb_commands;
    saved_dbx = dbx_commands;
  }
  void TearDown() override
  {
    xdb_commands = saved_xdb;
    dbx_commands = saved_dbx;
    command_fixture::TearDown();
  }

  void register_all()
  {
    register_builtin_commands();
    init_copying_commands();
  }

  // The dispatcher's part that matters here: look the words up, then run
  // the element as a plain command or as a setting.
  void run(const char *line, int from_tty = 0)
  {
    // The lookup moves the cursor past the command words it recognises. What is left is the
    // argument text.
    const char *cursor = line;
    command_list_element *c =
        lookup_command_or_error(&cursor, command_list_roots.top_list, "", 0, 0);
    // Commands are told that there is no argument by a null pointer, not by an empty string.
    const char *args = *cursor ? cursor : nullptr;
    // Elements that are not plain commands are settings, whose value is read or changed by common
    // code and not by a function of their own.
    if (c->cmd_type != plain_cmd)
      do_setshow_command(args, from_tty, c);
    else
      invoke_command_function(c, args, from_tty);
  }

  std::string output_of_line(const char *line)
  {
    return output_of([&] { run(line); });
  }

  std::string error_of_line(const char *line)
  {
    return error_of([&] { run(line); });
  }

  // Compares whole names, unlike the command lookup, which also takes abbreviations. Aliases are
  // elements of the list and are found too.
  command_list_element *find(command_list_element *list, const char *name)
  {
    for (command_list_element *c = list; c; c = c->next)
      if (std::strcmp(c->name, name) == 0)
        return c;
    return nullptr;
  }

private:
  int saved_xdb = 0;
  int saved_dbx = 0;
};

TEST_F(builtins_test, help_classes_and_aliases_follow_the_compatibility_mode)
{
  struct mode_case {
    int xdb;
    int dbx;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // "l" is missing only in the xdb mode, "status" only in the dbx mode, and "v", "va" and "!"
  // exist only in the xdb mode. The dbx mode adds "file".
  const std::vector<mode_case> cases = {
      {0, 0, {"status", "running", "internals", "q", "h", "i", "l"}, {"v", "va", "!", "file"}},
      {1, 0, {"status", "v", "va", "!"}, {"l", "file"}},
      {0, 1, {"l", "file", "running"}, {"status", "v", "va", "!"}},
  };
  for (const mode_case &mode : cases) {
    SCOPED_TRACE("xdb " + std::to_string(mode.xdb) + " dbx " + std::to_string(mode.dbx));
    // The modes take effect when commands are registered. Without an empty list, names from the
    // previous round would still be there and the checks for absent names would fail.
    delete_command_list(&command_list_roots.top_list);
    xdb_commands = mode.xdb;
    dbx_commands = mode.dbx;
    register_all();
    for (const std::string &name : mode.present)
      EXPECT_NE(find(command_list_roots.top_list, name.c_str()), nullptr) << name;
    for (const std::string &name : mode.absent)
      EXPECT_EQ(find(command_list_roots.top_list, name.c_str()), nullptr) << name;
  }
  // The loop ended in dbx mode, so the xdb tables are built once more to look at one of their
  // aliases closely.
  xdb_commands = 1;
  dbx_commands = 0;
  delete_command_list(&command_list_roots.top_list);
  register_all();
  command_list_element *va = find(command_list_roots.top_list, "va");
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->help_class, hc_xdb);
  // The alias must point to the very element in the list, so whatever that command does is shared
  // and not copied.
  EXPECT_EQ(va->alias_of, find(command_list_roots.top_list, "disassemble"));
}

TEST_F(builtins_test, class_elements_carry_no_function_and_their_class_text)
{
  register_all();
  command_list_element *stack = find(command_list_roots.top_list, "stack");
  ASSERT_NE(stack, nullptr);
  // A class name exists only for the help texts, and the missing function is what sets it apart
  // from a command that can be run.
  EXPECT_EQ(stack->dispatch_fn, nullptr);
  EXPECT_STREQ(stack->doc, help_class_doc(hc_stack));
  // rfind with position 0 can only match at the very start, so this checks that the output begins
  // with the class text; a list of commands may follow it.
  EXPECT_EQ(output_of_line("help stack").rfind(std::string(help_class_doc(hc_stack)) + "\n", 0),
            0u);
}

TEST_F(builtins_test, settings_show_their_initial_values)
{
  register_all();
  struct show_case {
    const char *line;
    const char *expected;
  };
  const std::vector<show_case> cases = {
      {"show remotebaud", "Baud rate for remote serial I/O is 4294967295.\n"},
      {"show remotetimeout", "Timeout limit to wait for target to respond is 2.\n"},
      {"show max-user-call-depth", "The max call depth for user-defined commands is 1024.\n"},
      {"show verbose", "Verbosity is off.\n"},
      {"show history expansion", "History expansion on command input is off.\n"},
      {"show debug remote", "Debugging of remote protocol is 0.\n"},
  };
  // Reads each value through its show command, so both the initial value and the sentence around
  // it are checked.
  for (const show_case &row : cases)
    EXPECT_EQ(output_of_line(row.line), row.expected) << row.line;
}

TEST_F(builtins_test, setting_verbose_swaps_the_help_texts)
{
  register_all();
  command_list_element *set = find(command_list_roots.set_list, "verbose");
  command_list_element *show = find(command_list_roots.show_list, "verbose");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(show, nullptr);
  EXPECT_STREQ(show->doc, "Show verbosity.");
  // Only the set element is run, yet the help text of the show element has to change with it.
  do_setshow_command("on", 0, set);
  EXPECT_EQ(info_verbose, 1);
  EXPECT_STREQ(set->doc, "Set verbose printing of informational messages.");
  EXPECT_STREQ(show->doc, "Show verbose printing of informational messages.");
  // Turning the setting off must bring the short text back, so the swap works in both directions.
  do_setshow_command("off", 0, set);
  EXPECT_STREQ(show->doc, "Show verbosity.");
}

TEST_F(builtins_test, help_completes_command_names)
{
  register_all();
  command_list_element *help = find(command_list_roots.top_list, "help");
  ASSERT_NE(help, nullptr);
  ASSERT_NE(help->complete_fn, nullptr);
  const char text[] = "sh";
  // Returns an array that ends with a null pointer, or null when nothing matches. The array and
  // each string in it belong to the caller.
  char **names = help->complete_fn(text, text);
  ASSERT_NE(names, nullptr);
  std::vector<std::string> got;
  for (char **name = names; *name; name++) {
    got.emplace_back(*name);
    // Each name is copied into the vector first, so it can be freed within the loop, and the array
    // itself goes last.
    std::free(*name);
  }
  std::free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"shell", "show"}));
}

// The completers the completion module installs; here two of different
// bodies (so no optimiser folds them into one), so that each command shows
// which one it was given.
int file_completions_asked = 0;
int location_completions_asked = 0;
char **names_file(const char *, const char *)
{
  file_completions_asked++;
  return nullptr;
}
char **names_location(const char *, const char *)
{
  location_completions_asked++;
  return nullptr;
}

TEST_F(builtins_test, file_and_location_arguments_get_the_installed_completers)
{
  // Takes the current completers as it is created and puts them back when the test is left, even
  // by a failing ASSERT, which returns at once.
  struct saved_completers {
    completer_fn file = file_name_completer;
    completer_fn location = location_completer;
    ~saved_completers()
    {
      file_name_completer = file;
      location_completer = location;
    }
  } saved;
  // Assigned before register_all, since an element takes its completer at the time it is
  // registered.
  file_name_completer = names_file;
  location_completer = names_location;
  register_all();
  struct completer_case {
    const char *command;
    completer_fn expected;
  };
  const std::vector<completer_case> cases = {
      {"cd", names_file},          {"source", names_file},
      {"shell", names_file},       {"make", names_file},
      {"edit", names_location},    {"disassemble", names_location},
      {"echo", complete_default_names},
  };
  // Compares function pointers. The echo row is the counter-example: its completer is the default
  // one for names and does not depend on the installed pair.
  for (const completer_case &c : cases) {
    command_list_element *element = find(command_list_roots.top_list, c.command);
    ASSERT_NE(element, nullptr) << c.command;
    EXPECT_EQ(element->complete_fn, c.expected) << c.command;
  }
}

TEST_F(builtins_test, remotedebug_is_deprecated_for_the_debug_prefix)
{
  register_all();
  command_list_element *set = find(command_list_roots.set_list, "remotedebug");
  command_list_element *show = find(command_list_roots.show_list, "remotedebug");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(show, nullptr);
  // The mask lets other flag bits be anything but requires both of these: the command is
  // deprecated, and the user is still to be warned.
  EXPECT_EQ(set->deprecation_flags & (cmd_deprecated | deprecated_warn_user),
            cmd_deprecated | deprecated_warn_user);
  EXPECT_STREQ(set->replacement_text, "set debug remote");
  EXPECT_STREQ(show->replacement_text, "show debug remote");
  // The old and the new command share one variable, so a value set through either is seen by both.
  EXPECT_EQ(show->value_ptr, find(command_list_roots.show_debug_list, "remote")->value_ptr);
}

TEST_F(builtins_test, prefixes_without_a_sub_command_list_what_they_hold)
{
  register_all();
  // An "info" without a sub-command explains what is missing, lists the one-line summaries in
  // order and ends with the hint about help.
  EXPECT_EQ(output_of_line("info"),
            "\"info\" must be followed by the name of an info command.\n"
            "List of info subcommands:\n\n"
            "info copying -- Conditions for redistributing copies of WYR\n"
            "info set -- Show all WYR settings\n"
            "info warranty -- Various kinds of warranty you do not have\n\n"
            "Type \"help info\" followed by info subcommand name for full documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
  // Calls the function directly with a null argument, which is how a command learns that nothing
  // followed it.
  EXPECT_EQ(output_of([] { set_debug_command(nullptr, 0); }),
            "\"set debug\" must be followed by the name of a print subcommand.\n"
            "List of set debug subcommands:\n\n"
            "set debug remote -- Set debugging of remote protocol\n\n"
            "Type \"help set debug\" followed by set debug subcommand name for full "
            "documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
  // A show prefix differs from a set prefix here: it prints the values of its settings and not a
  // list of sub-commands.
  EXPECT_EQ(output_of_line("show debug"), "remote:  Debugging of remote protocol is 0.\n");
  EXPECT_EQ(output_of_line("show history"), "expansion:  History expansion on command input is off.\n");
  // show and info set list every setting, each prefix's at its place.
  std::string all = output_of_line("show");
  EXPECT_NE(all.find("debug remote:  Debugging of remote protocol is 0.\n"), std::string::npos)
      << all;
  EXPECT_NE(all.find("remotebaud:  Baud rate for remote serial I/O is 4294967295.\n"),
            std::string::npos);
  // Both commands must produce the same text, so only one of the two outputs needs detailed
  // checks.
  EXPECT_EQ(output_of_line("info set"), all);
}

TEST_F(builtins_test, apropos_matches_names_and_docs_ignoring_case)
{
  register_all();
  EXPECT_EQ(error_of_line("apropos"), "REGEXP string is empty");
  // The argument that arrives is a backslash and a parenthesis, which opens a group that never
  // closes. Only the start of the message is checked, as the rest is worded by the C library.
  EXPECT_EQ(error_of_line("apropos \\(").rfind("Error in regular expression:", 0), 0u);
  // The walk passes through aliases too, so "i" lists the info list again.
  EXPECT_EQ(output_of_line("apropos REDISTRIBUTING"),
            "info copying -- Conditions for redistributing copies of WYR\n"
            "info copying -- Conditions for redistributing copies of WYR\n"
            "show copying -- Conditions for redistributing copies of WYR\n");
  // A basic expression: "+" is an ordinary character there.
  EXPECT_EQ(output_of_line("apropos baud+rate"), "");
}

// Each result is a full command name on its own line. Without a match the command prints nothing
// and raises no error.
TEST_F(builtins_test, complete_prints_each_completion_once_in_order)
{
  register_all();
  EXPECT_EQ(output_of_line("complete he"), "help\n");
  EXPECT_EQ(output_of_line("complete ech"), "echo\n");
  EXPECT_EQ(output_of_line("complete nosuchword"), "");
}

TEST_F(builtins_test, show_version_and_the_terms_of_distribution)
{
  register_all();
  std::string version = output_of_line("show version");
  // Only the fixed start and the fixed end of the text are compared, which lets the version number
  // between them change freely.
  EXPECT_EQ(version.rfind("ZUB wyr ", 0), 0u);
  EXPECT_EQ(version.substr(version.size() - 3), "\".\n");
  // Printing the long texts may change this depth for a while, but both commands have to leave it
  // as they found it.
  int depth = quit_at_once_depth;
  std::string copying = output_of_line("show copying");
  std::string warranty = output_of_line("info warranty");
  EXPECT_EQ(quit_at_once_depth, depth);
  EXPECT_EQ(warranty.rfind("                             NO WARRANTY\n", 0), 0u);
  EXPECT_GT(copying.size(), warranty.size());
  // The warranty section closes the full terms, so the tail of the longer text, cut to the same
  // length, must equal what the warranty command prints alone.
  EXPECT_EQ(copying.substr(copying.size() - warranty.size()), warranty);
}

TEST_F(builtins_test, neighbours_missing_end_list_edit_and_disassemble)
{
  register_all();
  const char no_symbols[] = "No symbol table is loaded.  Use the \"file\" command.";
  struct error_case {
    const char *line;
    const char *error;
  };
  // A line break at the end of a message is part of the error text and has to be matched. The last
  // row gets past the symbol lookup, since two numeric addresses need no function, and fails when
  // memory at 0x10 is read.
  const std::vector<error_case> cases = {
      {"list", no_symbols},
      {"list -", no_symbols},
      {"list 10,20", no_symbols},
      {"edit", no_symbols},
      {"edit main", no_symbols},
      {"disassemble", "No frame selected.\n"},
      {"disassemble 0x1000", "No function contains specified address.\n"},
      {"disassemble main", no_symbols},
      {"disassemble 0x10 0x20", "Cannot access memory at address 0x10"},
  };
  for (const error_case &row : cases)
    EXPECT_EQ(error_of_line(row.line), row.error) << row.line;
  // Start and end are equal, so the range is empty: no memory is read, and only the first and last
  // lines of the dump appear.
  EXPECT_EQ(output_of_line("disassemble 0x10 0x10"),
            "Dump of assembler code from 0x10 to 0x10:\nEnd of assembler dump.\n");
}

TEST_F(builtins_test, echo_decodes_escapes_and_stops_at_a_final_backslash)
{
  struct echo_case {
    const char *args;
    const char *printed;
  };
  // Each backslash is doubled for the C++ literal: the second row passes a letter, a backslash and
  // an n. In the third, the octal escape 101 is 65, the letter A. A final backslash prints nothing
  // but keeps the blanks before it, and one before a line break joins the lines.
  const std::vector<echo_case> cases = {
      {nullptr, ""},
      {"a\\n", "a\n"},
      {"x\\ty\\101", "x\tyA"},
      {"a  \\", "a  "},
      {"a\\\nb", "ab"},
      {"\\\\ and \\\"", "\\ and \""},
  };
  // The test also runs with a null argument, which must not be streamed as a string; hence the
  // substitute text.
  for (const echo_case &row : cases)
    EXPECT_EQ(output_of([&] { echo_command(row.args, 0); }), row.printed)
        << (row.args ? row.args : "(none)");
}

// The second argument tells whether the command was typed at the terminal. A missing file is an
// error only then; from a script the command returns quietly, which error_of reports as "(no
// error)".
TEST_F(builtins_test, source_needs_a_name_and_is_quiet_about_a_missing_file_from_scripts)
{
  EXPECT_EQ(error_of([] { source_command(nullptr, 1); }),
            "source command requires pathname of file to source.");
  EXPECT_EQ(error_of([] { source_command("/nonexistent/cmds", 0); }), "(no error)");
  EXPECT_EQ(error_of([] { source_command("/nonexistent/cmds", 1); }),
            "/nonexistent/cmds: No such file or directory.");
}

// Works on text alone, so none of the directories has to exist and the fixture is not needed.
TEST(working_directory, relative_targets_are_joined_and_cleaned)
{
  struct cd_case {
    const char *current;
    const char *target;
    const char *result;
  };
  // For "/a/b" and "./c/../d" the single dot is dropped and ".." takes away c, which leaves
  // "/a/b/d". At the root ".." has nothing to remove, so "/a" with "../../x" gives "/x". Repeated
  // and trailing slashes go, except the one that is the root itself. The last rows show a drive
  // prefix counting as absolute and a backslash as a separator.
  const std::vector<cd_case> cases = {
      {"/a/b", "c", "/a/b/c"},
      {"/a/b/", "c", "/a/b/c"},
      {"/a/b", "./c/../d", "/a/b/d"},
      {"/a/b", "..", "/a"},
      {"/a/b", "../..", "/"},
      {"/a", "../../x", "/x"},
      {"/", "..", "/"},
      {"/a", "x//y/.", "/a/x/y"},
      {"/a", ".", "/a"},
      {"/a", "/x/y/", "/x/y"},
      {"/a", "/", "/"},
      {"/a", "C:/", "C:/"},
      {"C:/w", "d\\..\\e", "C:/w/e"},
  };
  for (const cd_case &row : cases)
    EXPECT_EQ(next_working_directory(row.current, row.target), row.result)
        << row.current << " + " << row.target;
}

// Runs each test inside a fresh directory that holds a directory "real" and a symbolic link "link"
// to it.
class directory_test : public builtins_test {
protected:
  void SetUp() override
  {
    builtins_test::SetUp();
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_cwd = buffer;
    saved_current = current_directory;
    ASSERT_EQ(mkdir((dir.path + "/real").c_str(), 0700), 0);
    // The link's target is relative, so it is resolved from the directory that contains the link.
    ASSERT_EQ(symlink("real", (dir.path + "/link").c_str()), 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The process's directory and the recorded name are separate state. They are set together,
    // because the commands under test expect them to agree.
    current_directory = dir.path;
  }
  void TearDown() override
  {
    // The process has to leave the directory before it is deleted, and the member that deletes it
    // is destroyed only after TearDown.
    EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
    current_directory = saved_current;
    builtins_test::TearDown();
  }

  temp_dir dir;
  std::string saved_cwd;
  std::string saved_current;
};

TEST_F(directory_test, pwd_after_cd_through_a_link_shows_both_names)
{
  // The recorded name keeps the link as the user typed it, while the system reports the directory
  // behind it. When the two differ, both are shown.
  EXPECT_EQ(output_of([] { cd_command("link", 1); }),
            "Working directory " + dir.path + "/link\n (canonically " + dir.path + "/real).\n");
  EXPECT_EQ(current_directory, dir.path + "/link");
  // The path is joined as text, so ".." removes "link" and the result is "real". Nothing is
  // printed because the command did not come from the terminal.
  EXPECT_EQ(output_of([] { cd_command("../real/", 0); }), "");
  EXPECT_EQ(output_of([] { pwd_command(nullptr, 1); }),
            "Working directory " + dir.path + "/real.\n");
}

TEST_F(directory_test, failures_leave_the_directory_as_it_was)
{
  EXPECT_EQ(error_of([] { cd_command(nullptr, 1); }),
            "Argument required (new working directory).");
  // The error names the directory as typed, not the joined path.
  EXPECT_EQ(error_of([] { cd_command("missing", 1); }), "missing: No such file or directory.");
  // The recorded name must change only once the system has accepted the new directory.
  EXPECT_EQ(current_directory, dir.path);
  EXPECT_EQ(error_of([] { pwd_command("x", 1); }),
            "The \"pwd\" command does not take an argument: x");
}

TEST_F(directory_test, pwd_reads_a_directory_name_of_any_length)
{
  std::string component(200, 'd');
  std::string expected = dir.path;
  // Six components of 200 characters with their slashes add 1206 characters, which takes the name
  // past 1024. A fixed buffer of that size would not hold it.
  for (int level = 0; level < 6; level++) {
    // The name is relative, so each new directory lands inside the one that the previous round
    // entered.
    ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
    EXPECT_EQ(error_of([&] { cd_command(component.c_str(), 0); }), "(no error)");
    expected += "/" + component;
  }
  ASSERT_GT(expected.size(), 1024u);
  EXPECT_EQ(output_of([] { pwd_command(nullptr, 1); }), "Working directory " + expected + ".\n");
}

TEST_F(directory_test, pwd_in_a_removed_directory_is_an_error)
{
  EXPECT_EQ(error_of([] { cd_command("real", 0); }), "(no error)");
  // The directory is removed while the process is still in it. The system then has no name to give
  // for it, and the command must turn that failure into an error.
  ASSERT_EQ(rmdir((dir.path + "/real").c_str()), 0);
  EXPECT_EQ(error_of([] { pwd_command(nullptr, 1); }),
            "Error finding name of working directory: No such file or directory");
}

TEST_F(directory_test, cd_expands_a_tilde)
{
  // The tilde is expanded from HOME, which points to the test's directory only until the end of
  // this test.
  scoped_env home("HOME", dir.path.c_str());
  EXPECT_EQ(error_of([] { cd_command("~/real", 0); }), "(no error)");
  EXPECT_EQ(current_directory, dir.path + "/real");
}

TEST_F(builtins_test, the_shell_gets_its_base_name_and_the_command_after_dash_c)
{
  {
    scoped_env shell("SHELL", print_args_script.c_str());
    // The shell gets two arguments, "-c" and the whole command as one string, so "make all" comes
    // out on a single line.
    EXPECT_EQ(child_output_on(1, [] { make_command("all", 0); }), "-c\nmake all\n");
    EXPECT_EQ(child_output_on(1, [] { make_command(nullptr, 0); }), "-c\nmake\n");
    // Without a command the shell is started with no arguments at all, so the script prints
    // nothing.
    EXPECT_EQ(child_output_on(1, [] { shell_command(nullptr, 0); }), "");
  }
  scoped_env shell("SHELL", "/bin/sh");
  // The real shell reports the name it was started under: "sh", not the full path from SHELL.
  EXPECT_EQ(child_output_on(1, [] { run_shell_command("echo $0"); }), "sh\n");
}

TEST_F(builtins_test, a_shell_that_cannot_run_reports_and_exits_127)
{
  scoped_env shell("SHELL", "/nonexistent");
  int status = 0;
  // The message is written by the child, so it is caught on descriptor 2 and not through this
  // program's own streams.
  std::string err = child_output_on(2, [&] { status = run_shell_command("true"); });
  EXPECT_EQ(err, "Cannot execute /nonexistent: No such file or directory\n");
  // The result is a raw wait status and has to be taken apart with the wait macros. 127 is the
  // shells' usual code for a command that could not be run.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST_F(builtins_test, the_shell_waits_for_its_own_child_only)
{
  pid_t other = fork();
  ASSERT_GE(other, 0);
  // _exit skips the exit handlers and stream buffers that the child inherited from the test
  // program.
  if (other == 0)
    _exit(7);
  scoped_env shell("SHELL", "/bin/sh");
  // Give the other child time to end before the shell's child is waited for.
  run_shell_command("sleep 0.2");
  int status = 0;
  // Had the shell command waited for any child, it could have collected this one, and waitpid
  // would then fail because no such child is left.
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(editor, file_path_joins_directory_and_name)
{
  struct path_case {
    const char *directory;
    const char *file;
    const char *path;
  };
  // A missing or empty directory becomes ".", an absolute file name ignores the directory, and a
  // missing file name gives the word "unknown".
  const std::vector<path_case> cases = {
      {"/src", "m.c", "/src/m.c"},   {"/src/", "m.c", "/src/m.c"},
      {nullptr, "m.c", "./m.c"},     {"", "m.c", "./m.c"},
      {"/src", "/abs/m.c", "/abs/m.c"}, {"/src", nullptr, "unknown"},
  };
  for (const path_case &row : cases)
    EXPECT_EQ(editor_file_path(row.directory, row.file), row.path);
}

TEST_F(builtins_test, the_editor_runs_without_a_shell_so_a_file_name_stays_one_argument)
{
  // EDITOR may carry options. The script receives "-n" as an argument of its own, so the value is
  // split at the blank.
  std::string editor = print_args_script + " -n";
  scoped_env env("EDITOR", editor.c_str());
  // Holds a blank, a semicolon and a command substitution. A shell would split this name and run
  // parts of it, so it shows up unchanged only if no shell is involved.
  const std::string crafted = "/tmp/a b;touch pwned$(id)";
  // The expected order is the editor's own options, then the line number after a plus sign, then
  // the file name as one argument.
  EXPECT_EQ(child_output_on(1, [&] { run_editor(crafted, 12); }),
            "-n\n+12\n" + crafted + "\n");
}

}  // namespace

// The init file: bindings of both forms, variables, the conditional
// directives and includes, the messages for lines that cannot be
// understood, files that are no init file, and the dumps of bindings,
// macros and variables.  Every case reads in a child of its own, since
// reading changes the editor's keymaps and variables.

#include "captured_errors.h"
#include "key_cases.h"

#include "lineedit/keymaps.h"
#include "lineedit/variables.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace {

// The fixture manages files and nothing else. It has no editor state to reset, since that changes
// in the child processes and ends with them.
class init_file : public testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/wyr-inputrc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override
  {
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string write(const char *name, const std::string &text) const
  {
    std::string path = directory + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string directory;
};

// What a key sequence is bound to, as text.
std::string bound_to(const char *sequence)
{
  // The slot's kind decides which of its members counts, so macros and keymaps are dealt with
  // before the command is compared with the table.
  const keymap_slot *slot = tq_lookup_sequence(sequence, &kelvo_standard_keymap);
  if (!slot)
    return "nothing";
  if (slot->kind == SLOT_MACRO)
    return "macro " + tq_macro_text(*slot->macro);
  if (slot->kind == SLOT_KEYMAP)
    return "keymap";
  // The first name in the table wins, so a command listed under several names is reported by the
  // earliest.
  for (int i = 0; i < tq_command_name_count; i++)
    if (tq_command_name_table[i].command == slot->command)
      return tq_command_name_table[i].name;
  // A command can be bound without having a name in the table. The booleans test below relies on
  // this answer for the closing brackets.
  return slot->command ? "a command" : "nothing";
}

TEST_F(init_file, bindings_variables_and_line_ends)
{
  // Line ends of both kinds are mixed, and the last line has none but still counts, unlike in the
  // history file. Keys are given by name as well as in quotes: "Control-a" is \C-a, "Meta-f" is
  // \ef and "RET" is \C-m.
  std::string path = write("rc", "# a comment\r\n"
                                 "   \t\r\n"
                                 "Control-a: end-of-line\r\n"
                                 "Meta-f: backward-word\r\n"
                                 "RET: kill-line\n"
                                 "\"\\C-xq\": \"quit\\n\"\n"
                                 "\"\\C-xw\": 'single quoted'\n"
                                 "Tab: \"<tab>\"\n"
                                 "\"\\C-xe\": no-such-command\n"
                                 "\"\\C-xz\" := yank\n"
                                 "  set  bell-style visible\n"
                                 "set Mark-Directories off\n"
                                 "\"\\C-xy\":yank");
  // The child's reports come back as a list of strings. Comparing that list in the parent also
  // catches a child that stopped early, as its later reports would be absent.
  std::vector<std::string> reports = run_in_child([path] {
    report("read " + std::to_string(tq_load_init_file(path.c_str())));
    for (const char *sequence : {"\\C-a", "\\ef", "\\C-m", "\\C-xq", "\\C-xw", "\\t", "\\C-xe",
                                 "\\C-xz", "\\C-xy"})
      report(std::string(sequence) + " " + bound_to(sequence));
    report("bell " + std::to_string(tq_bell_style) + " mark-directories " +
           std::to_string(tq_mark_directories));
  });
  // The unknown command and the ":=" line bind nothing, yet the file still reads with 0. In the
  // macro "\n" became a newline, which is written back as \C-j. Variable names ignore case, and 2
  // is the visible bell.
  std::vector<std::string> wanted = {"read 0",
                                     "\\C-a end-of-line",
                                     "\\ef backward-word",
                                     "\\C-m kill-line",
                                     "\\C-xq macro quit\\C-j",
                                     "\\C-xw macro single quoted",
                                     "\\t macro <tab>",
                                     "\\C-xe nothing",
                                     "\\C-xz nothing",
                                     "\\C-xy yank",
                                     "bell 2 mark-directories 0"};
  EXPECT_EQ(reports, wanted);
}

TEST_F(init_file, conditions)
{
  // The first condition is false, so the one nested in it has to be skipped together with its own
  // $else, although "wyr" by itself would match. Just the outer $else turns reading on again. If
  // the inner $else or $endif were taken for the outer one, comment-begin would be set.
  std::string path = write("rc", "$if mode=vi\n"
                                 "set comment-begin vi\n"
                                 "$if wyr\n"
                                 "set comment-begin nested\n"
                                 "$else\n"
                                 "set comment-begin nested-else\n"
                                 "$endif\n"
                                 "$else\n"
                                 "\"\\C-xa\": \"kelvo\"\n"
                                 "$endif\n"
                                 "$if term=xterm\n"
                                 "\"\\C-xb\": \"family\"\n"
                                 "$endif\n"
                                 "$if term=xterm-256color\n"
                                 "\"\\C-xc\": \"whole name\"\n"
                                 "$endif\n"
                                 "$if term=vt100\n"
                                 "\"\\C-xd\": \"other terminal\"\n"
                                 "$endif\n"
                                 "$if WYR\n"
                                 "\"\\C-xe\": \"application\"\n"
                                 "$else\n"
                                 "\"\\C-xf\": \"not the application\"\n"
                                 "$endif\n"
                                 "$if mode=other\n"
                                 "\"\\C-xg\": \"unknown mode\"\n"
                                 "$endif\n");
  std::vector<std::string> reports = run_in_child([path] {
    // The names are set before the read because a condition is decided at the moment its line is
    // reached.
    tq_app_name = "wyr";
    tq_terminal_type = "xterm-256color";
    tq_load_init_file(path.c_str());
    report("comment-begin " + tq_comment_begin);
    for (const char *sequence : {"\\C-xa", "\\C-xb", "\\C-xc", "\\C-xd", "\\C-xe", "\\C-xf",
                                 "\\C-xg"})
      report(std::string(sequence) + " " + bound_to(sequence));
  });
  // comment-begin is still empty, so none of the three skipped lines took effect. A terminal
  // condition matches either the whole name or the part before the dash, so both "xterm" and
  // "xterm-256color" hold. The application name is compared without regard to case.
  std::vector<std::string> wanted = {"comment-begin ",
                                     "\\C-xa macro kelvo",
                                     "\\C-xb macro family",
                                     "\\C-xc macro whole name",
                                     "\\C-xd nothing",
                                     "\\C-xe macro application",
                                     "\\C-xf nothing",
                                     "\\C-xg nothing"};
  EXPECT_EQ(reports, wanted);
}

TEST_F(init_file, lines_that_cannot_be_understood)
{
  std::string path = write("rc", "\"\\C-y: yank\n"
                                 "$frobnicate now\n"
                                 "$else\n"
                                 "$endif\n"
                                 "\"\\C-\": beginning-of-line\n"
                                 "\"\\\": beginning-of-line\n"
                                 "\"ab\\\n"
                                 "set\n"
                                 ":\n"
                                 "\"\\C-xa\": \"still read\"\n"
                                 "$if mode=vi\n"
                                 "\"\\C-xb\": \"skipped\"\n");
  std::string errors = directory + "/errors";
  std::vector<std::string> reports = run_in_child([path, errors] {
    // The editor's first set-up is done (with no init file of its own).
    setenv("INPUTRC", "/dev/null", 1);
    tq_input_stream = std::fopen("/dev/null", "r");
    tq_output_stream = std::fopen("/dev/null", "w");
    // The set-up is done before errors are captured and before the file is read, so that the
    // second call below is an ordinary start of a line and not the first one.
    tq_init_editor();
    captured_errors capture(errors);
    tq_load_init_file(path.c_str());
    report(capture.text());
    report(bound_to("\\C-xa"));
    // This line stood behind the open $if mode=vi, so it must have been skipped.
    report(bound_to("\\C-xb"));
    // The $if left open does not outlive the file: every edited line
    // starts reading afresh.
    tq_init_editor();
    report(tq_init_file_skipping ? "still skipping" : "reading again");
  });
  std::string file = path;
  std::string wanted_errors = "tessel: " + file + ": line 1: no closing `\"' in key binding\n" +
                              "tessel: " + file + ": line 2: unknown parser directive\n" +
                              "tessel: " + file + ": line 3: $else found without matching $if\n" +
                              "tessel: " + file + ": line 4: $endif without matching $if\n" +
                              "tessel: " + file + ": line 6: no closing `\"' in key binding\n" +
                              "tessel: " + file + ": line 7: no closing `\"' in key binding\n";
  std::vector<std::string> wanted = {wanted_errors, "macro still read", "nothing",
                                     "reading again"};
  EXPECT_EQ(reports, wanted);
}

TEST_F(init_file, includes)
{
  std::string inner = write("inner", "\"\\C-xa\": \"from inner\"\n$bogus\n");
  std::string outer =
      write("outer", "\"\\C-xb\": \"from outer\"\n$include " + inner + "\n$bogus\n");
  // A file that includes itself is refused past sixteen levels, and each
  // level still reads the rest of its lines.
  std::string self = directory + "/self";
  // The setting comes after the include, so it takes effect only if reading goes on once the
  // nested read has returned or been refused.
  write("self", "$include " + self + "\nset completion-query-items 7\n");
  std::string errors = directory + "/errors";
  std::vector<std::string> reports = run_in_child([outer, self, errors] {
    captured_errors capture(errors);
    report("outer " + std::to_string(tq_load_init_file(outer.c_str())));
    report(bound_to("\\C-xa") + ", " + bound_to("\\C-xb"));
    // The read still counts as a success: the refused include is reported once, by the deepest
    // level, and does not become the result of the outermost file.
    report("self " + std::to_string(tq_load_init_file(self.c_str())));
    report("query items " + std::to_string(tq_completion_query_items));
    report(capture.text());
  });
  // The order of the messages follows the order of reading: the inner file's error comes first
  // because the include stands before the outer file's bad line.
  std::vector<std::string> wanted = {
      "outer 0", "macro from inner, macro from outer", "self 0", "query items 7",
      "tessel: " + inner + ": line 2: unknown parser directive\n" + "tessel: " + outer +
          ": line 3: unknown parser directive\n" + "tessel: " + self +
          ": line 1: $include nested deeper than 16 files\n"};
  EXPECT_EQ(reports, wanted);
}

TEST_F(init_file, the_file_chosen_and_files_that_are_none)
{
  // The same key is bound to a different text in each file, so what it is bound to tells which
  // file was read last.
  std::string first = write("first", "\"\\C-xa\": \"first\"\n");
  std::string second = write("second", "\"\\C-xa\": \"second\"\n");
  std::string fifo = directory + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string home = directory;
  std::vector<std::string> reports = run_in_child([first, second, fifo, home] {
    // HOME points to the test's directory and INPUTRC is removed, so neither the user's init file
    // nor a setting from outside can be picked up.
    setenv("HOME", home.c_str(), 1);
    unsetenv("INPUTRC");
    // Each read and then what it bound.
    auto read = [](const char *what, const char *name) {
      // The result is stored first because the operands of the expression below may be evaluated
      // in either order, and the binding must be looked up after the read.
      int result = tq_load_init_file(name);
      report(std::string(what) + " " + std::to_string(result) + " " + bound_to("\\C-xa"));
    };
    read("no file", nullptr);
    // The file is made after the read without a name has failed with ENOENT, so the same call
    // succeeds the second time.
    std::ofstream(home + "/.inputrc") << "\"\\C-xa\": \"home\"\n";
    read("home", nullptr);
    // Once a file has been read, its name is kept, so a later read without a name uses that one
    // again and this new value has no effect.
    setenv("INPUTRC", second.c_str(), 1);
    read("remembered", nullptr);
    read("given", first.c_str());
    // The line is appended behind the first binding of the same key and so replaces it. The
    // command below reads the file given last, not the one in HOME, which shows that an explicit
    // name is remembered too.
    std::ofstream(first, std::ios::app) << "\"\\C-xa\": \"first again\"\n";
    int result = tq_cmd_re_read_init_file(1, 0);
    report("re-read " + std::to_string(result) + " " + bound_to("\\C-xa"));
    report(std::string("missing ") +
           (tq_load_init_file((home + "/missing").c_str()) == ENOENT ? "ENOENT" : "?"));
    report(std::string("directory ") + (tq_load_init_file(home.c_str()) == EISDIR ? "EISDIR" : "?"));
    // A FIFO without a writer reads as an empty file and does not block. It succeeds and changes
    // nothing, so the binding from before is still there.
    read("fifo", fifo.c_str());
    read("tilde", "~/.inputrc");
  });
  // The last case shows that a leading tilde is replaced by HOME: the key goes back to the text of
  // the file there.
  std::vector<std::string> wanted = {
      "no file " + std::to_string(ENOENT) + " nothing", "home 0 macro home",
      "remembered 0 macro home", "given 0 macro first", "re-read 0 macro first again",
      "missing ENOENT", "directory EISDIR", "fifo 0 macro first again", "tilde 0 macro home"};
  EXPECT_EQ(reports, wanted);
}

TEST_F(init_file, random_bytes_and_long_lines_do_no_harm)
{
  // The seed is fixed and the generator is defined by the standard, so a file that breaks the
  // parser is the same on the next run.
  std::mt19937 random(31337);
  std::vector<std::string> files;
  for (int i = 0; i < 20; i++) {
    std::string text;
    int length = static_cast<int>(random() % 4000);
    // Random bytes alone would seldom form a directive, so about one piece in three is taken from
    // this list, which gets the text deeper into the parser. The NUL is built by count, as a
    // literal of it would be an empty string.
    const std::string pieces[] = {"\"", "\\", "\\C-", "\\M-", ":", " ", "\n", "$if ", "$else\n",
                                  "$endif\n", "set ", "'", "\r\n", std::string(1, '\0')};
    for (int j = 0; j < length; j++)
      text += random() % 3 ? std::string(1, static_cast<char>(random() % 256))
                           : pieces[random() % std::size(pieces)];
    files.push_back(write(("random" + std::to_string(i)).c_str(), text));
  }
  // A key, a macro and a variable name of a mebibyte each. The short binding after them shows that
  // the reader finds the start of the next line again.
  files.push_back(write("long", "\"" + std::string(1 << 20, 'a') + "\": \"" +
                                    std::string(1 << 20, 'b') + "\"\nset " +
                                    std::string(1 << 20, 'c') + "\n\"\\C-xa\": \"after\"\n"));
  std::string errors = directory + "/errors";
  std::vector<std::string> reports = run_in_child([files, errors] {
    // Random text gives many messages, and capturing them keeps them out of the test's output.
    captured_errors capture(errors);
    for (const std::string &file : files)
      if (tq_load_init_file(file.c_str()) != 0)
        report("not read: " + file);
    capture.text();
    report(bound_to("\\C-xa"));
  });
  // A file that could not be read would add a report, and a child that crashed would leave out the
  // last one, so this one comparison covers both.
  EXPECT_EQ(reports, std::vector<std::string>{"macro after"});
}

TEST(init_variables, set_by_name)
{
  // `after` may name another variable than the one set: the unknown name is followed by a look at
  // completion-query-items, which must keep its default.
  struct variable_case {
    const char *name;
    const char *value;
    int result;
    const char *after;  // "name=value" of the variable afterwards
  };
  // Numbers are held in range: -5 becomes 0 and a value too large for an int becomes 2147483647. A
  // refused value gives 1 and leaves the variable as it was, but an unknown variable gives 0.
  // Terminators end at the closing quote if there is one, otherwise at the first blank, so "xy z"
  // gives "xy".
  const std::vector<variable_case> cases = {
      {"completion-query-items", "-5", 0, "completion-query-items=0"},
      {"completion-query-items", "", 0, "completion-query-items=100"},
      {"completion-query-items", "37", 0, "completion-query-items=37"},
      {"completion-query-items", "99999999999", 0, "completion-query-items=2147483647"},
      {"bell-style", "loud", 1, "bell-style=audible"},
      {"bell-style", "visible", 0, "bell-style=visible"},
      {"Bell-Style", "NONE", 0, "bell-style=none"},
      {"bell-style", "off", 0, "bell-style=none"},
      {"bell-style", "", 0, "bell-style=audible"},
      {"comment-begin", "", 1, "comment-begin=#"},
      {"comment-begin", "//", 0, "comment-begin=//"},
      {"editing-mode", "vim", 0, "editing-mode=vi"},
      {"editing-mode", "kelvo", 0, "editing-mode=kelvo"},
      {"editing-mode", "ed", 1, "editing-mode=kelvo"},
      {"keymap", "vi-insert", 0, "keymap=vi-insert"},
      {"keymap", "nowhere", 1, "keymap=kelvo"},
      {"isearch-terminators", "\"\\C-a\\C-b\" rest", 0, "isearch-terminators=\\C-a\\C-b"},
      {"isearch-terminators", "xy z", 0, "isearch-terminators=xy"},
      {"no-such-variable", "on", 0, "completion-query-items=100"},
  };
  for (const variable_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    std::string name = c.name;
    std::string value = c.value;
    // A new child for each case starts from the defaults, so the expected values do not depend on
    // the cases before.
    std::vector<std::string> reports = run_in_child([name, value] {
      report(std::to_string(tq_set_variable(name.c_str(), value.c_str())));
      // The whole table is reported and searched afterwards, so neither the position of a variable
      // nor a change made through another name matters.
      for (int i = 0; i < tq_value_variable_count; i++)
        report(std::string(tq_value_variables[i].name) + "=" +
               tq_value_variables[i].text().value_or("(none)"));
    });
    // This stops the test when the child reported nothing, since the next line reads the first
    // element.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], std::to_string(c.result));
    EXPECT_NE(std::find(reports.begin(), reports.end(), c.after), reports.end())
        << testing::PrintToString(reports);
  }
}

TEST(init_variables, booleans)
{
  std::vector<std::string> reports = run_in_child([] {
    // On, in either case, 1 and an empty value switch a boolean on, and other words switch it off,
    // even "yes". The loop reports mismatches alone, so the expected list has no line for it.
    const std::pair<const char *, int> values[] = {{"on", 1}, {"ON", 1}, {"1", 1}, {"", 1},
                                                   {"off", 0}, {"yes", 0}, {"0", 0}};
    for (const auto &[value, on] : values) {
      tq_set_variable("visible-stats", value);
      if (tq_visible_stats != on)
        report(std::string("visible-stats ") + value);
    }
    // meta-flag is another name for input-meta and sets the same flag.
    tq_set_variable("META-FLAG", "on");
    report("input-meta " + std::to_string(tq_eight_bit_input));
    // This boolean has no value of its own: it writes the bell style, 2 for visible when on and 1
    // for audible when off.
    tq_set_variable("prefer-visible-bell", "on");
    report("bell " + std::to_string(tq_bell_style));
    tq_set_variable("prefer-visible-bell", "off");
    report("bell " + std::to_string(tq_bell_style));
    // Switching this on binds the three closing brackets to a command that is not in the name
    // table, and switching it off gives them back to self-insert.
    tq_set_variable("blink-matching-paren", "on");
    report(bound_to(")") + " " + bound_to("]") + " " + bound_to("}"));
    tq_set_variable("blink-matching-paren", "off");
    report(bound_to(")"));
  });
  std::vector<std::string> wanted = {"input-meta 1", "bell 2", "bell 1", "a command a command a command",
                                     "self-insert"};
  EXPECT_EQ(reports, wanted);
}

TEST(init_dumps, variables_functions_and_macros)
{
  // Bound for the test: C-^ dump-variables, M-C-d dump-functions,
  // M-C-m dump-macros.
  auto setup = [] {
    tq_bind_one_key(tq_control('^'), tq_cmd_dump_variables);
    tq_bind_sequence_to_command("\\e\\C-d", tq_cmd_dump_functions, nullptr);
    tq_bind_sequence_to_command("\\e\\C-n", tq_cmd_dump_macros, nullptr);
    tq_bind_sequence_to_macro("\\C-xq", "quit\\n", nullptr);
    // The dump shows the value that was stored, not the text given, so -5 appears as 0 in both
    // forms.
    tq_set_variable("completion-query-items", "-5");
    tq_set_variable("isearch-terminators", "\"\\C-a\"");
  };
  // The set-up runs in the session's process, before the first line is read, because bindings made
  // in the parent would not reach the editor there.
  pty_session session({}, [setup] {
    setup();
    read_lines_until_eof();
  });
  session.settle();
  // Some text is typed first to show that a dump leaves the line being edited alone. Settling
  // after each key collects the output of one dump before the next starts.
  session.type("ab" + ctrl('^'));
  std::string sentences = session.settle();
  // A numeric argument switches a dump from sentences to lines that an init file could hold.
  session.type(meta("1") + ctrl('^'));
  std::string readable = session.settle();
  session.type(meta(ctrl('d')));
  std::string functions = session.settle();
  session.type(meta("1") + meta(ctrl('d')));
  std::string readable_functions = session.settle();
  session.type(meta(ctrl('n')));
  std::string macros = session.settle();
  session.type(meta("1") + meta(ctrl('n')) + RET);
  std::string readable_macros = session.settle();
  // Enter was sent with the last dump, so the line read must be "ab", without a trace of the keys
  // that asked for the dumps.
  EXPECT_EQ(session.finish(), expected({"ab"})) << "the line stays as it was";

  // Position 0 is required, not just a match: the dump has to start on a new line right below the
  // edited text.
  EXPECT_EQ(sentences.find("ab\r\nblink-matching-paren is set to `on'\n"), 0u)
      << testing::PrintToString(sentences);
  for (const char *line : {"completion-query-items is set to `0'\n",
                           "bell-style is set to `audible'\n", "comment-begin is set to `#'\n",
                           "editing-mode is set to `kelvo'\n",
                           "isearch-terminators is set to \"\\C-a\"\n",
                           "keymap is set to `kelvo'\n", "meta-flag is set to `off'\n"})
    EXPECT_NE(sentences.find(line), std::string::npos) << line;
  EXPECT_NE(sentences.find("(wyr) ab"), std::string::npos) << "the line is drawn again below";
  for (const char *line : {"set completion-query-items 0\n", "set visible-stats off\n",
                           "set isearch-terminators \"\\C-a\"\n"})
    EXPECT_NE(readable.find(line), std::string::npos) << line;
  EXPECT_NE(functions.find("yank can be found on \"\\C-y\".\n"), std::string::npos);
  EXPECT_NE(functions.find("dump-variables can be found on \"\\C-^\".\n"), std::string::npos);
  EXPECT_NE(functions.find("menu-complete is not bound to any keys\n"), std::string::npos);
  // Keys of a command bound to many are cut off after five, with dots for the rest. Quotes in the
  // keys are escaped.
  EXPECT_NE(functions.find("self-insert can be found on \" \", \"!\", \"\\\"\", \"#\", \"$\", "
                           "...\n"),
            std::string::npos);
  EXPECT_NE(readable_functions.find("\"\\e.\": yank-last-arg\n"), std::string::npos);
  // In the readable form a command without keys becomes a comment, so reading the output back
  // would skip it.
  EXPECT_NE(readable_functions.find("# menu-complete (not bound)\n"), std::string::npos);
  EXPECT_NE(macros.find("\\C-xq outputs quit\\C-j\n"), std::string::npos)
      << testing::PrintToString(macros);
  // Both sides are quoted and escaped here, so the line has the form of a macro binding. The
  // newline given as "\n" is written as \C-j in this form as well as in the sentence above.
  EXPECT_NE(readable_macros.find("\"\\C-xq\": \"quit\\C-j\"\n"), std::string::npos);
}

}  // namespace

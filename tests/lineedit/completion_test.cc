// Completion at a fresh editor on a pseudo-terminal, of file names in a
// directory each test builds: the common part inserted, a sole match
// finished with a blank or a '/', the matches listed in columns (checked
// against the directory as readdir gives it), the question before many,
// the pager, menu completion, quotes, and generators of the test's own.

#include "captured_errors.h"
#include "key_cases.h"

#include "lineedit/completion.h"
#include "lineedit/keymaps.h"
#include "lineedit/variables.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

const std::string TAB = "\t";
// Lists the matches at once, without the first TAB that changes nothing, and inserts nothing
// itself.
const std::string list_keys = meta("?");

// Fixture that gives each test a new directory and removes it with all its contents afterwards.
// What a SETUP function sets holds for that editor alone, so one test can check a setting and then
// the default without putting anything back.
class completion : public testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wyr-complete-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override
  {
    // Recursive, since tests leave subdirectories, links and a fifo here as well as plain files.
    std::string command = "rm -rf '" + directory + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void touch(const std::string &name, mode_t mode = 0644) const
  {
    std::string path = directory + "/" + name;
    // The stream is a temporary, so the file exists and is closed again before chmod looks for it.
    // Setting the mode with chmod keeps the umask from taking bits away, which the executable of
    // the visible-stats case relies on.
    std::ofstream(path) << "";
    chmod(path.c_str(), mode);
  }
  void make_directory(const std::string &name) const
  {
    ASSERT_EQ(mkdir((directory + "/" + name).c_str(), 0755), 0);
  }
  // The names print, printf, abc and sub/ of the cases that follow.
  void basic_names() const
  {
    // The names are chosen for their prefixes: "ab" and "su" have a sole match, a file and a
    // directory, while "pr" has two. As print is itself the beginning of printf, completing "pr"
    // stops at a name that exists and is still ambiguous.
    touch("abc");
    touch("print");
    touch("printf");
    make_directory("sub");
  }
  // The editor reads lines in the test's directory; SETUP runs first.
  pty_session editor(const std::function<void()> &setup = nullptr) const
  {
    // The lambda takes copies of the path and of SETUP and so depends on nothing in the fixture.
    // The chdir is what lets the cases type bare names such as "ab" instead of the temporary path.
    std::string where = directory;
    return pty_session({}, [where, setup] {
      if (chdir(where.c_str()) != 0)
        _exit(6);
      // Before the first line is read, so that bindings, variables and hooks already hold for the
      // first key.
      if (setup)
        setup();
      read_lines_until_eof();
    });
  }
  std::vector<std::string> lines(const std::string &keys,
                                 const std::function<void()> &setup = nullptr) const
  {
    // Settling first takes in the output of the start, and only then are the keys sent. The result
    // is the lines the editor accepted, not what it drew.
    pty_session session = editor(setup);
    session.settle();
    session.type(keys);
    return session.finish();
  }
  void check(const std::vector<key_case> &cases,
             const std::function<void()> &setup = nullptr) const
  {
    // An editor for each case, so that no undo record, earlier TAB or leftover text of one case
    // can affect the next; the directory is shared by them.
    for (const key_case &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(lines(c.keys, setup), expected(c.lines));
    }
  }
  // The directory's entries as readdir gives them, in strcmp order,
  // without "." and "..".
  std::vector<std::string> entries() const
  {
    std::vector<std::string> names;
    DIR *dir = opendir(directory.c_str());
    // A null entry ends the loop. Each name is copied into a string at once, because the next
    // readdir may overwrite the entry.
    while (const dirent *entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
    // Plain byte order, whatever the locale: capitals come before '_', and '_' before small
    // letters, so Zeta, _under, abc.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
      return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
  }
  std::string directory;
};

// The words of a listing: what the editor wrote between the newline after
// the line and the prompt drawn again below.
std::vector<std::string> listed(const std::string &written)
{
  // The first newline ends the typed line and the last prompt is the one below the listing. If
  // either is missing, or the prompt comes first, the result is empty, which the tests read as
  // "nothing was listed". Splitting at white space drops the padding of the columns, but also cuts
  // a name with a blank in two.
  std::size_t start = written.find('\n');
  std::size_t end = written.rfind("(wyr) ");
  std::vector<std::string> words;
  if (start == std::string::npos || end == std::string::npos || end < start)
    return words;
  std::istringstream text(written.substr(start, end - start));
  for (std::string word; text >> word;)
    words.push_back(word);
  return words;
}

// Rows of a listing down the columns for the names, in rows of ROWS.
std::vector<std::string> column_order(const std::vector<std::string> &names, std::size_t rows)
{
  // Names run down the columns while a terminal is read along the rows, so row r holds the names
  // r, r + ROWS, r + 2 * ROWS and so on. Five names a to e in 2 rows come out as a c e, then b d;
  // a short last column needs no special case.
  std::vector<std::string> order;
  for (std::size_t row = 0; row < rows; row++)
    for (std::size_t i = row; i < names.size(); i += rows)
      order.push_back(names[i]);
  return order;
}

TEST_F(completion, file_names_completed)
{
  basic_names();
  // Two cases depend on where the cursor stands. In "ab x" two C-b put it right after "ab", where
  // the blank that follows already ends the word. In "su/" one C-b puts it before the slash, which
  // then serves for the completed name. In the undo case the first C-_ removes the blank and the
  // second the inserted "c".
  check({
      {"a sole match gets a blank", "file ab" + TAB + RET, {"file abc "}},
      {"a directory gets a slash", "file su" + TAB + RET, {"file sub/"}},
      {"then its entries", "file su" + TAB + TAB + "x" + RET, {"file sub/x"}},
      {"two matches insert their common part", "file pr" + TAB + RET, {"file print"}},
      {"no match changes nothing", "file zz" + TAB + RET, {"file zz"}},
      {"inside the line no blank follows", "ab x" + ctrl('b') + ctrl('b') + TAB + RET,
       {"abc x"}},
      {"M-* inserts every match", "file pr" + meta("*") + RET, {"file print printf "}},
      {"undone in two steps: the blank, then the match",
       "file ab" + TAB + ctrl('_') + ctrl('_') + RET, {"file ab"}},
      {"a slash already there is not doubled", "cd su/" + ctrl('b') + TAB + RET, {"cd sub/"}},
  });
}

TEST_F(completion, the_second_tab_lists_after_one_that_changed_nothing)
{
  basic_names();
  // The bell is seen as the terminal's visible one.
  pty_session session = editor([] { tq_set_variable("bell-style", "visible"); });
  session.settle();
  // print is already the common part of print and printf, so this TAB has nothing to insert.
  session.type("file print" + TAB);
  std::string first = session.settle();
  session.type(TAB);
  std::string second = session.settle();
  // The first of these TABs turns "pr" into "print" and therefore does not count towards a
  // listing. The second is the first to change nothing, so it only rings, and the TAB sent after
  // it lists.
  session.type(ctrl('u') + "pr" + TAB + TAB);
  std::string changed_then_not = session.settle();
  session.type(TAB);
  std::string third = session.settle();
  session.type(ctrl('u') + RET);
  session.finish();
  EXPECT_EQ(listed(first), std::vector<std::string>{}) << "the first TAB only rings";
  EXPECT_NE(first.find("\x1b[?5h"), std::string::npos) << "but it rings";
  // The wider name has 6 characters and columns are 2 apart, so print is padded with three blanks
  // to 8.
  EXPECT_NE(second.find("\nprint   printf\n"), std::string::npos)
      << testing::PrintToString(second);
  // Comparing everything from the last prompt on shows that the line is redrawn whole and that
  // nothing is written after it.
  EXPECT_EQ(second.substr(second.rfind("(wyr) ")), "(wyr) file print");
  EXPECT_EQ(listed(changed_then_not), std::vector<std::string>{})
      << "after a TAB that changed the line, the next one completes again";
  EXPECT_EQ(listed(third), (std::vector<std::string>{"print", "printf"}));
}

TEST_F(completion, a_listing_is_the_directory_as_readdir_gives_it)
{
  basic_names();
  // Together with the basic names and the directory below these make thirteen: capitals,
  // punctuation, a dot file and names that are prefixes of each other, where a different sort
  // order would show.
  for (const char *name : {"a.out", "Zeta", "_under", "b-c", "m", "mm", "mmm", ".hidden"})
    touch(name);
  make_directory("zz dir");
  std::vector<std::string> names = entries();
  pty_session session = editor();
  session.settle();
  // On an empty line every entry matches, the dot file included, which is why entries() leaves out
  // only "." and "..".
  session.type(list_keys);
  std::string written = session.settle();
  session.type(RET);
  session.finish();
  // Thirteen names, the widest of 7 columns: 8 to a row, 2 rows.
  std::vector<std::string> words = listed(written);
  std::vector<std::string> wanted;
  // The widest name is .hidden, 7 characters and 2 of spacing, and 80 / 9 gives 8 columns. "zz
  // dir" is wanted as two words because listed() splits at the blank. Directories are wanted
  // without a slash, as visible-stats is not set here.
  for (const std::string &name : column_order(names, 2))
    if (name == "zz dir") {
      wanted.push_back("zz");
      wanted.push_back("dir");
    } else {
      wanted.push_back(name);
    }
  EXPECT_EQ(words, wanted) << testing::PrintToString(written);
}

TEST_F(completion, many_matches_ask_first_and_page)
{
  for (int i = 0; i < 150; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "f%03d", i);
    touch(name);
  }
  pty_session session = editor();
  session.settle();
  // The names run from f000 to f149 and differ from their second character on, so "f" is the whole
  // common part. The first TAB changes nothing and the second asks.
  session.type("file f" + TAB + TAB);
  std::string asked = session.settle();
  session.type("n");
  std::string declined = session.settle();
  // One TAB is enough to be asked again after the "n".
  session.type(TAB + "y");
  std::string listing = session.settle();
  session.type(ctrl('u') + RET);
  session.finish();
  EXPECT_NE(asked.find("\nDisplay all 150 possibilities? (y or n)"), std::string::npos);
  EXPECT_EQ(declined.find("f000"), std::string::npos) << "no lists nothing";
  EXPECT_NE(declined.find("(wyr) file f"), std::string::npos) << "and draws the line again";
  // 13 names to a row of 80 columns, 12 rows: no screenful.
  EXPECT_EQ(listing.find("--More--"), std::string::npos);
  // With 12 rows, neighbours in a row are 12 names apart: f000, f012, f024. The last row begins
  // with f011.
  EXPECT_NE(listing.find("f000  f012  f024"), std::string::npos);
  EXPECT_NE(listing.find("f011  f023"), std::string::npos);
}

TEST_F(completion, long_names_one_to_a_row_with_the_pager)
{
  // Names of 38 characters are 40 columns wide: one to a row of 80, so
  // thirty rows stop for --More-- after 23.
  std::vector<std::string> names;
  for (int i = 0; i < 30; i++) {
    // The number always has two digits, so the sorted order is the order of creation and names[i]
    // is row i of the listing. The length is 1 + 35 + 2 = 38.
    std::string name = "n" + std::string(35, 'x') + (i < 10 ? "0" : "") + std::to_string(i);
    touch(name);
    names.push_back(name);
  }
  pty_session session = editor();
  session.settle();
  session.type(list_keys);
  std::string first_page = session.settle();
  // The first page holds rows 0 to 22. Return adds row 23 and stops again, and the blank then
  // shows the six rows left, 24 to 29, which fit without another stop.
  session.type("\r");
  std::string one_more = session.settle();
  session.type(" ");
  std::string rest = session.settle();
  // A second listing, left at its first stop, to see that "q" writes no further row and brings the
  // prompt back.
  session.type(list_keys);
  session.settle();
  session.type("q");
  std::string stopped = session.settle();
  session.type(RET);
  session.finish();
  EXPECT_NE(first_page.find(names[0] + "\n" + names[1] + "\n"), std::string::npos)
      << "one name to a row";
  EXPECT_NE(first_page.find(names[22] + "\n--More--"), std::string::npos)
      << testing::PrintToString(first_page);
  EXPECT_EQ(first_page.find(names[23]), std::string::npos);
  EXPECT_NE(one_more.find(names[23] + "\n--More--"), std::string::npos)
      << "return shows one row more";
  EXPECT_NE(rest.find(names[29] + "\n"), std::string::npos);
  EXPECT_EQ(rest.find("--More--"), std::string::npos);
  EXPECT_EQ(stopped.find(names[23]), std::string::npos) << "q stops the listing";
  EXPECT_NE(stopped.find("(wyr) "), std::string::npos);
}

TEST_F(completion, hidden_files_links_and_types)
{
  basic_names();
  touch(".hidden");
  touch("exe", 0755);
  ASSERT_EQ(mkfifo((directory + "/fifo").c_str(), 0600), 0);
  // The target is relative to the directory of the link, so lnk leads to sub there.
  ASSERT_EQ(symlink("sub", (directory + "/lnk").c_str()), 0);
  // A link takes two steps: completing "ln" gives the bare name with neither blank nor slash, and
  // only a TAB on the whole name adds the slash.
  check({
      {"a link to a directory typed in part gets nothing", "ln" + TAB + RET, {"lnk"}},
      {"typed whole it gets a slash", "lnk" + TAB + RET, {"lnk/"}},
      {"a dot file by its dot", ".h" + TAB + RET, {".hidden "}},
  });
  auto visible_stats = [] { tq_set_variable("visible-stats", "on"); };
  pty_session session = editor(visible_stats);
  session.settle();
  session.type(list_keys);
  std::string written = session.settle();
  session.type(RET);
  session.finish();
  std::vector<std::string> words = listed(written);
  // Searching for whole words checks the marks both ways: exe must carry its '*', and abc and
  // .hidden must have none. The link shows '@' although it leads to a directory.
  for (const char *shown : {"exe*", "fifo|", "lnk@", "sub/", "abc", ".hidden"})
    EXPECT_NE(std::find(words.begin(), words.end(), shown), words.end())
        << shown << " in " << testing::PrintToString(words);
}

TEST_F(completion, no_hidden_files_for_an_empty_word_when_they_are_off)
{
  touch(".hidden");
  touch("shown");
  auto no_hidden = [] { tq_set_variable("match-hidden-files", "off"); };
  // With the dot file left out, the empty word has a sole match and is finished with a blank.
  check({{"only the shown file", TAB + RET, {"shown "}},
         {"a dot typed still finds it", ".h" + TAB + RET, {".hidden "}}},
        no_hidden);
  // .hidden and shown have no common beginning, so the TAB inserts nothing and the accepted line
  // is empty.
  check({{"both with them on", TAB + RET, {""}}});
}

TEST_F(completion, menu_completion_cycles)
{
  basic_names();
  auto bind = [] { tq_bind_one_key(tq_control('^'), tq_cmd_menu_complete); };
  const std::string menu = ctrl('^');
  // The typed word is one stop of the cycle, so two matches make a round of three: print, printf,
  // pr, and print again at the fourth key. A negative argument steps the other way, from the typed
  // word straight to the last match. A sole match is finished with a blank, and a second key
  // leaves it so.
  check(
      {
          {"the first match", "pr" + menu + RET, {"print "}},
          {"the second", "pr" + menu + menu + RET, {"printf "}},
          {"back to the typed word", "pr" + menu + menu + menu + RET, {"pr"}},
          {"and round again", "pr" + menu + menu + menu + menu + RET, {"print "}},
          {"backwards from the start", "pr" + meta("-") + menu + RET, {"printf "}},
          {"a sole match", "ab" + menu + menu + RET, {"abc "}},
          {"no match", "zz" + menu + RET, {"zz"}},
      },
      bind);
}

TEST_F(completion, quoted_words)
{
  basic_names();
  touch("two words");
  auto quotes = [] { tq_word_quote_chars = tq_default_quote_chars; };
  // A file gets its closing quote and then the blank, but after a directory the quote stays open
  // so that the path can go on. With an open quote the word reaches back to it, past any blank, so
  // "two w" is completed as one name. A quote already closed has no effect on the next word.
  check(
      {
          {"a word opened with a double quote", "\"ab" + TAB + RET, {"\"abc\" "}},
          {"a single quote", "'ab" + TAB + RET, {"'abc' "}},
          {"a directory inside a quote", "'su" + TAB + RET, {"'sub/"}},
          {"a blank inside the quotes", "'two w" + TAB + RET, {"'two words' "}},
          {"a quote closed before the word", "'x' ab" + TAB + RET, {"'x' abc "}},
      },
      quotes);
}

TEST_F(completion, settings_that_change_it)
{
  basic_names();
  // The typed letters are replaced by those of the match, so "PRI" becomes "print" and not
  // "PRInt".
  check({{"completion-ignore-case", "PRI" + TAB + RET, {"print"}},
         {"one of another case", "AB" + TAB + RET, {"abc "}}},
        [] { tq_set_variable("completion-ignore-case", "on"); });
  check({{"disable-completion inserts the TAB", "ab" + TAB + RET, {"ab\t"}}},
        [] { tq_set_variable("disable-completion", "on"); });
  // With the slash turned off, a directory does not get a blank in its place.
  check({{"mark-directories off", "su" + TAB + RET, {"sub"}}},
        [] { tq_set_variable("mark-directories", "off"); });

  pty_session session = editor([] { tq_set_variable("show-all-if-ambiguous", "on"); });
  session.settle();
  session.type("pr" + TAB);
  std::string written = session.settle();
  session.type(RET);
  EXPECT_EQ(session.finish(), expected({"print"}));
  EXPECT_EQ(listed(written), (std::vector<std::string>{"print", "printf"}))
      << "one TAB inserts and lists";
}

TEST_F(completion, generators_of_the_application)
{
  auto numbers = [] {
    // A generator is called with state 0 to start and with other states to go on, so its position
    // has to outlive the call, here in a static. Each result is allocated with strdup for the
    // caller to free, and null ends the list.
    tq_completion_entry_hook = [](const char *text, int state) -> char * {
      static int next;
      if (state == 0)
        next = 0;
      while (next < 100000) {
        char name[16];
        std::snprintf(name, sizeof name, "m%06d", next++);
        if (std::strncmp(name, text, std::strlen(text)) == 0)
          return strdup(name);
      }
      return nullptr;
    };
  };
  pty_session session = editor(numbers);
  session.settle();
  // The names are m000000 to m099999, so the TAB adds the "0" they share. All 100000 still match
  // "m0" when M-? asks about them.
  session.type("m" + TAB + list_keys);
  std::string asked = session.settle();
  session.type("n" + RET);
  EXPECT_EQ(session.finish(), expected({"m0"})) << "their common part first";
  EXPECT_NE(asked.find("Display all 100000 possibilities? (y or n)"), std::string::npos);

  auto attempted = [] {
    // A list that is not empty is taken in place of file names, and an empty one falls through to
    // them unless the skip flag is set. "never" would show up in the line if the bounds of the
    // word came in the wrong order.
    tq_attempted_completion_hook = [](const char *text, int start, int end) -> completion_list {
      if (std::strcmp(text, "q") == 0)
        return {"quit", "quit"};
      if (std::strcmp(text, "n") == 0)
        tq_skip_default_completion = 1;
      if (start > end)
        return {"never"};
      return {};
    };
  };
  basic_names();
  check({{"the attempted list is used as it is", "q" + TAB + RET, {"quit "}},
         {"none with the default skipped", "n" + TAB + RET, {"n"}},
         {"the default for others", "ab" + TAB + RET, {"abc "}}},
        attempted);

  std::string errors = directory + "/errors";
  // Calls the driver directly, since no key can pass it an unknown kind. 'x' is 120, the number in
  // the message, and the leading "1" of the report is the driver's result.
  std::vector<std::string> reports = run_in_child([errors] {
    tq_attempted_completion_hook = [](const char *, int, int) -> completion_list {
      return {"xyz"};
    };
    tq_set_line_text("x", 1);
    tq_cursor = 1;
    captured_errors capture(errors);
    int result = tq_completion_driver('x');
    report(std::to_string(result) + capture.text());
  });
  EXPECT_EQ(reports,
            std::vector<std::string>{"1\r\ntessel: bad value 120 for what_to_do in tq_complete\n"})
      << "an unknown kind";
}

TEST_F(completion, the_generators_themselves)
{
  basic_names();
  make_directory("victim");
  for (int i = 0; i < 50; i++)
    touch("victim/v" + std::to_string(i));
  std::string where = directory;
  std::vector<std::string> reports = run_in_child([where] {
    // Runs a generator from state 0 to its null, freeing each name. The names are sorted because
    // they come in the order of the directory, which is not fixed.
    auto all = [](const char *text) {
      std::vector<std::string> names;
      for (int state = 0;; state++) {
        char *name = tq_file_name_generator(text, state);
        if (!name)
          break;
        names.push_back(name);
        std::free(name);
      }
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const std::string &name : names)
        joined += name + " ";
      return joined;
    };
    if (chdir(where.c_str()) != 0)
      _exit(6);
    report(all("pr"));
    report(all("su"));
    // The path differs from run to run, so it is compared here and only a fixed word is reported.
    report(all((where + "/pr").c_str()) == where + "/print " + where + "/printf " ? "typed dir"
                                                                                  : "?");
    // Makes "~" lead to the test's directory. By default the names keep the tilde as typed; with
    // expand-tilde they carry the full path.
    setenv("HOME", where.c_str(), 1);
    report(all("~/pri"));
    tq_set_variable("expand-tilde", "on");
    report(all("~/pri") == where + "/print " + where + "/printf " ? "expanded" : "?");
    // A directory removed while it is listed ends the listing.
    char *first = tq_file_name_generator("victim/", 0);
    std::free(first);
    if (std::system("rm -rf victim") != 0)
      _exit(7);
    int more = 0;
    // State 1 goes on with the listing begun above. One of the 50 names is already taken, so at
    // most 49 can follow; how many do depends on how much of the directory was read before it was
    // removed, so only that bound is checked.
    while (char *name = tq_file_name_generator("victim/", 1)) {
      std::free(name);
      more++;
    }
    report(more <= 49 ? "ended" : "too many");
    // A new start with state 0 has to open the directory again, and finds none.
    report(tq_file_name_generator("victim/", 0) ? "found" : "gone");
    char *user = tq_user_name_generator("~roo", 0);
    report(user ? user : "(none)");
    std::free(user);
    while (char *name = tq_user_name_generator("~roo", 1))
      std::free(name);
    char quote = 0;
    tq_word_quote_chars = "'\"";
    // The opening quote is put in front of the name, and its character is handed back through the
    // pointer for the caller to close with. The report joins "'a b", a blank and that character.
    std::string quoted = tq_quote_file_name("a b", 1, &quote);
    report(quoted + " " + quote);
  });
  std::vector<std::string> wanted = {"print printf ", "sub ", "typed dir",
                                     "~/print ~/printf ", "expanded", "ended", "gone", "~root",
                                     "'a b '"};
  EXPECT_EQ(reports, wanted);
}

}  // namespace

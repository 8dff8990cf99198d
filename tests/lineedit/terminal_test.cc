// The editor at a terminal: what it writes (as little as it can, and no
// escape sequence where the terminal has none), the terminal's settings
// put back, the screen size it finds, a quit while it waits, and keys and
// windows of every kind without a crash or a hang.

#include "keys.h"
#include "pty_session.h"

#include "lineedit/display.h"
#include "lineedit/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <termios.h>

namespace {

// Runs the line editor in a child process on a pseudo-terminal and checks what comes out of it. A
// test picks TERM and perhaps a window size, builds a pty_session from these options with the code
// the child is to run, settles, and then types keys. Results come back in two ways: settle() gives
// the bytes written to the terminal, and finish() gives the lines the child passed to report().
// Terminal settings are compared inside the child, around the call that reads a line.
pty_options terminal(const char *type)
{
  pty_options options;
  options.set("TERM", type);
  return options;
}

// The bytes the editor writes for each group of keys, after the prompt.
std::vector<std::string> written_for(const pty_options &options,
                                     const std::vector<std::string> &groups)
{
  pty_session session(options, read_lines_until_eof);
  // The bytes up to here are dropped, so that written[0] belongs to groups[0].
  session.settle();
  std::vector<std::string> written;
  for (const std::string &keys : groups) {
    session.type(keys);
    written.push_back(session.settle());
  }
  session.finish();
  return written;
}

// Compares the four flag words and the control characters, not the line speeds. Going field by
// field keeps padding, which tcgetattr need not fill, out of the result.
bool same_settings(const termios &a, const termios &b)
{
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(terminal, a_key_typed_at_the_end_of_the_line_is_written_alone)
{
  std::vector<std::string> written = written_for(terminal("xterm"), {"ab", "c"});
  EXPECT_EQ(written[1], "c");
}

TEST(terminal, a_change_inside_the_line_uses_the_insert_and_delete_strings)
{
  // The groups build on each other: x makes xabcdef with the cursor on a, C-d leaves xbcdef, C-e
  // passes over bcdef, and DEL takes the f.
  std::vector<std::string> written =
      written_for(terminal("xterm"), {"abcdef" + ctrl('a'), "x", ctrl('d'), ctrl('e'), DEL});
  EXPECT_EQ(written[1], "\x1b[1@x") << "one character inserted before the rest";
  EXPECT_EQ(written[2], "\x1b[1P") << "the character under the cursor deleted";
  EXPECT_EQ(written[3], "bcdef") << "the cursor moves right by writing the text again";
  // Step back, write a space over the character, and step back again.
  EXPECT_EQ(written[4], "\b \b") << "the last character is rubbed out";
}

TEST(terminal, a_dumb_terminal_gets_no_escape_sequence)
{
  std::vector<std::string> written = written_for(
      terminal("dumb"), {std::string(200, 'x'), ctrl('a'), ctrl('e'), DEL, ctrl('p')});
  for (const std::string &bytes : written)
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << testing::PrintToString(bytes);
  // The first prompt went out before the groups and was dropped, so finding it in written[1] means
  // that C-a wrote it anew.
  EXPECT_NE(written[1].find("(wyr) "), std::string::npos) << "C-a shows the prompt again";
}

TEST(terminal, the_settings_after_a_line_are_those_before)
{
  for (const char *type : {"xterm", "dumb", "nosuchterm"}) {
    SCOPED_TRACE(type);
    // Both settings are read in the child, before the editor first touches the terminal and after
    // it has returned the line.
    pty_session session(terminal(type), [] {
      termios before;
      tcgetattr(STDIN_FILENO, &before);
      tq_read_line("(wyr) ");
      termios after;
      tcgetattr(STDIN_FILENO, &after);
      report(same_settings(before, after) ? "same" : "changed");
    });
    session.settle();
    session.type("abc" + ctrl('a') + "x" + RET);
    EXPECT_EQ(session.finish(), std::vector<std::string>{"same"});
  }
}

TEST(terminal, the_screen_size)
{
  struct size_case {
    const char *name;
    const char *type;
    unsigned short rows;
    unsigned short columns;
    // With nullptr the test sets no COLUMNS.
    const char *environment_columns;
    const char *size;  // rows x width used
  };
  // Where neither window nor COLUMNS gives a usable size, 24x80 is the fallback. A width of 1
  // counts as unusable from either source, while a single row is kept, hence 1x80. Terminals that
  // do not wrap then lose a column: 100 becomes 99.
  const std::vector<size_case> cases = {
      {"an unknown terminal without a window size", "nosuchterm", 0, 0, nullptr, "24x79"},
      {"an unknown terminal with one", "nosuchterm", 30, 100, nullptr, "30x99"},
      {"COLUMNS=1 without a window size", "xterm", 0, 0, "1", "24x80"},
      {"COLUMNS without a window size", "xterm", 0, 0, "132", "24x132"},
      {"the window size wins over COLUMNS", "xterm", 40, 90, "132", "40x90"},
      {"a terminal that does not wrap loses a column", "dumb", 24, 80, nullptr, "24x79"},
      {"a window of one column and one row", "xterm", 1, 1, nullptr, "1x80"},
      {"a window of 1000 columns", "xterm", 50, 1000, nullptr, "50x1000"},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(c.name);
    pty_options options = terminal(c.type);
    options.rows = c.rows;
    options.columns = c.columns;
    if (c.environment_columns)
      options.set("COLUMNS", c.environment_columns);
    pty_session session(options, [] {
      tq_read_line("(wyr) ");
      int rows, columns;
      tq_query_screen_size(&rows, &columns);
      report(std::to_string(rows) + "x" + std::to_string(columns));
    });
    session.settle();
    // Prompt and text take 306 columns, more than every width here but 1000, so C-a and z make the
    // editor redraw a line that does not fit.
    session.type(std::string(300, 'y') + ctrl('a') + "z" + RET);
    EXPECT_EQ(session.finish(), std::vector<std::string>{c.size});
  }
}

TEST(terminal, a_quit_asked_for_while_a_read_waits_leaves_it)
{
  pty_session session(terminal("xterm"), [] {
    // Static because the handler is a plain function pointer and can capture nothing; volatile
    // sig_atomic_t is a type that a signal handler may write.
    static volatile sig_atomic_t interrupted = 0;
    // The zeroed sa_flags leave out SA_RESTART, so a read blocked when SIGINT arrives fails with
    // EINTR instead of resuming, and the quit need not wait for a key.
    struct sigaction action = {};
    action.sa_handler = [](int) { interrupted = 1; };
    sigaction(SIGINT, &action, nullptr);
    struct quit {};
    tq_interrupted_read_hook = [] {
      if (interrupted) {
        // Cleared before the throw, or the reads made later by read_lines_until_eof could quit
        // again.
        interrupted = 0;
        throw quit{};
      }
    };
    termios before;
    tcgetattr(STDIN_FILENO, &before);
    try {
      tq_read_line("(wyr) ");
      report("no quit");
    } catch (const quit &) {
      termios after;
      tcgetattr(STDIN_FILENO, &after);
      report(same_settings(before, after) ? "quit, terminal back" : "quit, terminal changed");
    }
    read_lines_until_eof();
  });
  session.settle();
  // Leaves both text and a begun numeric argument behind, so that the quit has two kinds of state
  // to drop.
  session.type("abc" + meta("1"));
  session.settle();
  session.wait_until_reading();
  EXPECT_EQ(kill(session.child_pid(), SIGINT), 0);
  // The next keys wait for this report, as keys sent sooner could still go to the line being quit.
  session.wait_for_report("quit, terminal back");
  session.settle();
  // C-_ is the undo key: if the undo records of the old line had survived, it could bring back
  // some of abc.
  session.type(ctrl('_') + "def" + RET);
  std::vector<std::string> wanted = {"quit, terminal back", "line:def", "eof"};
  EXPECT_EQ(session.finish(), wanted) << "nothing of the line quit is left";
}

TEST(terminal, the_end_of_input_or_a_failing_read)
{
  struct end_case {
    const char *name;
    std::string keys;
    std::vector<std::string> reports;
  };
  // No case types RET, so the input ends with a key unfinished. The unfinished key is dropped and
  // the text before it still comes back as a line; only an empty line gives the end at once.
  const std::vector<end_case> cases = {
      {"inside a key sequence", "ab" + ctrl('x'), {"line:ab", "eof"}},
      {"after ESC", "ab\x1b", {"line:ab", "eof"}},
      {"inside a numeric argument", "ab" + meta("3"), {"line:ab", "eof"}},
      {"inside a quoted insert", "ab" + ctrl('q'), {"line:ab", "eof"}},
      {"inside a multibyte character", "ab\xc3", {"line:ab", "eof"}},
      {"on an empty line", "", {"eof"}},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.name);
    pty_session session(terminal("xterm"), read_lines_until_eof);
    session.settle();
    session.type(c.keys);
    EXPECT_EQ(session.finish(), c.reports);
  }
  // A descriptor that cannot be read is the end of input.
  std::vector<std::string> reports = run_in_child([] {
    // A directory can be opened for reading, but read() on it fails with EISDIR, which gives an
    // error rather than a plain end of file. The streams are replaced in the child only.
    tq_input_stream = fdopen(open("/", O_RDONLY), "r");
    tq_output_stream = std::fopen("/dev/null", "w");
    report(tq_read_line("(wyr) ") ? "line" : "eof");
  });
  EXPECT_EQ(reports, std::vector<std::string>{"eof"});
}

TEST(terminal, a_line_of_100000_characters)
{
  pty_session session(terminal("xterm"), read_lines_until_eof);
  session.settle();
  // The argument is 1 followed by 00000, so x is inserted 100000 times. DEL at the end leaves
  // 99999 of them after the y, and C-b shows that RET takes the whole line wherever the cursor is.
  session.type(meta("1") + "00000x" + ctrl('a') + "y" + ctrl('e') + DEL + ctrl('b') + RET);
  std::vector<std::string> reports = session.finish();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "line:y" + std::string(99999, 'x'));
}

// Seeded random keys: control keys, escape sequences, bytes of the upper
// half and bytes of no character.  The cursor must stay on the line, the
// editor must read every key and end, and the terminal's settings must be
// those it started with.
std::string random_keys(std::mt19937 &random, int count)
{
  // The last entry is an unfinished sequence, which swallows or spoils whatever key comes next.
  const std::vector<std::string> sequences = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H",
                                              "\x1b[F", "\x1bOA", "\x1b[3~", "\x1b\x1b", "\x1b["};
  std::string keys;
  for (int i = 0; i < count; i++) {
    int kind = static_cast<int>(random() % 100);
    // Of 100 draws, 45 give printing characters, 25 control keys, 10 ESC with a character, 8 a
    // whole sequence and 12 a high byte.
    if (kind < 45) {
      keys.push_back(static_cast<char>(' ' + random() % 95));
    } else if (kind < 70) {
      // The range 0 to 31 includes RET, so lines end in the middle of a round and the reader has
      // to go on with the next.
      int key = static_cast<int>(random() % 32);
      // The signal characters end the process, as they should.
      if (key == 3 || key == 26 || key == 28)
        key = 1;
      keys.push_back(static_cast<char>(key));
    } else if (kind < 80) {
      keys += "\x1b";
      keys.push_back(static_cast<char>(' ' + random() % 95));
    } else if (kind < 88) {
      keys += sequences[random() % sequences.size()];
    } else {
      keys.push_back(static_cast<char>(128 + random() % 128));
    }
  }
  return keys;
}

TEST(terminal, random_keys_do_no_harm)
{
  struct fuzz_case {
    const char *type;
    const char *language;
    unsigned short rows;
    unsigned short columns;
  };
  const std::vector<fuzz_case> cases = {
      {"xterm", "C", 24, 80},        {"xterm", "C.UTF-8", 24, 80}, {"dumb", "C", 24, 80},
      {"xterm", "C", 3, 20},         {"dumb", "C.UTF-8", 1, 1},    {"xterm", "C.UTF-8", 5, 1000},
  };
  // The fixed seed makes a failure repeatable. All cases draw from this one generator, so adding
  // or moving a case changes the keys of those after it.
  std::mt19937 random(20240515);
  for (const fuzz_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.language + " " + std::to_string(c.columns));
    pty_options options = terminal(c.type);
    options.set("LANG", c.language);
    options.rows = c.rows;
    options.columns = c.columns;
    pty_session session(options, [] {
      termios before;
      tcgetattr(STDIN_FILENO, &before);
      // Both ends are allowed, since the cursor may stand just past the last character. A report
      // from here adds to the list and so fails the comparison at the end.
      before_each_key = [] {
        if (tq_cursor < 0 || tq_cursor > tq_line_end)
          report("cursor off the line");
      };
      // A line ended by the terminal's closing cannot give it back.
      bool changed = false;
      // Goes by input_closed and not by what tq_read_line returns, so the child keeps reading
      // until the terminal is closed.
      while (!input_closed) {
        tq_read_line("(wyr) ");
        termios after;
        tcgetattr(STDIN_FILENO, &after);
        changed = changed || (!input_closed && !same_settings(before, after));
      }
      report(changed ? "settings changed" : "settings back");
    });
    session.settle();
    // Four rounds of 500 draws make 2000 for each case; settling in between lets the editor catch
    // up before more is typed.
    for (int round = 0; round < 4; round++) {
      session.type(random_keys(random, 500));
      session.settle();
    }
    EXPECT_EQ(session.finish(), std::vector<std::string>{"settings back"});
  }
}

}  // namespace

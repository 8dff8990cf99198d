// The editor's signal handling while a line is read: the application's
// handler sees the terminal as it was before the line, an ignored signal
// stays ignored, the application's dispositions come back afterwards
// (however often the handlers went in), a window-size change redraws the
// line at the new width and reaches the application's handler, and
// bursts of signals do no harm.

#include "key_cases.h"

#include "lineedit/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace {

// Small handlers set counters, and the child turns these into reports that the parent compares, in
// order, with a wanted list. The counters are volatile sig_atomic_t because a handler writes them
// while ordinary code reads them. At a terminal, the parent first settles the session and then
// sends the signal or changes the window size; before_each_key does the reporting that needs
// strings. One test has no terminal and calls the install and release functions directly.
volatile sig_atomic_t interrupts_seen = 0;
volatile sig_atomic_t saw_normal_mode = 0;
volatile sig_atomic_t saw_state_bit = 0;
volatile sig_atomic_t resizes_seen = 0;

// A report a signal handler may send: one write of a record built
// beforehand.
void report_interrupt_seen()
{
  // A kind byte, the length 4 as a little-endian machine holds it, and the text, the layout
  // take_record reads. A plain write is allowed in a signal handler; send_record is not used
  // because it builds strings, which may allocate.
  static const char record[] = {'r', 4, 0, 0, 0, 'i', 'n', 't', 'r'};
  if (write(child_records_fd, record, sizeof record) < 0)
    _exit(8);
}

void count_interrupt(int)
{
  interrupts_seen = interrupts_seen + 1;
  // The first interrupt alone sends a record, so a burst gives a single "intr" however many
  // signals arrive.
  if (interrupts_seen == 1)
    report_interrupt_seen();
  termios settings;
  // Line input and echo must both be on, which shows that the terminal was put back before this
  // handler was called.
  if (tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) &&
      (settings.c_lflag & ECHO))
    saw_normal_mode = 1;
  if (tq_in_state(STATE_IN_SIGNAL_HANDLER))
    saw_state_bit = 1;
}

void count_resize(int)
{
  resizes_seen = resizes_seen + 1;
}

// sigaction sets exactly the flags given, where signal() would choose them itself; the alarm cases
// turn on SA_RESTART being there or not.
void install(int sig, void (*handler)(int), int flags = 0)
{
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

void (*handler_of(int sig))(int)
{
  struct sigaction action = {};
  sigaction(sig, nullptr, &action);
  return action.sa_handler;
}

bool in_editing_mode()
{
  termios settings;
  return tcgetattr(STDIN_FILENO, &settings) == 0 && !(settings.c_lflag & ICANON);
}

TEST(signals, an_interrupt_reaches_the_application_with_the_terminal_put_back)
{
  pty_session session({}, [] {
    install(SIGINT, count_interrupt);
    // This runs in ordinary code before a key is read, so it may build strings. Setting the count
    // to 2 makes the report come once.
    before_each_key = [] {
      if (interrupts_seen == 1) {
        report(std::string(saw_normal_mode ? "normal mode" : "editing mode") + " in the handler, " +
               (in_editing_mode() ? "editing mode" : "normal mode") + " after" +
               (saw_state_bit ? ", inside the editor's handler" : ""));
        interrupts_seen = 2;
      }
    };
    read_lines_until_eof();
    report(handler_of(SIGINT) == count_interrupt ? "handler back" : "handler lost");
  });
  session.settle();
  session.type("abc");
  session.settle();
  // The editor tells of its wait before it enters the read, so settle alone does not prove that
  // the signal will interrupt one.
  session.wait_until_reading();
  ASSERT_EQ(kill(session.child_pid(), SIGINT), 0);
  // The next keys must come after the interrupt, and settle would return at once because no new
  // key was typed.
  session.wait_for_report("intr");
  // The line's undo list went with the interrupt: C-_ finds nothing.
  session.type(ctrl('_') + "d" + RET);
  std::vector<std::string> wanted = {
      "intr", "normal mode in the handler, editing mode after, inside the editor's handler",
      "line:abcd", "eof", "handler back"};
  EXPECT_EQ(session.finish(), wanted);
}

TEST(signals, an_ignored_signal_stays_ignored)
{
  pty_session session({}, [] {
    signal(SIGQUIT, SIG_IGN);
    // A handler put in place during the line would add a report here and so fail the comparison
    // with the wanted list.
    before_each_key = [] {
      if (handler_of(SIGQUIT) != SIG_IGN)
        report("caught during the line");
    };
    read_lines_until_eof();
    report(handler_of(SIGQUIT) == SIG_IGN ? "ignored after" : "not ignored after");
  });
  session.settle();
  session.type("ab");
  session.settle();
  session.wait_until_reading();
  ASSERT_EQ(kill(session.child_pid(), SIGQUIT), 0);
  session.type("c" + RET);
  std::vector<std::string> wanted = {"line:abc", "eof", "ignored after"};
  EXPECT_EQ(session.finish(), wanted) << "the process lives on";
}

TEST(signals, the_applications_dispositions_come_back)
{
  std::vector<std::string> reports = run_in_child([] {
    install(SIGINT, count_interrupt);
    install(SIGWINCH, count_resize);
    tq_install_signal_handlers();
    // The second install must not take the editor's own handler for the application's, or the
    // release below would put the wrong one back.
    tq_install_signal_handlers();
    report(handler_of(SIGINT) != count_interrupt ? "caught" : "not caught");
    tq_release_signals();
    report(handler_of(SIGINT) == count_interrupt && handler_of(SIGWINCH) == count_resize
               ? "back after installing twice"
               : "lost");

    // The editor's own handler put in place by the application while the
    // editor's were out: the application's stays the one saved.
    tq_install_signal_handlers();
    struct sigaction editor_handler = {};
    sigaction(SIGINT, nullptr, &editor_handler);
    tq_release_signals();
    sigaction(SIGINT, &editor_handler, nullptr);
    // If the editor's handler were saved as the application's here, the signal raised next would
    // not get to count_interrupt.
    tq_install_signal_handlers();
    interrupts_seen = 0;
    // The handler has run by the time raise returns, so the count can be read at once. As the
    // count starts from 0, "intr" is sent too and comes before the count in the reports.
    raise(SIGINT);
    int seen = interrupts_seen;
    report("interrupts seen " + std::to_string(seen));
    tq_release_signals();
    report(handler_of(SIGINT) == count_interrupt ? "the application's again" : "lost");

    // An alarm whose handler restarts interrupted calls is left alone; one
    // that does not is caught.
    install(SIGALRM, count_resize, SA_RESTART);
    tq_install_signal_handlers();
    report(handler_of(SIGALRM) == count_resize ? "restarting alarm left" : "restarting alarm caught");
    tq_release_signals();
    install(SIGALRM, count_resize);
    tq_install_signal_handlers();
    report(handler_of(SIGALRM) != count_resize ? "alarm caught" : "alarm left");
    tq_release_signals();

    // With the groups switched off nothing is caught.
    tq_handle_signals = 0;
    tq_handle_resize = 0;
    tq_install_signal_handlers();
    report(handler_of(SIGINT) == count_interrupt && handler_of(SIGWINCH) == count_resize
               ? "nothing caught"
               : "caught");
    tq_release_signals();
  });
  std::vector<std::string> wanted = {"caught",
                                     "back after installing twice",
                                     "intr",
                                     "interrupts seen 1",
                                     "the application's again",
                                     "restarting alarm left",
                                     "alarm caught",
                                     "nothing caught"};
  EXPECT_EQ(reports, wanted);
}

TEST(signals, a_window_size_change_redraws_the_line)
{
  pty_session session({}, [] {
    install(SIGWINCH, count_resize);
    before_each_key = [] {
      if (resizes_seen == 1) {
        report("application's handler ran, width " + std::to_string(tq_screen_width));
        resizes_seen = 2;
      }
    };
    read_lines_until_eof();
  });
  session.settle();
  session.type(std::string(60, 'y'));
  session.settle();
  session.wait_until_reading();
  // The 6 columns of the prompt and 34 of the y's fill the first row of 40, which is the fragment
  // waited for. Setting the size on the master makes the kernel send SIGWINCH to the child.
  winsize narrow{24, 40, 0, 0};
  ASSERT_EQ(ioctl(session.master(), TIOCSWINSZ, &narrow), 0);
  session.wait_for_output("(wyr) " + std::string(34, 'y'));
  session.type("Z");
  // Waiting for the redraw did not clear what was collected, so this holds the redraw and the Z.
  // Return is typed afterwards to keep its output out.
  std::string after = session.settle();
  session.type(RET);
  std::vector<std::string> wanted = {"application's handler ran, width 40",
                                     "line:" + std::string(60, 'y') + "Z", "eof"};
  EXPECT_EQ(session.finish(), wanted);
  EXPECT_EQ(after, "\r\x1b[K(wyr) " + std::string(60, 'y') + "Z")
      << "the line is drawn again from its row's start, and typing goes on at its end";
}

TEST(signals, bursts_do_no_harm)
{
  pty_session session({}, [] {
    install(SIGINT, count_interrupt);
    termios before;
    tcgetattr(STDIN_FILENO, &before);
    for (int i = 0; i < 2; i++)
      report("line:" + tq_read_line("(wyr) ").value_or("(end)"));
    termios after;
    tcgetattr(STDIN_FILENO, &after);
    report(before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag ? "terminal back"
                                                                              : "terminal changed");
    read_lines_until_eof();
  });
  session.settle();
  session.type("abc");
  session.settle();
  // The width runs from 40 to 79 and then starts over, so it changes in each round. Nothing waits
  // between rounds and pending signals of one kind may merge, so the wanted reports do not depend
  // on how many arrive.
  for (int round = 0; round < 200; round++) {
    kill(session.child_pid(), SIGINT);
    winsize size{24, static_cast<unsigned short>(40 + round % 40), 0, 0};
    ioctl(session.master(), TIOCSWINSZ, &size);
  }
  session.type("d" + RET + "e" + RET);
  std::vector<std::string> wanted = {"intr", "line:abcd", "line:e", "terminal back", "eof"};
  EXPECT_EQ(session.finish(), wanted);
}

}  // namespace

// Catchers and what crosses them (masks, prefixes, clean-ups, signal mask,
// foreign exceptions), the error, warning and quit reports, the errno
// texts, the SIGINT handler and the internal-problem reporter.

#include "core/errors.h"

#include "core/capture_fixture.h"
#include "core/cleanups.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Errors, quits and foreign exceptions are thrown inside catchers, and the tests check what the
// catcher returns, what is printed and what state is left behind. Clean-ups record their labels in
// a shared vector, which shows when each chain ran relative to the others. run_inner nests a
// second catcher in the one set up by catch_kind, so a throw can be stopped at the inner level or
// pass on to the outer. The later tests cover report texts, the interrupt handler and the
// internal-problem reporter, with death tests for the paths that end the process.
std::vector<std::string> events;

void record_event(void *label)
{
  events.emplace_back(static_cast<const char *>(label));
}

class Catchers : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    events.clear();
  }
};

// A catcher run from inside another one, with its own mask and prefix.
struct inner_call {
  // A std::function, so that a body may capture the test's local variables.
  std::function<void()> body;
  // Stays 0 when the body throws, because the catcher stores a result just for a call that
  // completes.
  int result = 0;
  int kind = 0;
};

// The catcher takes a plain function and a data pointer, so the lambda captures nothing and finds
// the body through data. The 7 tells a completed call from the initial 0.
void run_inner(inner_call &call, const char *prefix, int mask)
{
  run_under_catcher(
      [](ui_out *, void *data) {
        static_cast<inner_call *>(data)->body();
        return 7;
      },
      uiout, &call, &call.result, &call.kind, prefix, mask);
}

TEST_F(Catchers, ErrorMaskPassesAQuitOnAfterRunningInnerCleanups)
{
  bool after_inner = false;
  const char *prefix_seen_inside = nullptr;
  const char *quit_prefix_seen_inside = nullptr;
  int kind = catch_kind(
      [&] {
        push_cleanup(record_event, const_cast<char *>("outer"));
        inner_call call;
        call.body = [&] {
          // The mask covers errors alone, so the error prefix has been replaced in here while the
          // quit prefix is still the outer one.
          prefix_seen_inside = error_prefix;
          quit_prefix_seen_inside = quit_prefix;
          push_cleanup(record_event, const_cast<char *>("inner"));
          raise_quit();
        };
        // This call does not return: the quit is outside the mask and travels on, which is why the
        // flag after it stays false.
        run_inner(call, "[inner] ", RETURN_MASK_ERROR);
        after_inner = true;
      },
      "[outer] ");
  EXPECT_EQ(kind, RETURN_QUIT);
  EXPECT_FALSE(after_inner);
  EXPECT_STREQ(prefix_seen_inside, "[inner] ");
  EXPECT_STREQ(quit_prefix_seen_inside, "[outer] ");
  // The inner clean-up ran on the first leg of the throw, the outer one
  // only once the inner catcher had put the outer chain back.
  EXPECT_EQ(events, (std::vector<std::string>{"inner", "outer"}));
  // The quit is printed once, with the outer prefix, although it started inside the inner catcher.
  EXPECT_EQ(captured_err(), "[outer] Quit\n");
  EXPECT_EQ(general_cleanups, nullptr);
}

TEST_F(Catchers, ErrorMaskStopsAnErrorAndKeepsTheOuterChain)
{
  int kind = catch_kind([&] {
    cleanup_entry *marker = push_cleanup(record_event, const_cast<char *>("outer"));
    inner_call call;
    call.body = [] {
      push_cleanup(record_event, const_cast<char *>("inner"));
      report_error("inner failure %d", 3);
    };
    run_inner(call, "[inner] ", RETURN_MASK_ERROR);
    EXPECT_EQ(call.kind, RETURN_ERROR);
    // The body threw before the 7 could be returned, so the result keeps its initial 0.
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"inner"}));
    ASSERT_NE(general_cleanups, nullptr);
    EXPECT_EQ(general_cleanups->arg, static_cast<void *>(const_cast<char *>("outer")));
    // The marker is the head from before "outer" was pushed, so this runs that one entry and
    // leaves the chain as it was.
    run_cleanups(marker);
  });
  // The inner catcher stopped the error, so to the outer one the whole body looks like a normal
  // completion.
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(captured_err(), "[inner] inner failure 3\n");
}

TEST_F(Catchers, DirectPathGivesTheResultAndKindZero)
{
  inner_call call;
  call.body = [] { push_cleanup(record_event, const_cast<char *>("left behind")); };
  cleanup_entry *outer = push_cleanup(record_event, const_cast<char *>("outer"));
  run_inner(call, "", RETURN_MASK_ALL);
  EXPECT_EQ(call.result, 7);
  EXPECT_EQ(call.kind, 0);
  // What a completed call left on its chain is released as the catcher
  // leaves, not lost when the outer chain is put back.
  EXPECT_EQ(events, (std::vector<std::string>{"left behind"}));
  // Leaving the catcher put the outer chain back without running it; its entry waits for the
  // explicit run below.
  ASSERT_NE(general_cleanups, nullptr);
  run_cleanups(outer);
  EXPECT_EQ(events, (std::vector<std::string>{"left behind", "outer"}));
}

TEST_F(Catchers, PrefixesFollowTheMask)
{
  struct prefix_case {
    int mask;
    bool error_replaced;
    bool quit_replaced;
  };
  const std::vector<prefix_case> cases = {
      {RETURN_MASK_ERROR, true, false},
      {RETURN_MASK_QUIT, false, true},
      {RETURN_MASK_ALL, true, true},
  };
  for (const auto &c : cases) {
    // Both prefixes are set again for each mask, so a value left by the previous case cannot hide
    // a missing restore.
    error_prefix = "outer error ";
    quit_prefix = "outer quit ";
    const char *error_inside = nullptr;
    const char *quit_inside = nullptr;
    inner_call call;
    // The body only samples the prefixes. Under RETURN_MASK_QUIT, for example, it sees "outer
    // error " next to "inner ", and after the catcher returns both outer values must be back.
    call.body = [&] {
      error_inside = error_prefix;
      quit_inside = quit_prefix;
    };
    run_inner(call, "inner ", c.mask);
    EXPECT_STREQ(error_inside, c.error_replaced ? "inner " : "outer error ") << c.mask;
    EXPECT_STREQ(quit_inside, c.quit_replaced ? "inner " : "outer quit ") << c.mask;
    EXPECT_STREQ(error_prefix, "outer error ") << c.mask;
    EXPECT_STREQ(quit_prefix, "outer quit ") << c.mask;
  }
}

// An error crossing a quit-only catcher is printed with the prefix that
// was in force outside it, and reaches the outer catcher.
TEST_F(Catchers, QuitMaskPassesAnErrorWithTheOuterPrefix)
{
  int kind = catch_kind(
      [] {
        inner_call call;
        call.body = [] { report_error("failure"); };
        run_inner(call, "[inner] ", RETURN_MASK_QUIT);
      },
      "[outer] ");
  EXPECT_EQ(kind, RETURN_ERROR);
  EXPECT_EQ(captured_err(), "[outer] failure\n");
}

int returns_five(ui_out *, void *)
{
  return 5;
}
int returns_negative(ui_out *, void *)
{
  return -3;
}
// No return statement is needed, because report_error leaves by throwing.
int fails(ui_out *, void *)
{
  report_error("catch me");
}
int quits(ui_out *, void *)
{
  raise_quit();
}

TEST_F(Catchers, CatchExceptions)
{
  // The function's result and the kind of a caught throw share one return value: 5 comes back as
  // it is, a caught error as RETURN_ERROR.
  EXPECT_EQ(catch_exceptions(uiout, returns_five, nullptr, "", RETURN_MASK_ALL), 5);
  EXPECT_EQ(catch_exceptions(uiout, fails, nullptr, "", RETURN_MASK_ALL), RETURN_ERROR);
  EXPECT_EQ(catch_exceptions(uiout, quits, nullptr, "", RETURN_MASK_QUIT), RETURN_QUIT);

  bool returned = false;
  EXPECT_EQ(catch_kind([&] {
              // A quit is not covered by the error mask, so the assignment after this call is
              // never reached.
              catch_exceptions(uiout, quits, nullptr, "", RETURN_MASK_ERROR);
              returned = true;
            }),
            RETURN_QUIT);
  EXPECT_FALSE(returned);
}

TEST_F(Catchers, CatchExceptionsRejectsANegativeResult)
{
  // A negative result could be mistaken for the kind of a throw. The function itself completes;
  // the check on its result then raises an error that passes out of catch_exceptions to the
  // catcher here.
  EXPECT_EQ(catch_kind([] { catch_exceptions(uiout, returns_negative, nullptr, "", 6); }),
            RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: catch_exceptions: Assertion `val >= 0' failed."),
            std::string::npos)
      << captured_err();
}

TEST_F(Catchers, GuardedCalls)
{
  int nine = 9;
  EXPECT_EQ(guarded_call([](void *arg) { return *static_cast<int *>(arg); }, &nine, "",
                         RETURN_MASK_ALL),
            9);
  EXPECT_EQ(guarded_call([] { return 4; }, "", RETURN_MASK_ALL), 4);
  // A caught error gives 0, so a caller cannot tell it from a function that really returned 0.
  EXPECT_EQ(guarded_call([]() -> int { report_error("no"); }, "", RETURN_MASK_ALL), 0);

  // A completed command's clean-ups are run by the catcher before it returns.
  auto command = [](const char *args, int from_tty) {
    events.emplace_back(std::string(args) + (from_tty ? " tty" : " file"));
    push_cleanup(record_event, const_cast<char *>("command clean-up"));
  };
  // For commands the return value is a success flag: 1 when the command completed, 0 when an error
  // was caught.
  EXPECT_EQ(guarded_command_call(command, "arg", 1, RETURN_MASK_ALL), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"arg tty", "command clean-up"}));
  // The null argument string is handed through; this command ignores it, while the one above
  // builds a std::string and needs a real text.
  EXPECT_EQ(guarded_command_call([](const char *, int) { report_error("bad"); }, nullptr, 0,
                                 RETURN_MASK_ERROR),
            0);
}

TEST_F(Catchers, ThrowRestoresTheCatchersSignalMask)
{
  catch_point *outside = current_catch_point;
  int kind = catch_kind([] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // The body never unblocks the signal, so if it is unblocked afterwards, the catcher did it.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    report_error("with SIGUSR1 blocked");
  });
  EXPECT_EQ(kind, RETURN_ERROR);
  sigset_t now;
  // With a null new set, sigprocmask changes nothing and just reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGUSR1));
  EXPECT_EQ(current_catch_point, outside);
}

TEST_F(Catchers, ExhaustedHostMemoryBecomesAnInternalError)
{
  // The standard exception is turned into an internal error on its way out, and the clean-ups
  // pushed before it are still run.
  int kind = catch_kind([] {
    push_cleanup(record_event, const_cast<char *>("released"));
    throw std::bad_alloc();
  });
  EXPECT_EQ(kind, RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: virtual memory exhausted."), std::string::npos)
      << captured_err();
  EXPECT_EQ(events, (std::vector<std::string>{"released"}));
}

TEST_F(Catchers, ForeignExceptionPassesThroughWithStateRestored)
{
  error_prefix = "before ";
  catch_point *outside = current_catch_point;
  cleanup_entry *outer = push_cleanup(record_event, const_cast<char *>("outer"));
  inner_call call;
  call.body = [] {
    push_cleanup(record_event, const_cast<char *>("inner"));
    throw std::runtime_error("foreign");
  };
  // Even the full mask does not stop an exception of another type. It passes through, but the
  // inner clean-ups run first and the prefix, the catch point and the outer chain are put back.
  EXPECT_THROW(run_inner(call, "inside ", RETURN_MASK_ALL), std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::string>{"inner"}));
  EXPECT_STREQ(error_prefix, "before ");
  EXPECT_EQ(current_catch_point, outside);
  ASSERT_NE(general_cleanups, nullptr);
  run_cleanups(nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"inner", "outer"}));
  (void)outer;
}

TEST_F(Catchers, ErrorUnderTheEventLoopRunsTheExecErrorChain)
{
  int saved_event_loop = event_loop_enabled;
  int saved_sync = sync_execution;
  event_loop_enabled = 1;
  sync_execution = 1;
  // Nothing in this test runs the exec-error chain by hand, so the recorded label can come only
  // from the error raised with both flags set.
  push_exec_error_cleanup(record_event, const_cast<char *>("exec-error"));
  EXPECT_EQ(catch_kind([] { report_error("while running"); }), RETURN_ERROR);
  sync_execution = saved_sync;
  event_loop_enabled = saved_event_loop;
  EXPECT_EQ(events, (std::vector<std::string>{"exec-error"}));
  EXPECT_EQ(exec_error_cleanups, nullptr);
}

using Reports = capture_fixture;

TEST_F(Reports, ErrorTextAndLastError)
{
  EXPECT_EQ(catch_kind([] { report_error("No symbol \"%s\" in context.", "xyz"); }, "\nPFX "),
            RETURN_ERROR);
  EXPECT_EQ(captured_err(), "\nPFX No symbol \"xyz\" in context.\n");
  // The stored text is the bare message, without the prefix and the newline that were printed
  // around it.
  EXPECT_EQ(last_error(), "No symbol \"xyz\" in context.");

  // The buffer holds only the last one, also when it is shorter.
  catch_kind([] { report_error("two"); });
  EXPECT_EQ(last_error(), "two");
}

TEST_F(Reports, ErrorFromStream)
{
  ui_file *stream = new_memory_stream();
  // Pushed outside the catcher, so the clean-up is on the outer chain and survives the throw. The
  // stream stays valid while it is read and is deleted by the run at the end.
  push_delete_stream_cleanup(stream);
  stream_fputs("built ", stream);
  stream_fputs("in pieces", stream);
  EXPECT_EQ(catch_kind([&] { raise_error_from_stream(stream); }), RETURN_ERROR);
  EXPECT_EQ(captured_err(), "built in pieces\n");
  EXPECT_EQ(last_error(), "built in pieces");
  run_cleanups(nullptr);
}

std::vector<std::string> overridden;
int hook_calls = 0;

void capture_warning(const char *fmt, va_list args)
{
  char *text;
  // The text is defined only when vasprintf succeeds, so it is used and freed inside the branch.
  if (vasprintf(&text, fmt, args) >= 0) {
    overridden.emplace_back(text);
    std::free(text);
  }
}

TEST_F(Reports, Warnings)
{
  warning_prefix = "\nwarning: ";
  report_warning("low on %s", "fuel");
  EXPECT_EQ(captured_err(), "\nwarning: low on fuel\n");

  clear_captured();
  overridden.clear();
  // While an override is set it receives the whole warning, and nothing reaches the error stream,
  // not even the prefix.
  warning_override_fn = capture_warning;
  report_warning("quiet %d", 2);
  warning_override_fn = nullptr;
  EXPECT_EQ(captured_err(), "");
  EXPECT_EQ(overridden, (std::vector<std::string>{"quiet 2"}));
}

TEST_F(Reports, ErrorStartHookRunsFirst)
{
  hook_calls = 0;
  error_start_hook_fn = [] { hook_calls++; };
  catch_kind([] { report_error("hooked"); });
  // The hook is global, so it is removed before the check and does not count errors of later
  // tests.
  error_start_hook_fn = nullptr;
  EXPECT_EQ(hook_calls, 1);
}

TEST_F(Reports, ErrnoTexts)
{
  EXPECT_STREQ(errno_text(ENOENT), std::strerror(ENOENT));
  // Numbers unknown to the system get a text that contains the number itself, negative ones
  // included.
  EXPECT_STREQ(errno_text(123456), "(undocumented errno 123456)");
  EXPECT_STREQ(errno_text(-1), "(undocumented errno -1)");

  // error_with_errno takes the number from errno, so it is set just before; warn_with_errno
  // further down is handed it as an argument. Both add ": ", the system's text and a full stop.
  errno = ENOENT;
  EXPECT_EQ(catch_kind([] { error_with_errno("/no/such/file"); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), std::string("/no/such/file: ") + std::strerror(ENOENT) + ".");

  clear_captured();
  warn_with_errno("opening", EACCES);
  EXPECT_EQ(captured_err(), std::string("opening: ") + std::strerror(EACCES) + ".\n");
}

TEST_F(Reports, QuitMessageAndFlags)
{
  quit_requested = 0;
  check_quit();  // nothing requested: returns
  quit_requested = 1;
  // A quit sets the depth from 2 straight to 0 instead of lowering it by one, and clears the
  // request, so that a later check_quit returns quietly.
  quit_at_once_depth = 2;
  EXPECT_EQ(catch_kind([] { check_quit(); }, "\n"), RETURN_QUIT);
  EXPECT_EQ(captured_err(), "\nQuit\n");
  EXPECT_EQ(quit_requested, 0);
  EXPECT_EQ(quit_at_once_depth, 0);
}

// The handler re-arms itself and must not restart blocking reads, so that
// a wait for the user sees EINTR and can quit at once.
TEST_F(Reports, InterruptHandlerRequestsAQuit)
{
  // Zero-initialised, so the flags start without SA_RESTART and a blocking read would be
  // interrupted.
  struct sigaction action = {};
  action.sa_handler = on_interrupt_signal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous;
  sigaction(SIGINT, &action, &previous);

  quit_requested = 0;
  // raise returns only after the handler has run in this thread, so the flag can be checked on the
  // next line.
  raise(SIGINT);
  EXPECT_EQ(quit_requested, 1);
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, on_interrupt_signal);
  EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
  // If the handler were no longer installed, the default action of this second signal would end
  // the process. The request is a flag, not a count, so it stays at 1.
  raise(SIGINT);
  EXPECT_EQ(quit_requested, 1);

  // Uses up the request, so that it does not turn into a quit in a later test.
  EXPECT_EQ(catch_kind([] { check_quit(); }), RETURN_QUIT);
  sigaction(SIGINT, &previous, nullptr);
}

class InternalProblems : public capture_fixture {};

// Starts with a newline because it follows the message on the same line; the tests append it to
// the position and text.
const char problem_trailer[] =
    "\nA problem internal to WYR has been detected.  Further\ndebugging may prove unreliable.\n";

TEST_F(InternalProblems, WarningAnsweredNoTwiceReturns)
{
  // Answers are used in the order of the questions: the first 0 declines to quit, the second
  // declines the core file. The function then returns to its caller.
  answers = {0, 0};
  report_internal_warning("unit.cc", 12, "odd state %d", 3);
  EXPECT_EQ(captured_err(), std::string("unit.cc:12: internal-error: odd state 3") + problem_trailer);
  EXPECT_EQ(questions, (std::vector<std::string>{"Quit this debugging session? ",
                                                 "Create a core file of WYR? "}));
}

TEST_F(InternalProblems, ErrorAnsweredNoTwiceStillThrows)
{
  answers = {0, 0};
  // Declining to quit keeps the session, but the caller of an internal error cannot go on, so it
  // still ends in a throw.
  EXPECT_EQ(catch_kind([] { report_internal_error("unit.cc", 40, "broken"); }), RETURN_ERROR);
  EXPECT_EQ(captured_err(), std::string("unit.cc:40: internal-error: broken") + problem_trailer);
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(InternalProblems, AssertionNamesFunctionAndExpression)
{
  int value = 1;
  EXPECT_EQ(catch_kind([&] { wyr_assert(value == 2); }), RETURN_ERROR);
  // The assertion sits in a lambda, so the function name it prints is operator().
  EXPECT_NE(captured_err().find("internal-error: operator(): Assertion `value == 2' failed."),
            std::string::npos)
      << captured_err();
  EXPECT_EQ(catch_kind([&] { wyr_assert(value == 1); }), 0);
}

// A quit typed at one of the questions ends that report; the next problem
// is then reported as a new one, not taken for a recursive one.
TEST_F(InternalProblems, QuitAtTheQuestionEndsTheReport)
{
  // Raises a quit instead of answering, so the report is left by a throw while it is still under
  // way.
  query_override_fn = [](const char *, va_list) -> int { raise_quit(); };
  EXPECT_EQ(catch_kind([] { report_internal_warning("unit.cc", 1, "first"); }), RETURN_QUIT);
  query_override_fn = answer_query;
  // Discards the text of the first report, so the comparison below covers the second one alone.
  clear_captured();
  report_internal_warning("unit.cc", 2, "second");
  EXPECT_EQ(captured_err(), std::string("unit.cc:2: internal-error: second") + problem_trailer);
}

TEST_F(InternalProblems, QuitAnswerEndsTheSession)
{
  // The statements are kept in a lambda because the comma in the braces would split the macro's
  // argument.
  auto yes_then_no = [] {
    answers = {1, 0};
    report_internal_warning("unit.cc", 3, "fatal");
  };
  // The statement runs in a child process, so the exit does not end the test program. Yes to
  // quitting and no to the core file must give exit code 1.
  EXPECT_EXIT(yes_then_no(), ::testing::ExitedWithCode(1), "");
}

TEST_F(InternalProblems, SecondProblemWhileReportingAborts)
{
  // The death test matches the child's real stderr, so err_stream is pointed there instead of at
  // the capture. The changed globals belong to the child process and need no restoring.
  EXPECT_DEATH(
      {
        err_stream = wrap_stdio_stream(stderr);
        query_override_fn = [](const char *, va_list) -> int {
          // Reports a second problem while the first is still waiting for its answer, which the
          // reporter has to recognise as recursion.
          report_internal_warning("unit.cc", 5, "nested");
          return 0;
        };
        report_internal_warning("unit.cc", 4, "outer");
      },
      "Recursive internal problem\\.");
}

// When even err_stream reports a problem, the third one writes straight to
// descriptor 2 and exits.
TEST_F(InternalProblems, ThirdProblemExits)
{
  // The first report writes to err_stream, whose write function reports the second problem;
  // writing about that one reaches the same function and raises the third. This one must bypass
  // the stream to get its message out, and it exits with code 1.
  EXPECT_EXIT(
      {
        ui_file *broken = new_null_stream();
        set_stream_fputs(broken, [](const char *, ui_file *) {
          report_internal_warning("unit.cc", 7, "stream broken");
        });
        err_stream = broken;
        report_internal_warning("unit.cc", 6, "first");
      },
      ::testing::ExitedWithCode(1), "Recursive internal problem\\.");
}

} // namespace

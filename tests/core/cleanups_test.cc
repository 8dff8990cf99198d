// Clean-up chains (markers, run, drop, the ready-made clean-ups, a clean-up
// that throws) and the continuation step lists.

#include "core/cleanups.h"

#include "core/capture_fixture.h"
#include "core/errors.h"
#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Clean-ups and steps append their labels to a vector, which the tests compare with the expected
// order of calls. The clean-up tests come first, on a fixture whose teardown expects all four
// chain heads to be null. The completion and intermediate step lists follow on a plain fixture
// that drops what a test leaves behind. Both vectors outlive the single test, so SetUp clears
// them. Labels are string literals passed as void pointers, so the callbacks just read them.
std::vector<std::string> ran;

void record(void *label)
{
  ran.emplace_back(static_cast<const char *>(label));
}

// The label is recorded before the throw, so the list proves that the failing entry was really
// called.
void record_then_fail(void *label)
{
  record(label);
  report_error("clean-up %s failed", static_cast<const char *>(label));
}

// Every test leaves all chains as it found them: empty.
class Cleanups : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    ran.clear();
  }
  void TearDown() override
  {
    // These are EXPECT checks, not ASSERT, so the base teardown still runs when a chain was left
    // with entries.
    EXPECT_EQ(general_cleanups, nullptr);
    EXPECT_EQ(final_cleanups, nullptr);
    EXPECT_EQ(exec_cleanups, nullptr);
    EXPECT_EQ(exec_error_cleanups, nullptr);
    capture_fixture::TearDown();
  }
};

TEST_F(Cleanups, MarkersRunNewestFirst)
{
  // A push returns the head before it: running back to B's marker runs
  // what was pushed from B on.
  cleanup_entry *before_a = push_cleanup(record, const_cast<char *>("A"));
  cleanup_entry *before_b = push_cleanup(record, const_cast<char *>("B"));
  cleanup_entry *before_c = push_cleanup(record, const_cast<char *>("C"));
  push_cleanup(record, const_cast<char *>("D"));
  // before_c is the head from before C was pushed, that is B's entry. The run therefore takes D
  // and C and stops with B on top.
  run_cleanups(before_c);
  EXPECT_EQ(ran, (std::vector<std::string>{"D", "C"}));
  run_cleanups(before_b);
  EXPECT_EQ(ran, (std::vector<std::string>{"D", "C", "B"}));
  run_cleanups(before_a);
  EXPECT_EQ(ran, (std::vector<std::string>{"D", "C", "B", "A"}));
  run_cleanups(nullptr);
  EXPECT_EQ(ran.size(), 4u);
}

TEST_F(Cleanups, DropFreesWithoutCalling)
{
  cleanup_entry *outer = push_cleanup(record, const_cast<char *>("kept"));
  cleanup_entry *marker = push_cleanup(record, const_cast<char *>("dropped 1"));
  push_cleanup(record, const_cast<char *>("dropped 2"));
  // The marker is the entry labelled "kept", so the two entries above it are freed and it stays
  // for the run below.
  drop_cleanups(marker);
  EXPECT_TRUE(ran.empty());
  run_cleanups(outer);
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
}

TEST_F(Cleanups, ChainsAreIndependent)
{
  push_final_cleanup(record, const_cast<char *>("final"));
  push_exec_cleanup(record, const_cast<char *>("exec"));
  push_exec_error_cleanup(record, const_cast<char *>("exec-error"));
  push_cleanup(record, const_cast<char *>("general"));
  run_cleanups(nullptr);
  EXPECT_EQ(ran, (std::vector<std::string>{"general"}));
  // The runs follow a different order from the pushes (final, exec, exec-error), so the recorded
  // labels show which call emptied which chain.
  run_exec_error_cleanups(nullptr);
  run_exec_cleanups(nullptr);
  run_final_cleanups(nullptr);
  EXPECT_EQ(ran, (std::vector<std::string>{"general", "exec-error", "exec", "final"}));
}

TEST_F(Cleanups, DetachAndReattach)
{
  push_cleanup(record, const_cast<char *>("saved"));
  // Detaching hands over the head and leaves an empty chain. The null marker below then reaches
  // "inner" alone; without the detach it would run "saved" as well.
  cleanup_entry *saved = detach_cleanups();
  EXPECT_EQ(general_cleanups, nullptr);
  push_cleanup(record, const_cast<char *>("inner"));
  run_cleanups(nullptr);
  reattach_cleanups(saved);
  run_cleanups(nullptr);
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "saved"}));
}

// The failing entry is already off the chain when it throws; the throw's
// own run of the chain then finishes the rest, each entry exactly once.
TEST_F(Cleanups, ThrowingCleanupLeavesTheRestToTheThrow)
{
  int kind = catch_kind([] {
    push_cleanup(record, const_cast<char *>("first pushed"));
    push_cleanup(record_then_fail, const_cast<char *>("failing"));
    push_cleanup(record, const_cast<char *>("last pushed"));
    run_cleanups(nullptr);
  });
  EXPECT_EQ(kind, RETURN_ERROR);
  // run_cleanups itself gets as far as "failing"; the last label comes from the run made by the
  // throw.
  EXPECT_EQ(ran, (std::vector<std::string>{"last pushed", "failing", "first pushed"}));
  EXPECT_EQ(last_error(), "clean-up failing failed");
}

TEST_F(Cleanups, FreeCurrentContents)
{
  char *text = strdup("owned");
  // The clean-up is given the address of the variable, not the string, so that it can null the
  // variable after freeing the memory.
  push_cleanup(free_current_contents, &text);
  run_cleanups(nullptr);
  EXPECT_EQ(text, nullptr);
  free_current_contents(&text);  // already null: nothing to do
  EXPECT_EQ(text, nullptr);

  // A null location differs from a location that holds null: it is reported as an internal error,
  // which the catcher sees as RETURN_ERROR.
  EXPECT_EQ(catch_kind([] { free_current_contents(nullptr); }), RETURN_ERROR);
  EXPECT_NE(captured_err().find("internal-error: free_current_contents: NULL pointer"),
            std::string::npos)
      << captured_err();
}

TEST_F(Cleanups, ReadyMadeCleanups)
{
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end belongs to the clean-up from here on; the write end is not on the chain and is
  // closed by hand below.
  push_close_fd_cleanup(fds[0]);
  char **argv = split_into_args("one 'two three'");
  ASSERT_NE(argv, nullptr);
  push_free_argv_cleanup(argv);
  push_cleanup(no_op_cleanup, nullptr);
  run_cleanups(nullptr);
  // Clearing errno first ties the EBADF below to this fcntl, which fails with it on a closed
  // descriptor.
  errno = 0;
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  close(fds[1]);
  // The argument vector is freed by the clean-up; the leak checker fails
  // the run otherwise.
}

std::vector<std::string> steps_run;

void record_step(void *label)
{
  steps_run.emplace_back(static_cast<const char *>(label));
}

// Adds a step to the very list that is being run, which is the case the waiting test needs.
void push_another_step(void *)
{
  steps_run.emplace_back("pusher");
  push_completion_step(record_step, const_cast<char *>("pushed while running"));
}

// Throws the exception directly instead of calling report_error, so the test sees what a bare
// throw does to the step list.
void failing_step(void *)
{
  steps_run.emplace_back("failing");
  throw wyr_exception{RETURN_ERROR};
}

class CompletionSteps : public ::testing::Test {
protected:
  void SetUp() override { steps_run.clear(); }
  // The lists are global, so a step left by one test would otherwise run in a later one.
  void TearDown() override
  {
    drop_completion_steps();
    drop_intermediate_steps();
  }
};

TEST_F(CompletionSteps, RunInListOrderAndOnlyOnce)
{
  run_completion_steps();
  EXPECT_TRUE(steps_run.empty());
  push_completion_step(record_step, const_cast<char *>("older"));
  push_completion_step(record_step, const_cast<char *>("newer"));
  push_intermediate_step(record_step, const_cast<char *>("intermediate"));
  run_completion_steps();
  EXPECT_EQ(steps_run, (std::vector<std::string>{"newer", "older"}));
  // The first run took its steps off the list, so this one adds nothing and the size stays at 2.
  run_completion_steps();
  EXPECT_EQ(steps_run.size(), 2u);
  run_intermediate_steps();
  EXPECT_EQ(steps_run.back(), "intermediate");
}

TEST_F(CompletionSteps, StepPushedWhileRunningWaitsForTheNextRun)
{
  push_completion_step(push_another_step, nullptr);
  // The new step must wait: if it ran at once, a step that pushes itself again would keep the run
  // from ending.
  run_completion_steps();
  EXPECT_EQ(steps_run, (std::vector<std::string>{"pusher"}));
  run_completion_steps();
  EXPECT_EQ(steps_run, (std::vector<std::string>{"pusher", "pushed while running"}));
}

TEST_F(CompletionSteps, DropFreesWithoutCalling)
{
  push_completion_step(record_step, const_cast<char *>("a"));
  push_intermediate_step(record_step, const_cast<char *>("b"));
  drop_completion_steps();
  drop_intermediate_steps();
  run_completion_steps();
  run_intermediate_steps();
  EXPECT_TRUE(steps_run.empty());
}

// The steps after a failing one are abandoned with it: not run, not kept,
// and not leaked.
TEST_F(CompletionSteps, FailingStepAbandonsTheRest)
{
  // Newer steps run first, so the pushes are in reverse: the run meets "before", then the failing
  // step, and would meet "after" last.
  push_completion_step(record_step, const_cast<char *>("after"));
  push_completion_step(failing_step, nullptr);
  push_completion_step(record_step, const_cast<char *>("before"));
  EXPECT_THROW(run_completion_steps(), wyr_exception);
  run_completion_steps();
  EXPECT_EQ(steps_run, (std::vector<std::string>{"before", "failing"}));
}

} // namespace

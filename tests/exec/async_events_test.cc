// The program's events under the event loop: one pass of the wait loop per
// event, the stop report and the completion steps once the program has
// stopped, the steps of a command that goes on, and the target given up
// when an event cannot be handled.

#include "run_control_fixture.h"

#include "core/cleanups.h"
#include "core/execution_control.h"
#include "core/top/top.h"
#include "core/top_level.h"

namespace {

// Scripts target events, hands them to inferior_event_dispatch and checks the output, the steps
// that ran and whether the target is still stacked. SetUp stops the program in main and marks it
// as running asynchronously; events_through_the_loop then resumes it and dispatches kind 1 until
// the script is empty. record_step writes into the shared static steps vector, so its order is the
// order the steps ran in. The run state and step queues outlive a test, so TearDown resets them.
class async_events_test : public run_control_fixture {
protected:
  void SetUp() override
  {
    run_control_fixture::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the lines
    // below would run with no program.
    if (IsSkipped())
      return;
    saved_done_display = exec_done_display;
    stop_in_main(line_start(28));
    program_running_async = 1;
    steps.clear();
  }
  void TearDown() override
  {
    exec_done_display = saved_done_display;
    program_running_async = 0;
    multi_step_in_progress = 0;
    async_stop_context = {};
    // A test may end with steps still queued, as the multi-step one does with "done"; left there,
    // they could run in a later test.
    drop_completion_steps();
    drop_intermediate_steps();
    run_control_fixture::TearDown();
  }

  static inline std::vector<std::string> steps;
  // The callback gets no fixture object, which is why steps is static; name points at a string
  // literal and must only be read.
  static void record_step(void *name) { steps.emplace_back(static_cast<const char *>(name)); }

  // The program resumed in the background: what the event loop does at
  // each of EVENTS.
  std::string events_through_the_loop(std::vector<test_target::scripted_event> events)
  {
    target->run_script(std::move(events));
    return output_of([&] {
      step_or_continue_inferior(0, TARGET_SIGNAL_0);
      while (!target->events.empty())
        inferior_event_dispatch(1, nullptr);
    });
  }

  int saved_done_display = 0;
};

TEST_F(async_events_test, each_event_is_one_pass_and_the_stop_completes_the_command)
{
  exec_done_display = 1;
  // Steps run last pushed first, so "second" goes in before "first".
  push_completion_step(record_step, const_cast<char *>("second"));
  push_completion_step(record_step, const_cast<char *>("first"));
  const std::string output =
      events_through_the_loop({stop_at(0x401288, main_sp, 14), status_event(wait_exited, 0)});
  EXPECT_EQ(output, "\nProgram exited normally.\ncompleted.\n");
  EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(program_running_async, 0);
  EXPECT_EQ(async_stop_context.wait_again, 0);
  // Signal 14 does not stop the program: the first pass hands it back with the second resume, and
  // the second pass sees the exit and mourns.
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"resume -1.0.0 step 0 signal 0", "wait -1.0.0",
                                                   "resume -1.0.0 step 0 signal 14", "wait -1.0.0", "mourn"}));
}

TEST_F(async_events_test, an_intermediate_stop_of_a_multi_step_command_runs_the_next_step)
{
  push_intermediate_step(record_step, const_cast<char *>("next step"));
  push_completion_step(record_step, const_cast<char *>("done"));
  multi_step_in_progress = 1;
  step_line_at(line_start(28), 1);
  const core_addr next_line = line_start(27, call_in("main", "callee"));
  events_through_the_loop({stop_at(next_line, main_sp)});
  EXPECT_EQ(stopped_by_step, 1);
  // The completion step "done" has not run, because the command is still going on.
  EXPECT_EQ(steps, (std::vector<std::string>{"next step"}));
  EXPECT_EQ(program_running_async, 1);
}

TEST_F(async_events_test, a_target_error_gives_the_target_up)
{
  push_completion_step(record_step, const_cast<char *>("never"));
  target->run_script({});
  EXPECT_EQ(output_of([] { inferior_event_dispatch(2, nullptr); }), "error detected from target.\n");
  EXPECT_FALSE(target_is_stacked(&target->vector));
  // Had giving up the target left "never" queued, this call would record it.
  run_completion_steps();
  EXPECT_TRUE(steps.empty());
}

TEST_F(async_events_test, an_event_that_fails_gives_the_target_up_and_forgets_the_wait)
{
  // With an empty script, the wait itself raises the error.
  target->run_script({});
  output_of([] { inferior_event_dispatch(1, nullptr); });
  EXPECT_EQ(captured_err(), "The test target has no more events.\n");
  EXPECT_FALSE(target_is_stacked(&target->vector));
  EXPECT_EQ(async_stop_context.wait_again, 0);
}

TEST_F(async_events_test, a_target_that_left_before_its_error_leaves_the_stack_as_it_is)
{
  target->run_script({});
  remove_target_vector(&target->vector);
  // Noted after the removal, so a dispatch that popped the top regardless would show up as a
  // change here.
  target_vector *below = target_stack_top()->vector;
  EXPECT_EQ(output_of([] { inferior_event_dispatch(2, nullptr); }), "error detected from target.\n");
  EXPECT_EQ(target_stack_top()->vector, below);
  EXPECT_EQ(captured_err(), "");
}

TEST_F(async_events_test, an_unknown_kind_is_reported)
{
  EXPECT_EQ(output_of([] { inferior_event_dispatch(3, nullptr); }), "Event type not recognized.\n");
  EXPECT_EQ(output_of([] { inferior_event_dispatch(9, nullptr); }), "Event type not recognized.\n");
}

TEST_F(async_events_test, a_second_interrupt_asks_the_target)
{
  static int asked = 0;
  target_interrupt_twice_hook = [] { asked++; };
  quit_request_handler(nullptr);
  target_interrupt_twice_hook = nullptr;
  EXPECT_EQ(asked, 1);
  // Without a target that asks, nothing happens.
  quit_request_handler(nullptr);
  EXPECT_EQ(asked, 1);
}

}  // namespace

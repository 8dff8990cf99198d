// Run control over the stepping fixture on the scripted target: stepping
// over and into calls, the program's exit, death and signals, threads the
// events name, proceeding from a breakpoint, the saved state of an
// inferior call and the events no target of this system sends.

#include "run_control_fixture.h"

#include "field_recorder.h"

#include "common/test_regex.h"

#include "cli/cli.h"
#include "core/cleanups.h"
#include "core/ui_out.h"
#include "core/ui_hooks.h"
#include "values/value_object.h"
#include "values/values.h"

namespace {

// OUTPUT without the frame a stop prints last (location and source line),
// which the frame printer's own tests check.
std::string without_stop_frame(const std::string &output)
{
  // The address part is optional, since a frame may print with or without it. For "\nBreakpoint 1,
  // main () at f.c:28\n28\tx\n" the match starts at "main", because the name must be followed by a
  // space and a parenthesis, and "\nBreakpoint 1, " is left for the comparison.
  static const std::regex frame(R"((0x[0-9a-f]+ in )?\w+ \([^\n]*\) at [^\n]*:\d+\n\d+\t[^\n]*\n$)");
  return std::regex_replace(output, frame, "");
}


// The tables' lambdas reach the fixture through a run_control_test reference. A TEST_F body is a
// further derived class and cannot use protected members through that reference, so the helpers
// they call on it have to stay public in the fixture.
class run_control_test : public run_control_fixture {
protected:
  // The value lives in the debugger's convenience variables and not in the target, so it can still
  // be read after the program is gone, and it stays until a later exit replaces it.
  static std::int64_t exit_code_variable()
  {
    return value_to_integer(convenience_var_value(find_or_create_convenience_var("_exitcode")));
  }
};

// One step command: where it starts, how it treats calls, the events of
// its run (made from the fixture's addresses) and where it must stop.
struct stepping_case {
  const char *name;
  // Becomes step_call_mode: 0 steps one instruction and enters calls, 1 steps over calls, 2 enters
  // functions that have line information.
  int call_mode;
  // Copied to the global step_mode. With 1, a step that enters calls also stops in a function
  // without lines.
  int step_mode;
  // The start and the events, from the test's addresses.
  std::function<core_addr(run_control_test &)> start;
  // The script is used up in order, one event for a wait, so its length also fixes how often the
  // run may wait.
  std::function<std::vector<test_target::scripted_event>(run_control_test &)> events;
  // The expected resume lines of the target's log. A "trap" suffix names a watched address that
  // holds a breakpoint at that moment, so these lines also check when breakpoints go in and come
  // out.
  std::function<std::vector<std::string>(run_control_test &)> resumes;
  // The pc after run control has finished with the last event. Where that event is a breakpoint
  // trap, this is one less than the pc the event reports.
  std::function<core_addr(run_control_test &)> stop;
};

TEST_F(run_control_test, steps_stop_where_the_line_or_the_call_ends)
{
  // Cases that enter a function start with an event from entered(), which puts the return address
  // on the stack. Run control needs that word to recognise the call and to find the place where a
  // temporary breakpoint goes when it steps over the function.
  const std::vector<stepping_case> cases = {
      {"a trap inside the range resumes, the next line's first address stops", 1, 0,
       [](run_control_test &t) { return t.line_start(28); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         const core_addr call = t.call_in("main", "callee");
         return {stop_at(call, main_sp), stop_at(t.line_start(27, call), main_sp)};
       },
       [](run_control_test &) -> std::vector<std::string> {
         return {"resume -1.0.0 step 1 signal 0", "resume -1.0.0 step 1 signal 0"};
       },
       [](run_control_test &t) { return t.line_start(27, t.call_in("main", "callee")); }},
      {"next runs to the return address of the call and stops on the caller's next line", 1, 0,
       [](run_control_test &t) { return t.call_in("main", "callee"); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         const core_addr call = t.call_in("main", "callee");
         // A breakpoint trap on i386 is reported after the one-byte instruction has run, hence the
         // 1 added to the return address. Once moved back, the pc is still in the middle of the
         // calling line, so a third event is needed to reach the next line.
         return {t.entered("callee", call), stop_at(t.after(call) + 1, main_sp),
                 stop_at(t.line_start(27, call), main_sp)};
       },
       [](run_control_test &t) -> std::vector<std::string> {
         const core_addr back = t.after(t.call_in("main", "callee"));
         // The first step lands in the callee, the second resume runs at full speed to the
         // breakpoint at the return address, and the third steps through the rest of the calling
         // line with that breakpoint gone.
         return {"resume -1.0.0 step 1 signal 0", "resume -1.0.0 step 0 signal 0 trap " + hex(back),
                 "resume -1.0.0 step 1 signal 0"};
       },
       [](run_control_test &t) { return t.line_start(27, t.call_in("main", "callee")); }},
      {"step into a function without lines steps over it", 2, 0,
       [](run_control_test &t) { return t.call_in("main", "plain"); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         const core_addr call = t.call_in("main", "plain");
         return {t.entered("plain", call), stop_at(t.after(call) + 1, main_sp),
                 stop_at(t.line_start(30), main_sp)};
       },
       [](run_control_test &t) -> std::vector<std::string> {
         const core_addr back = t.after(t.call_in("main", "plain"));
         return {"resume -1.0.0 step 1 signal 0", "resume -1.0.0 step 0 signal 0 trap " + hex(back),
                 "resume -1.0.0 step 1 signal 0"};
       },
       [](run_control_test &t) { return t.line_start(30); }},
      {"with step-mode on it stops at that function's first instruction", 2, 1,
       [](run_control_test &t) { return t.call_in("main", "plain"); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         // A single event is enough: the run must stop at the function's entry and not ask for
         // another one.
         return {t.entered("plain", t.call_in("main", "plain"))};
       },
       [](run_control_test &) -> std::vector<std::string> { return {"resume -1.0.0 step 1 signal 0"}; },
       [](run_control_test &t) { return t.functions.at("plain"); }},
      {"step into a function with lines stops after its prologue", 2, 0,
       [](run_control_test &t) { return t.call_in("main", "callee"); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         const core_addr body = t.line_start(19);
         // The stack as the prologue leaves it. The call pushed the return address at main_sp - 4
         // (0x7064), the saved ebp lies at main_sp - 8 (0x7060), and 8 bytes more give the stack
         // pointer 0x7058. Without the ebp set on the next line the registers would still describe
         // main's frame.
         test_target::scripted_event at_body = stop_at(body + 1, main_sp - 16);
         at_body.registers[i386_ebp_regnum] = main_sp - 8;
         return {t.entered("callee", t.call_in("main", "callee")), at_body};
       },
       [](run_control_test &t) -> std::vector<std::string> {
         return {"resume -1.0.0 step 1 signal 0", "resume -1.0.0 step 0 signal 0 trap " + hex(t.line_start(19))};
       },
       [](run_control_test &t) { return t.line_start(19); }},
      {"stepi into a call stops at the callee's first instruction", 0, 0,
       [](run_control_test &t) { return t.call_in("main", "callee"); },
       [](run_control_test &t) -> std::vector<test_target::scripted_event> {
         // The same entry event as in the case before, but here the run must end on it, before the
         // prologue has run.
         return {t.entered("callee", t.call_in("main", "callee"))};
       },
       [](run_control_test &) -> std::vector<std::string> { return {"resume -1.0.0 step 1 signal 0"}; },
       [](run_control_test &t) { return t.functions.at("callee"); }},
  };
  for (const stepping_case &c : cases) {
    SCOPED_TRACE(c.name);
    // State that one case leaves in run control or in the target's log would show up in the next
    // case, so both are cleared first.
    reset_wait_state();
    target->calls.clear();
    // The places where the cases may need a temporary breakpoint: the two return addresses and the
    // first line of the callee's body. The log reports breakpoints at watched addresses, so one
    // missing here would not appear in the resumes.
    target->watched_traps = {after(call_in("main", "callee")), after(call_in("main", "plain")), line_start(19)};
    const core_addr start = c.start(*this);
    step_line_at(start, c.call_mode);
    // step_line_at has set the range of the whole line. No address of the program lies in the
    // range 1 to 1, so the stop comes after one instruction; this has to follow step_line_at,
    // which would overwrite it.
    if (c.call_mode == 0) {
      step_range_low = 1;
      step_range_high = 1;
    }
    step_mode = c.step_mode;
    proceed(c.events(*this), 1);
    // The waits are left out of the comparison, since the tables describe only how the program was
    // resumed.
    std::vector<std::string> resumes;
    for (const std::string &call : run_calls())
      if (call.rfind("resume", 0) == 0)
        resumes.push_back(call);
    EXPECT_EQ(resumes, c.resumes(*this));
    EXPECT_EQ(read_current_pc(), c.stop(*this));
    // The stop counts as the end of a step even where a temporary breakpoint caught the run, as in
    // the case that skips the prologue.
    EXPECT_EQ(stopped_by_step, 1);
    // A leftover event would mean that the run stopped too early, even if the pc happened to be
    // right.
    EXPECT_TRUE(target->events.empty());
    // The step-resume breakpoint went with the stop; no trap is left.
    EXPECT_EQ(breakpoint_list, nullptr);
    // 0xcc is the i386 breakpoint instruction. The list being empty does not prove that the bytes
    // in the program's memory were put back, so they are read as well.
    for (core_addr address : target->watched_traps)
      EXPECT_NE(target->memory_at(address, 1)[0], 0xcc) << hex(address);
  }
}

// One run of continue: its events, what it prints and how it resumes.
struct event_case {
  const char *name;
  std::vector<test_target::scripted_event> events;
  // What is printed, less the stop's frame. The runs that end the program have no such frame, and
  // their text is compared whole.
  std::string output;
  std::vector<std::string> calls;
};

TEST_F(run_control_test, exits_deaths_and_signals_are_reported_by_their_tables)
{
  // Exit codes are printed in octal with a leading zero, so 8 becomes 010, while 0 has a text of
  // its own. The mourning follows an exit or a kill but not SIGSEGV, after which the program still
  // exists. SIGALRM is number 14, which the second resume hands back.
  const std::vector<event_case> cases = {
      {"an exit with code 8",
       {status_event(wait_exited, 8)},
       "\nProgram exited with code 010.\n",
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "mourn"}},
      {"a kill by signal 9",
       {status_event(wait_signalled, 9)},
       "\nProgram terminated with signal SIGKILL, Killed.\nThe program no longer exists.\n",
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "mourn"}},
      {"SIGSEGV stops",
       {stop_at(0x401288, main_sp, 11)},
       "\nProgram received signal SIGSEGV, Segmentation fault.\n",
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0"}},
      {"SIGALRM goes back to the program at once, unprinted",
       {stop_at(0x401288, main_sp, 14), status_event(wait_exited, 0)},
       "\nProgram exited normally.\n",
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "resume -1.0.0 step 0 signal 14", "wait -1.0.0",
        "mourn"}},
  };
  for (const event_case &c : cases) {
    SCOPED_TRACE(c.name);
    target->calls.clear();
    // An exit or a kill leaves no current thread, so the next case has to name it again before it
    // sets the registers.
    inferior_ptid = main_thread;
    reset_wait_state();
    stop_in_main(line_start(28));
    EXPECT_EQ(without_stop_frame(proceed(c.events, 0)), c.output);
    EXPECT_EQ(run_calls(), c.calls);
  }
  // The last case exits with 0, which has replaced the 8 of the first.
  EXPECT_EQ(exit_code_variable(), 0);
}

TEST_F(run_control_test, an_exit_code_is_kept_in_exitcode)
{
  stop_in_main(line_start(28));
  proceed({status_event(wait_exited, 8)}, 0);
  // The variable holds the number itself; octal is only the form of the message.
  EXPECT_EQ(exit_code_variable(), 8);
  EXPECT_TRUE(same_ptid(inferior_ptid, null_ptid));
}

TEST_F(run_control_test, continuing_from_a_breakpoint_steps_off_it_first)
{
  const core_addr call = call_in("main", "callee");
  breakpoint_at(call);
  stop_in_main(call);
  // The single step executes the call, so its event is the entry to callee. Only then does the
  // breakpoint go in, which is why the first resume has no trap and the second has one at the
  // call.
  proceed({entered("callee", call), status_event(wait_exited, 0)}, 0);
  // The step off it runs this thread alone: the others would run into
  // the breakpoint's place with no breakpoint there.
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"resume 42.0.0 step 1 signal 0", "wait -1.0.0",
                                                   "resume -1.0.0 step 0 signal 0 trap " + hex(call),
                                                   "wait -1.0.0", "mourn"}));
}

TEST_F(run_control_test, a_breakpoint_stops_and_its_byte_comes_back)
{
  const core_addr back = after(call_in("main", "callee"));
  // Read before the breakpoint is made, to compare with the byte that is there after the stop.
  const std::uint8_t own = target->memory_at(back, 1)[0];
  breakpoint_at(back);
  stop_in_main(line_start(28));
  // The event has the pc one byte past the breakpoint, and the checks below expect it back at the
  // breakpoint's own address.
  const std::string output = proceed({stop_at(back + 1, main_sp)}, 0);
  EXPECT_EQ(without_stop_frame(output), "\nBreakpoint 1, ");
  EXPECT_NE(output.find("main () at "), std::string::npos);
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0"}));
  EXPECT_EQ(read_current_pc(), back);
  EXPECT_EQ(target->memory_at(back, 1)[0], own);
  // The count has to agree with the memory: a wrong count could make a later resume skip inserting
  // breakpoints or remove them twice.
  EXPECT_EQ(breakpoints_in_target, 0);
}

// A target that plants breakpoints itself reports a hit with the pc at the
// breakpoint: that is the hit, and the pc is not moved back.
core_addr planted_address = 0;
// The vector's entry is given only the pc, so the address to compare with is kept in a global.
int planted_here(core_addr pc)
{
  return pc == planted_address;
}

TEST_F(run_control_test, a_breakpoint_the_target_planted_is_hit_at_its_own_address)
{
  const core_addr back = after(call_in("main", "callee"));
  breakpoint_at(back);
  stop_in_main(line_start(28));
  planted_address = back;
  target->vector.target_planted_breakpoint_at = planted_here;
  // Unlike the other breakpoint hits, this event reports the address without the added 1. Moving
  // the pc back here would leave it inside the instruction before.
  const std::string output = proceed({stop_at(back, main_sp)}, 0);
  EXPECT_EQ(without_stop_frame(output), "\nBreakpoint 1, ");
  EXPECT_EQ(read_current_pc(), back);
  // Elsewhere the trap is the program's.
  planted_address = 0;
  // The same event again, with the target now denying the breakpoint. The byte before the reported
  // pc holds no breakpoint either, so the trap is reported as SIGTRAP.
  stop_in_main(line_start(28));
  EXPECT_NE(proceed({stop_at(back, main_sp)}, 0).find("SIGTRAP"), std::string::npos);
}

TEST_F(run_control_test, after_a_sigint_stop_the_resume_delivers_no_signal)
{
  stop_in_main(line_start(28));
  EXPECT_EQ(without_stop_frame(proceed({stop_at(0x401288, main_sp, 2)}, 0)),
            "\nProgram received signal SIGINT, Interrupt.\n");
  target->calls.clear();
  // The run goes on from the SIGINT stop with the default signal, which means the one the program
  // last stopped with, if that signal is passed on. SIGINT is not, so the resume carries 0. The
  // log was cleared so that its first entry is this resume.
  proceed({status_event(wait_exited, 0)}, 0);
  EXPECT_EQ(run_calls().front(), "resume -1.0.0 step 0 signal 0");
  // A signal the program stopped with and that is passed goes with it.
  target->calls.clear();
  // The exit above took the current thread away, so a new program is set up before the SIGSEGV
  // stop.
  inferior_ptid = main_thread;
  stop_in_main(line_start(28));
  proceed({stop_at(0x401288, main_sp, 11)}, 0);
  target->calls.clear();
  proceed({status_event(wait_exited, 0)}, 0);
  EXPECT_EQ(run_calls().front(), "resume -1.0.0 step 0 signal 11");
}

TEST_F(run_control_test, threads_of_the_events)
{
  const ptid other = {43, 0, 0};
  const core_addr back = after(call_in("main", "callee"));
  const core_addr next_line = line_start(27, back);
  struct thread_case {
    const char *name;
    bool both_known;
    std::vector<test_target::scripted_event> events;
    std::string output;
    std::vector<std::string> calls;
  };
  // The breakpoint belongs to the main thread alone. When thread 43 hits it, the breakpoint comes
  // out, that thread is stepped and waited for by itself, and then all threads go on with it back
  // in. Running the others meanwhile could let the main thread pass the spot unnoticed.
  const std::vector<thread_case> cases = {
      {"the first event of a new thread is announced, not reported",
       false,
       {stop_at(0x401288, main_sp, 5, other), status_event(wait_exited, 0)},
       "[New process 43]\n\nProgram exited normally.\n",
       {"resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0", "resume -1.0.0 step 0 signal 0 trap " + hex(back),
        "wait -1.0.0", "mourn"}},
      {"another thread's trap at a breakpoint of this one steps that thread alone past it",
       true,
       {stop_at(back + 1, main_sp, 5, other), stop_at(next_line, main_sp, 5, other), status_event(wait_exited, 0)},
       "\nProgram exited normally.\n",
       {"resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0", "resume 43.0.0 step 1 signal 0",
        "wait 43.0.0", "resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0", "mourn"}},
      {"another thread's signal that does not stop goes straight back to it",
       true,
       {stop_at(0x401288, main_sp, 14, other), status_event(wait_exited, 0)},
       "\nProgram exited normally.\n",
       {"resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0",
        "resume 43.0.0 step 0 signal 14 trap " + hex(back), "wait -1.0.0", "mourn"}},
  };
  for (const thread_case &c : cases) {
    SCOPED_TRACE(c.name);
    while (breakpoint_list != nullptr)
      delete_breakpoint_record(breakpoint_list);
    clear_thread_list();
    inferior_ptid = main_thread;
    reset_wait_state();
    target->calls.clear();
    // breakpoint_at adds its address to this list, so without the clearing the same address would
    // be watched once more in each case.
    target->watched_traps.clear();
    new_thread_record(main_thread);
    if (c.both_known)
      new_thread_record(other);
    // The thread must already have its record, because the breakpoint stores the debugger's thread
    // number and not the system's id.
    breakpoint_at(back)->thread = thread_number_of(main_thread);
    stop_in_main(line_start(28));
    EXPECT_EQ(without_stop_frame(proceed(c.events, 0)), c.output);
    EXPECT_EQ(run_calls(), c.calls);
  }
}

TEST_F(run_control_test, a_thread_hop_whose_breakpoints_cannot_come_out_stops_at_the_breakpoint)
{
  const ptid other = {43, 0, 0};
  const core_addr back = after(call_in("main", "callee"));
  new_thread_record(main_thread);
  new_thread_record(other);
  breakpoint_at(back)->thread = thread_number_of(main_thread);
  stop_in_main(line_start(28));
  test_target::scripted_event hit = stop_at(back + 1, main_sp, 5, other);
  // From this event on the target refuses access at the breakpoint, so the byte cannot be put back
  // and the other thread cannot be stepped past it.
  hit.failing = {back};
  const std::string output = proceed({hit}, 0);
  // The output is cut to start at the message, since text printed before it is not this test's
  // concern.
  EXPECT_EQ(without_stop_frame(output.substr(output.find("Cannot"))), "Cannot remove breakpoints because program is no longer writable.\n"
                                                  "It might be running in another process.\n"
                                                  "Further execution is probably impossible.\n");
  // The pc is at the breakpoint, and the program was not resumed.
  EXPECT_EQ(read_thread_pc(other), back);
  // There is no second resume: going on with the breakpoint still in place would only hit it
  // again.
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"resume -1.0.0 step 0 signal 0 trap " + hex(back), "wait -1.0.0"}));
  // The teardown deletes the breakpoints and must find the memory accessible again.
  target->failing.clear();
}

TEST_F(run_control_test, threads_are_numbered_in_order_and_listed_newest_first)
{
  stop_in_main(line_start(28));
  target->run_script({});
  const ptid a = {43, 0, 0}, b = {44, 0, 0}, c = {45, 0, 0};
  // The current thread decides which row of the listing gets the star.
  inferior_ptid = a;
  EXPECT_EQ(new_thread_record(a)->number, 1);
  EXPECT_EQ(new_thread_record(b)->number, 2);
  EXPECT_EQ(new_thread_record(c)->number, 3);
  init_thread_module();
  const std::string listing = output_of_line("info threads");
  std::vector<std::string> prefixes;
  // Each row is cut after the thread's name, because the frame that follows depends on the
  // program. The search for two spaces starts at index 2, past the margin, which is itself two
  // spaces or a star and a space.
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    prefixes.push_back(line.substr(0, line.find("  ", 2) + 2));
  EXPECT_EQ(prefixes, (std::vector<std::string>{"  3 process 45  ", "  2 process 44  ", "* 1 process 43  "}));
  // Showing a frame for each thread must not leave another thread selected.
  EXPECT_TRUE(same_ptid(inferior_ptid, a));
  EXPECT_EQ(output_of_line("thread"), "[Current thread is 1 (process 43)]\n");

  // A dead thread leaves the list and its number is not given again.
  target->live_threads = {{43, 0, 0}, {45, 0, 0}};
  // The listing first drops the threads that the target no longer reports as alive, here number 2.
  output_of_line("info threads");
  EXPECT_EQ(thread_by_number(2), nullptr);
  // Numbers count up from the highest one given, so the next is 4 although 2 is free. A number
  // typed by the user thus cannot come to mean another thread.
  EXPECT_EQ(new_thread_record({46, 0, 0})->number, 4);

  // The 34 characters end after the process number; the rest of the text is not compared.
  EXPECT_EQ(output_of_line("thread 3").substr(0, 34), "[Switching to thread 3 (process 45");
  EXPECT_TRUE(same_ptid(inferior_ptid, c));
  output_of_line("thread 7");
  EXPECT_EQ(captured_err(), "Thread ID 7 not known.\n");
  // The command makes each listed thread current in turn, as the inner "thread" shows, and the
  // check after it expects the earlier selection back.
  EXPECT_EQ(output_of_line("thread apply 1 3 thread"),
            "\nThread 1 (process 43):\n[Current thread is 1 (process 43)]\n"
            "\nThread 3 (process 45):\n[Current thread is 3 (process 45)]\n");
  EXPECT_TRUE(same_ptid(inferior_ptid, c));
}

TEST_F(run_control_test, a_thread_pruned_between_two_events_is_new_again)
{
  const ptid other = {43, 0, 0};
  new_thread_record(main_thread);
  new_thread_record(other);
  stop_in_main(line_start(28));
  target->run_script({});
  target->live_threads = {{42, 0, 0}};
  prune_dead_threads();
  EXPECT_FALSE(thread_is_known(other));
  // An empty list makes the target report the threads as alive; otherwise the thread would count
  // as dead again during the run.
  target->live_threads.clear();
  EXPECT_EQ(proceed({stop_at(0x401288, main_sp, 5, other), status_event(wait_exited, 0)}, 0),
            "[New process 43]\n\nProgram exited normally.\n");
  // The two records made at the start took 1 and 2, and the pruned thread comes back under a new
  // number.
  EXPECT_EQ(thread_number_of(other), 3);
}

TEST_F(run_control_test, the_machine_interface_lists_and_selects_threads_by_number)
{
  stop_in_main(line_start(28));
  target->run_script({});
  new_thread_record(main_thread);
  new_thread_record({43, 0, 0});
  ui_out *out = field_recorder::make();
  EXPECT_EQ(list_thread_ids_guarded(out), 2);
  // The newest thread comes first, as in the command-line listing, and the count follows the list.
  EXPECT_EQ(field_recorder::text, "{thread-ids thread-id=2 thread-id=1 } number-of-threads=2 ");
  // The recorder's text is static and keeps growing, so it is emptied before the next call is
  // checked.
  field_recorder::text.clear();
  EXPECT_EQ(select_thread_guarded(out, "2"), 2);
  EXPECT_EQ(field_recorder::text.substr(0, 16), "new-thread-id=2 ");
  EXPECT_TRUE(same_ptid(inferior_ptid, ptid{43, 0, 0}));
  // An unknown number gives a negative result instead of an error thrown to the caller; the
  // message still goes to the error stream.
  EXPECT_LT(select_thread_guarded(out, "9"), 0);
  EXPECT_EQ(captured_err(), "Thread ID 9 not known.\n");
  delete_uiout(out);
}

TEST_F(run_control_test, the_current_thread_comes_back_with_its_clean_up)
{
  // The clean-up keeps the thread that is current now, so it has to be made before the change.
  cleanup_entry *marker = save_inferior_ptid();
  inferior_ptid = {43, 0, 0};
  run_cleanups(marker);
  EXPECT_TRUE(same_ptid(inferior_ptid, main_thread));
}

TEST_F(run_control_test, a_snapshot_puts_back_the_state_of_before)
{
  const core_addr back = after(call_in("main", "callee"));
  breakpoint_at(back);
  stop_in_main(line_start(28));
  proceed({stop_at(back + 1, main_sp)}, 0);
  ASSERT_NE(stop_chain, nullptr);
  // Gives the snapshot stepping values worth restoring: the range of the line at the breakpoint
  // and the call mode 1.
  step_line_at(back, 1);
  // The key is kept and not the frame itself, since the run in between discards the frames and
  // they are built anew.
  const frame_key frame = frame_id_of_frame(get_selected_frame());
  inferior_status_snapshot *snapshot = snapshot_inferior_status(1);

  // An inferior call's run: other registers, another stop.
  clear_stepping_state();
  // The stack and frame pointers differ from main's but stay within the 0x100 bytes of stack image
  // at 0x7000. The signal is 11, so the later check for a trap shows that the stop's signal was
  // restored too.
  test_target::scripted_event elsewhere = stop_at(0x401288, 0x7020, 11);
  elsewhere.registers[i386_ebp_regnum] = 0x7030;
  proceed({elsewhere}, 0);
  EXPECT_EQ(read_current_pc(), 0x401288u);

  restore_inferior_status(snapshot);
  // Registers are checked first, then the stop, the stepping state and the selected frame: the
  // snapshot has to cover all of them.
  EXPECT_EQ(read_current_pc(), back);
  EXPECT_EQ(read_current_sp(), main_sp);
  EXPECT_EQ(stopped_pc, back);
  EXPECT_EQ(stopped_signal, TARGET_SIGNAL_TRAP);
  EXPECT_EQ(step_call_mode, 1);
  EXPECT_EQ(step_range_low, line_location_for_pc(back, 0).pc);
  EXPECT_TRUE(frame_keys_equal(frame_id_of_frame(get_selected_frame()), frame));
  // The chain was replaced by the SIGSEGV stop, so printing breakpoint 1 again shows that the
  // snapshot kept its own. The first call checks the result and the second the text.
  EXPECT_EQ(print_stop_chain(stop_chain), 0);
  EXPECT_EQ(output_of([] { print_stop_chain(stop_chain); }), "\nBreakpoint 1, ");
}

TEST_F(run_control_test, events_no_target_sends_here_leave_a_consistent_state)
{
  struct odd_case {
    const char *name;
    std::vector<test_target::scripted_event> events;
    std::vector<std::string> calls;
  };
  // An ignored event leads straight to another wait with no resume between, while a spurious or
  // loaded one resumes the program first. A system call's return steps thread 42 alone. The
  // unknown kind 77 ends the run without mourning, since nothing says that the program is gone.
  const std::vector<odd_case> cases = {
      {"a fork without a catchpoint goes on",
       {status_event(wait_forked, 77), status_event(wait_exited, 0)},
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "resume -1.0.0 step 0 signal 0", "wait -1.0.0", "mourn"}},
      {"an exec without a catchpoint goes on",
       {status_event(wait_execd, 0), status_event(wait_exited, 0)},
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "resume -1.0.0 step 0 signal 0", "wait -1.0.0", "mourn"}},
      {"a system call's return steps the thread",
       {status_event(wait_syscall_entry, 0), status_event(wait_syscall_return, 0), status_event(wait_exited, 0)},
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "resume -1.0.0 step 0 signal 0", "wait -1.0.0",
        "resume 42.0.0 step 1 signal 0", "wait -1.0.0", "mourn"}},
      {"spurious and ignored events",
       {status_event(wait_spurious, 0), status_event(wait_ignore, 0), status_event(wait_loaded, 0),
        status_event(wait_exited, 0)},
       {"resume -1.0.0 step 0 signal 0", "wait -1.0.0", "resume -1.0.0 step 0 signal 0", "wait -1.0.0",
        "wait -1.0.0", "resume -1.0.0 step 0 signal 0", "wait -1.0.0", "mourn"}},
      {"a status of no known kind stops", {status_event(77, 0)}, {"resume -1.0.0 step 0 signal 0", "wait -1.0.0"}},
  };
  for (const odd_case &c : cases) {
    SCOPED_TRACE(c.name);
    target->calls.clear();
    inferior_ptid = main_thread;
    reset_wait_state();
    stop_in_main(line_start(28));
    proceed(c.events, 0);
    EXPECT_EQ(run_calls(), c.calls);
    EXPECT_TRUE(target->events.empty());
  }
  // Checked after the loop, so the warning may stand among other error output of the cases.
  EXPECT_NE(captured_err().find("warning: Unknown wait status kind 77.\n"), std::string::npos);
}

TEST_F(run_control_test, a_step_that_lands_in_no_function_and_no_line_ends_with_the_program)
{
  step_line_at(line_start(28), 1);
  // The address lies far outside the program, so neither a function nor a line is found for it.
  // The return address on the stack still makes it look like a call from main.
  test_target::scripted_event nowhere = stop_at(0x9000000, main_sp - 4);
  nowhere.memory[main_sp - 4] = word_bytes(after(call_in("main", "callee")));
  proceed({nowhere, status_event(wait_exited, 0)}, 1);
  EXPECT_TRUE(target->events.empty());
  // The program ended before the step could finish, so no temporary breakpoint of the step may be
  // left over.
  EXPECT_EQ(breakpoint_list, nullptr);
}

TEST_F(run_control_test, a_target_out_of_events_ends_the_wait_with_an_error)
{
  stop_in_main(line_start(28));
  target->run_script({});
  // With no events the first wait fails, and the error has to pass through run control to the
  // caller. The check after it makes sure that no breakpoint record is left behind.
  EXPECT_EQ(error_of([] { continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_DEFAULT, 0); }),
            "The test target has no more events.");
  EXPECT_EQ(breakpoint_list, nullptr);
}

TEST_F(run_control_test, a_target_connected_to_a_running_program_reports_its_first_stop_quietly)
{
  stop_in_main(line_start(28));
  // The script is given directly and not through proceed, which would resume the program. Here it
  // is already running, so run control may only wait.
  target->run_script({stop_at(line_start(28), main_sp)});
  EXPECT_EQ(output_of([] { start_on_remote_target(); }), "");
  EXPECT_EQ(run_calls(), (std::vector<std::string>{"wait -1.0.0"}));
  EXPECT_EQ(show_frame_at_stop, 0);
}

TEST_F(run_control_test, the_wait_goes_through_the_interfaces_replacement)
{
  // Static, so that the lambda can count its calls without a capture.
  static int replaced = 0;
  ui_hooks.wait_replacement_hook = [](ptid, inferior_wait_status *status) {
    replaced++;
    *status = {wait_exited, 3};
    return main_thread;
  };
  stop_in_main(line_start(28));
  // With no events given, a wait that still reached the target would end in an error instead of
  // the exit the hook reports.
  target->run_script({});
  EXPECT_EQ(output_of([] { continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_DEFAULT, 0); }),
            "\nProgram exited with code 03.\n");
  // The hooks are global and would replace the waits of later tests too, so they are cleared
  // before the last check.
  ui_hooks = {};
  EXPECT_EQ(replaced, 1);
}

}  // namespace

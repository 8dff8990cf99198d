// The event loop on real pipes and socketpairs: the order of timers,
// events and deferred signal handlers, hang-up and error conditions of
// watched descriptors, the switch to select and its descriptor range, and
// the catcher around each pass.  Waits are bounded by 0 ms timers; nothing
// depends on how long anything takes.

#include "core/event_loop.h"

#include "core/capture_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The two ends of a pipe or a socketpair, closed with the test.
struct channel {
  int reader = -1;
  int writer = -1;

  enum kind { pipe_kind, socket_kind };
  explicit channel(kind how)
  {
    int ends[2];
    int made = how == pipe_kind ? pipe(ends) : socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    EXPECT_EQ(made, 0);
    reader = ends[0];
    writer = ends[1];
  }
  channel(const channel &) = delete;
  channel &operator=(const channel &) = delete;
  ~channel()
  {
    close_reader();
    close_writer();
  }
  void put(const std::string &text)
  {
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void close_reader()
  {
    if (reader >= 0)
      close(reader);
    reader = -1;
  }
  void close_writer()
  {
    if (writer >= 0)
      close(writer);
    writer = -1;
  }
};

// A descriptor number that nothing has open.
int closed_descriptor_number()
{
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  close(ends[0]);
  close(ends[1]);
  return ends[0];
}

// What a watcher's callback saw.  It reads CHUNK bytes at a time and stops
// watching at the end of the data or on an error, as a reader does.
struct fd_record {
  int fd = -1;
  size_t chunk = 4096;
  std::string data;
  std::vector<int> errors;
  bool at_end = false;
  bool watched = true;
};

void record_and_read(int error, void *client_data)
{
  auto *record = static_cast<fd_record *>(client_data);
  record->errors.push_back(error);
  if (error) {
    unwatch_fd(record->fd);
    record->watched = false;
    return;
  }
  std::string buffer(record->chunk, '\0');
  ssize_t got = read(record->fd, buffer.data(), buffer.size());
  if (got > 0) {
    record->data.append(buffer.data(), got);
    return;
  }
  record->at_end = true;
  unwatch_fd(record->fd);
  record->watched = false;
}

// Only notes the call: for writable descriptors and conditions.
void record_call(int error, void *client_data)
{
  static_cast<fd_record *>(client_data)->errors.push_back(error);
}

std::vector<std::string> trail;

void note_label(void *label)
{
  trail.emplace_back(static_cast<const char *>(label));
}

void do_nothing(void *) {}

class event_loop_test : public capture_fixture {
protected:
  void SetUp() override
  {
    capture_fixture::SetUp();
    trail.clear();
  }

  // The loop is global: everything a test left is taken away, and the
  // select mode, one-way within a session, is undone once nothing is
  // watched in it.
  void TearDown() override
  {
    for (int fd : watched)
      unwatch_fd(fd);
    for (int id : timers)
      cancel_loop_timer(id);
    for (deferred_signal_handler *handler : handlers)
      free_deferred_signal_handler(&handler);
    deferred_handlers_pending = 0;
    while (dispatch_one_event())
      ;
    use_poll = 1;
    after_character_hook = nullptr;
    capture_fixture::TearDown();
  }

  void watch(int fd, fd_record &record)
  {
    record.fd = fd;
    watched.push_back(fd);
    watch_fd(fd, record_and_read, &record);
  }
  void watch_with(int fd, int interest, fd_callback_fn callback, fd_record &record)
  {
    record.fd = fd;
    watched.push_back(fd);
    register_fd_watcher(fd, interest, callback, &record);
  }
  int timer(int milliseconds, timer_callback_fn callback, void *data)
  {
    int id = add_loop_timer(milliseconds, callback, data);
    timers.push_back(id);
    return id;
  }
  deferred_signal_handler *handler(deferred_callback_fn callback, void *data)
  {
    handlers.push_back(new_deferred_signal_handler(callback, data));
    return handlers.back();
  }
  // A pass that cannot block: a 0 ms timer is due whatever else is.
  int bounded_pass()
  {
    timer(0, do_nothing, nullptr);
    return run_loop_once();
  }
  void bounded_passes(int count)
  {
    for (int i = 0; i < count; ++i)
      bounded_pass();
  }
  void enter_select_mode()
  {
    int closed = closed_descriptor_number();
    fd_record record;
    watch(closed, record);
    ASSERT_EQ(use_poll, 0);
    unwatch_fd(closed);
  }

  std::vector<int> watched;
  std::vector<int> timers;
  std::vector<deferred_signal_handler *> handlers;
};

// ---- Timers --------------------------------------------------------------

TEST_F(event_loop_test, timers_due_together_run_in_the_order_added)
{
  channel idle(channel::pipe_kind);
  fd_record record;
  watch(idle.reader, record);

  // Many timers of the same delay share an expiry to the microsecond; a
  // far timer among them must stay behind.
  static int order[100];
  auto note = [](void *data) {
    auto *slot = static_cast<int *>(data);
    trail.push_back(std::to_string(slot - order));
  };
  int previous_id = 0;
  for (int i = 0; i < 100; ++i) {
    if (i == 50)
      timer(600000, note_label, const_cast<char *>("far"));
    int id = timer(0, note, &order[i]);
    EXPECT_GT(id, previous_id);
    previous_id = id;
  }
  EXPECT_EQ(run_loop_once(), 1);

  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i)
    expected.push_back(std::to_string(i));
  EXPECT_EQ(trail, expected);
  EXPECT_TRUE(record.errors.empty());
}

TEST_F(event_loop_test, zero_delay_timer_runs_through_a_queued_event)
{
  // Nothing watched: the pass gives up before the timer's event runs.
  timer(0, note_label, const_cast<char *>("first"));
  EXPECT_EQ(run_loop_once(), -1);
  EXPECT_TRUE(trail.empty());

  // The event queued then is the next pass's work.
  channel idle(channel::socket_kind);
  fd_record record;
  watch(idle.reader, record);
  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, std::vector<std::string>{"first"});

  // Adding a timer does not run it; the pass after does.
  timer(0, note_label, const_cast<char *>("second"));
  EXPECT_EQ(dispatch_one_event(), 0);
  EXPECT_EQ(trail.size(), 1u);
  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, (std::vector<std::string>{"first", "second"}));
}

TEST_F(event_loop_test, cancelled_timer_never_runs)
{
  channel idle(channel::pipe_kind);
  fd_record record;
  watch(idle.reader, record);
  int doomed = timer(0, note_label, const_cast<char *>("cancelled"));
  timer(0, note_label, const_cast<char *>("kept"));
  cancel_loop_timer(doomed);
  cancel_loop_timer(doomed);  // unknown by now
  cancel_loop_timer(-7);
  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, std::vector<std::string>{"kept"});
}

TEST_F(event_loop_test, loop_returns_when_nothing_is_watched)
{
  timer(600000, note_label, const_cast<char *>("far"));
  start_event_loop();
  EXPECT_EQ(run_loop_once(), -1);
  EXPECT_TRUE(trail.empty());
}

// ---- Deferred signal handlers --------------------------------------------

deferred_signal_handler *usr1_token;

void on_usr1(int)
{
  mark_deferred_signal_handler(usr1_token);
}

void record_input(int, void *client_data)
{
  auto *record = static_cast<fd_record *>(client_data);
  char byte;
  if (read(record->fd, &byte, 1) == 1)
    record->data.push_back(byte);
  trail.emplace_back("input");
}

TEST_F(event_loop_test, signal_marked_while_input_is_queued_runs_one_pass_before_it)
{
  channel input(channel::socket_kind);
  fd_record record;
  watch_with(input.reader, POLLIN, record_input, record);
  input.put("x");
  ASSERT_EQ(block_for_events(), 0);

  usr1_token = handler(note_label, const_cast<char *>("signal"));
  struct sigaction action = {}, previous = {};
  action.sa_handler = on_usr1;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, std::vector<std::string>{"signal"});
  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, (std::vector<std::string>{"signal", "input"}));
  EXPECT_EQ(record.data, "x");
}

TEST_F(event_loop_test, signal_during_a_wait_ends_the_wait)
{
  channel idle(channel::pipe_kind);
  fd_record record;
  watch(idle.reader, record);
  usr1_token = handler(note_label, const_cast<char *>("alarm"));

  struct sigaction action = {}, previous = {};
  action.sa_handler = on_usr1;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous);
  // Repeating, so that a signal landing just before the wait is followed
  // by one that lands inside it.
  itimerval every = {{0, 20000}, {0, 20000}};
  itimerval stopped = {};
  setitimer(ITIMER_REAL, &every, nullptr);
  int result = run_loop_once();
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_EQ(result, 1);
  EXPECT_FALSE(trail.empty());
  EXPECT_EQ(trail.front(), "alarm");
}

deferred_signal_handler *later_token;

void mark_later(void *)
{
  trail.emplace_back("a");
  if (trail.size() == 1)
    mark_deferred_signal_handler(later_token);
}

TEST_F(event_loop_test, handler_marked_while_handlers_run_is_served_in_the_same_call)
{
  // B comes first in the list, so it is found only by searching again.
  later_token = handler(note_label, const_cast<char *>("b"));
  deferred_signal_handler *first = handler(mark_later, nullptr);
  mark_deferred_signal_handler(first);
  run_marked_signal_handlers();
  EXPECT_EQ(trail, (std::vector<std::string>{"a", "b"}));
}

void fail_in_handler(void *)
{
  trail.emplace_back("failing");
  report_error("deferred failure");
}

TEST_F(event_loop_test, handler_that_throws_leaves_the_others_marked)
{
  deferred_signal_handler *failing = handler(fail_in_handler, nullptr);
  deferred_signal_handler *other = handler(note_label, const_cast<char *>("other"));
  mark_deferred_signal_handler(failing);
  mark_deferred_signal_handler(other);

  EXPECT_EQ(catch_kind([] { run_loop_once(); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "deferred failure");
  EXPECT_EQ(trail, std::vector<std::string>{"failing"});
  // Nothing is watched: only a pending mark gives this pass work.
  EXPECT_EQ(run_loop_once(), 1);
  EXPECT_EQ(trail, (std::vector<std::string>{"failing", "other"}));
}

TEST_F(event_loop_test, freed_handler_is_not_run)
{
  deferred_signal_handler *gone =
      new_deferred_signal_handler(note_label, const_cast<char *>("gone"));
  mark_deferred_signal_handler(gone);
  free_deferred_signal_handler(&gone);
  EXPECT_EQ(gone, nullptr);
  run_marked_signal_handlers();
  EXPECT_TRUE(trail.empty());
}

// ---- Descriptors ---------------------------------------------------------

// A writer that has gone leaves hang-up set while data remains: all of it
// is read, with no message and no error, and the reader meets the end.
TEST_F(event_loop_test, input_after_the_writer_has_gone_is_read_to_its_end)
{
  struct ending {
    const char *name;
    channel::kind kind;
    bool shut_down_only;  // socket: shutdown for writing, kept open
  };
  const std::vector<ending> endings = {
      {"pipe, writer closed", channel::pipe_kind, false},
      {"socket, peer closed", channel::socket_kind, false},
      {"socket, peer shut down for writing", channel::socket_kind, true},
  };
  const std::string text = "first line\nsecond line\nlast line without newline";
  for (const ending &e : endings) {
    SCOPED_TRACE(e.name);
    clear_captured();
    channel input(e.kind);
    input.put(text);
    if (e.shut_down_only)
      shutdown(input.writer, SHUT_WR);
    else
      input.close_writer();
    fd_record record;
    record.chunk = 5;
    watch(input.reader, record);
    start_event_loop();
    EXPECT_EQ(record.data, text);
    EXPECT_TRUE(record.at_end);
    EXPECT_EQ(std::vector<int>(record.errors.size(), 0), record.errors);
    EXPECT_EQ(captured_out(), "");
  }
}

TEST_F(event_loop_test, error_conditions_are_reported_and_flagged)
{
  struct condition {
    const char *name;
    channel::kind kind;
    int interest;
    const char *message;  // %d is the watched descriptor
  };
  const std::vector<condition> conditions = {
      {"input descriptor closed underneath", channel::pipe_kind, POLLIN,
       "Invalid or non-`poll'able fd %d\n"},
      {"pipe written after its reader has gone", channel::pipe_kind, POLLOUT,
       "Error detected on fd %d\n"},
      {"socket written after its peer has gone", channel::socket_kind, POLLOUT,
       "Hangup detected on fd %d\n"},
  };
  for (const condition &c : conditions) {
    SCOPED_TRACE(c.name);
    clear_captured();
    channel ends(c.kind);
    // The reading end goes away: the watched descriptor itself for input,
    // the other end for output.
    int fd = c.interest == POLLOUT ? ends.writer : ends.reader;
    fd_record record;
    watch_with(fd, c.interest, record_and_read, record);
    ends.close_reader();
    for (int pass = 0; pass < 5 && record.watched; ++pass)
      bounded_pass();
    ASSERT_FALSE(record.watched);
    EXPECT_EQ(record.errors, std::vector<int>{1});
    char expected[128];
    std::snprintf(expected, sizeof expected, c.message, fd);
    EXPECT_NE(captured_out().find(expected), std::string::npos) << captured_out();
  }
}

TEST_F(event_loop_test, event_of_an_unwatched_descriptor_does_nothing)
{
  channel input(channel::socket_kind);
  input.put("pending");
  fd_record record;
  watch(input.reader, record);
  ASSERT_EQ(block_for_events(), 0);
  unwatch_fd(input.reader);
  EXPECT_EQ(dispatch_one_event(), 1);
  EXPECT_TRUE(record.errors.empty());
  EXPECT_EQ(block_for_events(), -1);
}

// Giving an existing watcher a new interest changes what the wait waits for.
TEST_F(event_loop_test, changed_interest_reaches_the_wait)
{
  for (bool select_mode : {false, true}) {
    SCOPED_TRACE(select_mode ? "select" : "poll");
    if (select_mode)
      enter_select_mode();
    channel ends(channel::socket_kind);
    fd_record record;
    int input_bits = select_mode ? loop_readable | loop_exception : POLLIN;
    int output_bits = select_mode ? loop_writable : POLLOUT;
    watch_with(ends.reader, input_bits, record_call, record);
    register_fd_watcher(ends.reader, output_bits, record_call, &record);
    bounded_passes(3);
    EXPECT_FALSE(record.errors.empty());
    unwatch_fd(ends.reader);
    EXPECT_EQ(block_for_events(), -1);
  }
}

// ---- The switch to select ------------------------------------------------

TEST_F(event_loop_test, closed_descriptor_switches_to_select_for_good)
{
  channel earlier(channel::pipe_kind);
  earlier.put("abc");
  fd_record early;
  watch(earlier.reader, early);
  ASSERT_EQ(use_poll, 1);

  int closed = closed_descriptor_number();
  fd_record broken;
  watch(closed, broken);
  EXPECT_EQ(use_poll, 0);

  // The earlier watcher is watched under select too; the closed descriptor
  // is reported to its callback instead of failing every wait.
  for (int pass = 0; pass < 10 && (broken.watched || early.data.size() < 3); ++pass)
    bounded_pass();
  EXPECT_EQ(early.data, "abc");
  EXPECT_EQ(broken.errors, std::vector<int>{1});
  EXPECT_FALSE(broken.watched);
  char message[64];
  std::snprintf(message, sizeof message, "Exception condition detected on fd %d\n", closed);
  EXPECT_EQ(captured_out(), message);

  // Nothing turns poll back on, not even a loop with nothing watched.
  unwatch_fd(earlier.reader);
  while (dispatch_one_event())
    ;
  EXPECT_EQ(block_for_events(), -1);
  channel later(channel::pipe_kind);
  later.put("z");
  fd_record late;
  watch(later.reader, late);
  EXPECT_EQ(use_poll, 0);
  bounded_passes(3);
  EXPECT_EQ(late.data, "z");
}

TEST_F(event_loop_test, select_refuses_descriptors_it_cannot_hold)
{
  enter_select_mode();
  struct descriptor_case {
    int fd;
    bool refused;
  };
  const std::vector<descriptor_case> cases = {
      {-1, true}, {FD_SETSIZE, true}, {FD_SETSIZE + 40, true}, {FD_SETSIZE - 1, false}, {0, false},
  };
  for (const descriptor_case &c : cases) {
    SCOPED_TRACE(c.fd);
    fd_record record;
    record.fd = c.fd;
    int kind = catch_kind([&] { watch_fd(c.fd, record_and_read, &record); });
    if (c.refused) {
      EXPECT_EQ(kind, RETURN_ERROR);
      char expected[128];
      std::snprintf(expected, sizeof expected,
                    "Cannot watch descriptor %d: select handles descriptors 0 to %d only.", c.fd,
                    FD_SETSIZE - 1);
      EXPECT_EQ(last_error(), expected);
    } else {
      EXPECT_EQ(kind, 0);
      unwatch_fd(c.fd);
    }
    // Either way nothing is left watched, and the highest descriptor went
    // with its watcher.
    EXPECT_EQ(block_for_events(), -1);
  }
}

TEST_F(event_loop_test, watcher_select_cannot_hold_is_dropped_at_the_switch)
{
  fd_record far_record;
  watch_with(FD_SETSIZE + 3, POLLIN, record_call, far_record);
  int closed = closed_descriptor_number();
  fd_record broken;
  watch(closed, broken);
  ASSERT_EQ(use_poll, 0);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "Descriptor %d is no longer watched: select handles descriptors 0 to %d only.",
                FD_SETSIZE + 3, FD_SETSIZE - 1);
  EXPECT_NE(captured_err().find(expected), std::string::npos) << captured_err();
  unwatch_fd(closed);
  EXPECT_EQ(block_for_events(), -1);
}

// ---- The catcher around each pass ----------------------------------------

int hook_calls;

void count_hook_call()
{
  ++hook_calls;
}

void fail_once_then_read(int error, void *client_data)
{
  auto *record = static_cast<fd_record *>(client_data);
  bool first = record->errors.empty();
  record_and_read(error, client_data);
  if (first)
    report_error("reading failed once");
}

TEST_F(event_loop_test, caught_error_ends_only_its_pass)
{
  hook_calls = 0;
  after_character_hook = count_hook_call;
  channel input(channel::socket_kind);
  input.put("ab");
  input.close_writer();
  fd_record record;
  record.chunk = 1;
  watch_with(input.reader, POLLIN, fail_once_then_read, record);
  start_event_loop();
  EXPECT_EQ(record.data, "ab");
  EXPECT_TRUE(record.at_end);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_NE(captured_err().find("reading failed once"), std::string::npos);
}

} // namespace

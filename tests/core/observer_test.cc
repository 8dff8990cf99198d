// Event notifications: forwarding to the installed vector, the trace on
// log_stream, and the queueing vector with deliveries that meet events
// sent, deliveries started and errors thrown by the slots they call.

#include "core/observer.h"

#include "core/capture_fixture.h"

#include <string>
#include <vector>

namespace {

// Slots are plain functions with no context argument, so what they record goes to this shared
// list. SetUp empties it; a test that delivers more than once clears it in between.
std::vector<std::string> calls;

// RECORDING_SLOT puts a slot's parenthesised argument list right behind this name. A slot without
// arguments therefore calls this overload and records "target_changed", while one with an integer
// calls the overload below and records "breakpoint_create 10".
std::string argument_text()
{
  return "";
}
std::string argument_text(int argument)
{
  return " " + std::to_string(argument);
}

// A vector whose every slot records its name and argument.
#define RECORDING_SLOT(kind, name, params, args) \
  void record_call_##name params                 \
  {                                              \
    calls.push_back(#name + argument_text args); \
  }
WYR_EVENT_KINDS(RECORDING_SLOT)
#undef RECORDING_SLOT

const event_hooks recording_hooks = {
#define RECORDING_SLOT_ENTRY(kind, name, params, args) .name = record_call_##name,
    WYR_EVENT_KINDS(RECORDING_SLOT_ENTRY)
#undef RECORDING_SLOT_ENTRY
};

// Sends each of the ten notifications once, with arguments 10 to 90.
void send_every_notification()
{
  breakpoint_create_event(10);
  breakpoint_delete_event(20);
  breakpoint_modify_event(30);
  tracepoint_create_event(40);
  tracepoint_delete_event(50);
  tracepoint_modify_event(60);
  architecture_changed_event();
  target_changed_event();
  selected_frame_level_changed_event(80);
  selected_thread_changed_event(90);
}

// Must keep the order and the numbers of send_every_notification. The two notifications without an
// argument leave no number behind their name.
const std::vector<std::string> every_call = {
    "breakpoint_create 10", "breakpoint_delete 20", "breakpoint_modify 30",
    "tracepoint_create 40", "tracepoint_delete 50", "tracepoint_modify 60",
    "architecture_changed", "target_changed",       "selected_frame_level_changed 80",
    "selected_thread_changed 90",
};

class observer_test : public capture_fixture {
protected:
  // Starts with the trace off, an empty queue and the empty vector installed. The log goes to a
  // memory stream of the fixture's own, so that a test can compare the trace as text.
  void SetUp() override
  {
    capture_fixture::SetUp();
    saved_log = log_stream;
    log_stream = new_memory_stream();
    saved_debug = event_debug;
    event_debug = 0;
    calls.clear();
    // Whatever an earlier test left queued goes nowhere.
    set_event_hooks(nullptr);
    // The null vector set above is the queueing one. Delivering to a vector whose slots are all
    // null uses up the queue without calling anything.
    deliver_queued_events(&empty);
    install_empty_event_hooks();
  }

  void TearDown() override
  {
    // Drains once more, so that events a test queued but did not deliver cannot reach a later
    // test's slots.
    set_event_hooks(nullptr);
    deliver_queued_events(&empty);
    install_empty_event_hooks();
    event_debug = saved_debug;
    delete_stream(log_stream);
    log_stream = saved_log;
    capture_fixture::TearDown();
  }

  std::string captured_log() { return stream_to_string(log_stream); }

  // Value-initialised, so every slot is null and ignores its event.
  const event_hooks empty{};

private:
  ui_file *saved_log = nullptr;
  unsigned saved_debug = 0;
};

TEST_F(observer_test, an_installed_vector_receives_each_notification_at_once)
{
  const event_hooks *previous = set_event_hooks(&recording_hooks);
  send_every_notification();
  EXPECT_EQ(calls, every_call);
  // Setting a vector returns the one it replaces, which is how a caller can put back what was
  // there before.
  EXPECT_EQ(set_event_hooks(previous), &recording_hooks);
}

TEST_F(observer_test, a_null_slot_ignores_its_event)
{
  // The braces make all slots null; only the two assigned below receive anything out of the ten
  // events sent.
  event_hooks partial{};
  partial.target_changed = recording_hooks.target_changed;
  partial.selected_thread_changed = recording_hooks.selected_thread_changed;
  set_event_hooks(&partial);
  send_every_notification();
  EXPECT_EQ(calls, (std::vector<std::string>{"target_changed", "selected_thread_changed 90"}));
}

TEST_F(observer_test, the_trace_names_every_notification_on_the_log_stream)
{
  // With the empty vector installed a notification only traces.
  event_debug = 1;
  send_every_notification();
  EXPECT_EQ(captured_log(), "breakpoint_create_event\n"
                            "breakpoint_delete_event\n"
                            "breakpoint_modify_event\n"
                            "tracepoint_create_event\n"
                            "tracepoint_delete_event\n"
                            "tracepoint_modify_event\n"
                            "architecture_changed_event\n"
                            "target_changed_event\n"
                            "selected_frame_level_changed_event\n"
                            "selected_thread_changed_event\n");
  EXPECT_TRUE(calls.empty());
  // The trace belongs to log_stream alone, so ordinary output has to stay empty.
  EXPECT_EQ(captured_out(), "");

  // Rewinding drops the text captured so far, so the check below sees only what is traced after
  // event_debug is cleared.
  stream_rewind(log_stream);
  event_debug = 0;
  set_event_hooks(&recording_hooks);
  send_every_notification();
  EXPECT_EQ(captured_log(), "");
  EXPECT_EQ(calls, every_call);
}

TEST_F(observer_test, queued_events_are_delivered_in_order_once)
{
  set_event_hooks(nullptr);
  breakpoint_create_event(1);
  target_changed_event();
  selected_frame_level_changed_event(3);
  EXPECT_TRUE(calls.empty());

  deliver_queued_events(&recording_hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"breakpoint_create 1", "target_changed",
                                             "selected_frame_level_changed 3"}));
  // The first delivery used up the queue, so a second one with nothing sent in between must call
  // no slot.
  calls.clear();
  deliver_queued_events(&recording_hooks);
  EXPECT_TRUE(calls.empty());

  // A drained queue has to accept events again and still hand them over in the order sent.
  send_every_notification();
  deliver_queued_events(&recording_hooks);
  EXPECT_EQ(calls, every_call);
}

// Slots that act while a delivery runs.
void notify_while_delivered(int bpnum)
{
  calls.push_back("create " + std::to_string(bpnum));
  // With the queueing vector installed this only queues. The added 100 marks the event as sent by
  // a slot: event 1 leads to 101.
  breakpoint_modify_event(bpnum + 100);
}

void deliver_while_delivered(int bpnum)
{
  calls.push_back("create " + std::to_string(bpnum));
  breakpoint_modify_event(bpnum + 100);
  // Only the modify slot is set. If the inner delivery took over the rest of the outer batch,
  // "create 2" and "target_changed" would vanish into null slots and fail the test.
  event_hooks inner{};
  inner.breakpoint_modify = recording_hooks.breakpoint_modify;
  deliver_queued_events(&inner);
}

void throw_while_delivered(int bpnum)
{
  calls.push_back("create " + std::to_string(bpnum));
  // Leaves the slot by an error, so the running delivery does not get control back in the normal
  // way.
  report_error("slot failed for %d", bpnum);
}

TEST_F(observer_test, an_event_sent_during_delivery_waits_for_the_next_one)
{
  event_hooks hooks = recording_hooks;
  hooks.breakpoint_create = notify_while_delivered;
  set_event_hooks(nullptr);
  breakpoint_create_event(1);
  breakpoint_create_event(2);

  // The batch is fixed when the delivery starts: both creates run, and the 101 and 102 they queue
  // stay behind for the second call.
  deliver_queued_events(&hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"create 1", "create 2"}));
  calls.clear();
  deliver_queued_events(&hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"breakpoint_modify 101", "breakpoint_modify 102"}));
}

TEST_F(observer_test, a_delivery_started_by_a_slot_leaves_the_outer_batch_whole)
{
  event_hooks hooks = recording_hooks;
  hooks.breakpoint_create = deliver_while_delivered;
  set_event_hooks(nullptr);
  breakpoint_create_event(1);
  breakpoint_create_event(2);
  target_changed_event();
  // Of the same kind as the events the inner deliveries hand over, so a leak between batches would
  // show it before "create 2" instead of last.
  breakpoint_modify_event(7);

  // Each inner delivery hands over only what its slot has just queued.
  deliver_queued_events(&hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"create 1", "breakpoint_modify 101", "create 2",
                                             "breakpoint_modify 102", "target_changed",
                                             "breakpoint_modify 7"}));
}

TEST_F(observer_test, a_slot_that_throws_drops_the_rest_of_its_batch)
{
  event_hooks hooks = recording_hooks;
  hooks.breakpoint_create = throw_while_delivered;
  set_event_hooks(nullptr);
  breakpoint_create_event(1);
  target_changed_event();

  // The error passes through the delivery to its caller, and target_changed, still waiting in that
  // batch, is lost.
  EXPECT_EQ(catch_kind([&] { deliver_queued_events(&hooks); }), RETURN_ERROR);
  EXPECT_EQ(last_error(), "slot failed for 1");
  EXPECT_EQ(calls, (std::vector<std::string>{"create 1"}));

  calls.clear();
  // Queued after the failure: its arrival, alone, shows that the queue still works and that
  // nothing of the dropped batch comes back.
  selected_thread_changed_event(4);
  deliver_queued_events(&hooks);
  EXPECT_EQ(calls, (std::vector<std::string>{"selected_thread_changed 4"}));
}

}  // namespace

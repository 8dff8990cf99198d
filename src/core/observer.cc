// The notifications, the installed vector and the queueing vector, and the
// tracing of every notification ("set debug event", registered with the
// top level's settings).  The ten events differ only in
// their names and arguments, so everything per event is generated from
// WYR_EVENT_KINDS.

#include "core/observer.h"

#include "core/pager.h"
#include "core/ui_file.h"

#include <deque>

unsigned event_debug = 0;

namespace {

const event_hooks empty_event_hooks{};

// Events waiting for deliver_queued_events, oldest first.
std::deque<queued_event> event_queue;

void append_queued_event(int kind, int argument)
{
  event_queue.push_back(queued_event{kind, argument});
}

constexpr int argument_or_zero()
{
  return 0;
}
constexpr int argument_or_zero(int argument)
{
  return argument;
}

#define WYR_EVENT_RECORDER(kind, name, params, args) \
  void record_##name params                          \
  {                                                  \
    append_queued_event(kind, argument_or_zero args); \
  }
WYR_EVENT_KINDS(WYR_EVENT_RECORDER)
#undef WYR_EVENT_RECORDER

const event_hooks queueing_event_hooks = {
#define WYR_EVENT_RECORDER_SLOT(kind, name, params, args) .name = record_##name,
    WYR_EVENT_KINDS(WYR_EVENT_RECORDER_SLOT)
#undef WYR_EVENT_RECORDER_SLOT
};

const event_hooks *installed_event_hooks = &empty_event_hooks;

void trace_event(const char *name)
{
  if (event_debug)
    print_raw_to(log_stream, "%s\n", name);
}

template <typename... Params>
void call_slot(void (*slot)(Params...), int argument)
{
  if (!slot)
    return;
  if constexpr (sizeof...(Params) == 0)
    slot();
  else
    slot(argument);
}

void deliver_event(const event_hooks *hooks, const queued_event &event)
{
  switch (event.kind) {
#define WYR_EVENT_DELIVERY(kind, name, params, args) \
  case kind:                                         \
    call_slot(hooks->name, event.argument);          \
    break;
    WYR_EVENT_KINDS(WYR_EVENT_DELIVERY)
#undef WYR_EVENT_DELIVERY
  }
}

}  // namespace

#define WYR_EVENT_NOTIFIER(kind, name, params, args) \
  void name##_event params                           \
  {                                                  \
    trace_event(#name "_event");                     \
    if (installed_event_hooks->name)                 \
      installed_event_hooks->name args;              \
  }
WYR_EVENT_KINDS(WYR_EVENT_NOTIFIER)
#undef WYR_EVENT_NOTIFIER

const event_hooks *set_event_hooks(const event_hooks *hooks)
{
  const event_hooks *previous = installed_event_hooks;
  installed_event_hooks = hooks ? hooks : &queueing_event_hooks;
  return previous;
}

void install_empty_event_hooks()
{
  installed_event_hooks = &empty_event_hooks;
}

void deliver_queued_events(const event_hooks *hooks)
{
  // The batch is this call's own: a slot may send events (they join the
  // fresh queue) or even deliver again without touching this batch.  When
  // a slot throws, the rest of the batch is dropped with it.
  std::deque<queued_event> batch;
  batch.swap(event_queue);
  while (!batch.empty()) {
    queued_event event = batch.front();
    batch.pop_front();
    deliver_event(hooks, event);
  }
}

memory_changed_fn memory_changed_hook = nullptr;
register_changed_fn register_changed_hook = nullptr;

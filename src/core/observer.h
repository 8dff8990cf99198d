// Event notifications: code that changes what a front end may display
// (breakpoints, tracepoints, the architecture, the target, the selected
// frame and thread) calls one of ten notifications, which forward to the
// installed `event_hooks`.  A queueing vector keeps them for later delivery.
#pragma once

#include "core/format_cells.h"

// The ten events in kind order: kind, slot name, parameters, arguments.
#define WYR_EVENT_KINDS(X)                                                   \
  X(0, breakpoint_create, (int bpnum), (bpnum))                              \
  X(1, breakpoint_delete, (int bpnum), (bpnum))                              \
  X(2, breakpoint_modify, (int bpnum), (bpnum))                              \
  X(3, tracepoint_create, (int tpnum), (tpnum))                              \
  X(4, tracepoint_delete, (int tpnum), (tpnum))                              \
  X(5, tracepoint_modify, (int tpnum), (tpnum))                              \
  X(6, architecture_changed, (), ())                                         \
  X(7, target_changed, (), ())                                               \
  X(8, selected_frame_level_changed, (int level), (level))                   \
  X(9, selected_thread_changed, (int thread_num), (thread_num))

inline constexpr int event_kind_count = 10;

// One optional callback per event; a null slot ignores the event.
struct event_hooks {
#define WYR_EVENT_SLOT(kind, name, params, args) void(*name) params = nullptr;
  WYR_EVENT_KINDS(WYR_EVENT_SLOT)
#undef WYR_EVENT_SLOT
};

// The notifications (breakpoint_create_event and the nine others).
#define WYR_EVENT_NOTIFICATION(kind, name, params, args) void name##_event params;
WYR_EVENT_KINDS(WYR_EVENT_NOTIFICATION)
#undef WYR_EVENT_NOTIFICATION

// An event waiting in the queue of the queueing vector.
struct queued_event {
  int kind;
  int argument;  // unused for the architecture and target changes
};

// The variable of "set debug event": when non-zero every notification
// writes its name to log_stream.
extern unsigned event_debug;

// Installs HOOKS (null: the queueing vector) and returns the previous one.
const event_hooks *set_event_hooks(const event_hooks *hooks);
// Installs the vector whose slots are all null.
void install_empty_event_hooks();
// Hands every queued event, in order, to HOOKS.  Events sent meanwhile are
// queued afresh and wait for the next delivery.
void deliver_queued_events(const event_hooks *hooks);


// What a front end is told after an assignment wrote the program's memory
// (address, length) or registers (the register number, -1 for several);
// null until a front end installs them.
using memory_changed_fn = void (*)(core_addr address, int length);
using register_changed_fn = void (*)(int regnum);
extern memory_changed_fn memory_changed_hook;
extern register_changed_fn register_changed_hook;

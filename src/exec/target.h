// The target stack.  Every operation on the program being debugged goes
// through a target_vector: a record of operations and flags registered by
// its file's initialiser.  Vectors are stacked by layer, and the stack is
// merged into one record, the active_target, through which everyone calls;
// an operation no stacked vector fills gets its default.  Memory transfers
// are the exception: they walk the stack until some target serves the
// address, through the memory regions and the data cache.
#pragma once

#include "core/format_cells.h"
#include "exec/arch_defaults.h"
#include "signals/signals.h"

#include <string>

struct kaz_file;
struct kaz_section;
struct objfile;
struct ui_file;
struct thread_record;
struct symtab_and_line;
struct exception_event_record;
struct memory_region_attributes;
struct target_vector;
struct dcache;

// Position in the stack; a higher layer is nearer the top.
enum target_layer : int {
  dummy_layer = 0,
  file_layer = 1,
  core_layer = 2,
  process_layer = 4,
};

// An exception the program throws or catches, as a target reports it:
// kind 1 a catch, 0 a throw, with the positions where known.
struct exception_event_record {
  int kind;
  const char *throw_file;
  int throw_line;
  const char *catch_file;
  int catch_line;
};

// What a wait reports.
struct inferior_wait_status {
  int kind;
  int value;
};

// One row of a target's section table: target addresses [low, high) are
// the bytes of SECTION of FILE from its start.
struct section_table_row {
  core_addr low;
  core_addr high;
  kaz_section *the_section;
  kaz_file *the_kaz_file;
};

// How a target reports events to the event loop.
using target_event_callback = void (*)(int event, void *context);
using memory_region_walker = int (*)(core_addr start, unsigned long size, int readable,
                                     int writable, int executable, void *data);

// The function type of each operation slot: target_<name>_ftype.
#define TARGET_TEXT(...)
#define TARGET_DATA(...)
#define TARGET_OP(slot, name, result, params, dflt) using target_##name##_ftype = result params;
#include "exec/target_slots.def"
#undef TARGET_OP
#undef TARGET_DATA
#undef TARGET_TEXT

inline constexpr int target_vector_magic = 0xF00;

struct target_vector {
#define TARGET_TEXT(slot, name) const char *name;
#define TARGET_DATA(slot, name, type) type name;
#define TARGET_OP(slot, name, ...) target_##name##_ftype *name;
#include "exec/target_slots.def"
#undef TARGET_OP
#undef TARGET_DATA
#undef TARGET_TEXT
};

// The merge of the stack with the defaults, rebuilt at every change.
extern target_vector active_target;

// "set debug target"; only its being non-zero matters.
extern unsigned target_debug_level;
// "set trust-readonly-sections": reads of read-only sections come from the
// executable, whichever target is on top.
extern int trust_readonly_sections;
// The data cache of target memory; null until the cache is installed.
extern dcache *target_dcache;

// Puts the tracing wrappers over the active target's operations (a push
// does while "set debug target" is non-zero).
void install_target_tracing();

// Registration and the stack.
void register_target(target_vector *vector);
// Returns 1 when a target of a higher layer stays above VECTOR.
int push_target_vector(target_vector *vector);
// Closes VECTOR and unlinks it when it is stacked; 1 when it was.
int remove_target_vector(target_vector *vector);
void pop_target();
// Closes every target of the stack, as the debugger quits.
void close_all_targets();
// Whether VECTOR is on the stack.
bool target_is_stacked(const target_vector *vector);
// The stacked vectors from the top down, the dummy target last; NEXT of
// the last is null.
struct target_stack_entry {
  target_stack_entry *next;
  target_vector *vector;
};
target_stack_entry *target_stack_top();
// The vectors registered so far, in registration order.
target_vector *const *known_target_list(int *count);

// Run by every target_open and by the exec-file commands: a running
// program must be killed first (the user is asked when FROM_TTY).
void prepare_to_open_target(int from_tty);
void offer_to_kill_program();
target_vector *find_core_layer_target();
void attach_via_runnable_target(const char *args, int from_tty);
void create_via_runnable_target(const char *exec_file, const char *args, char **environment);
void detach_from_inferior(const char *args, int from_tty);
void load_program_into_target(const char *args, int from_tty);
int set_async_permission(int value);

// The common mourning of targets whose program has gone.  The breakpoint,
// frame and ignore-count steps belong to layers above and arrive through
// these hooks; each does nothing while empty.
struct inferior_exit_hooks {
  void (*reset_breakpoints_after_exit)();
  void (*rebuild_frame_chain)();
  void (*clear_ignore_counts)();
};
extern inferior_exit_hooks inferior_exit;
void clean_up_after_inferior_exit();

// The errors of the default operations.
[[noreturn]] void complain_unsupported();
[[noreturn]] void error_no_process();
[[noreturn]] void complain_no_runtime();

// The data cache's operations, installed by the cache's own initialiser.
struct data_cache_operations {
  // LENGTH bytes at ADDRESS to or from BUFFER: LENGTH, or 0 on failure
  // with errno set.
  int (*transfer)(dcache *cache, core_addr address, unsigned char *buffer, int length, int write);
  void (*reset)(dcache *cache);
};
extern data_cache_operations data_cache;
// Empties the data cache (run control does at every resume and stop).
void reset_target_dcache();

// Memory.  The whole transfers answer 0 or an errno value; a failed read
// leaves the unread rest of BUFFER zero.
int read_target_bytes(core_addr address, void *buffer, int length);
int write_target_bytes(core_addr address, const void *buffer, int length);
// Up to LENGTH bytes up to the end of the memory region at ADDRESS: the
// count moved, or -1 with *ERROR set.
int read_target_bytes_partial(core_addr address, void *buffer, int length, int *error);
int write_target_bytes_partial(core_addr address, const void *buffer, int length, int *error);
// A NUL-terminated string of at most LIMIT bytes (NUL counted): the count
// taken, the text in *TEXT and the last transfer's errno in *ERROR (0 when
// none failed).
int read_string_from_target(core_addr address, std::string *text, int limit, int *error);

// One step of a transfer, as the memory regions and the data cache call
// it: the count moved, or 0 or less with errno set.
int transfer_memory_through_stack(core_addr address, unsigned char *buffer, int length, int write,
                                  memory_region_attributes *attributes);
int transfer_memory_by_region(core_addr address, unsigned char *buffer, int length, int write);
int transfer_memory_partially(core_addr address, unsigned char *buffer, int length, int write,
                              int *error);

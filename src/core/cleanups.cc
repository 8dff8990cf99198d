// The five clean-up chains, their push/run/drop/detach operations and the
// ready-made clean-up functions.

#include "core/cleanups.h"

#include "core/errors.h"
#include "core/memory.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"
#include "support/string_helpers.h"

#include <cstdlib>
#include <unistd.h>

// Keeps five separate stacks of deferred calls, so that a resource taken partway through a command
// can be released however that command ends. A push returns the old head as a marker, and running
// or dropping with that marker pops entries until it is the head again. The per-chain functions
// only choose which global head the shared routines work on. Detaching hands a chain's entries to
// the caller, who holds them until they are put back. The ready-made functions at the end adapt
// common release calls to the one-pointer clean-up signature.
cleanup_chain general_cleanups = nullptr;
cleanup_chain final_cleanups = nullptr;
cleanup_chain start_cleanups = nullptr;
cleanup_chain exec_cleanups = nullptr;
cleanup_chain exec_error_cleanups = nullptr;

cleanup_entry *push_cleanup_on(cleanup_chain *chain, cleanup_fn function, void *arg)
{
  // Entries are released with std::free when they are run or dropped, so they must not be created
  // with new.
  auto *entry = static_cast<cleanup_entry *>(alloc_or_die(sizeof(cleanup_entry)));
  entry->next = *chain;
  entry->function = function;
  entry->arg = arg;
  // With B then A on the chain, pushing C returns B, and running to B calls only C. On an empty
  // chain the marker is null, which later means the whole chain.
  cleanup_entry *marker = *chain;
  *chain = entry;
  return marker;
}

cleanup_entry *push_cleanup(cleanup_fn function, void *arg)
{
  return push_cleanup_on(&general_cleanups, function, arg);
}

cleanup_entry *push_final_cleanup(cleanup_fn function, void *arg)
{
  return push_cleanup_on(&final_cleanups, function, arg);
}

cleanup_entry *push_start_cleanup(cleanup_fn function, void *arg)
{
  return push_cleanup_on(&start_cleanups, function, arg);
}

cleanup_entry *push_exec_cleanup(cleanup_fn function, void *arg)
{
  return push_cleanup_on(&exec_cleanups, function, arg);
}

cleanup_entry *push_exec_error_cleanup(cleanup_fn function, void *arg)
{
  return push_cleanup_on(&exec_error_cleanups, function, arg);
}

// The entry is freed before its function runs: a function that throws
// must not leave it behind.  A marker that is no longer on the chain stops
// at the chain's end rather than walking off it.
void run_cleanups_on(cleanup_chain *chain, cleanup_entry *marker)
{
  // The head is read again on each pass, so an entry pushed by a running function is itself run
  // before the older ones.
  while (*chain && *chain != marker) {
    cleanup_entry *entry = *chain;
    *chain = entry->next;
    // Both fields are copied out first because the entry no longer exists when the call is made.
    cleanup_fn function = entry->function;
    void *arg = entry->arg;
    std::free(entry);
    function(arg);
  }
}

void run_cleanups(cleanup_entry *marker)
{
  run_cleanups_on(&general_cleanups, marker);
}

void run_final_cleanups(cleanup_entry *marker)
{
  run_cleanups_on(&final_cleanups, marker);
}

void run_start_cleanups(cleanup_entry *marker)
{
  run_cleanups_on(&start_cleanups, marker);
}

void run_exec_cleanups(cleanup_entry *marker)
{
  run_cleanups_on(&exec_cleanups, marker);
}

void run_exec_error_cleanups(cleanup_entry *marker)
{
  run_cleanups_on(&exec_error_cleanups, marker);
}

void drop_cleanups_on(cleanup_chain *chain, cleanup_entry *marker)
{
  // The marker's own entry stays and becomes the head again; a null marker empties the chain.
  while (*chain && *chain != marker) {
    cleanup_entry *entry = *chain;
    *chain = entry->next;
    std::free(entry);
  }
}

void drop_cleanups(cleanup_entry *marker)
{
  drop_cleanups_on(&general_cleanups, marker);
}

void drop_final_cleanups(cleanup_entry *marker)
{
  drop_cleanups_on(&final_cleanups, marker);
}

void drop_exec_error_cleanups(cleanup_entry *marker)
{
  drop_cleanups_on(&exec_error_cleanups, marker);
}

cleanup_entry *detach_cleanups_on(cleanup_chain *chain)
{
  // The entries stay linked and none is run or freed, so the returned head is the only way back to
  // them.
  cleanup_entry *head = *chain;
  *chain = nullptr;
  return head;
}

cleanup_entry *detach_cleanups()
{
  return detach_cleanups_on(&general_cleanups);
}

cleanup_entry *detach_final_cleanups()
{
  return detach_cleanups_on(&final_cleanups);
}

// Overwrites the head without looking at it: entries pushed since the detach must be run or
// dropped first, or they are lost from the chain.
void reattach_cleanups_on(cleanup_chain *chain, cleanup_entry *saved)
{
  *chain = saved;
}

void reattach_cleanups(cleanup_entry *saved)
{
  reattach_cleanups_on(&general_cleanups, saved);
}

void reattach_final_cleanups(cleanup_entry *saved)
{
  reattach_cleanups_on(&final_cleanups, saved);
}

void free_argv_cleanup_fn(void *argv)
{
  free_arg_vector(static_cast<char **>(argv));
}

cleanup_entry *push_free_argv_cleanup(char **argv)
{
  return push_cleanup(free_argv_cleanup_fn, argv);
}

void close_fd_cleanup_fn(void *fd_holder)
{
  // The holder belongs to the clean-up entry, so it is freed here once the descriptor has been
  // read from it.
  int *fd = static_cast<int *>(fd_holder);
  close(*fd);
  std::free(fd);
}

cleanup_entry *push_close_fd_cleanup(int fd)
{
  // The number is copied to the heap because the clean-up runs after this frame, and its
  // parameter, are gone.
  int *holder = static_cast<int *>(alloc_or_die(sizeof(int)));
  *holder = fd;
  return push_cleanup(close_fd_cleanup_fn, holder);
}

void delete_stream_cleanup_fn(void *stream)
{
  delete_stream(static_cast<ui_file *>(stream));
}

cleanup_entry *push_delete_stream_cleanup(ui_file *stream)
{
  return push_cleanup(delete_stream_cleanup_fn, stream);
}

void close_kaz_cleanup_fn(void *file)
{
  kaz_close_file(static_cast<kaz_file *>(file));
}

cleanup_entry *push_close_kaz_cleanup(kaz_file *file)
{
  return push_cleanup(close_kaz_cleanup_fn, file);
}

void free_current_contents(void *arg)
{
  if (!arg)
    report_internal_error(__FILE__, __LINE__, "free_current_contents: NULL pointer");
  // The variable is read when the clean-up runs, not when it is pushed, so it may be reassigned
  // meanwhile but must still exist. Clearing it makes a second run harmless.
  void **location = static_cast<void **>(arg);
  if (*location) {
    std::free(*location);
    *location = nullptr;
  }
}

void no_op_cleanup(void * /*arg*/)
{
}

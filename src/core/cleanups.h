// Clean-up chains and continuation steps.  A resource taken during a command
// is released by a {function, argument} entry pushed when it is taken; the
// code that finishes runs the chain back to its marker, a throw runs the
// general chain to its end.  Continuation steps are what an asynchronous
// execution command leaves to run when the target stops.
#pragma once

struct ui_file;
struct kaz_file;

using cleanup_fn = void (*)(void *);

struct cleanup_entry {
  cleanup_entry *next;
  cleanup_fn function;
  void *arg;
};

// The head of a chain; new entries go at the head, so a chain runs newest
// first.  A marker is the head before a push; the null marker is the
// whole chain.
using cleanup_chain = cleanup_entry *;

// Pushed by almost all code; run by markers, by every throw and after each
// command.
extern cleanup_chain general_cleanups;
// Run by the quit sequence just before the process exits.
extern cleanup_chain final_cleanups;
// Run by the command that starts the program, before it starts it.
extern cleanup_chain start_cleanups;
// Left by asynchronous execution commands for their completion.
extern cleanup_chain exec_cleanups;
// Run when a command that runs the target under the event loop fails.
extern cleanup_chain exec_error_cleanups;

// Each push returns the marker: the chain's head before it.
cleanup_entry *push_cleanup_on(cleanup_chain *chain, cleanup_fn function, void *arg);
cleanup_entry *push_cleanup(cleanup_fn function, void *arg);
cleanup_entry *push_final_cleanup(cleanup_fn function, void *arg);
cleanup_entry *push_start_cleanup(cleanup_fn function, void *arg);
cleanup_entry *push_exec_cleanup(cleanup_fn function, void *arg);
cleanup_entry *push_exec_error_cleanup(cleanup_fn function, void *arg);

// Runs, newest first, every entry pushed after MARKER.  Each entry is
// unlinked and freed before its function is called, so a function that
// pushes, runs or throws sees a consistent chain and no entry runs twice.
void run_cleanups_on(cleanup_chain *chain, cleanup_entry *marker);
void run_cleanups(cleanup_entry *marker);
void run_final_cleanups(cleanup_entry *marker);
void run_start_cleanups(cleanup_entry *marker);
void run_exec_cleanups(cleanup_entry *marker);
void run_exec_error_cleanups(cleanup_entry *marker);

// Frees, without calling them, the entries pushed after MARKER (keeps the
// resources, e.g. once they have been handed to their owner).
void drop_cleanups_on(cleanup_chain *chain, cleanup_entry *marker);
void drop_cleanups(cleanup_entry *marker);
void drop_final_cleanups(cleanup_entry *marker);
void drop_exec_error_cleanups(cleanup_entry *marker);

// Takes the whole chain away (leaving it empty) and puts a taken chain back.
cleanup_entry *detach_cleanups_on(cleanup_chain *chain);
cleanup_entry *detach_cleanups();
cleanup_entry *detach_final_cleanups();
void reattach_cleanups_on(cleanup_chain *chain, cleanup_entry *saved);
void reattach_cleanups(cleanup_entry *saved);
void reattach_final_cleanups(cleanup_entry *saved);

// Ready-made pushers on the general chain.
cleanup_entry *push_free_argv_cleanup(char **argv);
cleanup_entry *push_close_fd_cleanup(int fd);
cleanup_entry *push_delete_stream_cleanup(ui_file *stream);
// Closes an object-file library file.
cleanup_entry *push_close_kaz_cleanup(kaz_file *file);

void free_argv_cleanup_fn(void *argv);
void close_kaz_cleanup_fn(void *file);
void close_fd_cleanup_fn(void *fd_holder);
void delete_stream_cleanup_fn(void *stream);
// ARG is the address of a malloc'd pointer: frees what it points to and
// sets it to null.
void free_current_contents(void *arg);
// Does nothing; pushed to obtain a marker or hold a place.
void no_op_cleanup(void *arg);

// Continuation steps.
struct async_completion_step {
  cleanup_fn function;
  void *arg;
  async_completion_step *next;
};

// Adds a step at the head of the main list.
void push_completion_step(cleanup_fn function, void *arg);
// Takes the whole list, then calls and frees each step in list order;
// steps pushed meanwhile wait for the next run.
void run_completion_steps();
// Frees every step without calling it.
void drop_completion_steps();

// The same on the intermediate list.
void push_intermediate_step(cleanup_fn function, void *arg);
void run_intermediate_steps();
void drop_intermediate_steps();

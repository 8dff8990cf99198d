// The kernel-object display: the setting "os" names the program's
// operating system, which loads a kernel-object library for it; the
// library adds an info subcommand of the same name that lists the
// kernel's objects (tasks, semaphores) through the target's queries.
#pragma once

#include <string>
#include <vector>

// What a library prints with: a text on the output stream.
using kod_display_fn = void (*)(const char *text);
// How a library asks the target: QUERY, the reply into REPLY, *SIZE the
// reply buffer's size (0: only the smallest size the target takes is
// returned in it).
using kod_query_fn = void (*)(const char *query, char *reply, int *size);

// The operations of one kernel-object library.
struct kod_library {
  // Keeps the two functions; returns the library's banner, whose text
  // after the last '-' describes it.
  std::string (*open)(kod_display_fn display, kod_query_fn query);
  void (*request)(const char *args, int from_tty);
  void (*close)();
};

// The query function libraries get: the target's query of kind 'K'.
// Problems the target reports become replies beginning "ERR: ".
void kod_send_query(const char *query, char *reply, int *size);

// The hook of "set os": closes the current library, removes its info
// subcommand and loads the library of the new name (none for an empty
// name).
void kod_select_os(const char *name);

// ---- The router library ---------------------------------------------------

extern const kod_library cisco_kod_library;

// One reply to a list query: "KAL,", the number of ids in two hex digits,
// ",", a done flag '0' or '1', ",", an 8-character continuation id, ";",
// then that many 8-character ids each followed by ';'.
struct kod_list_batch {
  bool done = false;
  std::string continuation;
  std::vector<std::string> ids;
};
// False for a reply that deviates in anything.
bool parse_kod_list_batch(const char *reply, kod_list_batch *batch);

// One reply to a detail query about ID: "KAI,", ID, ",", the object
// pointer, ",", the thread id (8 characters each) and ";".
struct kod_object_details {
  std::string pointer;
  std::string thread;
};
bool parse_kod_object_details(const char *reply, const std::string &id,
                              kod_object_details *details);

// Settings waiting for the set/show engine: each file's initialiser appends
// rows describing its settings, and the engine, once it exists, turns every
// row into a set element and its derived show element.
#pragma once

#include <vector>

// How the engine parses and prints a variable.  Only the kinds registered
// so far are listed; the engine adds the rest (1 auto-boolean, 3 integer,
// 4 string, 5 literal string, 6 file name, 7 zero-integer, 8 word choice).
enum setting_var_kind : int {
  var_on_off = 0,
  // Stored as an int where -1 is unlimited; the user types 0 for unlimited.
  var_unsigned_or_unlimited = 2,
};

struct setting_registration {
  const char *prefix; // "set" or "set print"
  const char *name;
  int kind;           // a setting_var_kind
  void *variable;
  const char *help;
  void (*notifier)(); // run after a set; may be null
  const char *help_class;
};

inline std::vector<setting_registration> pending_setting_registrations;

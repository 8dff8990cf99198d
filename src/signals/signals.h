// The one numbering of signals between the debugger, its targets and the
// remote protocol's wire: each number's name and description, and the
// conversions from a name and from a number the user typed.  Numbers pass
// to and from the program unchanged; they are never mapped to the host's.
#pragma once

enum target_signal_number : int {
  TARGET_SIGNAL_0 = 0,
  TARGET_SIGNAL_HUP = 1,
  TARGET_SIGNAL_INT = 2,
  TARGET_SIGNAL_QUIT = 3,
  TARGET_SIGNAL_ILL = 4,
  TARGET_SIGNAL_TRAP = 5,
  TARGET_SIGNAL_ABRT = 6,
  TARGET_SIGNAL_FPE = 8,
  TARGET_SIGNAL_KILL = 9,
  TARGET_SIGNAL_BUS = 10,
  TARGET_SIGNAL_SEGV = 11,
  TARGET_SIGNAL_ALRM = 14,
  TARGET_SIGNAL_TERM = 15,
  TARGET_SIGNAL_CHLD = 20,
  TARGET_SIGNAL_IO = 23,
  // No name: a number the table does not know.
  TARGET_SIGNAL_UNKNOWN = 143,
  // To a resume: the signal the program stopped with.
  TARGET_SIGNAL_DEFAULT = 144,
  // The end marker; one past the last real signal.
  TARGET_SIGNAL_LAST = 151,
};

// The number of rows of the table, end marker included.
inline constexpr int signal_table_rows = 152;

// The row's name ("SIGINT"), or "?" for a row without one and for numbers
// outside the table.
const char *signal_short_name(int number);
// The row's description ("Interrupt"); above the table, "Unknown signal".
const char *signal_description_text(int number);
// The first of rows 1 to 150 whose name is exactly TEXT (case matters);
// TARGET_SIGNAL_UNKNOWN when none is.
target_signal_number signal_from_name(const char *text);
// A signal number typed by the user: 1 to 15 stand for themselves, anything
// else is an error that points at "info signals".
target_signal_number signal_from_number(int number);

// Checks that the table ends with its marker.
void init_signal_table_module();

// The settings value and type printers read ("set print ..." and the output
// radix), as variables at their defaults.
#pragma once

extern int print_address;        // "address": addresses shown
extern int print_vtbl;           // "vtbl": virtual tables shown
extern int print_object;         // "object": run-time types of objects
extern int print_union;          // "union": unions inside structures
extern int print_array;          // "array": arrays laid out
extern int print_pretty;         // "pretty": structures laid out
extern int print_null_stop;      // "null-stop": strings end at NUL
extern int print_static_members; // "static-members"
extern unsigned print_elements;  // "elements": at most this many (0: no limit)
extern unsigned print_repeats;   // "repeats": runs longer than this are folded
// The format letter of the output radix (0 natural, 'x', 'o').
extern int output_format;
// The inspect command's mode: strings print with escaped quotes.
extern int inspect_mode;

// The elements limit as a count (no limit is the largest count).
inline unsigned print_elements_limit()
{
  return print_elements == 0 ? ~0u : print_elements;
}

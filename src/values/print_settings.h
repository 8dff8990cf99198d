// The settings every value and type printer reads: those under "set print",
// the radices and the format letter the output radix implies.  They are
// variables at their defaults; the print commands register the settings.
#pragma once

// "elements": at most this many characters or elements (the largest
// count stands for no limit).
extern unsigned print_elements_limit;
extern int print_null_stop;     // "null-stop": char arrays end at their first NUL
extern unsigned repeat_threshold;  // "repeats": longer runs print once with a count
extern int pretty_structs;      // "pretty"
extern int print_unions;        // "union": unions inside structures expanded
extern int pretty_arrays;       // "array"
extern int print_addresses;     // "address"
extern int print_static_members;  // "static-members"
extern int print_vtbl;          // "vtbl"
extern int print_object;        // "object": run-time types of class objects
extern unsigned output_radix;   // "output-radix"
// The format letter the output radix implies: 'o', 'x' or none (0).
extern int output_format_letter;
// Set while the inspect command prints: quotes are escaped for its reader.
extern int inspect_mode;

// "max-symbolic-offset": addresses further than this from their symbol
// print without the symbolic form (the largest count: no limit).
extern unsigned max_symbolic_offset;
// "symbol-filename": the symbolic form names the source file and line.
extern int print_symbol_filename;

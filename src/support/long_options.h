// The command-line option parser: short options from an option string, long
// options from a table (abbreviations allowed), argument permutation, and
// long options after a single "-" for the debugger's own command line.  The
// state is global: one argument vector is parsed at a time, one option per call.
#pragma once

// One row of a long-option table; a row with a null name ends the table.
struct long_option {
  const char *name;
  int has_arg;
  int *flag;
  int val;
};

enum : int { arg_none = 0, arg_required = 1, arg_optional = 2 };

extern char *option_argument;
// Set to 0 to start again on a new vector.
extern int next_argument_index;
extern int report_option_errors;
extern int rejected_option_char;

// Each returns the option character, a long option's value (or 0 once it is
// stored through its flag), 1 for a non-option in return-in-order mode, '?'
// for an error, ':' for a missing argument under a leading ':', 'W' for an
// unknown "-W" long option, and -1 at the end.
int parse_short_options(int argc, char **argv, const char *optstring);
int parse_long_options(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out);
int parse_long_options_single_dash(int argc, char **argv, const char *optstring,
                                   const long_option *table, int *index_out);
int parse_options_core(int argc, char **argv, const char *optstring, const long_option *table,
                       int *index_out, int single_dash);

// Resets the scan and reads the ordering from OPTSTRING and POSIXLY_CORRECT;
// returns OPTSTRING past its ordering prefix.
const char *option_parser_init(const char *optstring);
// Moves the non-options skipped so far behind the options that followed them.
void permute_arguments(char **argv);
// The first C in TEXT, or null; the terminating NUL is never found.
const char *find_char_in(const char *text, int c);

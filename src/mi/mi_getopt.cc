// The option parser of MI commands and the option tables of the commands
// that take options.

#include "mi/mi_parse.h"

#include "core/errors.h"

#include <cstring>

// Recognizes one leading option per call by looking its whole name up in a table ended by a null
// name. The caller repeats the call with the same optind until it gets -1, and then finds the
// first operand at optind.
const mi_option_row environment_path_options[] = {{"r", 0, 0}, {nullptr, 0, 0}};
const mi_option_row environment_directory_options[] = {{"r", 0, 0}, {nullptr, 0, 0}};
const mi_option_row break_insert_options[] = {
    {"h", 0, 0}, {"t", 1, 0}, {"c", 2, 1}, {"i", 3, 1}, {"p", 4, 1}, {nullptr, 0, 0}};
const mi_option_row break_watch_options[] = {{"r", 0, 0}, {"a", 1, 0}, {nullptr, 0, 0}};
const mi_option_row data_disassemble_options[] = {
    {"f", 0, 1}, {"l", 1, 1}, {"n", 2, 1}, {"s", 3, 1}, {"e", 4, 1}, {nullptr, 0, 0}};
const mi_option_row data_read_memory_options[] = {{"o", 0, 1}, {nullptr, 0, 0}};
const mi_option_row data_write_memory_options[] = {{"o", 0, 1}, {nullptr, 0, 0}};

// With break_insert_options, the arguments "-c", "x>1", "main" first give 2, optarg "x>1" and
// optind 2; the next call gives -1 and leaves optind at "main". Zero is a valid result, so callers
// must test for a negative one.
int mi_getopt_long(const char *command, int argc, char **argv, const mi_option_row *options,
                   int *optind, const char **optarg)
{
  if (*optind < 0 || *optind > argc)
    report_internal_error(__FILE__, __LINE__, "mi_getopt_long: optind out of bounds");
  *optarg = nullptr;
  if (*optind == argc)
    return -1;
  const char *argument = argv[*optind];
  if (std::strcmp(argument, "--") == 0) {
    (*optind)++;
    // The "--" is stepped over, so operands after it may begin with a dash.
    return -1;
  }
  if (argument[0] != '-')
    return -1;
  const char *name = argument + 1;
  for (const mi_option_row *row = options; row->name; row++) {
    if (std::strcmp(row->name, name) != 0)
      continue;
    if (row->takes_argument) {
      if (*optind + 1 >= argc)
        report_error("%s: Option %s requires an argument", command, argument);
      *optarg = argv[*optind + 1];
      *optind += 2;
    } else {
      *optind += 1;
    }
    return row->index;
  }
  report_error("%s: Unknown option ``%s''", command, name);
}

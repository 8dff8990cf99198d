// The MI input side: one line split into its token, its command and the
// command's arguments, and the option parser of the commands' "-x"
// options.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct mi_command_row;
struct ui_file;

// Every record of the machine interface is written here: a stream over
// the C library's standard output, made when an MI interpreter starts.
extern ui_file *mi_raw_stdout;

enum class mi_line_kind { mi_command = 0, console_command = 1 };

struct mi_parse_record {
  mi_line_kind kind = mi_line_kind::mi_command;
  // The MI command's name without "-", or the whole console line after
  // the token.
  std::string command;
  // The decimal digits before the command, written in front of every
  // result record of it; possibly empty.
  std::string token;
  const mi_command_row *row = nullptr;
  // The rest of the line after the name and its blanks, for rows with a
  // template or a handler of the whole text.
  std::string args;
  // The split arguments, for rows with a handler of split arguments:
  // null-terminated, pointing into argument_texts.
  std::vector<std::string> argument_texts;
  std::vector<char *> argv;
  int argc = 0;
};

struct mi_parse_record_deleter {
  void operator()(mi_parse_record *record) const;
};
using owned_mi_parse_record = std::unique_ptr<mi_parse_record, mi_parse_record_deleter>;

// The record of LINE, or null once an error record for it has been
// written to mi_raw_stdout (an unknown command, arguments that cannot be
// split).
owned_mi_parse_record parse_mi_line(const char *line);
// Splits TEXT with C quoting into the record's argv and argc; false (argv
// left empty) when an argument's quotes are not closed, text follows a
// closing quote, or an escape decodes to 0 or to a line continuation.
bool split_mi_arguments(const char *text, mi_parse_record *record);
// Accepts null.
void release_mi_parse_record(mi_parse_record *record);

// One option a command accepts.  Tables end with a row whose name is
// null.
struct mi_option_row {
  const char *name;
  int index;
  int takes_argument;
};

// The next option of ARGV from *OPTIND on: its row's index, with its
// argument in *OPTARG (null without one), or -1 when the options end ("--"
// is consumed, any other non-option is left at *OPTIND).  An unknown
// option or a missing argument is an error naming COMMAND.
int mi_getopt_long(const char *command, int argc, char **argv, const mi_option_row *options,
                   int *optind, const char **optarg);

// The option tables of the commands that take options.
extern const mi_option_row environment_path_options[];
extern const mi_option_row environment_directory_options[];
extern const mi_option_row break_insert_options[];
extern const mi_option_row break_watch_options[];
extern const mi_option_row data_disassemble_options[];
extern const mi_option_row data_read_memory_options[];
extern const mi_option_row data_write_memory_options[];

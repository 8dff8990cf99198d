// The argument words, output file and address form of the symbol-table dumps.

#include "symtab/symtab_dump_files.h"

#include "core/errors.h"
#include "core/top/top.h"
#include "lineedit/lineedit.h"
#include "support/string_helpers.h"
#include "values/value_print.h"

// Turns a dump command's argument text into an output file name and an optional restriction, and
// opens that file. The commands parse first, so a missing argument raises its error before an
// output file is opened.
dump_arguments parse_dump_arguments(const char *args, const char *missing)
{
  suppress_command_repeat();
  if (!args)
    report_error("%s", missing);
  dump_arguments parsed{"/dev/tty", {}, false};
  arg_vector words(split_into_args(args));
  // An empty first word leaves /dev/tty in place, and words after the second are ignored.
  if (words && words[0] && *words[0]) {
    parsed.output = words[0];
    if (words[1]) {
      parsed.restriction = words[1];
      parsed.restricted = true;
    }
  }
  return parsed;
}

owned_stream open_dump_file(const std::string &name)
{
  std::string path = tilde_expand_text(name.c_str());
  ui_file *stream = open_stdio_stream(path.c_str(), "w");
  if (!stream)
    error_with_errno(path.c_str());
  return owned_stream(stream);
}

void print_dump_address(core_addr address, ui_file *stream)
{
  print_address_hex(address, 1, stream);
}

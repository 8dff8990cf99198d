// data-disassemble: an address range, or the function holding a source
// line, disassembled into the list "asm_insns", with source lines when
// asked.

#include "mi/mi_cmds.h"
#include "mi/mi_parse.h"

#include "core/errors.h"
#include "core/ui_out.h"
#include "exec/disassembly_output.h"
#include "exec/frame.h"
#include "symtab/line_locations.h"
#include "symtab/symbol_lookup.h"
#include "values/values.h"

#include <cstdlib>

namespace {

// Checks a disassembly request and passes one address range to disassemble_range together with
// uiout. A request has one of two shapes: file and line, where the range is the bounds of the
// function found at that line's address, or a start and an end address evaluated from text. The
// option numbers are both the results expected from mi_getopt_long and indices into the array of
// options seen, so a new option needs a larger array too.
enum disassemble_option { opt_file = 0, opt_line, opt_count, opt_start, opt_end };

}  // namespace

int mi_cmd_disassemble(const char *, char **argv, int argc)
{
  const char *file_name = nullptr;
  int line = 0;
  // Stays -1 when no count is given, and goes to disassemble_range in that form.
  int count = -1;
  core_addr low = 0;
  core_addr high = 0;
  bool seen[5] = {};
  int optind = 0;
  const char *optarg = nullptr;
  for (int option; (option = mi_getopt_long("mi_cmd_disassemble", argc, argv,
                                             data_disassemble_options, &optind, &optarg)) >= 0;) {
    seen[option] = true;
    switch (option) {
    case opt_file:
      file_name = optarg;
      break;
    case opt_line:
      line = std::atoi(optarg);
      break;
    case opt_count:
      count = std::atoi(optarg);
      break;
    case opt_start:
      low = eval_text_as_address(optarg);
      break;
    case opt_end:
      high = eval_text_as_address(optarg);
      break;
    }
  }
  // The count is optional here but refused with a range. A file, a line and a start address
  // together satisfy neither shape.
  bool by_line = seen[opt_file] && seen[opt_line] && !seen[opt_start] && !seen[opt_end];
  bool by_range = seen[opt_start] && seen[opt_end] && !seen[opt_file] && !seen[opt_line] &&
                  !seen[opt_count];
  if (!by_line && !by_range)
    report_error("mi_cmd_disassemble: Usage: ( [-f filename -l linenum [-n howmany]] | "
                 "[-s startaddr -e endaddr]) [--] mixed_mode.");
  // With argc 5 and four words taken by options, one argument is left, which is the mode.
  if (argc - optind != 1)
    report_error("mi_cmd_disassemble: Usage: [-f filename -l linenum [-n howmany]] "
                 "[-s startaddr -e endaddr] [--] mixed_mode.");
  int mixed = std::atoi(argv[optind]);
  if (mixed != 0 && mixed != 1)
    report_error("mi_cmd_disassemble: Mixed_mode argument must be 0 or 1.");

  if (by_line) {
    symtab *s = find_symtab_by_file_name(file_name);
    if (s == nullptr)
      report_error("mi_cmd_disassemble: Invalid filename.");
    core_addr pc = 0;
    if (!pc_of_source_line(s, line, &pc))
      report_error("mi_cmd_disassemble: Invalid line number");
    // Both bounds are still 0 here, since this shape excludes the two address options.
    if (!function_bounds_for_pc(pc, nullptr, &low, &high))
      report_error("mi_cmd_disassemble: No function contains specified address");
  }
  disassemble_range(uiout, file_name, line, mixed, count, low, high);
  return mi_result_done;
}

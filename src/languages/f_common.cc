// Fortran COMMON blocks: the list of blocks known per function and the
// "info common" command (with the xdb alias "lc") that prints the blocks
// visible in the selected frame's function or one block's members.

#include "languages/fortran.h"
#include "languages/languages.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "values/expression.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <string>
#include <vector>

struct common_block_record {
  std::string name;
  std::string owning_function;
  std::vector<symbol *> members;
};

namespace {

// No reader records blocks yet, so the list stays empty.
std::vector<common_block_record> common_blocks;

// The selected frame's function: its symbol's name, or the minimal
// symbol's when one starts inside the function past its entry.
std::string frame_function_name(frame_record *frame)
{
  core_addr pc = 0;
  expression_env.selected_frame_block(&pc);
  core_addr msym_start = 0;
  const char *msym_name = value_env.minimal_symbol_at_address(pc, &msym_start);
  symbol *function = program_access.frame_function(frame);
  if (function != nullptr) {
    core_addr start = 0;
    if (msym_name != nullptr && value_env.function_start(function, &start) && msym_start > start)
      return msym_name;
    return value_env.symbol_print_name(function);
  }
  return msym_name != nullptr ? msym_name : "??";
}

void info_common_command(const char *args, int)
{
  frame_record *frame = program_access.selected_frame();
  if (frame == nullptr)
    report_error("No frame selected");
  const std::string function = frame_function_name(frame);
  if (args == nullptr || *args == '\0') {
    print_paged_to(out_stream, "All COMMON blocks visible at this level:\n\n");
    for (const common_block_record &block : common_blocks)
      if (block.owning_function == function)
        print_paged_to(out_stream, "%s\n", block.name.c_str());
    return;
  }
  const common_block_record *found = fortran_find_common(args, function.c_str());
  if (found == nullptr) {
    print_paged_to(out_stream, "Cannot locate the common block %s in function '%s'\n", args,
                   function.c_str());
    return;
  }
  if (std::strcmp(args, "__BLANK") == 0)
    print_paged_to(out_stream, "Contents of blank COMMON block:\n");
  else
    print_paged_to(out_stream, "Contents of F77 COMMON block '%s':\n", args);
  print_paged_to(out_stream, "\n");
  for (symbol *member : found->members) {
    print_paged_to(out_stream, "%s = ", value_env.symbol_print_name(member));
    value_object *v = value_env.symbol_value(member, frame);
    if (v == nullptr)
      fputs_paged("<optimized out>", out_stream);
    else
      active_language->value_print(v, out_stream, 0, 2);
    print_paged_to(out_stream, "\n");
  }
}

}  // namespace

const common_block_record *fortran_find_common(const char *name, const char *function)
{
  for (const common_block_record &block : common_blocks)
    if (block.name == name && block.owning_function == function)
      return &block;
  return nullptr;
}

void init_fortran_common_commands()
{
  static const char doc[] = "Print out the values contained in a Fortran COMMON block.";
  register_info_command("common", info_common_command, doc);
  if (xdb_commands)
    register_top_command("lc", hc_status, info_common_command, doc);
}

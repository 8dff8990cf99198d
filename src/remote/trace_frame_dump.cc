// tdump: everything the current trace frame's tracepoint collects, read
// back through the selected trace frame: the collect lines of the hit at
// the tracepoint's own address, those of its stepping block elsewhere.

#include "remote/tracepoint.h"
#include "remote/tracepoint_actions.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/program_settings.h"
#include "exec/regcache.h"
#include "symtab/buildsym.h"
#include "values/expression.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Prints by reusing the debugger's ordinary register, frame and expression printing, so what
// appears depends on the trace frame selected beforehand. The command walks the tracepoint's
// action lines in order and picks the collect lines that apply to the current pc. Each such line
// is split into items, and each item goes to the printer that fits it.
void print_collected_item(const std::string &item, int from_tty)
{
  // Only the first four characters count, in either case, so "$regs" and "$REG" both land here.
  if (strncasecmp(item.c_str(), "$reg", 4) == 0) {
    show_registers_command(nullptr, 0);
  } else if (strncasecmp(item.c_str(), "$loc", 4) == 0) {
    print_frame_locals(get_selected_frame(), 0, out_stream);
  } else if (strncasecmp(item.c_str(), "$arg", 4) == 0) {
    print_frame_arguments(get_selected_frame(), out_stream);
  } else {
    print_paged("%s = ", item.c_str());
    const char *word = "output";
    command_list_element *output =
        lookup_command_path(&word, command_list_roots.top_list, nullptr, 1);
    // Without a unique "output" command the item still gets its "name = " and a line end, just no
    // value.
    if (output != nullptr && output != ambiguous_command)
      invoke_command_function(output, item.c_str(), from_tty);
    print_paged("\n");
  }
}

// The items of the collect line after its word, each up to the comma that
// ends it outside parentheses.
void print_collect_line(const char *p, int from_tty)
{
  do {
    check_quit();
    while (*p == ' ' || *p == '\t')
      p++;
    const char *start = p;
    if (*p == '$') {
      p = std::strchr(p, ',');
    } else {
      const char *end = p;
      // The parse serves only to find where the expression ends; its result is dropped. Names are
      // resolved in the block at the current pc.
      parse_expression_in_block(&end, innermost_block_at_pc(read_current_pc()), 1);
      p = *end == ',' ? end : nullptr;
    }
    // A null p marks the last item, which takes the rest of the line. With "$regs, x + 1" the
    // first pass cuts "$regs" at the comma and the loop condition steps over it; the second finds
    // no comma, takes "x + 1" and ends the loop.
    std::string item = p != nullptr ? std::string(start, static_cast<std::size_t>(p - start))
                                    : std::string(start);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
      item.pop_back();
    print_collected_item(item, from_tty);
  } while (p != nullptr && *p++ == ',');
}

void trace_frame_dump_command(const char *, int from_tty)
{
  if (!current_speaks_remote_protocol())
    report_error("Trace can only be run on remote targets.");
  if (selected_frame_tracepoint == -1) {
    report_warning("No current trace frame.");
    return;
  }
  tracepoint_record *t = find_tracepoint(selected_frame_tracepoint);
  if (t == nullptr)
    report_error("No known tracepoint matches 'current' tracepoint #%d.",
                 selected_frame_tracepoint);
  print_paged("Data collected at tracepoint %d, trace frame %d:\n", t->number,
              selected_trace_frame);
  // With the tracepoint at 0x1000, a pc of 0x1004 makes this true.
  const bool stepping_frame = read_current_pc() != t->address;
  bool stepping_lines = false;
  for (const std::string &line : t->actions) {
    check_quit();
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '#' || *p == '\0')
      continue;
    // The classifier advances rest past the command word, while p keeps the whole action for the
    // error message.
    const char *rest = p;
    switch (action_command_at(&rest)) {
    case action_command_kind::unknown:
      report_error("Bad action list item: %s", p);
    case action_command_kind::while_stepping:
      stepping_lines = true;
      break;
    case action_command_kind::end:
      stepping_lines = false;
      break;
    case action_command_kind::collect:
      // Equal flags mean the line belongs to this kind of frame: both false for the hit itself,
      // both true for a step.
      if (stepping_lines == stepping_frame)
        print_collect_line(rest, from_tty);
      break;
    case action_command_kind::other:
      break;
    }
  }
}

}  // namespace

void register_trace_frame_dump_command()
{
  register_top_command("tdump", hc_tracepoints, trace_frame_dump_command,
                       "Print everything collected at the current tracepoint.");
}

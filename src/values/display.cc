// Automatic displays: expressions shown, each with its own format, every
// time the program stops, while the block their symbols came from is
// active.  A display whose showing fails is turned off, so it does not
// fail at every stop.  Also "info display" and the commands that delete,
// enable and disable displays by number.

#include "values/display.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "values/evaluate.h"
#include "values/print_commands.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/values.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One requested display, owned by the chain through its predecessor's next link. The format
// decides how it is shown: a nonzero size means memory is examined at the expression's address,
// while a zero size means the value itself is printed.
struct display_item {
  std::unique_ptr<display_item> next;
  owned_expression expression;
  int number = 0;
  // A size marks a display that examines memory as x does.
  print_format format;
  // The innermost block whose symbols the expression uses, as noted by the parser. Null means it
  // depends on no block and can be shown in any frame.
  const block *scope = nullptr;
  int enabled = 1;
};

// The newest display is at the head, because display_command pushes there, so walks of the chain
// run from the highest number to the lowest.
std::unique_ptr<display_item> display_chain;
// The last number given out. It only grows, so deleting display 2 does not make a later display
// reuse that number.
int display_number = 0;
// The number of the display being shown, or -1 between displays. An error that cuts a showing
// short leaves it set, which is how disable_display_in_progress finds the one to turn off.
int current_display_number = -1;

command_roots &roots = command_list_roots;

void print_expression_of(const display_item &item)
{
  if (expression_env.print_text != nullptr)
    expression_env.print_text(item.expression.get(), out_stream);
}

// Whether the selected frame's block lies within ITEM's block.
bool in_scope(const display_item &item)
{
  if (item.scope == nullptr)
    return true;
  core_addr pc = 0;
  const block *selected = expression_env.selected_frame_block(&pc);
  // Without a selected frame, or without the hook that compares blocks, a display tied to a block
  // counts as out of scope.
  return selected != nullptr && expression_env.block_lies_within != nullptr &&
         expression_env.block_lies_within(selected, item.scope) != 0;
}

// Shows the display as the x command would: the format and expression text first, then the memory
// at the address the expression evaluates to.
void show_examining(const display_item &item)
{
  const print_format &format = item.format;
  annot_display_format();
  fputs_paged("x/", out_stream);
  // A count of 1 is left out and the size letter is dropped for i and s, so count 3, format x,
  // size w prints as "x/3xw" and a single instruction as "x/i".
  if (format.count != 1)
    print_paged("%d", static_cast<int>(format.count));
  print_paged("%c", format.format);
  if (format.format != 'i' && format.format != 's')
    print_paged("%c", format.size);
  fputs_paged(" ", out_stream);
  annot_display_expression();
  print_expression_of(item);
  annot_display_expression_end();
  // Several units start on a line of their own; a single one follows the expression on the same
  // line.
  fputs_paged(format.count != 1 ? "\n" : "  ", out_stream);
  value_object *v = evaluate_parsed_expression(item.expression.get());
  core_addr address = value_to_address(v);
  // An instruction address may carry bits that are not part of the location, so they are removed
  // before disassembly.
  if (format.format == 'i')
    address = wyrarch_addr_bits_remove(current_wyrarch, address);
  annot_display_value();
  examine_memory(format, address, v->section);
}

void show_value(const display_item &item)
{
  annot_display_format();
  if (item.format.format != 0)
    print_paged("/%c ", item.format.format);
  annot_display_expression();
  print_expression_of(item);
  annot_display_expression_end();
  fputs_paged(" = ", out_stream);
  annot_display_expression();
  // The expression is evaluated anew at each showing, after its text is out, so an evaluation
  // error appears behind the expression that caused it.
  value_object *v = evaluate_parsed_expression(item.expression.get());
  print_value_in_format(v, item.format.format, item.format.size, out_stream);
  fputs_paged("\n", out_stream);
}

void show_one_display(display_item &item)
{
  if (!item.enabled || !in_scope(item))
    return;
  // Set before anything that can fail and reset to -1 only at the end of a completed showing;
  // disable_display_in_progress depends on this order.
  current_display_number = item.number;
  annot_display_begin();
  print_paged("%d", item.number);
  annot_display_number_end();
  fputs_paged(": ", out_stream);
  // The size, not the format letter, selects the x-like path; display_command sets a size for i
  // and s for this reason.
  if (item.format.size != 0)
    show_examining(item);
  else
    show_value(item);
  annot_display_end();
  stream_flush(out_stream);
  current_display_number = -1;
}

void display_command(const char *args, int from_tty)
{
  if (args == nullptr || *args == '\0') {
    run_all_displays();
    return;
  }
  print_format format{0, 0, 0};
  const char *text = args;
  if (*text == '/') {
    text++;
    format = parse_format_spec(&text, 0, 0);
    // A size letter alone asks for examination, so "/w" becomes hexadecimal words. The i and s
    // formats get size b just to mark them as examining.
    if (format.size != 0 && format.format == 0)
      format.format = 'x';
    if (format.format == 'i' || format.format == 's')
      format.size = 'b';
  }
  // The parser records the innermost block it meets in this global. Clearing it first keeps a
  // block from an earlier parse from becoming this display's scope; an expression without local
  // symbols leaves it null.
  innermost_expression_block = nullptr;
  // The item is linked into the chain only after parsing succeeds. A syntax error therefore frees
  // it and uses up no display number.
  auto item = std::make_unique<display_item>();
  item->expression = parse_whole_expression(text);
  item->number = ++display_number;
  item->format = format;
  item->scope = innermost_expression_block;
  item->next = std::move(display_chain);
  display_chain = std::move(item);
  // The new display is shown at once only for a command typed at the terminal while the program
  // can be examined; otherwise it first appears at the next stop.
  if (from_tty && program_access.target_has_execution())
    show_one_display(*display_chain);
  // An empty line would otherwise repeat the command and add the same display again.
  suppress_command_repeat();
}

void info_display_command(const char *, int)
{
  if (display_chain == nullptr)
    print_raw("There are no auto-display expressions now.\n");
  else
    print_paged("Auto-display expressions now in effect:\nNum Enb Expression\n");
  for (display_item *item = display_chain.get(); item != nullptr; item = item->next.get()) {
    print_paged("%d:   %c  ", item->number, item->enabled ? 'y' : 'n');
    if (item->format.size != 0)
      print_paged("/%d%c%c ", static_cast<int>(item->format.count), item->format.size,
                  item->format.format);
    else if (item->format.format != 0)
      print_paged("/%c ", item->format.format);
    print_expression_of(*item);
    // An out-of-scope display stays in the list with this note, since it becomes active again once
    // a frame inside its block is selected.
    if (item->scope != nullptr && !in_scope(*item))
      print_paged(" (cannot be evaluated in the current context)");
    print_paged("\n");
    stream_flush(out_stream);
  }
}

display_item *find_display(int number)
{
  for (display_item *item = display_chain.get(); item != nullptr; item = item->next.get())
    if (item->number == number)
      return item;
  return nullptr;
}

// Calls ACTION with each display number of ARGS; a word that is not all
// digits ends the walk with an error.
template <typename Action> void for_each_display_number(const char *args, Action action)
{
  // Numbers are handled as they are read, not checked beforehand: in "2 x" the action runs for 2
  // before x raises the error.
  const char *p = args;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      break;
    const char *start = p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
      p++;
    // A digit run must end at a blank or the end of the text, so "3a" is refused instead of being
    // taken as 3.
    if (p == start || (*p != '\0' && *p != ' ' && *p != '\t'))
      report_error("Arguments must be display numbers.");
    action(static_cast<int>(std::strtol(start, nullptr, 10)));
  }
}

void delete_display_numbered(int number)
{
  // Walking the links instead of the items lets the head and a middle item be removed in the same
  // way.
  for (std::unique_ptr<display_item> *link = &display_chain; *link != nullptr;
       link = &(*link)->next) {
    if ((*link)->number == number) {
      *link = std::move((*link)->next);
      return;
    }
  }
  // This error ends the whole command, so numbers after an unknown one are not deleted. Enabling
  // and disabling print a message and go on instead.
  report_error("No display number %d.", number);
}

void undisplay_command(const char *args, int)
{
  suppress_command_repeat();
  if (args == nullptr || *args == '\0') {
    if (ask_yes_no("Delete all auto-display expressions? "))
      free_all_displays();
    return;
  }
  for_each_display_number(args, delete_display_numbered);
}

void set_displays_enabled(const char *args, int enabled)
{
  // No argument means the whole chain, without asking, because the change can be undone by the
  // opposite command.
  if (args == nullptr || *args == '\0') {
    for (display_item *item = display_chain.get(); item != nullptr; item = item->next.get())
      item->enabled = enabled;
    return;
  }
  for_each_display_number(args, [enabled](int number) {
    if (display_item *item = find_display(number))
      item->enabled = enabled;
    else
      print_paged("No display number %d.\n", number);
  });
}

void enable_display_command(const char *args, int)
{
  set_displays_enabled(args, 1);
}

void disable_display_command(const char *args, int)
{
  set_displays_enabled(args, 0);
}

}  // namespace

void run_all_displays()
{
  // Disabled and out-of-scope displays are passed over inside show_one_display. An error in one
  // display leaves this loop, so the older ones are not shown in that round.
  for (display_item *item = display_chain.get(); item != nullptr; item = item->next.get())
    show_one_display(*item);
}

void show_automatic_displays()
{
  run_all_displays();
}

void disable_display_in_progress()
{
  // Called when a showing was cut short. The display is looked up by number instead of through a
  // kept pointer, so one that no longer exists does no harm.
  if (current_display_number != -1) {
    if (display_item *item = find_display(current_display_number))
      item->enabled = 0;
    print_raw_to(err_stream, "Disabling display %d to avoid infinite recursion.\n",
             current_display_number);
  }
  // Cleared even if nothing was found, so a later error outside any display does not turn one off.
  current_display_number = -1;
}

void free_all_displays()
{
  // Unlinked one at a time, so a long chain is not freed recursively.
  while (display_chain != nullptr)
    display_chain = std::move(display_chain->next);
}

void register_display_commands()
{
  const char *display_doc =
      "Print value of expression EXP each time the program stops.\n"
      "/FMT may be used before EXP as in the \"print\" command.\n"
      "/FMT \"i\" or \"s\" or including a size-letter is allowed,\n"
      "as in the \"x\" command, and then EXP is used to get the address to examine\n"
      "and examining is done as in the \"x\" command.\n\n"
      "With no argument, display all currently requested auto-display expressions.\n"
      "Use \"undisplay\" to cancel display requests previously made.";
  register_top_command("display", hc_data, display_command, display_doc);
  register_info_command("display", info_display_command,
                        "Expressions to display when program stops, with code numbers.");
  register_top_command("undisplay", hc_data, undisplay_command,
                       "Cancel some expressions to be displayed when program stops.\n"
                       "Arguments are the code numbers of the expressions to stop displaying.\n"
                       "No argument means cancel all automatic-display expressions.\n"
                       "\"delete display\" has the same effect as this command.\n"
                       "Do \"info display\" to see current list of code numbers.");
  register_command("display", hc_data, enable_display_command,
                   "Enable some expressions to be displayed when program stops.\n"
                   "Arguments are the code numbers of the expressions to resume displaying.\n"
                   "No argument means enable all automatic-display expressions.\n"
                   "Do \"info display\" to see current list of code numbers.",
                   &roots.enable_list);
  register_command("display", hc_data, disable_display_command,
                   "Disable some expressions to be displayed when program stops.\n"
                   "Arguments are the code numbers of the expressions to stop displaying.\n"
                   "No argument means disable all automatic-display expressions.\n"
                   "Do \"info display\" to see current list of code numbers.",
                   &roots.disable_list);
  // "delete display" shares its function with "undisplay", including the question asked when no
  // number is given.
  register_command("display", hc_data, undisplay_command,
                   "Cancel some expressions to be displayed when program stops.\n"
                   "Arguments are the code numbers of the expressions to stop displaying.\n"
                   "No argument means cancel all automatic-display expressions.\n"
                   "Do \"info display\" to see current list of code numbers.",
                   &roots.delete_list);
}

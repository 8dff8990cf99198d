// The commands that walk the stack: backtrace, frame, select-frame, up and
// down with their silent forms, info locals, info args, info catch and
// return, the xdb and dbx forms of them, and frame specifications.

#include "exec/command_words.h"
#include "exec/exec.h"
#include "exec/frame_print.h"
#include "exec/stack.h"

#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target.h"

#include "arch/arch.h"
#include "cli/cli.h"
#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "symtab/block_symbols.h"
#include "symtab/line_locations.h"
#include "symtab/location_specs.h"
#include "symtab/source_files.h"
#include "symtab/symbols.h"
#include "values/expression.h"
#include "values/evaluate.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/builtin_types.h"
#include "values/print_settings.h"
#include "values/types.h"
#include "values/values.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Finds, selects and prints stack frames, and pops them for "return". Most selecting commands turn
// their text into a frame with parse_frame_spec or relative_frame, store it through
// select_and_announce and, unless silent, print it with print_selected_frame. They share
// selected_frame, which is changed only after the frame has been found, so a bad argument leaves
// the selection as it was. The commands and aliases sit in two tables at the end, which
// init_stack_commands_module registers according to the compatibility modes in force.
frame_record *require_selected_frame()
{
  if (!active_target.provides_stack)
    report_error("No stack.");
  return get_selected_frame();
}

// Moves *COUNT frames out (positive) or in (negative) from FRAME, as far as
// the stack goes; *COUNT keeps the part that could not be walked.
frame_record *relative_frame(frame_record *frame, int *count)
{
  // Running out of stack is no error here. With 3 callers and *count 5 the result is the outermost
  // frame and *count ends at 2; callers read a remainder other than 0 as "not that far" and decide
  // themselves whether to complain.
  while (*count > 0) {
    frame_record *caller = get_prev_frame(frame);
    if (caller == nullptr)
      break;
    frame = caller;
    --*count;
  }
  while (*count < 0) {
    frame_record *inner = next_inner_frame(frame);
    if (inner == nullptr)
      break;
    frame = inner;
    ++*count;
  }
  return frame;
}

void select_and_announce(frame_record *frame, bool always)
{
  // Compared before the selection is replaced, since afterwards the two would be equal. Up and
  // down pass ALWAYS and announce even when the frame stayed the same.
  const bool changed = frame != selected_frame;
  set_selected_frame(frame);
  if (always || changed)
    selected_frame_level_changed_event(frame_level_of(frame));
}

void print_selected_frame()
{
  print_frame_position(selected_frame, shown_frame_level(selected_frame), print_source_and_location, 1);
}

// Backtrace.

void backtrace(const char *text, int from_tty, bool always_full)
{
  if (!active_target.provides_stack)
    report_error("No stack.");
  bool full = always_full;
  std::string count_text;
  for (std::string word : command_words(text)) {
    for (char &c : word)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "full") {
      full = true;
      continue;
    }
    // The words other than "full" are joined again with single blanks, so "2 full + 1" is
    // evaluated as the expression "2 + 1".
    if (!count_text.empty())
      count_text += ' ';
    count_text += word;
  }

  frame_record *first = innermost_frame();
  long long count = -1;
  if (!count_text.empty()) {
    count = eval_text_as_integer(count_text.c_str());
    if (count < 0) {
      // The outermost frames: a lead walk COUNT frames ahead finds where
      // the last COUNT begin.
      frame_record *lead = first;
      // With 5 frames and count -2, lead goes to frame 2; both then step together until lead runs
      // off the end, three steps later, which leaves first at frame 3, so frames 3 and 4 are
      // shown. If the stack has fewer frames than asked for, lead is null at once and first stays
      // innermost.
      for (long long i = count; lead != nullptr && i < 0; i++)
        lead = get_prev_frame(lead);
      while (lead != nullptr) {
        check_quit();
        lead = get_prev_frame(lead);
        first = get_prev_frame(first);
      }
      count = -1;
    }
  }

  // Reading the frames' symbol tables first keeps their messages out of
  // the middle of the backtrace.
  if (info_verbose) {
    // A separate counter, because the printing loop below still needs count untouched.
    long long left = count;
    for (frame_record *frame = first; frame != nullptr && left != 0; frame = get_prev_frame(frame)) {
      check_quit();
      symtab_for_pc(frame_lookup_address(frame));
      if (left > 0)
        left--;
    }
  }

  frame_record *frame = first;
  // A count of -1 means no limit: it is never lowered and so never reaches 0. A count of 0 prints
  // no frame at all.
  for (; frame != nullptr && count != 0; frame = get_prev_frame(frame)) {
    check_quit();
    display_stack_frame(frame, shown_frame_level(frame), print_location_only);
    if (full)
      print_frame_locals(frame, 1, out_stream);
    if (count > 0)
      count--;
  }
  // The loop has already stepped to the next caller when count reaches 0, so a frame left here is
  // one that was not shown; at the true end of the stack it is null.
  if (frame != nullptr && from_tty)
    print_paged("(More stack frames follow...)\n");
}

void backtrace_command(const char *text, int from_tty)
{
  backtrace(text, from_tty, false);
}

void xdb_backtrace_with_locals(const char *text, int from_tty)
{
  backtrace(text, from_tty, true);
}

// Selection.

void frame_command(const char *text, int)
{
  // Without text the spec yields the frame already selected, so nothing is announced and the
  // command just prints it again.
  select_and_announce(parse_frame_spec(text), false);
  print_selected_frame();
}

void select_frame_command(const char *text, int)
{
  select_and_announce(parse_frame_spec(text), false);
}

void up_silently(const char *text)
{
  frame_record *frame = require_selected_frame();
  int count = text != nullptr ? static_cast<int>(eval_text_as_integer(text)) : 1;
  frame = relative_frame(frame, &count);
  // Only the plain command complains at the end of the stack. With an argument the walk stops at
  // the outermost frame and selects it, so "up 100" is a quick way there.
  if (count != 0 && text == nullptr)
    report_error("Initial frame selected; you cannot go up.");
  select_and_announce(frame, true);
}

void down_silently(const char *text)
{
  frame_record *frame = require_selected_frame();
  // The count is negated for relative_frame, which walks inward on negative numbers; "down -1"
  // therefore moves one frame up.
  int count = text != nullptr ? -static_cast<int>(eval_text_as_integer(text)) : -1;
  frame = relative_frame(frame, &count);
  if (count != 0 && text == nullptr)
    report_error("Bottom (i.e., innermost) frame selected; you cannot go down.");
  select_and_announce(frame, true);
}

void up_silently_command(const char *text, int)
{
  up_silently(text);
}

void down_silently_command(const char *text, int)
{
  down_silently(text);
}

void up_command(const char *text, int)
{
  up_silently(text);
  print_selected_frame();
}

void down_command(const char *text, int)
{
  down_silently(text);
  print_selected_frame();
}

void current_frame_command(const char *, int)
{
  frame_record *frame = require_selected_frame();
  print_frame_position(frame, shown_frame_level(frame), print_source_and_location, 1);
}

// Variables.

frame_record *frame_for_variables()
{
  // Requires a frame to be selected already and reports an error when there is none, so the
  // printing functions called with the result never get null.
  frame_record *frame = active_target.provides_stack ? selected_frame_if_any() : nullptr;
  if (frame == nullptr)
    report_error("No frame selected.");
  return frame;
}

void locals_info(const char *, int)
{
  print_frame_locals(frame_for_variables(), 0, out_stream);
}

void args_info(const char *, int)
{
  print_frame_arguments(frame_for_variables(), out_stream);
}

void xdb_args_and_locals(const char *, int)
{
  frame_record *frame = frame_for_variables();
  print_frame_arguments(frame, out_stream);
  print_frame_locals(frame, 0, out_stream);
}

// The labels of the blocks around the frame's pc, innermost first, each
// block once.
void catch_info(const char *, int)
{
  if (active_target.get_exception_callback_sal(1, 1) != nullptr) {
    print_paged("Info catch not supported with this target/compiler combination.\n");
    return;
  }
  frame_record *frame = frame_for_variables();
  core_addr pc = 0;
  const block *b = frame_innermost_block(frame, &pc);
  bool found = false;
  bool default_shown = false;
  for (; b != nullptr; b = b->superblock) {
    // A block that begins after the frame's pc is passed over, but its enclosing blocks are still
    // looked at.
    if (b->start > frame_pc_of(frame))
      continue;
    // The callback does the printing itself and returns false for each symbol, never claiming a
    // match, so that the search does not end at the first label.
    find_block_symbol(b, [&](symbol *sym) {
      if (sym->aclass != loc_label)
        return false;
      if (std::strcmp(sym->name, "default") == 0) {
        // The flag lives outside the block loop, so of several "default" labels only the innermost
        // block's first one is printed.
        if (default_shown)
          return false;
        default_shown = true;
      }
      print_paged("%s", symbol_readable_name(sym));
      if (print_addresses)
        print_paged(" 0x%llx", static_cast<unsigned long long>(sym->value.address));
      const line_location where = line_location_for_pc(sym->value.address, 0);
      print_paged(" in file %s, line %d\n",
                  where.symtab != nullptr && where.symtab->filename != nullptr ? where.symtab->filename : "",
                  where.line);
      found = true;
      return false;
    });
    // The block that carries a function is the last one examined; the blocks outside it do not
    // belong to the frame's code.
    if (b->function != nullptr)
      break;
  }
  if (!found)
    print_paged("No catches.\n");
}

// return [VALUE].

void return_command(const char *text, int from_tty)
{
  if (!active_target.provides_stack || selected_frame_if_any() == nullptr)
    report_error("No selected frame.");
  frame_record *frame = selected_frame;
  symbol *function = frame_function_symbol(frame);

  value_object *value = nullptr;
  // The value is worked out before anything is popped, while the selected frame and its variables
  // still exist for the expression to use. It is cast to the function's return type, or to int
  // when that is not known.
  if (text != nullptr && *text != '\0') {
    owned_expression expression = parse_whole_expression(text);
    value = evaluate_parsed_expression(expression.get());
    type *return_type = function != nullptr && function->type != nullptr
                            ? type_target(function->type)
                            : nullptr;
    if (return_type == nullptr)
      return_type = builtin_type_int;
    value = cast_value(return_type, value);
    // Contents not yet read are fetched now, because popping frames changes the registers and
    // stack they may come from.
    if (value->lazy)
      fetch_lazy_contents(value);
  }

  // The question comes before the first pop, so a refusal leaves the stack as it was. Scripts are
  // not asked.
  if (from_tty) {
    const int confirmed = function != nullptr
                              ? ask_yes_no("Make %s return now? ", symbol_readable_name(function))
                              : ask_yes_no("Make selected stack frame return now? ");
    if (!confirmed)
      report_error("Not confirmed.");
  }

  // The frame is remembered by its key and compared with a newly fetched innermost frame in each
  // round, so no frame pointer is used across a pop. With frame 2 selected the loop pops three
  // times: frames 0, 1 and then 2 itself.
  const frame_key target = frame_id_of_frame(frame);
  for (;;) {
    frame_record *innermost = innermost_frame();
    // Must be decided before the pop, which removes the very frame being compared.
    const bool last = frame_keys_equal(frame_id_of_frame(innermost), target);
    pop_current_frame_or_dummy(pop_frame_to_caller);
    if (last)
      break;
  }
  if (value != nullptr)
    write_function_return_value(value);
  // When the caller turns out to be the dummy frame of a call made by the debugger, it is popped
  // as well, so that the user ends up in a real frame.
  frame_record *now = innermost_frame();
  if (get_frame_type(now) == DUMMY_FRAME)
    pop_current_frame_or_dummy(pop_frame_to_caller);

  // The old selection was popped, so the new innermost frame takes its place; that is why level 0
  // is printed below.
  set_selected_frame(innermost_frame());
  if (from_tty)
    print_frame_position(selected_frame, 0, print_source_and_location, 1);
}

}  // namespace

frame_record *parse_frame_spec(const char *text)
{
  const std::vector<std::string> words = command_words(text);
  if (words.empty()) {
    frame_record *frame = active_target.provides_stack ? selected_frame_if_any() : nullptr;
    if (frame == nullptr)
      report_error("No selected frame.");
    return frame;
  }
  if (words.size() > 1) {
    // Every word is an expression; evaluating them first reports a bad one.
    if (words.size() <= 4)
      for (const std::string &word : words)
        eval_text_as_integer(word.c_str());
    report_error("Too many args in frame specification");
  }
  const long long number = eval_text_as_integer(words[0].c_str());
  if (!active_target.provides_stack)
    report_error("No stack.");
  int level = static_cast<int>(number);
  // The comparison rejects numbers that do not fit an int: 0x100000002 would be cut down to 2,
  // differs from it, and is taken as an address instead of level 2.
  if (number >= 0 && number == level) {
    // level reaches 0 only if the stack is deep enough. With frames 0 to 2, "5" walks two callers,
    // leaves 3 and goes on to be tried as a frame base.
    frame_record *frame = relative_frame(innermost_frame(), &level);
    if (level == 0)
      return frame;
  }
  const core_addr base = static_cast<core_addr>(number);
  for (frame_record *frame = innermost_frame(); frame != nullptr; frame = get_prev_frame(frame)) {
    check_quit();
    if (frame_base_of(frame) != base)
      continue;
    // Frameless callers share their caller's base: take the outermost.
    for (frame_record *caller = get_prev_frame(frame);
         caller != nullptr && frame_base_of(caller) == base; caller = get_prev_frame(caller))
      frame = caller;
    return frame;
  }
  return frame_for_address(base, 0);
}

void select_frame_by_spec(const char *text)
{
  select_and_announce(parse_frame_spec(text), false);
}

namespace {

// The stack commands: top-level ones in the help class "stack", the info
// ones under "info", the compatibility ones only in their mode.
enum class command_place { top, info };
enum class command_mode { always, xdb, dbx };

struct stack_command {
  const char *name;
  command_place place;
  command_mode mode;
  plain_command_fn fn;
  const char *doc;
};

// A name may stand here twice if the places differ, as "frame" does: once as a command of its own
// and once under "info".
const stack_command stack_commands[] = {
    {"backtrace", command_place::top, command_mode::always, backtrace_command,
     "Print backtrace of all stack frames, or innermost COUNT frames.\n"
     "With a negative argument, print outermost -COUNT frames.\n"
     "Use of the 'full' qualifier also prints the values of the local variables."},
    {"stack", command_place::info, command_mode::always, backtrace_command,
     "Backtrace of the stack, or innermost COUNT frames."},
    {"frame", command_place::top, command_mode::always, frame_command,
     "Select and print a stack frame.\n"
     "With no argument, print the selected stack frame.  (See also \"info frame\").\n"
     "An argument specifies the frame to select.\n"
     "It can be a stack frame number or the address of the frame.\n"},
    {"select-frame", command_place::top, command_mode::always, select_frame_command,
     "Select a stack frame without printing anything.\n"
     "An argument specifies the frame to select.\n"
     "It can be a stack frame number or the address of the frame.\n"},
    {"up", command_place::top, command_mode::always, up_command,
     "Select and print stack frame that called this one.\n"
     "An argument says how many frames up to go."},
    {"up-silently", command_place::top, command_mode::always, up_silently_command,
     "Same as the `up' command, but does not print anything.\n"
     "This is useful in command scripts."},
    {"down", command_place::top, command_mode::always, down_command,
     "Select and print stack frame called by this one.\n"
     "An argument says how many frames down to go."},
    {"down-silently", command_place::top, command_mode::always, down_silently_command,
     "Same as the `down' command, but does not print anything.\n"
     "This is useful in command scripts."},
    {"return", command_place::top, command_mode::always, return_command,
     "Make selected stack frame return to its caller.\n"
     "Control remains in the debugger, but when control\n"
     "is returned, the selected stack frame will be the caller.\n"
     "If an argument is given, it is an expression for the value to return."},
    {"frame", command_place::info, command_mode::always, frame_info_command,
     "All about selected stack frame, or frame at ADDR."},
    {"locals", command_place::info, command_mode::always, locals_info,
     "Local variables of current stack frame."},
    {"args", command_place::info, command_mode::always, args_info,
     "Argument variables of current stack frame."},
    {"catch", command_place::info, command_mode::always, catch_info,
     "Exceptions that can be caught in the current stack frame."},
    {"L", command_place::top, command_mode::xdb, current_frame_command,
     "Print the current stack frame.\n"},
    {"T", command_place::top, command_mode::xdb, xdb_backtrace_with_locals,
     "Print backtrace of all stack frames, or innermost COUNT frames,\n"
     "with the values of the local variables of each."},
    {"l", command_place::top, command_mode::xdb, xdb_args_and_locals,
     "Argument and local variables of current stack frame."},
    {"func", command_place::top, command_mode::dbx, dbx_func_command,
     "Select the stack frame that contains <func>.\nUsage: func <name>\n"},
};

struct stack_alias {
  const char *name;
  const char *of;
  command_place place;
  command_mode mode;
  int is_abbrev;
};

// Each alias must share its place with the command it names, since the place decides which of the
// two registration functions looks that command up.
const stack_alias stack_aliases[] = {
    {"bt", "backtrace", command_place::top, command_mode::always, 0},
    {"where", "backtrace", command_place::top, command_mode::always, 0},
    {"s", "stack", command_place::info, command_mode::always, 1},
    {"f", "frame", command_place::top, command_mode::always, 1},
    {"do", "down", command_place::top, command_mode::always, 1},
    {"dow", "down", command_place::top, command_mode::always, 1},
    {"f", "frame", command_place::info, command_mode::always, 1},
    {"V", "frame", command_place::top, command_mode::xdb, 1},
    {"t", "backtrace", command_place::top, command_mode::xdb, 0},
};

bool in_mode(command_mode mode)
{
  return mode == command_mode::always || (mode == command_mode::xdb && xdb_commands) ||
         (mode == command_mode::dbx && dbx_commands);
}

}  // namespace

void init_stack_commands_module()
{
  for (const stack_command &c : stack_commands) {
    if (!in_mode(c.mode))
      continue;
    if (c.place == command_place::top)
      register_top_command(c.name, hc_stack, c.fn, c.doc);
    else
      register_info_command(c.name, c.fn, c.doc);
  }
  // Runs after the commands are registered, because an alias refers to an existing command by
  // name.
  for (const stack_alias &a : stack_aliases) {
    if (!in_mode(a.mode))
      continue;
    if (a.place == command_place::top)
      register_top_alias(a.name, a.of, hc_stack, a.is_abbrev);
    else
      register_info_alias(a.name, a.of, a.is_abbrev);
  }
}

void dbx_func_command(const char *text, int)
{
  if (text == nullptr || *text == '\0')
    error_argument_required("function name");
  if (!active_target.provides_stack)
    report_error("No stack.");
  // The bounds of the function around each location; a location without
  // a pc or function gives empty bounds.
  std::vector<std::pair<core_addr, core_addr>> bounds;
  // A name may decode to several locations, and the bounds of each are kept, so a frame in any of
  // these functions will do.
  for (const line_location &where : decode_location_with_default(text, 0)) {
    const core_addr pc = where.pc;
    core_addr start = 0, end = 0;
    if (pc != 0 && function_bounds_for_pc(pc, nullptr, &start, &end))
      bounds.emplace_back(start, end);
  }
  // The walk starts at the innermost frame, so for a recursive function the most recent call is
  // chosen.
  for (frame_record *frame = innermost_frame(); frame != nullptr; frame = get_prev_frame(frame)) {
    check_quit();
    const core_addr at = frame_pc_of(frame);
    // The end address is exclusive: for bounds 0x400 to 0x440 a pc of 0x43f is inside and 0x440 is
    // not. With no bounds collected, no frame matches.
    const bool inside = std::any_of(bounds.begin(), bounds.end(),
                                    [at](const auto &b) { return at >= b.first && at < b.second; });
    if (!inside)
      continue;
    // When the frame found is already selected, the command ends without printing anything.
    if (frame != selected_frame) {
      select_and_announce(frame, false);
      print_selected_frame();
    }
    return;
  }
  print_paged("'%s' not within current stack frame.\n", text);
}

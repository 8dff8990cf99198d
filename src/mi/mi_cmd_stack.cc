// The stack- commands: frames by level, the depth of the stack, the locals
// and arguments of frames, and frame selection, written as MI lists.

#include "mi/mi_cmds.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/ui_out.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/stack.h"
#include "exec/target.h"
#include "symtab/block_symbols.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/frame_arguments.h"
#include "values/symbol_classes.h"

#include <cstdlib>

namespace {

// Answers stack requests by stepping from the innermost frame outwards and writing what is found
// to uiout. walk_frames drives both the frame listing and the argument listing, calling back once
// for each level in the requested range. list_frame_variables serves the locals of the selected
// frame as well as the arguments of each walked frame. Lists and tuples are opened with a cleanup
// entry and closed by running it, innermost first, so the nesting of the output follows the
// nesting of these calls.
void require_stack(const char *command)
{
  if (!active_target.provides_stack)
    report_error("%s: No stack.", command);
}

// The frame at LEVEL counted from the innermost one; COMMAND's
// not-enough-frames error when the stack ends first.
frame_record *frame_at_level(const char *command, int level)
{
  // Level 0 is the innermost frame itself, and level 2 takes two steps outwards.
  frame_record *frame = innermost_frame();
  for (int i = 0; frame != nullptr && i < level; i++)
    frame = get_prev_frame(frame);
  if (frame == nullptr)
    report_error("%s: Not enough frames in stack.", command);
  return frame;
}

// Calls EACH for the frames from level LOW up to HIGH (-1: all) with their
// level; the not-enough-frames error when the stack ends before HIGH.
template <typename Each>
void walk_frames(const char *command, int low, int high, Each each)
{
  // A negative low level, as used when no range is given, starts at level 0.
  frame_record *frame = frame_at_level(command, low < 0 ? 0 : low);
  int level = low < 0 ? 0 : low;
  for (; frame != nullptr && (level <= high || high == -1); level++) {
    check_quit();
    each(frame, level);
    frame = get_prev_frame(frame);
  }
  // For levels 1 to 3 on a stack of three frames, levels 1 and 2 are visited, then the frame is
  // null while level is 3, which gives the error. The frames before it have already been handed to
  // the callback. A high level below the low one visits nothing and raises no error.
  if (frame == nullptr && high != -1 && level <= high)
    report_error("%s: Not enough frames in stack.", command);
}

// The namespace test leaves out symbols that have a local storage class but are not in the
// variable namespace.
bool is_local_storage(const symbol *sym)
{
  return is_local_storage_class(sym->aclass) && sym->name_space == var_namespace;
}

bool is_argument(const symbol *sym)
{
  return is_argument_class(sym->aclass);
}

// The name comes from sym and the value from value_symbol, which can differ for arguments. Without
// values the bare name goes straight into the enclosing list; with values each variable is a tuple
// of name and value.
void emit_variable(symbol *sym, symbol *value_symbol, frame_record *frame, int print_values)
{
  if (print_values == 0) {
    emit_string_field(uiout, "name", sym->name);
    return;
  }
  cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, nullptr);
  emit_string_field(uiout, "name", sym->name);
  // The value is printed into a stream of its own first, so that its whole text becomes one field.
  // The stream is released before the tuple is closed.
  memory_field_stream *field = new_field_stream(uiout);
  cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
  print_symbol_value_in_frame(value_symbol, frame, field->stream);
  emit_stream_field(uiout, "value", field);
  run_cleanups(field_cleanup);
  run_cleanups(tuple);
}

// The list "locals" or "args" of FRAME.
void list_frame_variables(frame_record *frame, bool locals, int print_values)
{
  cleanup_entry *list = begin_list_with_cleanup(uiout, locals ? "locals" : "args");
  core_addr address = 0;
  // Goes from the innermost block outwards and stops after the first block that belongs to a
  // function, so locals of nested blocks come before those of the function's outer block, and
  // blocks beyond the function are not listed.
  for (const block *b = frame_innermost_block(frame, &address); b != nullptr; b = b->superblock) {
    find_block_symbol(b, [&](symbol *sym) {
      check_quit();
      if (locals && is_local_storage(sym)) {
        emit_variable(sym, sym, frame, print_values);
      } else if (!locals && is_argument(sym)) {
        // The name is looked up again from this block, and a symbol found that way supplies the
        // value in place of the argument's own.
        symbol *same = find_symbol(sym->name, b, var_namespace, nullptr, nullptr);
        emit_variable(sym, same != nullptr ? same : sym, frame, print_values);
      }
      return false;
    });
    if (b->function != nullptr)
      break;
  }
  run_cleanups(list);
}

}  // namespace

int mi_cmd_stack_list_frames(const char *, char **argv, int argc)
{
  const char *command = "mi_cmd_stack_list_frames";
  require_stack(command);
  if (argc == 1 || argc > 2)
    report_error("%s: Usage: [FRAME_LOW FRAME_HIGH]", command);
  // Without arguments both are -1, which makes walk_frames cover the whole stack.
  int low = argc == 2 ? std::atoi(argv[0]) : -1;
  int high = argc == 2 ? std::atoi(argv[1]) : -1;
  cleanup_entry *list = begin_list_with_cleanup(uiout, "stack");
  walk_frames(command, low, high, [](frame_record *frame, int level) {
    print_frame_position(frame, level, print_location_and_address, 0);
  });
  run_cleanups(list);
  return mi_result_done;
}

int mi_cmd_stack_info_depth(const char *, char **argv, int argc)
{
  require_stack("mi_cmd_stack_info_depth");
  if (argc > 1)
    report_error("mi_cmd_stack_info_depth: Usage: [MAX_DEPTH]");
  int limit = argc == 1 ? std::atoi(argv[0]) : -1;
  int depth = 0;
  // The limit also bounds the work: with a limit of 10 on a deeper stack, the walk stops once ten
  // frames are counted and reports 10.
  for (frame_record *frame = innermost_frame(); frame != nullptr && (limit == -1 || depth < limit);
       frame = get_prev_frame(frame)) {
    check_quit();
    depth++;
  }
  emit_int_field(uiout, "depth", depth);
  return mi_result_done;
}

int mi_cmd_stack_list_locals(const char *, char **argv, int argc)
{
  if (argc != 1)
    report_error("mi_cmd_stack_list_locals: Usage: PRINT_VALUES");
  list_frame_variables(get_selected_frame(), true, std::atoi(argv[0]));
  return mi_result_done;
}

int mi_cmd_stack_list_args(const char *, char **argv, int argc)
{
  const char *command = "mi_cmd_stack_list_args";
  if (argc != 1 && argc != 3)
    report_error("%s: Usage: PRINT_VALUES [FRAME_LOW FRAME_HIGH]", command);
  int print_values = std::atoi(argv[0]);
  int low = argc == 3 ? std::atoi(argv[1]) : -1;
  int high = argc == 3 ? std::atoi(argv[2]) : -1;
  cleanup_entry *list = begin_list_with_cleanup(uiout, "stack-args");
  // The tuple is closed inside the callback, so each level gets its own, with its "args" list
  // present even if the frame has no arguments.
  walk_frames(command, low, high, [&](frame_record *frame, int level) {
    cleanup_entry *tuple = begin_tuple_with_cleanup(uiout, "frame");
    emit_int_field(uiout, "level", level);
    list_frame_variables(frame, false, print_values);
    run_cleanups(tuple);
  });
  run_cleanups(list);
  return mi_result_done;
}

int mi_cmd_stack_select_frame(const char *, char **argv, int argc)
{
  require_stack("mi_cmd_stack_select_frame");
  if (argc > 1)
    report_error("mi_cmd_stack_select_frame: Usage: [FRAME_SPEC]");
  select_frame_by_spec(argc == 0 ? nullptr : argv[0]);
  return mi_result_done;
}

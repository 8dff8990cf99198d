// Running script bodies: plain lines go through the dispatcher with their
// argument references filled in, while and if evaluate their conditions,
// loop_break and loop_continue act on the innermost loop.  Also the while
// and if commands typed at top level, and the running of command files.

#include "cli/scripts.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/stack_room.h"
#include "core/top_level.h"
#include "core/value_layer.h"

#include <cstdint>

int source_line_number = 0;
std::string source_file_name;
std::string source_error_text;

namespace {

// Command files being run inside each other.
int source_nesting_depth = 0;

void restore_source_nesting_depth(void *depth)
{
  source_nesting_depth = static_cast<int>(reinterpret_cast<std::intptr_t>(depth));
}

// Frees a top-level while or if node however its run ends.
struct structure_guard {
  control_node *node;
  ~structure_guard() { free_control_nodes(&node); }
};

// The first or second body of a while or if node; none when it has none.
const control_node *body_of(const control_node *node, std::size_t index)
{
  return index < node->bodies.size() ? node->bodies[index] : nullptr;
}

bool condition_holds(const std::string &condition)
{
  bool holds = value_layer.eval_text_as_integer(condition.c_str()) != 0;
  value_layer.free_all_chained_values();
  return holds;
}

// Runs BODY's nodes until one gives a non-zero result, which it returns.
control_result run_body(const control_node *body)
{
  for (const control_node *node = body; node; node = node->next) {
    control_result result = run_control_node(node);
    if (result != control_normal)
      return result;
  }
  return control_normal;
}

control_result run_while_loop(const control_node *node)
{
  std::string condition = substitute_user_arguments(node->line.c_str());
  for (;;) {
    check_quit();
    if (!condition_holds(condition))
      return control_normal;
    for (const control_node *line = body_of(node, 0); line; line = line->next) {
      control_result result = run_control_node(line);
      if (result == control_invalid)
        return control_invalid;
      if (result == control_break)
        return control_normal;
      if (result == control_continue)
        break;
    }
  }
}

control_result run_if_block(const control_node *node)
{
  std::string condition = substitute_user_arguments(node->line.c_str());
  if (condition_holds(condition))
    return run_body(body_of(node, 0));
  return run_body(body_of(node, 1));
}

void handle_structure(control_kind kind, const char *args)
{
  control_level = 1;
  structure_guard guard{read_control_structure(kind, args)};
  if (guard.node)
    run_control_node(guard.node);
}

// The state a command file replaces while it runs.
struct saved_source_state {
  int line_number;
  std::string file_name;
  std::string error_text;
  const char *prefix;
};

void restore_source_state(void *arg)
{
  auto *saved = static_cast<saved_source_state *>(arg);
  source_line_number = saved->line_number;
  source_file_name = std::move(saved->file_name);
  source_error_text = std::move(saved->error_text);
  error_prefix = saved->prefix;
  delete saved;
}

void close_stream(void *stream)
{
  std::fclose(static_cast<FILE *>(stream));
}

}  // namespace

control_result run_control_node(const control_node *node)
{
  switch (node->kind) {
  case plain_control: {
    std::string line = substitute_user_arguments(node->line.c_str());
    top_level.dispatch_command_line(line.c_str(), 0);
    return control_normal;
  }
  case loop_break_control:
    return control_break;
  case loop_continue_control:
    return control_continue;
  case while_control:
    return run_while_loop(node);
  case if_control:
    return run_if_block(node);
  }
  report_warning("Invalid control type in command structure.");
  return control_invalid;
}

void handle_while_loop(const char *args, int /*from_tty*/)
{
  handle_structure(while_control, args);
}

void handle_if_block(const char *args, int /*from_tty*/)
{
  handle_structure(if_control, args);
}

void run_script_file(FILE *stream, const char *file_name)
{
  if (!stream)
    report_internal_error("cli/cli-script", __LINE__, "called with NULL file pointer!");
  cleanup_entry *marker = push_cleanup(close_stream, stream);
  // A file that sources itself would nest until the descriptors or the
  // stack ran out; it is bounded like user-defined commands calling
  // themselves.  The error closes every file opened so far.
  push_cleanup(restore_source_nesting_depth,
               reinterpret_cast<void *>(std::intptr_t{source_nesting_depth}));
  if (++source_nesting_depth > max_user_call_depth || stack_nearly_exhausted())
    report_error("source nesting too deep");
  push_cleanup(restore_source_state,
               new saved_source_state{source_line_number, source_file_name, source_error_text,
                                      error_prefix});
  source_line_number = 0;
  source_file_name = file_name;
  source_error_text = error_prefix ? error_prefix : "";
  error_prefix = "";
  top_level.read_commands_from_stream(stream);
  run_cleanups(marker);
}

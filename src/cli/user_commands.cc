// User-defined commands: define and document, the argument frames that
// "$arg0".."$arg9" read, the running of a command's body and show user.
// A user-defined command is a top-level element of the user-defined class
// whose body the dispatcher hands to run_user_command.

#include "cli/scripts.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/stack_room.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "core/ui_out.h"

#include <cctype>
#include <cstdint>
#include <cstring>

int user_call_depth = 0;

namespace {

constexpr int max_user_arguments = 10;

// The arguments of one running user-defined command; the texts point into
// the frame's own copy of the argument line.
struct user_args_frame {
  user_args_frame *next = nullptr;
  struct {
    const char *text = nullptr;
    int length = 0;
  } args[max_user_arguments];
  int count = 0;
  std::string line;
};

// The frame of the innermost running user-defined command.
user_args_frame *user_args = nullptr;

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

void arg_cleanup(void *)
{
  if (!user_args)
    report_internal_error("cli/cli-script", __LINE__, "arg_cleanup called with no user args.\n");
  user_args_frame *frame = user_args;
  user_args = frame->next;
  delete frame;
}

// The end of the argument that starts at P: the first blank or tab outside
// quotes that no backslash escapes.  Quotes stay in the argument.
const char *argument_end(const char *p)
{
  bool in_single = false;
  bool in_double = false;
  for (; *p; p++) {
    if (*p == '\\') {
      if (p[1])
        p++;
    } else if (*p == '\'' && !in_double) {
      in_single = !in_single;
    } else if (*p == '"' && !in_single) {
      in_double = !in_double;
    } else if (is_blank(*p) && !in_single && !in_double) {
      break;
    }
  }
  return p;
}

void restore_call_depth(void *depth)
{
  user_call_depth = static_cast<int>(reinterpret_cast<std::intptr_t>(depth));
}

void restore_instream(void *stream)
{
  instream = static_cast<FILE *>(stream);
}

void free_body_copy(void *body)
{
  auto *list = static_cast<control_node *>(body);
  free_control_nodes(&list);
}

// The command function of a user-defined element: the dispatcher runs the
// body instead.
void user_defined_placeholder(const char *, int) {}

// Checks the name given to define or document.
void validate_command_name(const char *name)
{
  if (!name || !*name)
    report_error("Argument required (%s).", "name of command to define");
  for (const char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '-' && c != '_')
      report_error("Junk in argument list: \"%s\"", p);
  }
}

std::string lower_case(const char *text)
{
  std::string folded(text);
  for (char &c : folded)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

command_list_element *find_exact_top_command(const std::string &name)
{
  for (command_list_element *c = command_list_roots.top_list; c; c = c->next)
    if (name == c->name)
      return c;
  return nullptr;
}

// Whether NAME makes a pre-hook ("hook-") or post-hook ("hookpost-"); when
// it does, *HOOKED is the command of exactly the rest of the name, or null
// when there is none.
bool hook_target(const std::string &name, command_list_element **hooked, bool *is_pre)
{
  static constexpr const char pre[] = "hook-";
  static constexpr const char post[] = "hookpost-";
  std::string rest;
  if (name.compare(0, sizeof pre - 1, pre) == 0) {
    *is_pre = true;
    rest = name.substr(sizeof pre - 1);
  } else if (name.compare(0, sizeof post - 1, post) == 0) {
    *is_pre = false;
    rest = name.substr(sizeof post - 1);
  } else {
    return false;
  }
  const char *cursor = rest.c_str();
  command_list_element *c =
      lookup_command_or_error(&cursor, command_list_roots.top_list, "", -1, 0);
  *hooked = c && c != ambiguous_command && rest == c->name ? c : nullptr;
  return true;
}

// The text of a documentation line as it was typed.
std::string doc_line_text(const control_node *node)
{
  switch (node->kind) {
  case loop_break_control:
    return "loop_break";
  case loop_continue_control:
    return "loop_continue";
  case while_control:
    return "while " + node->line;
  case if_control:
    return "if " + node->line;
  default:
    return node->line;
  }
}

}  // namespace

cleanup_entry *bind_user_arguments(const char *args)
{
  auto *frame = new user_args_frame;
  frame->next = user_args;
  user_args = frame;
  cleanup_entry *marker = push_cleanup(arg_cleanup, nullptr);
  if (!args)
    return marker;
  frame->line = args;
  const char *p = frame->line.c_str();
  for (;;) {
    while (is_blank(*p))
      p++;
    if (!*p)
      break;
    if (frame->count >= max_user_arguments)
      report_error("user defined function may only have %d arguments.\n", max_user_arguments);
    const char *end = argument_end(p);
    frame->args[frame->count].text = p;
    frame->args[frame->count].length = static_cast<int>(end - p);
    frame->count++;
    p = end;
  }
  return marker;
}

const char *find_arg_reference(const char *text)
{
  for (const char *p = std::strstr(text, "$arg"); p; p = std::strstr(p + 1, "$arg"))
    if (p[4] >= '0' && p[4] <= '9')
      return p;
  return nullptr;
}

std::string substitute_user_arguments(const char *text)
{
  std::string result;
  const char *p = text;
  while (const char *reference = find_arg_reference(p)) {
    result.append(p, reference - p);
    int n = reference[4] - '0';
    if (!user_args || n >= user_args->count)
      report_error("Missing argument %d in user function.\n", n);
    result.append(user_args->args[n].text, user_args->args[n].length);
    p = reference + 5;
  }
  result.append(p);
  return result;
}

void run_user_command(command_list_element *c, const char *args)
{
  cleanup_entry *marker = bind_user_arguments(args);
  if (!c->user_lines) {
    run_cleanups(marker);
    return;
  }
  push_cleanup(restore_call_depth, reinterpret_cast<void *>(std::intptr_t{user_call_depth}));
  // The setting may allow more calls than the stack holds.
  if (++user_call_depth > max_user_call_depth || stack_nearly_exhausted())
    report_error("Max user call depth exceeded -- command aborted\n");
  push_cleanup(restore_instream, instream);
  instream = nullptr;
  // The body may redefine the very command that runs it.
  control_node *body = copy_control_nodes(c->user_lines);
  push_cleanup(free_body_copy, body);
  for (const control_node *node = body; node; node = node->next) {
    control_result result = run_control_node(node);
    if (result == control_continue || result == control_invalid) {
      report_warning("Error in control structure.\n");
      break;
    }
  }
  run_cleanups(marker);
}

void define_user_command(const char *args, int from_tty)
{
  validate_command_name(args);
  std::string name = lower_case(args);
  command_list_element *existing = find_exact_top_command(name);
  if (existing) {
    bool user_kind = existing->help_class == hc_user_defined || existing->help_class == hc_aliases;
    int yes = user_kind ? ask_yes_no("Redefine command \"%s\"? ", existing->name)
                        : ask_yes_no("Really redefine built-in command \"%s\"? ", existing->name);
    if (!yes)
      report_error("Command \"%s\" not redefined.", existing->name);
  }

  command_list_element *hooked = nullptr;
  bool is_pre = true;
  if (hook_target(name, &hooked, &is_pre) && !hooked) {
    report_warning("Your new `%s' command does not hook any existing command.", name.c_str());
    if (!ask_yes_no("Proceed? "))
      report_error("Not confirmed.");
  }

  std::string prompt = "Type commands for definition of \"" + name + "\".";
  control_node *body;
  if (!read_command_body(prompt.c_str(), from_tty, &body))
    return;

  command_list_element *c;
  if (existing && existing->help_class == hc_user_defined) {
    // Redefined in place: links to it stay valid and its doc is kept.
    free_control_nodes(&existing->user_lines);
    c = existing;
  } else {
    c = register_top_command(name.c_str(), hc_user_defined, user_defined_placeholder, nullptr);
    own_command_name(c);
    set_owned_doc(c, "User-defined.");
  }
  c->user_lines = body;
  if (hooked) {
    if (is_pre) {
      hooked->run_before = c;
      c->runs_before = hooked;
    } else {
      hooked->run_after = c;
      c->runs_after = hooked;
    }
  }
}

void document_user_command(const char *args, int from_tty)
{
  validate_command_name(args);
  const char *cursor = args;
  command_list_element *c =
      lookup_command_or_error(&cursor, command_list_roots.top_list, "", 0, 1);
  if (c->help_class != hc_user_defined)
    report_error("Command \"%s\" is built-in.", args);
  std::string prompt = std::string("Type documentation for \"") + c->name + "\".";
  control_node *lines;
  if (!read_command_body(prompt.c_str(), from_tty, &lines))
    return;
  std::string doc;
  for (const control_node *node = lines; node; node = node->next) {
    if (node != lines)
      doc += "\n";
    doc += doc_line_text(node);
  }
  free_control_nodes(&lines);
  set_owned_doc(c, std::move(doc));
}

void show_user_command(command_list_element *c, ui_file *stream)
{
  if (!c->user_lines)
    return;
  fputs_paged("User command ", stream);
  fputs_paged(c->name, stream);
  fputs_paged(":\n", stream);
  print_control_nodes(uiout, c->user_lines, 1);
  fputs_paged("\n", stream);
}

void show_user_commands(const char *args, int /*from_tty*/)
{
  if (args) {
    const char *cursor = args;
    command_list_element *c =
        lookup_command_or_error(&cursor, command_list_roots.top_list, "", 0, 1);
    if (c->help_class != hc_user_defined)
      report_error("Not a user command.");
    show_user_command(c, out_stream);
    return;
  }
  for (command_list_element *c = command_list_roots.top_list; c; c = c->next)
    if (c->help_class == hc_user_defined)
      show_user_command(c, out_stream);
}

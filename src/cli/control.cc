// The records of script bodies and their reading: lines are classified one
// by one (plain command, while, if, else, end, loop_break, loop_continue)
// and nested bodies are read recursively up to their "end".  An "else"
// where none belongs, or input that ends inside a body, fails the read.

#include "cli/scripts.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "core/ui_out.h"

#include <cstring>
#include <memory>
#include <optional>

// Reads, copies, prints and frees script bodies kept as linked lists of nodes, where a while or if
// node owns further lists in its bodies. The body readers take one classified line at a time,
// append its node and then descend into it if it is a while or if, so recursion follows the
// nesting of the text. This shared counter holds the current depth; it sets the prompt's
// indentation and bounds the nesting. While a read is under way, guards own the unfinished lists,
// so a failed read frees what it had built.
int control_level = 0;

namespace {

// The deepest nesting a body may have while it is read.
constexpr int max_control_level = 253;

// Frees a list it holds unless release() hands the list on.
struct control_list_guard {
  control_node *head = nullptr;
  control_list_guard() = default;
  explicit control_list_guard(control_node *list) : head(list) {}
  control_list_guard(const control_list_guard &) = delete;
  control_list_guard &operator=(const control_list_guard &) = delete;
  ~control_list_guard() { free_control_nodes(&head); }
  control_node *release()
  {
    control_node *list = head;
    head = nullptr;
    return list;
  }
};

// Appends to the list at a head while it is read.
struct body_tail {
  // Points at the null link where the next node goes: the head itself while the list is empty,
  // afterwards the last node's next. Appending thus needs no empty-list case, but the slot must
  // not move while the tail is in use.
  control_node **link;
  explicit body_tail(control_node **head) : link(head)
  {
    while (*link)
      link = &(*link)->next;
  }
  void append(control_node *node)
  {
    *link = node;
    link = &node->next;
  }
};

// Adapts free_control_nodes to the untyped signature that push_cleanup takes; the argument must be
// the address of a list head, not a node.
void free_control_nodes_fn(void *head)
{
  free_control_nodes(static_cast<control_node **>(head));
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// Strips blanks at both ends, so indented keywords are still recognised; "  end " becomes "end",
// and text of blanks alone becomes empty.
std::string trimmed(const std::string &text)
{
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && is_blank(text[start]))
    start++;
  while (end > start && is_blank(text[end - 1]))
    end--;
  return text.substr(start, end - start);
}

control_node *new_control_node(control_kind kind, std::string line)
{
  auto *node = new control_node;
  node->kind = kind;
  node->line = std::move(line);
  return node;
}

// A while or if node with one empty body.
control_node *new_structure_node(control_kind kind, const char *condition)
{
  if (!condition || !*condition)
    report_error("if/while commands require arguments.\n");
  control_node *node = new_control_node(kind, condition);
  // The null entry is an empty first body; read_control_body refuses a node without one.
  node->bodies.push_back(nullptr);
  return node;
}

// The next line of the current input, with the body prompt when reading
// from standard input.
std::optional<std::string> read_body_line()
{
  bool from_stdin = instream == stdin;
  std::string prompt;
  // One space per level precedes the ">", so at level 2 the prompt is "  >".
  if (from_stdin)
    prompt = std::string(control_level, ' ') + ">";
  return top_level.read_command_line(from_stdin ? prompt.c_str() : nullptr, from_stdin, "commands");
}

// Reads the body of a while or if NODE just read, one level deeper.
control_result read_nested_body(control_node *node)
{
  // Other kinds have no body to read, so callers can pass every node they append without checking
  // its kind.
  if (node->kind != while_control && node->kind != if_control)
    return control_normal;
  control_level++;
  control_result result;
  try {
    result = read_control_body(node);
  } catch (...) {
    // The level must drop on an error as well, or later prompts and the depth check would count a
    // body that is no longer being read.
    control_level--;
    throw;
  }
  control_level--;
  return result;
}

}  // namespace

// Walks the list in a loop and recurses only into bodies, so stack use grows with nesting and not
// with length. The caller's head is cleared first, which makes a second call on the same head do
// nothing.
void free_control_nodes(control_node **head)
{
  control_node *node = *head;
  *head = nullptr;
  while (node) {
    // The link is saved because deleting the node destroys it.
    control_node *next = node->next;
    for (control_node *&body : node->bodies)
      free_control_nodes(&body);
    delete node;
    node = next;
  }
}

// Registers the address of the head rather than the list, so nodes added later are covered too;
// the head variable must outlive the cleanup.
cleanup_entry *push_free_control_nodes_cleanup(control_node **head)
{
  return push_cleanup(free_control_nodes_fn, head);
}

// Makes a deep copy, recursing once per body. Each twin joins the guarded list before its bodies
// are copied, so an exception midway frees the partial copy.
control_node *copy_control_nodes(const control_node *list)
{
  control_list_guard copy;
  body_tail tail(&copy.head);
  for (const control_node *node = list; node; node = node->next) {
    control_node *twin = new_control_node(node->kind, node->line);
    tail.append(twin);
    twin->bodies.resize(node->bodies.size(), nullptr);
    for (std::size_t i = 0; i < node->bodies.size(); i++)
      twin->bodies[i] = copy_control_nodes(node->bodies[i]);
  }
  return copy.release();
}

// Writes the nodes back as script text, two spaces per depth: a command inside an outermost while
// is printed at depth 1, after two spaces.
void print_control_nodes(ui_out *out, const control_node *list, int depth)
{
  auto print_line = [out, depth](int level, const char *text) {
    emit_spaces(out, 2 * level);
    emit_string_field(out, nullptr, text);
    emit_text(out, "\n");
  };
  for (const control_node *node = list; node; node = node->next) {
    switch (node->kind) {
    case loop_break_control:
      print_line(depth, "loop_break");
      break;
    case loop_continue_control:
      print_line(depth, "loop_continue");
      break;
    case while_control:
    case if_control: {
      bool is_while = node->kind == while_control;
      print_line(depth, ((is_while ? "while " : "if ") + node->line).c_str());
      for (std::size_t i = 0; i < node->bodies.size(); i++) {
        // A second body exists only if an "else" was read, so the word is printed even when that
        // body is empty.
        if (i > 0)
          print_line(depth, "else");
        print_control_nodes(out, node->bodies[i], depth + 1);
      }
      print_line(depth, "end");
      break;
    }
    default:
      print_line(depth, node->line.c_str());
      break;
    }
  }
}

control_result read_script_line(control_node **node)
{
  // Level 0 is the outermost body, so lines are still read at level 253 and the error comes at
  // 254.
  if (control_level > max_control_level)
    report_error("Control nesting too deep!\n");
  std::optional<std::string> input = read_body_line();
  if (!input)
    return control_input_ended;
  std::string line = trimmed(*input);
  if (line.empty() || line[0] == '#')
    return control_nothing;
  if (line == "end")
    return control_break;
  if (line == "else")
    return control_continue;
  // The condition starts after the keyword and one separator: "while i < 3" yields "i < 3", and
  // for "if" the offset is 3.
  if (line.size() > 5 && line.compare(0, 5, "while") == 0)
    *node = new_structure_node(while_control, line.c_str() + 6);
  else if (line.size() > 2 && line.compare(0, 2, "if") == 0)
    *node = new_structure_node(if_control, line.c_str() + 3);
  else if (line == "loop_break")
    *node = new_control_node(loop_break_control, "");
  else if (line == "loop_continue")
    *node = new_control_node(loop_continue_control, "");
  else
    *node = new_control_node(plain_control, line);
  return control_normal;
}

// Fills the bodies of a node whose kind and first body are already set, up to its matching "end".
// Nested structures consume their own "end" through read_nested_body, so one seen here closes this
// node. The lines read so far stay attached to the node on failure, for the owner to free.
control_result read_control_body(control_node *node)
{
  if (node->kind == plain_control)
    report_error("Recursed on a simple control type\n");
  if (node->bodies.empty())
    report_error("Allocated body is smaller than this command type needs\n");
  std::size_t current = 0;
  body_tail tail(&node->bodies[0]);
  control_result result = control_normal;
  for (;;) {
    top_level.suppress_command_repeat();
    control_node *next = nullptr;
    control_result line = read_script_line(&next);
    if (line == control_nothing)
      continue;
    if (line == control_break) {
      result = node->kind == while_control || node->kind == if_control ? control_normal
                                                                          : control_invalid;
      break;
    }
    if (line == control_continue) {
      // Only the first "else" of an if is accepted; a second one, or one inside a while, makes the
      // read invalid.
      if (node->kind == if_control && current == 0) {
        if (node->bodies.size() < 2)
          node->bodies.push_back(nullptr);
        current = 1;
        // The tail is rebuilt after push_back, which may move the vector's storage and leave the
        // old link dangling.
        tail = body_tail(&node->bodies[1]);
        continue;
      }
      result = control_invalid;
      break;
    }
    if (line == control_input_ended) {
      result = control_invalid;
      break;
    }
    // Appending comes before the nested read so that the new node already has an owner if that
    // read fails.
    tail.append(next);
    result = read_nested_body(next);
    if (result != control_normal)
      break;
  }
  top_level.suppress_command_repeat();
  return result;
}

// Returns a complete structure owned by the caller, or null after a warning when the body is
// malformed; the guard then frees the partial node.
control_node *read_control_structure(control_kind kind, const char *condition)
{
  control_list_guard node(new_structure_node(kind, condition));
  if (read_control_body(node.head) == control_invalid) {
    report_warning("error reading in control structure\n");
    return nullptr;
  }
  return node.release();
}

// Reads a whole body up to its outermost "end". On success the caller owns the list in LINES,
// which is null for an empty body; on failure LINES stays null and the partial list is freed.
bool read_command_body(const char *prompt, int from_tty, control_node **lines)
{
  *lines = nullptr;
  // Restarts the depth count, since this body is the outermost one.
  control_level = 0;
  if (from_tty && top_level.input_is_interactive()) {
    print_paged("%s\n%s\n", prompt, "End with a line saying just \"end\".");
    stream_flush(out_stream);
  }
  control_list_guard list;
  body_tail tail(&list.head);
  control_result result = control_normal;
  for (;;) {
    // A blank line typed here must not bring back the previous line.
    top_level.suppress_command_repeat();
    control_node *node = nullptr;
    control_result line = read_script_line(&node);
    if (line == control_nothing)
      continue;
    if (line == control_break)
      break;
    if (line == control_continue || line == control_input_ended) {
      result = control_invalid;
      break;
    }
    tail.append(node);
    if (read_nested_body(node) == control_invalid) {
      result = control_invalid;
      break;
    }
  }
  top_level.suppress_command_repeat();
  if (result == control_invalid)
    return false;
  *lines = list.release();
  return true;
}

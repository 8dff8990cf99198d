// save-tracepoints: the tracepoints and their action lists written as a
// command script that "source" reads back in a later session, each action
// line indented by its depth in the list.

#include "remote/tracepoint.h"
#include "remote/tracepoint_actions.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <string>

namespace {

// Writes each tracepoint on the chain as the commands that would set it again: a trace line, a
// passcount when one is set, and the action list. save_tracepoints_command checks its argument and
// the chain before it opens the file, then hands the open stream and each record in turn to
// write_tracepoint. The records are only read.
void write_tracepoint(ui_file *script, const tracepoint_record *t)
{
  // The text kept from the trace command is preferred; without it the address is written in its
  // "*" form, so 0x1234 becomes "trace *0x00001234".
  if (!t->address_text.empty())
    print_raw_to(script, "trace %s\n", t->address_text.c_str());
  else
    print_raw_to(script, "trace *0x%08lx\n", static_cast<unsigned long>(t->address));
  if (t->pass_count != 0)
    print_raw_to(script, "  passcount %d\n", t->pass_count);
  if (t->actions.empty())
    return;
  print_raw_to(script, "  actions\n");
  const char *indent = "    ";
  for (const std::string &line : t->actions) {
    check_quit();
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t')
      p++;
    print_raw_to(script, "%s%s\n", indent, p);
    // A comment names no command, so looking it up below would end in the bad-item error.
    if (*p == '#')
      continue;
    const char *word = p;
    // A new indent takes effect from the next line: while-stepping itself is written four spaces
    // in and its body six, and the end that closes the body still gets six.
    switch (action_command_at(&word)) {
    case action_command_kind::unknown:
      report_error("Bad action list item: %s", p);
    case action_command_kind::while_stepping:
      indent = "      ";
      break;
    case action_command_kind::end:
      indent = "    ";
      break;
    default:
      break;
    }
  }
}

void save_tracepoints_command(const char *text, int from_tty)
{
  if (text == nullptr || *text == '\0')
    report_error("Argument required (file name in which to save tracepoints");
  if (tracepoint_chain == nullptr) {
    report_warning("save-tracepoints: no tracepoints to save.");
    return;
  }
  const std::string path = tilde_expand_text(text);
  owned_stream script(open_stdio_stream(path.c_str(), "w"));
  if (script == nullptr)
    report_error("Unable to open file '%s' for saving tracepoints (%s)", text, errno_text(errno));
  for (const tracepoint_record *t = tracepoint_chain; t != nullptr; t = t->next)
    write_tracepoint(script.get(), t);
  // Lets go of the stream first, so that the message follows the close.
  script.reset();
  if (from_tty)
    print_paged("Tracepoints saved to file '%s'.\n", text);
}

}  // namespace

void register_tracepoint_script_commands()
{
  command_list_element *c =
      register_top_command("save-tracepoints", hc_tracepoints, save_tracepoints_command,
                           "Save current tracepoint definitions as a script.\n"
                           "Use the 'source' command in another debug session to restore them.");
  if (file_name_completer != nullptr)
    install_command_completer(c, file_name_completer);
}

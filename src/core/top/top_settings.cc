// The top level's settings (prompt, editing, history, confirm, annotate),
// the history set up at start-up and listed by "show commands", and the
// hooks the built-in commands use for "set history" and "verbose".

#include "core/top/top.h"

#include "cli/command_tables.h"
#include "cli/completion.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/top/event_top.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

int command_line_editing = 1;
int history_save = 0;
int history_size = 0;
char *history_filename = nullptr;
int exec_done_display = 0;

namespace {

const char *const boolean_choices[] = {"on", "off", nullptr};

// The size setting's value for "unlimited".
constexpr int unlimited_history = INT_MAX;

void apply_history_size(int size)
{
  if (size == unlimited_history)
    history_unlimit_entries();
  else
    history_limit_entries(size);
}

void on_set_history_size(const char *, int, command_list_element *)
{
  apply_history_size(history_size);
}

// A read of the terminal broken by SIGINT: the quit it asked for leaves
// the line below the one being edited.
void quit_from_interrupted_read()
{
  if (!quit_requested)
    return;
  tq_leave_display();
  raise_quit();
}

// Where operate-and-get-next leaves the history for the next line; -1
// for nowhere.
int operate_next_position = -1;

// Run once the next line's prompt is drawn: that line starts as the entry
// after the one operated on.
void move_to_operate_next_entry()
{
  if (operate_next_position >= 0)
    tq_cmd_previous_history(history_position() - operate_next_position, 0);
  operate_next_position = -1;
  tq_refresh_display();
  if (event_loop_enabled)
    after_character_hook = nullptr;
  else
    tq_after_prompt_hook = nullptr;
}

int move_to_operate_next_entry_hook()
{
  move_to_operate_next_entry();
  return 0;
}

// Accepts the line and brings up the entry after it for the next line.
int operate_and_get_next(int, int key)
{
  if (event_loop_enabled)
    after_character_hook = move_to_operate_next_entry;
  else
    tq_after_prompt_hook = move_to_operate_next_entry_hook;
  int position = history_position();
  // A full limited list drops its oldest entry when this line is added, so
  // the entry after this one moves to this one's place.
  bool full = history_is_limited() && history_length() >= history_size;
  operate_next_position = full || position >= history_length() - 1 ? position : position + 1;
  return tq_cmd_accept_line(1, key);
}

void dont_repeat_command(const char *, int)
{
  suppress_command_repeat();
}

char *copy_text(const std::string &text)
{
  return copy_counted_string(text.data(), text.size());
}

// HISTSIZE as a size, when it is a plain decimal number.
bool size_from_environment(int *size)
{
  const char *text = std::getenv("HISTSIZE");
  if (!text || !*text)
    return false;
  errno = 0;
  char *end;
  long value = std::strtol(text, &end, 10);
  if (*end || value < 0 || errno == ERANGE)
    return false;
  *size = value >= unlimited_history ? unlimited_history : static_cast<int>(value);
  return true;
}

struct top_setting {
  const char *name;
  command_help_class help_class;
  setting_var_kind kind;
  void *variable;
  const char *doc;
  command_list_element **set_list;
  command_list_element **show_list;
  setshow_command_fn set_hook;
  bool event_loop_only;
  completer_fn completer = nullptr;  // null: the default completer
};

void register_top_setting(const top_setting &setting)
{
  command_list_element *set = register_set_command(setting.name, setting.help_class,
                                                   setting.kind, setting.variable, setting.doc,
                                                   setting.set_list);
  if (setting.kind == var_on_off)
    set->choices = boolean_choices;
  if (setting.set_hook)
    set_setshow_function(set, setting.set_hook);
  if (setting.completer)
    install_command_completer(set, setting.completer);
  add_show_from_set(set, setting.show_list);
}

}  // namespace

void init_top_settings()
{
  if (event_loop_enabled)
    init_prompt_stack("(wyr) ");
  else
    set_prompt_text("(wyr) ");
  history_save = 0;
  history_expansion = 0;
  prompt_escape_char = 0;
  command_line_editing = 1;
  tq_completion_entry_hook = line_editor_completion_entry;
  tq_word_break_chars = completion_break_chars;
  tq_word_quote_chars = completion_quote_chars;
  tq_app_name = "wyr";
  tq_terminal_type = std::getenv("TERM");
  tq_interrupted_read_hook = quit_from_interrupted_read;
  tq_define_command("operate-and-get-next", operate_and_get_next, 15);

  command_roots &roots = command_list_roots;
  const top_setting settings[] = {
      {"prompt", hc_support, var_escaped_string, &prompt_text, "Set wyr's prompt", &roots.set_list,
       &roots.show_list, event_loop_enabled ? on_set_async_prompt : nullptr, false},
      {"prompt-escape-char", hc_support, var_plain_uint, &prompt_escape_char,
       "Set escape character for formatting of wyr's prompt", &roots.set_list, &roots.show_list,
       nullptr, false},
      {"editing", hc_support, var_on_off, &command_line_editing,
       "Set editing of command lines as they are typed.\n"
       "Use \"on\" to enable the editing, and \"off\" to disable it.\n"
       "Without an argument, command line editing is enabled.  To edit, use\n"
       "KELVO-like or VI-like commands like control-P or ESC.",
       &roots.set_list, &roots.show_list, event_loop_enabled ? on_set_async_editing : nullptr,
       false},
      {"save", hc_none, var_on_off, &history_save,
       "Set saving of the history record on exit.\n"
       "Use \"on\" to enable the saving, and \"off\" to disable it.\n"
       "Without an argument, saving is enabled.",
       &roots.set_history_list, &roots.show_history_list, nullptr, false},
      {"size", hc_none, var_int_or_unlimited, &history_size,
       "Set the size of the command history,\n"
       "ie. the number of previous commands to keep a record of.",
       &roots.set_history_list, &roots.show_history_list, on_set_history_size, false},
      {"filename", hc_none, var_filename, &history_filename,
       "Set the filename in which to record the command history\n"
       "(the list of previous commands of which a record is kept).",
       &roots.set_history_list, &roots.show_history_list, nullptr, false, complete_file_name},
      {"confirm", hc_support, var_on_off, &caution,
       "Set whether to confirm potentially dangerous operations.", &roots.set_list,
       &roots.show_list, nullptr, false},
      {"annotate", hc_obscure, var_plain_uint, &annotation_level,
       "Set annotation_level.\n"
       "0 == normal;     1 == fullname (for use when running under kelvo)\n"
       "2 == output annotated suitably for use by programs that control WYR.",
       &roots.set_list, &roots.show_list, event_loop_enabled ? on_set_async_annotate : nullptr,
       false},
      {"exec-done-display", hc_support, var_on_off, &exec_done_display,
       "Set notification of completion for asynchronous execution commands.\n"
       "Use \"on\" to enable the notification, and \"off\" to disable it.",
       &roots.set_list, &roots.show_list, nullptr, true},
  };

  register_command("dont-repeat", hc_support, dont_repeat_command,
                   "Don't repeat this command.\n"
                   "Primarily used inside of user-defined commands that should not be repeated "
                   "when\nhitting return.",
                   &roots.top_list);
  for (const top_setting &setting : settings)
    if (!setting.event_loop_only || event_loop_enabled)
      register_top_setting(setting);
  if (event_loop_enabled && annotation_level > 1)
    on_set_async_annotate(nullptr, 0, nullptr);
}

void setup_command_history()
{
  int size;
  if (size_from_environment(&size))
    history_size = size;
  else if (history_size)
    size = history_size;
  else
    size = history_size = 256;
  apply_history_size(size);

  const char *file = std::getenv("WYRHISTFILE");
  if (file) {
    std::free(history_filename);
    history_filename = copy_text(file);
  } else if (!history_filename) {
    history_filename = copy_text(current_directory + "/.wyr_history");
  }
  // A missing history file is the normal first start.
  history_load_file(history_filename);
}

// The commands that print the bindings, the macros and the variables, as
// sentences or, with a numeric argument, as lines of the init file.

#include "lineedit/display.h"
#include "lineedit/keymaps.h"
#include "lineedit/terminal.h"
#include "lineedit/variables.h"

#include <unordered_set>

namespace {

// Frames a dump run from a key: it starts on a line of its own and the
// line being edited is drawn again below it.
struct dump_frame {
  dump_frame()
  {
    if (tq_in_command)
      tq_output_text("\r\n");
  }
  ~dump_frame()
  {
    // The three commands below declare their frame first, so this runs after their last text; the
    // flush comes before the screen is forgotten.
    tq_flush_output();
    tq_forget_screen();
  }
  dump_frame(const dump_frame &) = delete;
  dump_frame &operator=(const dump_frame &) = delete;
};

// READABLE picks the form, QUOTED only the marks around the value: an unquoted "on" comes out as
// "set NAME on" or as "NAME is set to `on'".
void print_variable(const char *name, const std::string &value, bool quoted, bool readable)
{
  if (readable)
    tq_output_text(std::string("set ") + name + (quoted ? " \"" : " ") + value +
                   (quoted ? "\"\n" : "\n"));
  else if (quoted)
    tq_output_text(std::string(name) + " is set to \"" + value + "\"\n");
  else
    tq_output_text(std::string(name) + " is set to `" + value + "'\n");
}

// Walks the maps depth first and carries the keys so far in PREFIX, so a macro two maps down is
// shown with its whole sequence. VISITED is shared by the whole walk: a map reachable by two
// sequences is listed under the first one alone.
void print_macros(const keymap_table *map, const std::string &prefix, bool readable,
                  std::unordered_set<const keymap_table *> &visited)
{
  // Stops at a null map and at one already seen; without this, maps that lead back to each other
  // would recurse without end.
  if (!map || !visited.insert(map).second)
    return;
  for (int key = 0; key < ANY_OTHER_KEY; key++) {
    const keymap_slot &slot = map->slots[key];
    std::string keys = prefix + tq_key_name(key);
    if (slot.kind == SLOT_MACRO && slot.macro) {
      std::string text = tq_macro_text(*slot.macro);
      tq_output_text(readable ? "\"" + keys + "\": \"" + text + "\"\n"
                              : keys + " outputs " + text + "\n");
    } else if (slot.kind == SLOT_KEYMAP) {
      print_macros(slot.keymap, keys, readable, visited);
    }
  }
}

}  // namespace

int tq_cmd_dump_functions(int /*count*/, int /*key*/)
{
  dump_frame frame;
  bool readable = tq_count_given != 0;
  tq_output_text("\n");
  for (const char *name : command_table_sorted_names()) {
    std::vector<std::string> sequences = tq_sequences_for_command(tq_named_command(name));
    if (readable) {
      // The line starts with '#', which the init file reader skips, so the listing can still be
      // read back.
      if (sequences.empty())
        tq_output_text(std::string("# ") + name + " (not bound)\n");
      for (const std::string &sequence : sequences)
        tq_output_text("\"" + sequence + "\": " + name + "\n");
      continue;
    }
    if (sequences.empty()) {
      tq_output_text(std::string(name) + " is not bound to any keys\n");
      continue;
    }
    std::string text = std::string(name) + " can be found on ";
    // A sentence names at most five sequences. With seven, the fifth is followed by ", " and then
    // "..."; with exactly five it ends in "." and no dots follow.
    std::size_t shown = std::min<std::size_t>(sequences.size(), 5);
    for (std::size_t i = 0; i < shown; i++)
      text += "\"" + sequences[i] + "\"" + (i + 1 < sequences.size() ? ", " : ".\n");
    if (sequences.size() > shown)
      text += "...\n";
    tq_output_text(text);
  }
  return 0;
}

int tq_cmd_dump_macros(int /*count*/, int /*key*/)
{
  dump_frame frame;
  std::unordered_set<const keymap_table *> visited;
  print_macros(tq_current_keymap, std::string(), tq_count_given != 0, visited);
  return 0;
}

int tq_cmd_dump_variables(int /*count*/, int /*key*/)
{
  dump_frame frame;
  bool readable = tq_count_given != 0;
  for (int i = 0; i < tq_boolean_variable_count; i++) {
    const boolean_variable &row = tq_boolean_variables[i];
    print_variable(row.name, *row.variable ? "on" : "off", false, readable);
  }
  for (int i = 0; i < tq_value_variable_count; i++) {
    const value_variable &row = tq_value_variables[i];
    // A variable that gives no text is left out in both forms.
    if (std::optional<std::string> value = row.text())
      print_variable(row.name, *value, row.quoted, readable);
  }
  return 0;
}

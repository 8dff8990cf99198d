// The table of command names: the built-in rows, filled once into the
// run-time table that applications add their own commands to, looked up by
// name ignoring case, and listed in collation order.

#include "lineedit/keymaps.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

const command_name_entry tq_command_name_table[] = {
#define TQ_COMMAND(name, function) {name, function},
#include "lineedit/commands.def"
#undef TQ_COMMAND
};
const int tq_command_name_count =
    static_cast<int>(sizeof tq_command_name_table / sizeof tq_command_name_table[0]);

namespace {

struct command_table {
  bool filled = false;
  std::vector<command_name_entry> rows;
};

command_table &table()
{
  static command_table the_table;
  return the_table;
}

}  // namespace

void command_table_init()
{
  command_table &t = table();
  if (t.filled)
    return;
  t.filled = true;
  t.rows.insert(t.rows.begin(), tq_command_name_table,
                tq_command_name_table + tq_command_name_count);
}

int command_table_add(const char *name, bindable_command_fn command)
{
  command_table_init();
  table().rows.push_back({name, command});
  return static_cast<int>(table().rows.size());
}

bindable_command_fn tq_named_command(const char *name)
{
  command_table_init();
  if (!name)
    return nullptr;
  // Names that differ only in case (vi-bWord and vi-bword) each find
  // their own row; other names are matched ignoring case, the first row
  // winning.
  for (const command_name_entry &row : table().rows)
    if (std::strcmp(row.name, name) == 0)
      return row.command;
  for (const command_name_entry &row : table().rows)
    if (strcasecmp(row.name, name) == 0)
      return row.command;
  return nullptr;
}

std::vector<const char *> command_table_sorted_names()
{
  command_table_init();
  std::vector<const char *> names;
  for (const command_name_entry &row : table().rows)
    names.push_back(row.name);
  std::stable_sort(names.begin(), names.end(), [](const char *a, const char *b) {
    return tq_compare_for_sort(a, b) < 0;
  });
  return names;
}

void tq_list_command_names()
{
  for (const char *name : command_table_sorted_names()) {
    std::fputs(name, tq_output_stream ? tq_output_stream : stdout);
    std::fputc('\n', tq_output_stream ? tq_output_stream : stdout);
  }
}

// The value history: every value printed is recorded as $1, $2, ...,
// kept in blocks of 60 (newest block first) until the symbol tables that
// its types point into are discarded; "show values" lists it.

#include "values/value_object.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "cli/command_tables.h"
#include "values/values.h"

#include <memory>

namespace {

constexpr int history_block_size = 60;

struct history_block {
  std::unique_ptr<history_block> next;  // the older block
  owned_value values[history_block_size];
};

struct history_list {
  std::unique_ptr<history_block> newest;
  int count = 0;  // the number of the newest value
};

history_list value_history;

// Where "show values" goes on from.
int show_values_start = 1;

}  // namespace

int add_to_value_history(value_object *v)
{
  if (v->lazy)
    fetch_lazy_contents(v);
  v->modifiable = 0;
  unchain_value(v);
  if (value_history.count % history_block_size == 0) {
    auto block = std::make_unique<history_block>();
    block->next = std::move(value_history.newest);
    value_history.newest = std::move(block);
  }
  value_history.newest->values[value_history.count % history_block_size].reset(v);
  return ++value_history.count;
}

value_object *value_history_entry(int n)
{
  const int count = value_history.count;
  int number = n;
  if (number <= 0)
    number += count;
  if (number <= 0) {
    if (n == 0)
      report_error("The history is empty.");
    report_error("History does not go back to $$%d.", -n);
  }
  if (number > count)
    report_error("History has not yet reached $%d.", number);
  history_block *block = value_history.newest.get();
  for (int back = (count - 1) / history_block_size - (number - 1) / history_block_size; back > 0;
       back--)
    block = block->next.get();
  return duplicate_value(block->values[(number - 1) % history_block_size].get());
}

int value_history_count()
{
  return value_history.count;
}

void empty_value_history()
{
  // Block by block, so that a long history does not recurse.
  std::unique_ptr<history_block> block = std::move(value_history.newest);
  while (block != nullptr)
    block = std::move(block->next);
  value_history.count = 0;
}

namespace {

void show_values(const char *args, int from_tty)
{
  if (args == nullptr)
    show_values_start = value_history.count - 9;
  else if (!(args[0] == '+' && args[1] == '\0'))
    show_values_start = static_cast<int>(eval_text_as_integer(args)) - 5;
  if (show_values_start <= 0)
    show_values_start = 1;
  for (int i = show_values_start; i < show_values_start + 10 && i <= value_history.count; i++) {
    check_quit();
    print_paged("$%d = ", i);
    print_whole_value(value_history_entry(i), out_stream, 0, 2);
    print_paged("\n");
  }
  show_values_start += 10;
  if (from_tty && args != nullptr)
    top_level.replace_repeated_arguments("+");
}

}  // namespace

void register_show_values_command()
{
  register_command("values", hc_none, show_values,
                   "Elements of value history around item number IDX (or last ten).",
                   &command_list_roots.show_list);
}

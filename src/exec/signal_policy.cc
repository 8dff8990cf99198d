// The three signal tables that decide, per signal, whether the program
// stops, whether the stop is printed and whether the signal reaches the
// program when it resumes.  Every signal stops, prints and passes, but
// the debugger's own two and those programs take in their stride.

#include "exec/run_control.h"

#include <array>

namespace {

constexpr int signal_table_size = 151;

struct signal_policy_row {
  int signal;
  bool stop;
  bool print;
  bool pass;
};

// The rows that differ from stop, print and pass.
constexpr signal_policy_row policy_exceptions[] = {
    {2, true, true, false},   // SIGINT
    {5, true, true, false},   // SIGTRAP
    {14, false, false, true}, // SIGALRM
    {16, false, false, true}, // SIGURG
    {20, false, false, true}, // SIGCHLD
    {23, false, false, true}, // SIGIO
    {26, false, false, true}, // SIGVTALRM
    {27, false, false, true}, // SIGPROF
    {28, false, false, true}, // SIGWINCH
    {33, false, false, true}, // SIGPOLL
    {36, false, false, true}, // SIGWAITING
    {37, false, false, true}, // SIGLWP
    {76, false, false, true}, // SIGCANCEL
};

struct signal_tables {
  std::array<unsigned char, signal_table_size> stop;
  std::array<unsigned char, signal_table_size> print;
  std::array<unsigned char, signal_table_size> pass;
};
constexpr signal_tables default_tables()
{
  signal_tables made{};
  made.stop.fill(1);
  made.print.fill(1);
  made.pass.fill(1);
  for (const signal_policy_row &row : policy_exceptions) {
    const auto at = static_cast<std::size_t>(row.signal);
    made.stop[at] = row.stop;
    made.print[at] = row.print;
    made.pass[at] = row.pass;
  }
  return made;
}

signal_tables tables = default_tables();

bool in_table(int signal)
{
  return signal >= 0 && signal < signal_table_size;
}

int read_entry(const std::array<unsigned char, signal_table_size> &table, int signal)
{
  return in_table(signal) ? table[static_cast<std::size_t>(signal)] : 0;
}

int write_entry(std::array<unsigned char, signal_table_size> &table, int signal, int state)
{
  if (!in_table(signal))
    return 0;
  const int old = table[static_cast<std::size_t>(signal)];
  table[static_cast<std::size_t>(signal)] = state != 0;
  return old;
}

}  // namespace

void init_signal_policy()
{
  tables = default_tables();
}

int signal_stop_state(int signal)
{
  return read_entry(tables.stop, signal);
}

int signal_print_state(int signal)
{
  return read_entry(tables.print, signal);
}

int signal_pass_state(int signal)
{
  return read_entry(tables.pass, signal);
}

int set_signal_stop_state(int signal, int state)
{
  return write_entry(tables.stop, signal, state);
}

int set_signal_print_state(int signal, int state)
{
  return write_entry(tables.print, signal, state);
}

int set_signal_pass_state(int signal, int state)
{
  return write_entry(tables.pass, signal, state);
}

// The signal table: one row per target signal number with its name and
// description.  The named rows are listed once; the real-time rows follow
// a rule (SIG33 to SIG63, SIG32, then SIG64 to SIG127) and are generated
// from it when the program is compiled.

#include "signals/signals.h"

#include "core/errors.h"

#include <array>
#include <cstring>

namespace {

// Turns signal numbers into names and descriptions, and names or typed numbers back into signal
// numbers, all from one constant table indexed by signal number. build_signal_table merges the
// hand-written rows with the generated runs during compilation, and the static_asserts after it
// stop the build if a row has no description or a sampled generated row is wrong. Nothing writes
// to the table afterwards, so the texts that the lookups return last as long as the program.
// init_signal_table_module adds one check at run time, on the position of the end marker.
struct signal_row {
  // The texts sit in the row itself, since a generated one has no string literal to point to. 19
  // characters and the NUL fit, which is exactly what "EXC_BAD_INSTRUCTION" takes.
  char name[20];         // empty: the row has no name
  char description[48];
};

struct named_row {
  int number;
  const char *name;  // null: no name
  const char *description;
};

// Each entry carries its own row number, so the order here does not matter; if a number appeared
// twice, the later entry's texts would win.
constexpr named_row named_rows[] = {
    {0, "0", "Signal 0"},
    {1, "SIGHUP", "Hangup"},
    {2, "SIGINT", "Interrupt"},
    {3, "SIGQUIT", "Quit"},
    {4, "SIGILL", "Illegal instruction"},
    {5, "SIGTRAP", "Trace/breakpoint trap"},
    {6, "SIGABRT", "Aborted"},
    {7, "SIGEMT", "Emulation trap"},
    {8, "SIGFPE", "Arithmetic exception"},
    {9, "SIGKILL", "Killed"},
    {10, "SIGBUS", "Bus error"},
    {11, "SIGSEGV", "Segmentation fault"},
    {12, "SIGSYS", "Bad system call"},
    {13, "SIGPIPE", "Broken pipe"},
    {14, "SIGALRM", "Alarm clock"},
    {15, "SIGTERM", "Terminated"},
    {16, "SIGURG", "Urgent I/O condition"},
    {17, "SIGSTOP", "Stopped (signal)"},
    {18, "SIGTSTP", "Stopped (user)"},
    {19, "SIGCONT", "Continued"},
    {20, "SIGCHLD", "Child status changed"},
    {21, "SIGTTIN", "Stopped (tty input)"},
    {22, "SIGTTOU", "Stopped (tty output)"},
    {23, "SIGIO", "I/O possible"},
    {24, "SIGXCPU", "CPU time limit exceeded"},
    {25, "SIGXFSZ", "File size limit exceeded"},
    {26, "SIGVTALRM", "Virtual timer expired"},
    {27, "SIGPROF", "Profiling timer expired"},
    {28, "SIGWINCH", "Window size changed"},
    {29, "SIGLOST", "Resource lost"},
    {30, "SIGUSR1", "User defined signal 1"},
    {31, "SIGUSR2", "User defined signal 2"},
    {32, "SIGPWR", "Power fail/restart"},
    {33, "SIGPOLL", "Pollable event occurred"},
    {34, "SIGWIND", "SIGWIND"},
    {35, "SIGPHONE", "SIGPHONE"},
    {36, "SIGWAITING", "Process's LWPs are blocked"},
    {37, "SIGLWP", "Signal LWP"},
    {38, "SIGDANGER", "Swap space dangerously low"},
    {39, "SIGGRANT", "Monitor mode granted"},
    {40, "SIGRETRACT", "Need to relinquish monitor mode"},
    {41, "SIGMSG", "Monitor mode data available"},
    {42, "SIGSOUND", "Sound completed"},
    {43, "SIGSAK", "Secure attention"},
    {44, "SIGPRIO", "SIGPRIO"},
    {76, "SIGCANCEL", "LWP internal signal"},
    {142, "SIGINFO", "Information request"},
    {143, nullptr, "Unknown signal"},
    {144, nullptr, "Internal error: printing TARGET_SIGNAL_DEFAULT"},
    {145, "EXC_BAD_ACCESS", "Could not access memory"},
    {146, "EXC_BAD_INSTRUCTION", "Illegal instruction/operand"},
    {147, "EXC_ARITHMETIC", "Arithmetic exception"},
    {148, "EXC_EMULATION", "Emulation instruction"},
    {149, "EXC_SOFTWARE", "Software generated exception"},
    {150, "EXC_BREAKPOINT", "Breakpoint"},
    {151, nullptr, "TARGET_SIGNAL_MAGIC"},
};

// Real-time signal numbers (the number in the name) and the row of the
// first of each run.
struct real_time_run {
  int first_row;
  int first_number;
  int count;
};
// These fill the gaps that named_rows leaves: rows 45 to 75, row 77, and rows 78 to 141. Row 76,
// between the first two runs, is SIGCANCEL.
constexpr real_time_run real_time_runs[] = {{45, 33, 31}, {77, 32, 1}, {78, 64, 64}};

constexpr void copy_text(char *to, const char *from, std::size_t room)
{
  std::size_t i = 0;
  // Stops one short of ROOM to keep a place for the NUL.
  for (; from[i] != '\0' && i + 1 < room; i++)
    to[i] = from[i];
  // A text that does not fit stops the table's compile-time build.
  if (from[i] != '\0')
    throw "signal table text too long for its row";
  to[i] = '\0';
}

// TEXT followed by the decimal digits of NUMBER.
constexpr void text_and_number(char *to, const char *text, int number, std::size_t room)
{
  copy_text(to, text, room);
  std::size_t at = 0;
  while (to[at] != '\0')
    at++;
  char digits[8] = {};
  int count = 0;
  // Digits come out lowest first, so 127 is stored as 7, 2, 1 and the loop below writes them
  // backwards. Testing after the body gives 0 its one digit.
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0 && at + 1 < room)
    to[at++] = digits[--count];
  to[at] = '\0';
}

constexpr std::array<signal_row, signal_table_rows> build_signal_table()
{
  // The rows start out zeroed, so one that neither loop touches keeps an empty description, which
  // every_row_described then finds.
  std::array<signal_row, signal_table_rows> rows{};
  for (const named_row &row : named_rows) {
    copy_text(rows[row.number].name, row.name != nullptr ? row.name : "", sizeof rows[0].name);
    copy_text(rows[row.number].description, row.description, sizeof rows[0].description);
  }
  for (const real_time_run &run : real_time_runs)
    for (int k = 0; k < run.count; k++) {
      signal_row &row = rows[run.first_row + k];
      text_and_number(row.name, "SIG", run.first_number + k, sizeof row.name);
      text_and_number(row.description, "Real-time event ", run.first_number + k,
                      sizeof row.description);
    }
  return rows;
}

constexpr std::array<signal_row, signal_table_rows> signal_table = build_signal_table();

// Usable in a static_assert, which std::strcmp is not guaranteed to be. The last pair compared
// decides: "SIG3" against "SIG32" ends on NUL against '2' and is unequal.
constexpr bool same_text(const char *a, const char *b)
{
  while (*a != '\0' && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// Every row is filled, by name or by rule.
constexpr bool every_row_described()
{
  for (const signal_row &row : signal_table)
    if (row.description[0] == '\0')
      return false;
  return true;
}
static_assert(every_row_described());
// Row 46 is one past the first run's start at 45, hence 33 + 1 = 34; row 141 below is 78 + 63,
// hence 64 + 63 = 127.
static_assert(same_text(signal_table[46].description, "Real-time event 34"));
static_assert(same_text(signal_table[77].name, "SIG32"));
static_assert(same_text(signal_table[141].name, "SIG127"));

}  // namespace

const char *signal_short_name(int number)
{
  // The range tests must come first, so that a number outside the table never indexes it.
  if (number < 0 || number >= signal_table_rows || signal_table[number].name[0] == '\0')
    return "?";
  return signal_table[number].name;
}

const char *signal_description_text(int number)
{
  if (number < 0 || number >= signal_table_rows)
    return signal_table[TARGET_SIGNAL_UNKNOWN].description;
  return signal_table[number].description;
}

target_signal_number signal_from_name(const char *text)
{
  // Starting at 1 keeps "0" from being accepted as a name. Rows such as 45 have no enumerator, but
  // the enum's fixed int type lets the cast hold them.
  for (int number = 1; number < TARGET_SIGNAL_LAST; number++)
    if (signal_table[number].name[0] != '\0' && std::strcmp(signal_table[number].name, text) == 0)
      return static_cast<target_signal_number>(number);
  return TARGET_SIGNAL_UNKNOWN;
}

target_signal_number signal_from_number(int number)
{
  if (number >= 1 && number <= 15)
    return static_cast<target_signal_number>(number);
  // No return follows, so this function relies on report_error not coming back.
  report_error("Only signals 1-15 are valid as numeric signals.\n"
               "Use \"info signals\" for a list of symbolic signals.");
}

void init_signal_table_module()
{
  // Catches an enum and a table that were renumbered apart.
  if (std::strcmp(signal_table[TARGET_SIGNAL_LAST].description, "TARGET_SIGNAL_MAGIC") != 0)
    report_internal_error(__FILE__, __LINE__, "failed internal consistency check");
}

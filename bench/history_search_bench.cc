// Times an unanchored search of the history for a text that only the
// oldest of N entries holds: the engine the prompted search runs on, the
// incremental search command (its keys stuffed as typeahead) and a "!?s?"
// history expansion, against a plain strstr loop over the same entries in
// the same run, for N of 100,000 and 200,000.  Prints milliseconds, each
// one's ratio to the strstr loop, and the ratio of the larger run to the
// smaller, which stays near 2 when the cost is linear.
//
//   history_search_bench [ITERATIONS]

#include "lineedit/editor.h"
#include "lineedit/keymaps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

const char needle[] = "zqxjv";

void fill_history(int count)
{
  history_clear_entries();
  history_append_line("oldest line zqxjv");
  char text[80];
  for (int i = 1; i < count; i++) {
    std::snprintf(text, sizeof text, "print some_variable_%d + other->field[%d] * 3", i, i % 97);
    history_append_line(text);
  }
  history_start_using();
}

double milliseconds(clock_type::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

template <typename F>
double best_of(int iterations, F run)
{
  double best = 1e30;
  for (int i = 0; i < iterations; i++) {
    auto start = clock_type::now();
    run();
    best = std::min(best, milliseconds(clock_type::now() - start));
  }
  return best;
}

void no_redisplay()
{
}

struct timing {
  double engine, incremental, expansion, plain;
};

timing run(int count, int iterations)
{
  fill_history(count);
  timing t{};
  t.engine = best_of(iterations, [] {
    history_start_using();
    if (history_find_substring(needle, -1) < 0 || history_position() != 0)
      std::abort();
    history_start_using();
  });
  t.incremental = best_of(iterations, [] {
    history_start_using();
    tq_set_line_text("", 1);
    for (const char *p = needle; *p; p++)
      tq_stuff_key(*p);
    tq_stuff_key(tq_control('j'));
    tq_cmd_reverse_search_history(1, 0);
    if (std::strcmp(tq_edit_buffer, "oldest line zqxjv") != 0)
      std::abort();
    history_start_using();
  });
  t.expansion = best_of(iterations, [] {
    std::string out;
    if (history_expand_line("!?zqxjv?", &out) != 1)
      std::abort();
  });
  t.plain = best_of(iterations, [] {
    auto entries = history_entries();
    int found = -1;
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; i--)
      if (std::strstr(entries[i]->text.c_str(), needle)) {
        found = i;
        break;
      }
    if (found != 0)
      std::abort();
  });
  return t;
}

}  // namespace

int main(int argc, char **argv)
{
  int iterations = argc > 1 ? std::atoi(argv[1]) : 5;
  if (iterations < 1)
    iterations = 1;
  tq_redisplay_hook = no_redisplay;
  tq_current_keymap = &kelvo_standard_keymap;
  tq_grow_edit_buffer(256);
  timing small = run(100000, iterations);
  timing large = run(200000, iterations);
  std::printf("%-8s %12s %12s %12s %12s\n", "entries", "engine", "incremental", "!?s?", "strstr");
  for (auto [n, t] : {std::pair{100000, small}, std::pair{200000, large}})
    std::printf("%-8d %9.2f ms %9.2f ms %9.2f ms %9.2f ms\n", n, t.engine, t.incremental,
                t.expansion, t.plain);
  std::printf("ratio to strstr (200000): %.2f %.2f %.2f\n", large.engine / large.plain,
              large.incremental / large.plain, large.expansion / large.plain);
  std::printf("200000 / 100000: %.2f %.2f %.2f (strstr %.2f)\n", large.engine / small.engine,
              large.incremental / small.incremental, large.expansion / small.expansion,
              large.plain / small.plain);
  return 0;
}

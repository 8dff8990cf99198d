// Times completion over a generator of N names (collecting them, the text
// they have in common, sorting and dropping equal ones) against a plain
// strcoll sort of the same names in the same run, for N of 100,000 and
// 200,000.  Prints milliseconds, the ratio to the plain sort, and the
// ratio of the larger run to the smaller, which stays near 2 when the cost
// grows linearly with the sort.
//
//   completion_bench [ITERATIONS]

#include "lineedit/completion.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<std::string> names;

// Every tenth name comes twice, so that dropping equal matches has work.
std::vector<std::string> make_names(int count)
{
  std::vector<std::string> out;
  unsigned seed = 12345;
  for (int i = 0; i < count; i++) {
    seed = seed * 1103515245 + 12345;
    char text[48];
    std::snprintf(text, sizeof text, "symbol_%08x_%d", seed, i % (count - count / 10));
    out.emplace_back(text);
  }
  return out;
}

char *generator(const char *, int state)
{
  if (state >= static_cast<int>(names.size()))
    return nullptr;
  return strdup(names[state].c_str());
}

double milliseconds(clock_type::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

struct timing {
  double completion;
  double plain_sort;
};

timing run(int count, int iterations)
{
  names = make_names(count);
  timing best{1e30, 1e30};
  for (int i = 0; i < iterations; i++) {
    auto start = clock_type::now();
    completion_list list = tq_collect_matches("sym", generator);
    tq_drop_equal_matches(list);
    best.completion = std::min(best.completion, milliseconds(clock_type::now() - start));
    if (list.size() < 2)
      std::abort();

    start = clock_type::now();
    std::vector<std::string> copy;
    for (int state = 0; char *name = generator("sym", state); state++) {
      copy.emplace_back(name);
      std::free(name);
    }
    std::sort(copy.begin(), copy.end(), [](const std::string &a, const std::string &b) {
      return std::strcoll(a.c_str(), b.c_str()) < 0;
    });
    best.plain_sort = std::min(best.plain_sort, milliseconds(clock_type::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv)
{
  std::setlocale(LC_ALL, "");
  int iterations = argc > 1 ? std::atoi(argv[1]) : 5;
  if (iterations < 1)
    iterations = 1;
  timing small = run(100000, iterations);
  timing large = run(200000, iterations);
  std::printf("%-8s %12s %12s %8s\n", "names", "completion", "strcoll sort", "ratio");
  std::printf("%-8d %9.2f ms %9.2f ms %8.2f\n", 100000, small.completion, small.plain_sort,
              small.completion / small.plain_sort);
  std::printf("%-8d %9.2f ms %9.2f ms %8.2f\n", 200000, large.completion, large.plain_sort,
              large.completion / large.plain_sort);
  std::printf("200000 / 100000: %.2f\n", large.completion / small.completion);
  return 0;
}

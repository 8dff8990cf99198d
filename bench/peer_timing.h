// Timing for the benchmarks that run beside a peer tool: a clock, the time
// of one run of a tool with its output sent to a file, the best of several
// runs of either side, reading back what a tool wrote, and the report of a
// run at two sizes ten times apart.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace peer_timing {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point start)
{
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Runs ARGUMENTS (the tool first, found on PATH) with standard output to
// OUTPUT; the elapsed time, or -1 when it could not run or failed.
inline double time_tool(std::vector<std::string> arguments, const char *output)
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  auto start = clock_type::now();
  pid_t child;
  int status = -1;
  bool spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                 waitpid(child, &status, 0) == child;
  double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// The shortest of ROUNDS runs of RUN, which gives its time (or -1).
template <typename Run>
double best_of(int rounds, Run run)
{
  double best = -1;
  for (int i = 0; i < rounds; ++i) {
    double elapsed = run();
    if (elapsed < 0)
      return -1;
    best = best < 0 ? elapsed : std::min(best, elapsed);
  }
  return best;
}

inline std::string read_whole(const std::string &path)
{
  std::string text;
  if (std::FILE *in = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
      text.append(buffer, got);
    std::fclose(in);
  }
  return text;
}

// Measures COUNT and ten times COUNT items in the directory argv[1] (by
// default a new directory of its own under /tmp, removed afterwards, so
// that two runs at once do not share files) with MEASURE_BOTH (directory,
// count, ten times count), which gives a pair of records, one per size,
// each with `ours` and `theirs` (-1 for a side that failed); DESCRIBE
// (count, record) prints its line and says whether the record is otherwise
// whole.  Then prints how each side scaled: "10x the WHAT: kaz Nx the
// time, PEER Nx".  The result is the benchmark's exit status.
template <typename MeasureBoth, typename Describe>
int report_tenfold_paired(int argc, char **argv, unsigned count, const char *what,
                          const char *peer, MeasureBoth measure_both, Describe describe)
{
  std::string directory;
  if (argc > 1) {
    directory = argv[1];
  } else {
    char own[] = "/tmp/wyr-bench.XXXXXX";
    if (mkdtemp(own) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    directory = own;
  }
  auto [small, large] = measure_both(directory, count, count * 10);
  if (argc <= 1)
    std::filesystem::remove_all(directory);
  bool ok = true;
  for (const auto &[n, m] : {std::pair{count, small}, std::pair{count * 10, large}})
    ok = describe(n, m) && m.ours >= 0 && m.theirs >= 0 && ok;
  if (ok)
    std::printf("10x the %s: kaz %.1fx the time, %s %.1fx\n", what, large.ours / small.ours, peer,
                large.theirs / small.theirs);
  return ok ? 0 : 1;
}

// As report_tenfold_paired, with MEASURE (directory, count) taking each
// size alone.
template <typename Measure, typename Describe>
int report_tenfold(int argc, char **argv, unsigned count, const char *what, const char *peer,
                   Measure measure, Describe describe)
{
  return report_tenfold_paired(
      argc, argv, count, what, peer,
      [&](const std::string &directory, unsigned small, unsigned large) {
        auto small_result = measure(directory, small);
        return std::pair{small_result, measure(directory, large)};
      },
      describe);
}

} // namespace peer_timing

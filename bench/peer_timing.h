// Timing for the benchmarks that run beside a peer tool: a clock, the time
// of one run of a tool with its output sent to a file, the best of several
// runs of either side, and reading back what a tool wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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

} // namespace peer_timing

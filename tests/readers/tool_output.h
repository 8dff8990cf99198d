// The readers' tests compare with independent tools: a built fixture's
// path, and what a tool's command line writes.
#pragma once

#include <cstdio>
#include <string>

inline std::string fixture(const std::string &name)
{
  return std::string(WYR_FIXTURE_DIR) + "/" + name;
}

inline std::string run_tool(const std::string &command)
{
  std::string out;
  if (std::FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

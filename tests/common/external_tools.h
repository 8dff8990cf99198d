// Running the independent tools that serve as test oracles: finding one on
// PATH and reading the lines a command prints.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The full name of TOOL found along PATH, or "" when it is not there.
inline std::string find_on_path(const std::string &tool)
{
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// The lines COMMAND writes on its standard output, without their newlines.
inline std::vector<std::string> output_lines(const std::string &command)
{
  std::vector<std::string> lines;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty())
    lines.push_back(line);
  pclose(pipe);
  return lines;
}

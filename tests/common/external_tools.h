// Running the independent tools that serve as test oracles: finding one on
// PATH and reading the lines a command prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Symbol values of FILE by name, as llvm-nm prints them.
inline std::map<std::string, std::uint32_t> nm_values(const std::string &file)
{
  std::map<std::string, std::uint32_t> values;
  for (const std::string &line : output_lines("llvm-nm " + file)) {
    std::istringstream in(line);
    std::string value, kind, name;
    if (in >> value >> kind >> name)
      values[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
  }
  return values;
}

// What the command fuzz targets share: a command line run under a catcher
// that stops every error and quit, and an input whose lines each run one
// command of a table, the line's first byte choosing it and the rest of the
// line its text; and a fixture program loaded beside the one the fuzz
// script names.
#pragma once

#include "core/errors.h"
#include "core/top/top.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

inline void run_quietly(const std::string &line)
{
  guarded_command_call([](const char *text, int) { dispatch_command_line(text, 0); }, line.c_str(), 0,
                       RETURN_MASK_ALL);
}

// "file" of the fixture NAME from the directory of the program that
// WYR_FUZZ_PROGRAM names (bench/fuzz_bounded.sh sets it); nothing without.
inline void load_fuzz_fixture(const char *name)
{
  const char *known = std::getenv("WYR_FUZZ_PROGRAM");
  if (known == nullptr)
    return;
  std::string program = known;
  run_quietly("file " + program.substr(0, program.rfind('/') + 1) + name);
}

// RUN of each line of the input as the command of COMMANDS its first byte
// chooses, followed by the rest of the line.  Empty lines and lines
// holding a NUL byte are passed over.
template <std::size_t N, typename Run>
void for_each_command_line(const std::uint8_t *data, std::size_t size,
                           const char *const (&commands)[N], Run run)
{
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.find('\0') != std::string::npos)
      continue;
    run(commands[static_cast<unsigned char>(line[0]) % N] + line.substr(1));
  }
}

// Each line run as a console command.
template <std::size_t N>
void run_command_lines(const std::uint8_t *data, std::size_t size, const char *const (&commands)[N])
{
  for_each_command_line(data, size, commands, run_quietly);
}

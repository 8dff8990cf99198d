// A libFuzzer target for what a ROM monitor prints: the input's first line
// holds the texts waited for, separated by '|' ('?' matching any
// character), and the rest is fed to the matcher one character at a time.
// What it lets go and what it finds must account for every character;
// nothing may crash.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh.

#include "remote/monitor.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t newline = input.find('\n');
  if (newline == std::string::npos)
    return 0;
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = input.find('|', start);
    if (bar == std::string::npos || bar > newline) {
      texts.push_back(input.substr(start, newline - start));
      break;
    }
    texts.push_back(input.substr(start, bar - start));
    start = bar + 1;
  }
  text_matcher matcher(texts, true);
  std::string released;
  std::size_t found_length = 0;
  std::size_t held = 0;
  for (std::size_t i = newline + 1; i < input.size(); i++) {
    std::size_t before = released.size();
    int found = matcher.feed(input[i], &released);
    held += 1;
    held -= released.size() - before;
    if (found >= 0) {
      found_length += held;
      held = 0;
    }
  }
  // Every character was let go, found or is still held.
  if (released.size() + found_length + held != input.size() - newline - 1)
    std::abort();
  return 0;
}

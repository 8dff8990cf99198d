// A libFuzzer target for history expansion: the input is a history (the
// lines before the last newline) and a line of at most 256 bytes (after
// it).  Every expansion must answer -1 to 2 with some output and leave the
// history cursor where it was; crashes and reads past a buffer are bugs.
// Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (see
// bench/fuzz_packet_receiver.cc for building it by hand).

#include "lineedit/lineedit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t last = input.rfind('\n');
  std::string line = last == std::string::npos ? input : input.substr(last + 1);
  // The line is a C string: it ends at its first NUL.
  line.resize(std::min<std::size_t>(std::strlen(line.c_str()), 256));
  history_clear_entries();
  std::size_t start = 0;
  while (last != std::string::npos && start <= last) {
    std::size_t end = input.find('\n', start);
    history_append_line(input.substr(start, end - start).c_str());
    start = end + 1;
  }
  // The cursor somewhere in the list, chosen by the line's length.
  history_seek_position(static_cast<int>(line.size()) % (history_length() + 1));
  int position = history_position();
  std::string output;
  int code = history_expand_line(line.c_str(), &output);
  if (code < -1 || code > 2 || history_position() != position)
    std::abort();
  if (code == 0 && output != line)
    std::abort();
  return 0;
}

// A libFuzzer target for the line editor's file readers: each input is
// written to a file that is read as an init file (bindings, variables,
// conditions, includes) and then as a history file, loaded and cut to its
// last lines.  Messages about bad lines are expected; crashes, hangs and
// reads past a buffer are not.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh (see
// bench/fuzz_packet_receiver.cc for building it by hand); -close_fd_mask=2
// keeps the editor's messages about bad lines off the terminal.

#include "lineedit/keymaps.h"
#include "lineedit/lineedit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string &scratch_file()
{
  static const std::string path = [] {
    char pattern[] = "/tmp/wyr-fuzz-init-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
      std::abort();
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string &path = scratch_file();
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out)
    std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  tq_load_init_file(path.c_str());
  history_clear_entries();
  history_load_file(path.c_str());
  history_file_keep_last_lines(path.c_str(), 3);
  history_clear_entries();
  return 0;
}

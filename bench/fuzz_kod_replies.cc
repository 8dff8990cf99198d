// A libFuzzer target for the kernel-object display's replies: the input,
// one reply a line, answers the router library's queries in turn (its
// version first, then the list batches and the object details of "any"),
// and each line also goes through the batch and detail parsers.  Protocol
// problems are displayed; nothing may crash or run past a reply.  Not part
// of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh.

#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "remote/kod.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> replies;
std::size_t next_reply = 0;

void display(const char *text)
{
  stream_fputs(text, out_stream);
}

void answer(const char *, char *reply, int *size)
{
  std::string text = next_reply < replies.size() ? replies[next_reply++] : "";
  std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(*size - 1));
  std::memcpy(reply, text.data(), length);
  reply[length] = '\0';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
  initialize_everything((*argv)[0]);
  quiet_standard_streams();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  std::string input(reinterpret_cast<const char *>(data), size);
  input = input.substr(0, input.find('\0'));
  replies.clear();
  next_reply = 0;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);)
    replies.push_back(line);
  for (const std::string &line : replies) {
    kod_list_batch batch;
    parse_kod_list_batch(line.c_str(), &batch);
    kod_object_details details;
    parse_kod_object_details(line.c_str(), "aaaaaaaa", &details);
  }
  guarded_call(
      [] {
        cisco_kod_library.open(display, answer);
        cisco_kod_library.request("any", 0);
        return 0;
      },
      "", RETURN_MASK_ALL);
  return 0;
}

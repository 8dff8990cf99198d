// A libFuzzer target for the packet receiver: each input is what a target
// sends over a socket pair, read as a reply (plain or Cisco repeat
// counts, with or without traces, into a small or the full buffer) or as
// the answer to a sent packet; the hex helpers get the input as text.
// Errors, naks and give-ups are expected; crashes, hangs and writes past a
// buffer are not.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh, or by hand (from the
// repository root; the libraries with clang and coverage):
//   CC=clang CXX=clang++ cmake -G Ninja -S . -B build-fuzz -DWYR_TESTS=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
//   cmake --build build-fuzz
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     bench/fuzz_packet_receiver.cc -Wl,--start-group build-fuzz/src/*/libwyr_*.a \
//     -Wl,--end-group -lncurses -o build-fuzz/fuzz_packet_receiver
//   build-fuzz/fuzz_packet_receiver -max_len=20000 -max_total_time=300 -timeout=10

#include "fuzz_socket.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/ui_file.h"
#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/serial.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void set_up_once()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  quiet_standard_streams();
  init_tcp_serial_interface();
  // Polls only: a frame that never ends times out at once.
  remote_timeout = 0;
}

// A damaged frame or digit may be refused with an error: an expected end.
void run_guarded(void (*body)(void *), void *data)
{
  try {
    body(data);
  } catch (const wyr_exception &) {
  }
}

struct receive_request {
  std::size_t limit;
};

void receive(void *data)
{
  // A reply is never longer than asked for, and a give-up never leaves a
  // frame whose checksum was not checked.
  std::string buffer;
  std::size_t limit = static_cast<receive_request *>(data)->limit;
  int result = receive_packet(buffer, 0, limit);
  if (result == 0 ? buffer.size() > limit : buffer != "timeout")
    __builtin_trap();
}

void send(void *)
{
  send_packet_text("g");
}

struct hex_request {
  std::string text;
};

void hex(void *data)
{
  const std::string &text = static_cast<hex_request *>(data)->text;
  std::vector<unsigned char> bytes(text.size() / 2 + 1);
  int count = hex_to_bytes(text.c_str(), bytes.data(), static_cast<int>(bytes.size()));
  std::vector<char> back(static_cast<std::size_t>(count) * 2 + 1);
  bytes_to_hex(bytes.data(), back.data(), count);
  std::string packet;
  append_escaped_binary(packet, reinterpret_cast<const unsigned char *>(text.data()),
                        static_cast<int>(text.size()), text.size() % 512);
  for (char c : text.substr(0, 16))
    hex_digit_value(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  set_up_once();
  if (size < 1)
    return 0;
  std::uint8_t mode = data[0];
  std::string input(reinterpret_cast<const char *>(data + 1), size - 1);

  if ((mode & 3) == 3) {
    hex_request request{input};
    run_guarded(hex, &request);
    return 0;
  }

  int ends[2];
  if (!socket_pair_holding(input, ends))
    return 0;
  serial_link *link = serial_link_adopt_fd("tcp", ends[0]);
  remote_serial_link = link;
  remote_cisco_mode = (mode >> 2) & 1;
  remote_debug = (mode >> 3) & 1;

  if ((mode & 3) == 2) {
    run_guarded(send, nullptr);
  } else {
    // Small buffers put repeats and long frames at the buffer's end.
    receive_request request{(mode & 3) == 1 ? received_packet_limit
                                            : static_cast<std::size_t>(1 + (mode >> 4))};
    run_guarded(receive, &request);
  }

  serial_link_close(link);
  remote_serial_link = nullptr;
  close(ends[1]);
  return 0;
}

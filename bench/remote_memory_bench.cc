// Times reading 64 KiB of a live program's memory through the remote
// target's memory transfer, beside a minimal client that sends the same
// "m" requests over its own connection and only frames, acknowledges and
// decodes the replies.  Each side talks to its own emulator (qemu-i386 -g
// PORT) running the fixture sum_loop, and reads the 64 KiB below the
// program's first stack pointer.  Prints the best of the rounds in
// milliseconds and the ratio of the debugger to the client.
//
//   remote_memory_bench [ROUNDS]

#include "emulator_peer.h"
#include "peer_timing.h"
#include "quiet_streams.h"

#include "core/startup/startup.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "remote/protocol_state.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int transfer_size = 64 * 1024;
constexpr int esp_regnum = 4;

using emulator_peer::client;
using emulator_peer::connect_debugger;
using emulator_peer::emulator;

double time_debugger(core_addr start, std::vector<unsigned char> &bytes)
{
  auto begin = peer_timing::clock_type::now();
  if (read_target_bytes(start, bytes.data(), transfer_size) != 0)
    return -1;
  return peer_timing::seconds_since(begin);
}

double time_client(client &c, core_addr start, int per_request, std::vector<unsigned char> &bytes)
{
  auto begin = peer_timing::clock_type::now();
  if (!emulator_peer::read_through_client(c, start, per_request, bytes))
    return -1;
  return peer_timing::seconds_since(begin);
}

}  // namespace

int main(int argc, char **argv)
{
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  signal(SIGPIPE, SIG_IGN);
  initialize_everything("wyr");
  quiet_standard_streams();

  emulator for_debugger(WYR_FIXTURE_DIR "/sum_loop");
  emulator for_client(WYR_FIXTURE_DIR "/sum_loop");
  if (for_debugger.pid <= 0 || for_client.pid <= 0) {
    std::fprintf(stderr, "qemu-i386 could not be started\n");
    return 1;
  }
  if (!connect_debugger(for_debugger)) {
    std::fprintf(stderr, "the debugger could not connect\n");
    return 1;
  }
  core_addr stack = read_register_unsigned(esp_regnum);
  core_addr start = (stack & ~static_cast<core_addr>(0xfff)) - transfer_size;
  // The debugger's requests: half its read packet size each.
  int per_request = static_cast<int>(memory_read_packet_size() / 2);

  client peer;
  if (!peer.connect_to(for_client.port)) {
    std::fprintf(stderr, "the client could not connect\n");
    return 1;
  }
  write(peer.fd, "+", 1);

  std::vector<unsigned char> ours(transfer_size), theirs(transfer_size);
  double debugger = -1;
  double minimal = -1;
  for (int i = 0; i < rounds; i++) {
    double a = time_debugger(start, ours);
    double b = time_client(peer, start, per_request, theirs);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a transfer failed\n");
      return 1;
    }
    debugger = debugger < 0 ? a : std::min(debugger, a);
    minimal = minimal < 0 ? b : std::min(minimal, b);
  }
  if (ours != theirs)
    std::fprintf(stderr, "the two sides read different bytes\n");
  std::printf("64 KiB in %d-byte requests: debugger %.2f ms, minimal client %.2f ms, ratio %.2f\n",
              per_request, debugger * 1e3, minimal * 1e3, debugger / minimal);
  return 0;
}

// Times two machine-interface commands on live programs under the
// emulator (qemu-i386 -g PORT running the fixture sum_loop, stopped in
// sum):
// - "-data-read-memory" of 64 KiB (rows of 4-byte words) beside a minimal
//   client that sends the same "m" requests over its own connection to a
//   second emulator and only frames, acknowledges and decodes the replies;
// - "-var-update *" over 2,000 and then 4,000 roots (half of them on sum's
//   arguments, half on a global), which should take about twice as long.
// Prints the best of the rounds in milliseconds with the ratios.
//
//   mi_data_bench [ROUNDS]

#include "emulator_peer.h"
#include "peer_timing.h"
#include "quiet_streams.h"

#include "core/startup/startup.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "mi/mi_main.h"
#include "mi/mi_parse.h"
#include "mi/varobj.h"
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

// Runs LINE under the MI interpreter; false when its answer is an error.
bool run_mi(const std::string &line)
{
  stream_rewind(mi_raw_stdout);
  handle_mi_input_line(line.c_str(), 0);
  return stream_to_string(mi_raw_stdout).find("^error") == std::string::npos;
}

double time_mi(const std::string &line)
{
  auto begin = peer_timing::clock_type::now();
  if (!run_mi(line))
    return -1;
  return peer_timing::seconds_since(begin);
}

double time_client(client &c, core_addr start, int per_request)
{
  std::vector<unsigned char> bytes(transfer_size);
  auto begin = peer_timing::clock_type::now();
  if (!emulator_peer::read_through_client(c, start, per_request, bytes))
    return -1;
  return peer_timing::seconds_since(begin);
}

double best(double a, double b)
{
  return a < 0 ? b : std::min(a, b);
}

// Makes roots until there are COUNT of them.
void grow_roots(int count)
{
  for (int made = static_cast<int>(varobj_list().size()); made < count; made++)
    run_mi(made % 2 ? "-var-create - * a+b" : "-var-create - * counter");
}

}  // namespace

int main(int argc, char **argv)
{
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  signal(SIGPIPE, SIG_IGN);
  initialize_everything("wyr");
  quiet_standard_streams();
  mi_raw_stdout = new_memory_stream();

  emulator for_debugger(WYR_FIXTURE_DIR "/sum_loop");
  emulator for_client(WYR_FIXTURE_DIR "/sum_loop");
  if (for_debugger.pid <= 0 || for_client.pid <= 0) {
    std::fprintf(stderr, "qemu-i386 could not be started\n");
    return 1;
  }
  dispatch_command_line("file " WYR_FIXTURE_DIR "/sum_loop", 0);
  if (!connect_debugger(for_debugger)) {
    std::fprintf(stderr, "the debugger could not connect\n");
    return 1;
  }
  core_addr stack = read_register_unsigned(esp_regnum);
  core_addr start = (stack & ~static_cast<core_addr>(0xfff)) - transfer_size;
  int per_request = static_cast<int>(memory_read_packet_size() / 2);

  interp *mi = interp_lookup("mi");
  mark_interpreter_quiet(mi, 1);
  switch_interpreter(mi);
  if (!run_mi("-break-insert sum") || !run_mi("-exec-continue")) {
    std::fprintf(stderr, "the program did not stop in sum\n");
    return 1;
  }

  client peer;
  if (!peer.connect_to(for_client.port)) {
    std::fprintf(stderr, "the client could not connect\n");
    return 1;
  }
  write(peer.fd, "+", 1);

  char read_line[96];
  std::snprintf(read_line, sizeof read_line, "-data-read-memory 0x%lx x 4 64 256",
                static_cast<unsigned long>(start));
  double reading = -1;
  double minimal = -1;
  for (int i = 0; i < rounds; i++) {
    double a = time_mi(read_line);
    double b = time_client(peer, start, per_request);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a transfer failed\n");
      return 1;
    }
    reading = best(reading, a);
    minimal = best(minimal, b);
  }
  std::printf("-data-read-memory of 64 KiB: %.2f ms, minimal client %.2f ms, ratio %.2f\n",
              reading * 1e3, minimal * 1e3, reading / minimal);

  double updates[2] = {-1, -1};
  const int sizes[2] = {2000, 4000};
  for (int s = 0; s < 2; s++) {
    grow_roots(sizes[s]);
    for (int i = 0; i < rounds; i++) {
      double t = time_mi("-var-update *");
      if (t < 0) {
        std::fprintf(stderr, "the update failed\n");
        return 1;
      }
      updates[s] = best(updates[s], t);
    }
  }
  std::printf("-var-update * over 2000 roots: %.2f ms, over 4000: %.2f ms, ratio %.2f\n",
              updates[0] * 1e3, updates[1] * 1e3, updates[1] / updates[0]);
  return 0;
}

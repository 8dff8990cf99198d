// Times a software watchpoint over a loop of about 20,000 and then 200,000
// instructions on the emulator: the debugger's "watch counter" and
// "continue" with hardware watchpoints off, beside a minimal client that
// does what it must at least do per instruction: one "s", one "g" and one
// "m" of the watched word, until the word changes.  Each side has its own
// emulator running the fixture watch_loop, whose loop count is written
// before the run.  Prints both times, the instructions stepped and how each
// side scaled.
//
//   software_watch_bench

#include "emulator_peer.h"
#include "peer_timing.h"
#include "quiet_streams.h"

#include "core/startup/startup.h"
#include "core/top/top.h"
#include "exec/target.h"
#include "symtab/minsyms.h"
#include "symtab/symbols.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace emulator_peer;

struct measurement {
  double ours = -1;
  double theirs = -1;
  long steps = 0;
};

core_addr data_symbol(const char *name)
{
  minimal_symbol *m = find_minimal_symbol(name, nullptr, nullptr);
  return m != nullptr ? msymbol_address(m) : 0;
}

std::string little_endian_hex(unsigned value)
{
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xff, (value >> 8) & 0xff,
                (value >> 16) & 0xff, value >> 24);
  return text;
}

int run_command(ui_out *, void *line)
{
  dispatch_command_line(static_cast<const char *>(line), 0);
  return 0;
}

bool command(const char *line)
{
  return catch_exceptions(uiout, run_command, const_cast<char *>(line), nullptr, RETURN_MASK_ALL) == 0;
}

double time_debugger(unsigned iterations)
{
  emulator e(WYR_FIXTURE_DIR "/watch_loop");
  if (e.pid <= 0 || !connect_debugger(e))
    return -1;
  unsigned char count[4] = {static_cast<unsigned char>(iterations), static_cast<unsigned char>(iterations >> 8),
                            static_cast<unsigned char>(iterations >> 16),
                            static_cast<unsigned char>(iterations >> 24)};
  if (write_target_bytes(data_symbol("iterations"), count, 4) != 0)
    return -1;
  auto begin = peer_timing::clock_type::now();
  const bool ok = command("watch counter") && command("continue");
  const double elapsed = peer_timing::seconds_since(begin);
  command("delete");
  command("kill");
  return ok ? elapsed : -1;
}

double time_client(unsigned iterations, long *steps)
{
  emulator e(WYR_FIXTURE_DIR "/watch_loop");
  client peer;
  if (e.pid <= 0 || !peer.connect_to(e.port))
    return -1;
  if (write(peer.fd, "+", 1) != 1)
    return -1;
  char packet[96];
  const core_addr watched = data_symbol("counter");
  std::snprintf(packet, sizeof packet, "M%lx,4:%s", static_cast<unsigned long>(data_symbol("iterations")),
                little_endian_hex(iterations).c_str());
  peer.send(packet);
  if (peer.receive() != "OK")
    return -1;
  std::snprintf(packet, sizeof packet, "m%lx,4", static_cast<unsigned long>(watched));
  peer.send(packet);
  const std::string before = peer.receive();
  auto begin = peer_timing::clock_type::now();
  for (*steps = 0;; ++*steps) {
    peer.send("s");
    if (peer.receive().empty())
      return -1;
    peer.send("g");
    if (peer.receive().empty())
      return -1;
    peer.send(packet);
    if (peer.receive() != before)
      break;
  }
  const double elapsed = peer_timing::seconds_since(begin);
  peer.send("k");
  return elapsed;
}

}  // namespace

int main(int argc, char **argv)
{
  signal(SIGPIPE, SIG_IGN);
  initialize_everything("wyr");
  quiet_standard_streams();
  dispatch_command_line("file " WYR_FIXTURE_DIR "/watch_loop", 0);
  command("set can-use-hw-watchpoints 0");
  return peer_timing::report_tenfold(
      argc, argv, 2000, "loop passes", "minimal client",
      [](const std::string &, unsigned passes) {
        measurement m;
        m.ours = peer_timing::best_of(2, [&] { return time_debugger(passes); });
        if (m.ours < 0)
          std::fprintf(stderr, "the debugger's watch over %u passes failed\n", passes);
        else
          m.theirs = peer_timing::best_of(2, [&] { return time_client(passes, &m.steps); });
        return m;
      },
      [](unsigned passes, const measurement &m) {
        std::printf("%u loop passes, %ld instructions: debugger %.1f ms, minimal client %.1f ms, ratio %.2f\n",
                    passes, m.steps, m.ours * 1e3, m.theirs * 1e3, m.ours / m.theirs);
        return m.steps > 0;
      });
}

// Times "restore FILE binary ADDRESS" of a 1 MiB raw file into the 1 MiB
// array of the fixture big_array, live on the emulator, beside a minimal
// client that sends the same "M" packets (the same sizes at the same
// addresses) over its own connection to another emulator and only frames
// them and reads the acknowledgement and "OK".  Binary downloads are off
// on the debugger's side, so both send hexadecimal "M" packets.  Prints
// the best of the rounds in milliseconds and the ratio of the debugger to
// the client.
//
//   restore_bench [ROUNDS]

#include "emulator_peer.h"
#include "peer_timing.h"
#include "quiet_streams.h"

#include "cli/dump_commands.h"
#include "cli/settings.h"
#include "core/cleanups.h"
#include "core/startup/startup.h"
#include "remote/packet_framing.h"
#include "remote/protocol_state.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t transfer_size = 1 << 20;

using emulator_peer::client;
using emulator_peer::connect_debugger;
using emulator_peer::emulator;

// The address of the fixture's array, from llvm-nm.
core_addr array_address(const std::string &program)
{
  std::string listing = program + ".nm";
  if (peer_timing::time_tool({"llvm-nm", program}, listing.c_str()) < 0)
    return 0;
  std::ifstream in(listing);
  std::string address, kind, name;
  while (in >> address >> kind >> name)
    if (name == "big")
      return static_cast<core_addr>(std::stoul(address, nullptr, 16));
  return 0;
}

double time_debugger(const std::string &file, core_addr address)
{
  std::string args = file + " binary " + std::to_string(address);
  auto begin = peer_timing::clock_type::now();
  int caught = catch_exceptions(
      uiout,
      [](ui_out *, void *data) {
        cleanup_entry *marker = general_cleanups;
        restore_command(static_cast<std::string *>(data)->c_str(), 0);
        run_cleanups(marker);
        return 0;
      },
      &args, nullptr, RETURN_MASK_ALL);
  return caught == 0 ? peer_timing::seconds_since(begin) : -1;
}

const char hex_digits[] = "0123456789abcdef";

// The "M" packets the debugger sends for LENGTH bytes at ADDRESS: each
// holds what fits the write packet with its header.
double time_client(client &c, core_addr address, const std::vector<unsigned char> &bytes)
{
  auto begin = peer_timing::clock_type::now();
  std::string packet;
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t length = bytes.size() - done;
    core_addr at = address + done;
    long limit = memory_write_packet_size() -
                 (7 + hex_number_length(at + length - 1) + hex_number_length(length));
    std::size_t piece = std::min(length, static_cast<std::size_t>(limit / 2));
    char head[64];
    std::snprintf(head, sizeof head, "M%lx,%zx:", static_cast<unsigned long>(at), piece);
    packet = head;
    for (std::size_t i = 0; i < piece; i++) {
      packet.push_back(hex_digits[bytes[done + i] >> 4]);
      packet.push_back(hex_digits[bytes[done + i] & 15]);
    }
    c.send(packet);
    if (c.receive() != "OK")
      return -1;
    done += piece;
  }
  return peer_timing::seconds_since(begin);
}

}  // namespace

int main(int argc, char **argv)
{
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  signal(SIGPIPE, SIG_IGN);
  initialize_everything("wyr");
  quiet_standard_streams();

  std::string program = WYR_FIXTURE_DIR "/big_array";
  core_addr address = array_address(program);
  if (address == 0) {
    std::fprintf(stderr, "no array in %s\n", program.c_str());
    return 1;
  }
  std::vector<unsigned char> bytes(transfer_size);
  for (std::size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<unsigned char>(i * 7);
  std::string file = "/tmp/restore_bench.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));

  emulator for_debugger(program);
  emulator for_client(program);
  if (for_debugger.pid <= 0 || for_client.pid <= 0) {
    std::fprintf(stderr, "qemu-i386 could not be started\n");
    return 1;
  }
  if (!connect_debugger(for_debugger)) {
    std::fprintf(stderr, "the debugger could not connect\n");
    return 1;
  }
  optional_packets[packet_X].detect = auto_boolean_false;
  optional_packet_apply_setting(&optional_packets[packet_X]);

  client peer;
  if (!peer.connect_to(for_client.port)) {
    std::fprintf(stderr, "the client could not connect\n");
    return 1;
  }
  if (write(peer.fd, "+", 1) != 1)
    return 1;

  double debugger = -1;
  double minimal = -1;
  for (int i = 0; i < rounds; i++) {
    double a = time_debugger(file, address);
    double b = time_client(peer, address, bytes);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a transfer failed\n");
      return 1;
    }
    debugger = debugger < 0 ? a : std::min(debugger, a);
    minimal = minimal < 0 ? b : std::min(minimal, b);
  }
  std::remove(file.c_str());
  std::printf("1 MiB restored in %ld-byte write packets: debugger %.2f ms, minimal client "
              "%.2f ms, ratio %.2f\n",
              memory_write_packet_size(), debugger * 1e3, minimal * 1e3, debugger / minimal);
  return 0;
}

// Times reading 64 KiB of a live program's memory through the remote
// target's memory transfer, beside a minimal client that sends the same
// "m" requests over its own connection and only frames, acknowledges and
// decodes the replies.  Each side talks to its own emulator (qemu-i386 -g
// PORT) running the fixture sum_loop, and reads the 64 KiB below the
// program's first stack pointer.  Prints the best of the rounds in
// milliseconds and the ratio of the debugger to the client.
//
//   remote_memory_bench [ROUNDS]

#include "peer_timing.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_out.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote_target.h"
#include "remote/loopback_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int transfer_size = 64 * 1024;
constexpr int esp_regnum = 4;

struct emulator {
  pid_t pid = -1;
  int port = 0;

  emulator()
  {
    port = unused_loopback_port();
    std::string port_text = std::to_string(port);
    std::string program = WYR_FIXTURE_DIR "/sum_loop";
    char *argv[] = {const_cast<char *>("qemu-i386"), const_cast<char *>("-g"), port_text.data(),
                    program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "qemu-i386", &actions, nullptr, argv, environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~emulator()
  {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// ---- The debugger's side ----------------------------------------------

// Connects the remote target, retrying while the emulator does not yet
// listen; false when it never does.
bool connect_debugger(const emulator &e)
{
  std::string device = "localhost:" + std::to_string(e.port);
  for (int tries = 0; tries < 1000; tries++) {
    int caught = catch_exceptions(
        uiout,
        [](ui_out *, void *data) {
          remote_target_ops.target_open(static_cast<std::string *>(data)->c_str(), 0);
          return 0;
        },
        &device, nullptr, RETURN_MASK_ALL);
    if (caught == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

double time_debugger(core_addr start, std::vector<unsigned char> &bytes)
{
  auto begin = peer_timing::clock_type::now();
  if (read_target_bytes(start, bytes.data(), transfer_size) != 0)
    return -1;
  return peer_timing::seconds_since(begin);
}

// ---- The minimal client ------------------------------------------------

struct client {
  int fd = -1;
  std::vector<char> in;
  std::size_t at = 0;

  bool connect_to(int port)
  {
    for (int tries = 0; tries < 1000; tries++) {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
      }
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~client()
  {
    if (fd >= 0)
      close(fd);
  }

  int next()
  {
    if (at == in.size()) {
      in.resize(65536);
      ssize_t n = read(fd, in.data(), in.size());
      if (n <= 0)
        return -1;
      in.resize(static_cast<std::size_t>(n));
      at = 0;
    }
    return static_cast<unsigned char>(in[at++]);
  }

  void send(const std::string &data)
  {
    unsigned sum = 0;
    for (unsigned char c : data)
      sum += c;
    char frame[512];
    int length = std::snprintf(frame, sizeof frame, "$%s#%02x", data.c_str(), sum & 0xff);
    if (write(fd, frame, static_cast<std::size_t>(length)) != length)
      std::abort();
  }

  // The data of the next frame, acknowledged; junk and acks skipped.
  std::string receive()
  {
    int c;
    while ((c = next()) != '$')
      if (c < 0)
        return "";
    std::string data;
    while ((c = next()) != '#' && c >= 0)
      data.push_back(static_cast<char>(c));
    next();
    next();
    if (write(fd, "+", 1) != 1)
      std::abort();
    return data;
  }
};

int hex_value(char c)
{
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

double time_client(client &c, core_addr start, int per_request, std::vector<unsigned char> &bytes)
{
  auto begin = peer_timing::clock_type::now();
  for (int done = 0; done < transfer_size;) {
    int asked = std::min(per_request, transfer_size - done);
    char packet[64];
    std::snprintf(packet, sizeof packet, "m%lx,%x", static_cast<unsigned long>(start + done),
                  asked);
    c.send(packet);
    std::string reply = c.receive();
    if (static_cast<int>(reply.size()) != 2 * asked)
      return -1;
    for (int i = 0; i < asked; i++)
      bytes[static_cast<std::size_t>(done + i)] = static_cast<unsigned char>(
          hex_value(reply[2 * i]) * 16 + hex_value(reply[2 * i + 1]));
    done += asked;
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

  emulator for_debugger;
  emulator for_client;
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

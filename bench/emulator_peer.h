// What the benchmarks against the emulator share: an emulator (qemu-i386
// -g PORT) running a fixture, the debugger's remote target connected to
// one, and a minimal client that frames, sends and acknowledges packets
// over its own connection to another.
#pragma once

#include "core/errors.h"
#include "core/ui_out.h"
#include "remote/loopback_port.h"
#include "remote/remote_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace emulator_peer {

struct emulator {
  pid_t pid = -1;
  int port = 0;

  // Starts the emulator on PROGRAM, stopped before its first instruction.
  explicit emulator(std::string program)
  {
    port = unused_loopback_port();
    std::string port_text = std::to_string(port);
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

// Connects the remote target, retrying while the emulator does not yet
// listen; false when it never does.
inline bool connect_debugger(const emulator &e)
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
    char tail[8];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    std::string frame = "$" + data + tail;
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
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

inline int hex_value(char c)
{
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Reads BYTES.size() bytes from START through C in "m" requests of at most
// PER_REQUEST bytes, decoding the replies; false when a reply is short.
inline bool read_through_client(client &c, unsigned long start, int per_request,
                                std::vector<unsigned char> &bytes)
{
  const int total = static_cast<int>(bytes.size());
  for (int done = 0; done < total;) {
    int asked = std::min(per_request, total - done);
    char packet[64];
    std::snprintf(packet, sizeof packet, "m%lx,%x", start + done, asked);
    c.send(packet);
    std::string reply = c.receive();
    if (static_cast<int>(reply.size()) != 2 * asked)
      return false;
    for (int i = 0; i < asked; i++)
      bytes[static_cast<std::size_t>(done + i)] = static_cast<unsigned char>(
          hex_value(reply[2 * i]) * 16 + hex_value(reply[2 * i + 1]));
    done += asked;
  }
  return true;
}

}  // namespace emulator_peer

// The "tcp" interface: a TCP connection, or with the prefix "udp:" a UDP
// one, to host:port.  The connection is made without blocking and polled
// for up to fifteen seconds, so that an interrupt can end the wait.

#include "remote/serial_backends.h"

#include "remote/remote.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int connect_polls = 30;
constexpr int connect_poll_milliseconds = 500;

// Closes the half-made socket and fails with ERROR.
int fail_open(serial_link *link, int error)
{
  link_close_fd(link);
  errno = error;
  return -1;
}

// Waits for a connection in progress: 0 once it is made or has failed, -1
// with errno set when the wait itself ends it.
int wait_for_connection(serial_link *link)
{
  for (int poll_count = 0; poll_count < connect_polls; poll_count++) {
    if (serial_wait_interrupted())
      return fail_open(link, EINTR);
    pollfd entry = {link->fd, POLLIN | POLLOUT, 0};
    int ready = poll(&entry, 1, connect_poll_milliseconds);
    if (ready > 0)
      return 0;
    if (ready < 0 && errno != EINTR)
      return fail_open(link, errno);
  }
  return fail_open(link, ETIMEDOUT);
}

int net_open(serial_link *link, const char *name)
{
  bool use_udp = false;
  if (std::strncmp(name, "udp:", 4) == 0) {
    use_udp = true;
    name += 4;
  } else if (std::strncmp(name, "tcp:", 4) == 0) {
    name += 4;
  }

  const char *colon = std::strchr(name, ':');
  if (!colon)
    report_error("net_open: No colon in host name!");
  // The whole host name is looked up: a shortened one could name another
  // machine.
  std::string host(name, colon);
  int port = std::atoi(colon + 1);
  if (host.empty())
    host = "localhost";

  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = use_udp ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    print_raw_to(err_stream, "%s: unknown host\n", host.c_str());
    errno = ENOENT;
    return -1;
  }
  sockaddr_in address = {};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));

  link->fd = socket(AF_INET, (use_udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (link->fd < 0)
    return -1;
  int flags = fcntl(link->fd, F_GETFL);
  fcntl(link->fd, F_SETFL, flags | O_NONBLOCK);

  int connected = connect(link->fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  if (connected < 0 && errno != EINPROGRESS)
    return fail_open(link, errno);
  if (connected < 0 && wait_for_connection(link) < 0)
    return -1;

  int pending = 0;
  socklen_t length = sizeof pending;
  if (getsockopt(link->fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0)
    return fail_open(link, errno);
  if (pending)
    return fail_open(link, pending);

  fcntl(link->fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!use_udp) {
    int on = 1;
    setsockopt(link->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ignore_broken_pipes();
  return 0;
}

serial_interface tcp_interface = descriptor_interface("tcp", net_open, link_close_fd);

}  // namespace

void init_tcp_serial_interface()
{
  register_serial_interface(&tcp_interface);
}

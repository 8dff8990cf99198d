// What the remote fuzz targets share: a socket pair whose one end already
// holds what a target sends, for the debugger to read from the other.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>

// Makes ENDS a socket pair with BYTES written into ENDS[1] (as much as the
// buffers take); false when no pair could be made.
inline bool socket_pair_holding(const std::string &bytes, int ends[2])
{
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
    return false;
  int buffer_size = 1 << 20;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = write(ends[1], bytes.data() + written, bytes.size() - written);
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A fixture for tests of the serial layer and the packet framing: output,
// error and log streams are captured, the three serial interfaces are
// registered (once per program), the remote time-out is one second, and
// a test may talk to a link through the other end of a socket pair.
// Every link a test leaves open is closed afterwards.
#pragma once

#include "cli/command_fixture.h"
#include "common/debugger_start.h"
#include "core/ui_file.h"
#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote.h"
#include "remote/serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class remote_fixture : public command_fixture {
protected:
  void SetUp() override
  {
    // Start-up registers the serial interfaces (which cannot be registered
    // twice) and its commands into the real command lists.
    start_debugger_once();
    command_fixture::SetUp();
    std::signal(SIGPIPE, SIG_IGN);
    saved_log = log_stream;
    log_stream = new_memory_stream();
    saved_timeout = remote_timeout;
    remote_timeout = 1;
    remote_debug = 0;
    watchdog_seconds = 0;
    serial_debug_level = 0;
    remote_cisco_mode = 0;
    quit_requested = 0;
  }

  void TearDown() override
  {
    for (serial_link *link : links)
      close_fully(link);
    remote_serial_link = nullptr;
    if (peer >= 0)
      close(peer);
    std::free(serial_logfile);
    serial_logfile = nullptr;
    close_session_log();
    remote_timeout = saved_timeout;
    remote_debug = 0;
    serial_debug_level = 0;
    quit_requested = 0;
    delete_stream(log_stream);
    log_stream = saved_log;
    command_fixture::TearDown();
  }

  std::string captured_log() { return stream_to_string(log_stream); }

  // Opens NAME through the serial layer; the fixture closes it at the end.
  serial_link *open_link(const std::string &name)
  {
    serial_link *link = serial_link_open(name.c_str());
    if (link && std::find(links.begin(), links.end(), link) == links.end())
      links.push_back(link);
    return link;
  }

  // A link of the "tcp" interface over one end of a new socket pair; the
  // other end is `peer`.  It becomes the remote link.
  serial_link *socket_pair_link()
  {
    if (peer >= 0)
      close(peer);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
      ADD_FAILURE() << "socketpair failed";
      return nullptr;
    }
    peer = ends[1];
    serial_link *link = serial_link_adopt_fd("tcp", ends[0]);
    links.push_back(link);
    remote_serial_link = link;
    return link;
  }

  // Writes BYTES to the link from the peer's side.
  void feed(const std::string &bytes)
  {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the link has written to the peer so far.
  std::string peer_received()
  {
    std::string text;
    char chunk[4096];
    pollfd entry = {peer, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0) {
      ssize_t n = read(peer, chunk, sizeof chunk);
      if (n <= 0)
        break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

  // Drops the link from the fixture's list, for a test that closes it.
  void forget(serial_link *link) { std::erase(links, link); }

  int peer = -1;

private:
  static void close_fully(serial_link *link)
  {
    while (link->refcount > 1)
      serial_link_close(link);
    serial_link_close(link);
  }

  std::vector<serial_link *> links;
  ui_file *saved_log = nullptr;
  int saved_timeout = 2;
};

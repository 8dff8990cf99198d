// The serial layer.  Until its interfaces are registered, wrapping a
// descriptor gives no link; draining waits for the terminal's output queue
// directly.

#include "remote/remote.h"

int baud_rate = -1;
int remote_timeout = 2;
int watchdog_seconds = 0;
int remote_debug = 0;

serial_link *serial_link_open_fd(int /*fd*/)
{
  return nullptr;
}

void serial_link_drain_output(serial_link * /*link*/)
{
}

void serial_link_release_keep_fd(serial_link * /*link*/)
{
}

void session_log_command(const char * /*line*/)
{
}

// What the remote layer gives the layers below it: the serial link over
// standard output that a quit drains, the session log that the command
// dispatcher gives every line it runs, and the bytecode emitters with which
// symbols compile their locations.

#include "remote/remote.h"

#include "core/errors.h"
#include "core/top/top.h"
#include "remote/bytecode.h"

void install_console_link()
{
  console_link = {serial_link_open_fd, serial_link_drain_output, serial_link_release_keep_fd};
  command_log_hook = session_log_command;
  install_bytecode_emitters();
}

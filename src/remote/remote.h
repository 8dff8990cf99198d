// Remote targets and serial links as the rest of the debugger sees them,
// and this folder's initialisers.
#pragma once

#include "cli/cli.h"  // baud_rate, remote_timeout, watchdog_seconds, remote_debug

struct serial_link;

// Wraps an open descriptor in a serial link (shared per descriptor); null
// when the "hardwire" interface is not registered.
serial_link *serial_link_open_fd(int fd);
// Waits until the output queued on the link's descriptor has been sent.
int serial_link_drain_output(serial_link *link);
// Ends an open session log, drops one reference, keeps the descriptor open.
void serial_link_release_keep_fd(serial_link *link);

// Writes a command line to the serial session log when one is open.
void session_log_command(const char *line);

// Fills core's console_link and the dispatcher's session-log hook;
// init_hardwire_serial_interface calls it.
void install_console_link();
void init_hardwire_serial_interface();
void init_pipe_serial_interface();
void init_tcp_serial_interface();
void init_remote_protocol();
void init_dcache_commands();
void init_serial_monitor_commands();
void init_tracepoint_commands();
void init_agent_commands();
void init_kod_commands();
void init_serial_layer();

// Remote targets and serial links as the rest of the debugger sees them,
// and this folder's initialisers.
#pragma once

struct serial_link;

// Serial line speed; -1 when not set.
extern int baud_rate;
// Seconds to wait for a reply to an ordinary packet.
extern int remote_timeout;
// Seconds to wait for a stop reply; 0 waits without limit.
extern int watchdog_seconds;
// Debug level of the remote protocol.
extern int remote_debug;

// Wraps an open descriptor in a serial link (shared per descriptor); null
// when the "hardwire" interface is not registered.
serial_link *serial_link_open_fd(int fd);
// Waits until the output queued on the link's descriptor has been sent.
int serial_link_drain_output(serial_link *link);
// Ends an open session log, drops one reference, keeps the descriptor open.
void serial_link_release_keep_fd(serial_link *link);

// Writes a command line to the serial session log when one is open.
void session_log_command(const char *line);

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

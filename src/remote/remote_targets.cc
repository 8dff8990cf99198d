// The four remote targets of the process layer ("remote", "async",
// "extended-remote", "extended-async"), their one connection procedure and
// the first exchange with the stub, and closing, detaching and mourning.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote.h"
#include "symtab/program_download.h"
#include "remote/serial.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "exec/exec.h"
#include "exec/run_control.h"
#include "exec/run_control_breakpoints.h"
#include "support/scope_guard.h"
#include "symtab/symfile.h"

#include <cerrno>
#include <cstring>

// The -2 differs from the -1 that remote_start_session selects, so even that first selection goes
// on the wire.
int general_thread = -2;
int continue_thread = -2;
int use_threadinfo_query = 1;
int use_threadextra_query = 1;
int wait_forever_enabled = 1;
int async_terminal_ours = 1;
int kill_pending = 0;

target_vector remote_target_ops;
target_vector remote_async_ops;
target_vector extended_remote_ops;
target_vector extended_async_ops;

namespace {

// Kept for the whole run of the debugger, not per connection: reset_remote_connection_state leaves
// it alone, so later UDP links open without the warnings.
bool udp_warned = false;

serial_link *open_remote_link(const char *device)
{
  if (!udp_warned && std::strncmp(device, "udp:", 4) == 0) {
    report_warning("The remote protocol may be unreliable over UDP.");
    report_warning("Some events may be lost, rendering further debugging impossible.");
    udp_warned = true;
  }
  return serial_link_open(device);
}

[[noreturn]] void error_on_device(const char *device)
{
  error_with_errno(device);
}

void remote_target_close(int)
{
  if (remote_serial_link != nullptr) {
    serial_link *link = remote_serial_link;
    // Cleared before the link is closed, so nothing run by the close still finds a link here. A
    // second call then does nothing, which remote_connect relies on after a failure.
    remote_serial_link = nullptr;
    serial_link_close(link);
  }
}

// Runs in the catcher of the connection: acknowledges what the stub sent
// before, selects threads, learns the current thread and the section
// offsets and asks why the program stopped; run control reads the reply.
int remote_start_session(ui_out *, void *)
{
  {
    // An interrupt ends the exchange at once.
    quit_at_once_depth++;
    // The guard lowers the count on an error as well, and the block ends before
    // start_on_remote_target, so the wait for the stop does not run with this raise in force.
    scope_guard lower([] { quit_at_once_depth--; });
    serial_link_write(remote_serial_link, "+", 1);
    remote_select_thread(-1, 0);
    inferior_ptid = remote_current_thread(inferior_ptid);
    remote_query_offsets();
    // Only sent, not read: remote_request would take the stop reply off the link, and
    // start_on_remote_target would then wait for one that has gone. No other packet may come
    // between the two.
    send_packet_text("?");
  }
  start_on_remote_target();
  // Above zero, as remote_connect takes a negative result for a caught error.
  return 1;
}

void remote_target_open(const char *device, int from_tty)
{
  remote_connect(device, from_tty, &remote_target_ops, 0, 0);
}

void remote_target_open_async(const char *device, int from_tty)
{
  remote_connect(device, from_tty, &remote_async_ops, 0, 1);
}

void extended_remote_target_open(const char *device, int from_tty)
{
  remote_connect(device, from_tty, &extended_remote_ops, 1, 0);
}

void extended_remote_target_open_async(const char *device, int from_tty)
{
  remote_connect(device, from_tty, &extended_async_ops, 1, 1);
}

void remote_target_detach(const char *args, int from_tty)
{
  if (args != nullptr && *args != '\0')
    report_error("Argument given to \"detach\" when remotely debugging.");
  std::string buffer = "D";
  // The string carries the packet out and the reply back. The result is not tested, so a failure
  // returned here does not keep the target from being mourned.
  remote_send_and_check(buffer);
  target_mourn_inferior();
  if (from_tty)
    print_paged("Ending remote debugging.\n");
}

void remote_target_detach_async(const char *args, int from_tty)
{
  if (args != nullptr && *args != '\0')
    report_error("Argument given to \"detach\" when remotely debugging.");
  // The handler goes first, so that the event loop does not take the reply to "D" that the shared
  // detach reads itself.
  remove_async_handler();
  remote_target_detach(args, from_tty);
}

// Names its own record, so it fits the "remote" target alone; build_remote_target_records gives
// the extended copy a mourn operation that leaves the stack as it is.
void remote_mourn()
{
  remove_target_vector(&remote_target_ops);
  clean_up_after_inferior_exit();
}

void remote_mourn_async()
{
  // Standard input comes back to the debugger before the target that
  // took it goes.
  remote_terminal_ours_async();
  remove_target_vector(&remote_async_ops);
  clean_up_after_inferior_exit();
}

// The connection stays, so that "run" can start the program again.
void extended_remote_mourn() {}

// Starts the program again on the stub, with the breakpoints out while it
// restarts, and lets it run from where it is.
void extended_remote_create_inferior(const char *, const char *, char **)
{
  // The breakpoints go out before the restart and in again after it, so none is written or removed
  // while the stub restarts. The file name, arguments and environment are not used, as "R0"
  // carries none of them.
  remove_breakpoints_from_inferior();
  extended_remote_restart();
  insert_breakpoints_into_inferior();
  clear_stepping_state();
  continue_from_address(static_cast<core_addr>(-1), TARGET_SIGNAL_0, 0);
}

void extended_remote_create_inferior_async(const char *exec_file, const char *args,
                                           char **environment)
{
  install_inferior_event_handler();
  extended_remote_create_inferior(exec_file, args, environment);
}

void remote_files_info(target_vector *)
{
  print_paged("Debugging a target over a serial line.\n");
}

void name_record(target_vector *record, const char *short_name, const char *long_name,
                 const char *doc)
{
  record->short_name = short_name;
  record->long_name = long_name;
  record->doc_text = doc;
}

}  // namespace

bool remote_request(const std::string &packet, std::string &reply)
{
  send_packet_text(packet.c_str());
  return receive_packet(reply, 0) == 0;
}

std::string remote_request_or_error(const std::string &packet)
{
  std::string reply;
  if (!remote_request(packet, reply))
    report_error("Invalid remote reply: %s", reply.c_str());
  return reply;
}

std::string hex_number_string(core_addr value)
{
  char digits[24];
  hex_number_text(digits, value);
  return digits;
}

// No reply to "R0" is read. The "?" after it gives the stub something to answer, and that answer
// is read and dropped so that it is not taken for the reply to a later packet.
void extended_remote_restart()
{
  send_packet_text("R0");
  std::string reply;
  remote_request("?", reply);
}

void open_remote_connection(const char *device, int from_tty)
{
  remote_serial_link = open_remote_link(device);
  if (remote_serial_link == nullptr)
    error_on_device(device);
  if (baud_rate != -1 && serial_link_set_baud_rate(remote_serial_link, baud_rate) != 0) {
    // Closing the link can change errno, and error_on_device takes the reason from it, so it is
    // kept across the close. The close also puts remote_serial_link back to null, by which the
    // commands tell that there is no connection.
    int saved = errno;
    remote_target_close(0);
    errno = saved;
    error_on_device(device);
  }
  serial_link_raw_mode(remote_serial_link);
  serial_link_flush_input(remote_serial_link);
  if (from_tty) {
    fputs_paged("Remote debugging using ", out_stream);
    fputs_paged(device, out_stream);
    fputs_paged("\n", out_stream);
  }
}

// Has to run before the first packet of a session: what the last stub supported, its register
// block and its breakpoints say nothing about the new one, and a thread still marked as selected
// would keep its selection packet from being sent.
void reset_remote_connection_state()
{
  reset_optional_packets();
  forget_register_reply();
  forget_planted_breakpoints();
  general_thread = -2;
  continue_thread = -2;
  use_threadinfo_query = 1;
  use_threadextra_query = 1;
  kill_pending = 0;
  inferior_ptid = process_ptid(remote_whole_target_pid);
}

// The session runs with the record already on the target stack, and a failure takes back what was
// set up: the record, the link and the waiting mode. The error is then passed on to the caller's
// catcher.
void remote_connect(const char *device, int from_tty, target_vector *record, int extended,
                    int async)
{
  if (device == nullptr || *device == '\0')
    report_error("To open a remote debug connection, you need to specify what\n"
                 "serial device is attached to the remote system\n"
                 "(e.g. /dev/ttyS0, /dev/ttya, COM1, etc.).");
  if (!async)
    wait_forever_enabled = 1;
  prepare_to_open_target(from_tty);
  // Taken off before the new link opens: remote_target_close closes whatever remote_serial_link
  // holds, so closing the old target later would take the new link with it.
  remove_target_vector(record);

  open_remote_connection(device, from_tty);
  push_target_vector(record);
  reset_remote_connection_state();
  if (async) {
    async_terminal_ours = 1;
    // Both ways out below set this back to 1; left at 0, later waits for the running program could
    // end early too.
    wait_forever_enabled = 0;
  }

  int caught = catch_exceptions(uiout, remote_start_session, nullptr,
                                "Couldn't establish connection to remote target\n",
                                RETURN_MASK_ALL);
  if (caught < 0) {
    // The error may have mourned the target already, and popping then would take another target
    // off the stack.
    if (target_is_stacked(record))
      pop_target();
    remote_target_close(0);
    // Has to come before unwind_to_catcher, after which nothing here runs.
    if (async)
      wait_forever_enabled = 1;
    unwind_to_catcher(caught);
  }
  if (async)
    wait_forever_enabled = 1;
  if (extended) {
    std::string reply;
    // Asks the stub for extended mode once the session is up, when the reply to "?" has been read.
    // The answer is read to keep the exchange in step and is not looked at.
    remote_request("!", reply);
  }
}

// Gives each record the open and mourn operations of "remote"; the other three targets overwrite
// them afterwards. The create operation is left as it was, so just the extended records get one.
void fill_remote_operations(target_vector *record)
{
  record->layer = process_layer;
  record->target_open = remote_target_open;
  record->target_close = remote_target_close;
  record->target_detach = remote_target_detach;
  record->target_resume = remote_target_resume;
  record->target_wait = await_stop_packet;
  record->target_fetch_registers = remote_fetch_registers;
  record->target_store_registers = remote_target_store_registers;
  record->target_prepare_to_store = remote_prepare_to_store;
  record->target_xfer_memory = remote_target_xfer_memory;
  record->target_files_info = remote_files_info;
  record->target_insert_breakpoint = remote_target_insert_breakpoint;
  record->target_remove_breakpoint = remote_target_remove_breakpoint;
  record->target_can_use_hw_breakpoint = remote_check_watch_resources;
  record->target_insert_hw_breakpoint = remote_insert_hw_breakpoint;
  record->target_remove_hw_breakpoint = remote_remove_hw_breakpoint;
  record->target_insert_watchpoint = remote_insert_watchpoint;
  record->target_remove_watchpoint = remote_remove_watchpoint;
  record->STOPPED_BY_WATCHPOINT = remote_stopped_by_watchpoint;
  record->target_stopped_data_address = remote_stopped_data_address;
  record->target_planted_breakpoint_at = remote_planted_breakpoint_at;
  record->target_kill = remote_kill;
  record->target_mourn_inferior = remote_mourn;
  record->target_thread_alive = remote_thread_alive;
  record->target_find_new_threads = remote_threads_info;
  record->thread_id_text = remote_thread_id_text;
  record->thread_extra_text = remote_threads_extra_info;
  record->target_stop = remote_stop;
  record->target_query = remote_target_query;
  record->target_rcmd = remote_target_monitor_command;
  record->target_load = generic_download;
  record->covers_all_memory = 1;
  record->provides_memory = 1;
  record->provides_stack = 1;
  record->provides_registers = 1;
  record->provides_execution = 1;
  record->controls_threads = 1;
  record->async_permitted = 0;
  record->magic = target_vector_magic;
}

void fill_remote_async_operations(target_vector *record)
{
  // This comes first, since it sets the open and wait operations and async_permitted among others,
  // and would undo the entries below if it came later.
  fill_remote_operations(record);
  record->target_open = remote_target_open_async;
  record->target_detach = remote_target_detach_async;
  record->target_resume = remote_target_resume_async;
  record->target_wait = await_stop_packet_async;
  record->target_terminal_inferior = remote_terminal_inferior_async;
  record->target_terminal_ours = remote_terminal_ours_async;
  record->target_kill = remote_kill_async;
  record->target_mourn_inferior = remote_mourn_async;
  record->can_async = remote_can_async;
  record->is_async = remote_is_async;
  record->set_async = remote_async;
  record->async_permitted = 1;
}

void build_remote_target_records()
{
  remote_target_ops = target_vector{};
  name_record(&remote_target_ops, "remote", "Remote serial target in wyr-specific protocol",
              "Use a remote computer via a serial line, using a wyr-specific protocol.\n"
              "Specify the serial device it is connected to\n"
              "(e.g. /dev/ttyS0, /dev/ttya, COM1, etc.).");
  fill_remote_operations(&remote_target_ops);

  remote_async_ops = target_vector{};
  name_record(&remote_async_ops, "async",
              "Remote serial target in async version of the wyr-specific protocol",
              "Use a remote computer via a serial line, using a wyr-specific protocol.\n"
              "Specify the serial device it is connected to (e.g. /dev/ttya).");
  fill_remote_async_operations(&remote_async_ops);

  // The extended records are their base's, with their own names, help,
  // open, create and mourn operations.
  extended_remote_ops = remote_target_ops;
  name_record(&extended_remote_ops, "extended-remote",
              "Extended remote serial target in wyr-specific protocol",
              "Use a remote computer via a serial line, using a wyr-specific protocol.\n"
              "Specify the serial device it is connected to (e.g. /dev/ttya).");
  extended_remote_ops.target_open = extended_remote_target_open;
  extended_remote_ops.target_create_inferior = extended_remote_create_inferior;
  extended_remote_ops.target_mourn_inferior = extended_remote_mourn;

  extended_async_ops = remote_async_ops;
  name_record(&extended_async_ops, "extended-async",
              "Extended remote serial target in async wyr-specific protocol",
              "Use a remote computer via a serial line, using an async wyr-specific protocol.\n"
              "Specify the serial device it is connected to (e.g. /dev/ttya).");
  extended_async_ops.target_open = extended_remote_target_open_async;
  extended_async_ops.target_create_inferior = extended_remote_create_inferior_async;
  extended_async_ops.target_mourn_inferior = extended_remote_mourn;
}

void register_remote_targets()
{
  // The records must be filled before they are registered, since their "target" commands are made
  // from the names and help in them.
  build_remote_target_records();
  register_target(&remote_target_ops);
  register_target(&extended_remote_ops);
  register_target(&remote_async_ops);
  register_target(&extended_async_ops);
}

// The "cisco" target record: the remote target's registers, memory and
// breakpoints over a router's TCP console.  Opening it relays the console
// until the router enters debug mode; every wait relays it again until the
// next switch, then asks why the program stopped.

#include "remote/cisco.h"

#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote_target.h"
#include "remote/serial.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "exec/run_control.h"

#include <unistd.h>

target_vector cisco_target_ops;

namespace {

void cisco_target_close(int quitting)
{
  remote_cisco_mode = 0;
  remote_target_ops.target_close(quitting);
}

void cisco_target_mourn()
{
  remove_target_vector(&cisco_target_ops);
  clean_up_after_inferior_exit();
}

// A relay that ends without the switch to debug mode ends the session: the
// target goes with it.
ptid cisco_target_wait(ptid thread, inferior_wait_status *status)
{
  relay_result result = minitelnet(STDIN_FILENO);
  if (result != relay_result::enter_debug) {
    target_mourn_inferior();
    if (result == relay_result::fatal_error)
      report_error("Debugging terminated by communications error");
    report_error("Debugging session terminated by protocol error");
  }
  send_packet_text("?");
  return await_stop_packet(thread, status);
}

// The first wait relays the console until the router enters debug mode:
// nothing is sent before it.
int cisco_start_session(ui_out *, void *)
{
  start_on_remote_target();
  return 1;
}

void cisco_target_open(const char *device, int from_tty)
{
  if (device == nullptr || *device == '\0')
    report_error("To open a remote debug connection, you need to specify what \n"
                 "device is attached to the remote system (e.g. host:port).");
  wait_forever_enabled = 1;
  prepare_to_open_target(from_tty);
  remove_target_vector(&cisco_target_ops);

  // A router's console line runs at 9600 baud unless the user said
  // otherwise; the setting keeps that value.
  if (baud_rate <= 0)
    baud_rate = 9600;
  open_remote_connection(device, from_tty);
  remote_cisco_mode = 1;
  push_target_vector(&cisco_target_ops);
  reset_remote_connection_state();

  int caught = catch_exceptions(uiout, cisco_start_session, nullptr,
                                "Couldn't establish connection to remote target\n",
                                RETURN_MASK_ALL);
  if (caught < 0) {
    if (target_is_stacked(&cisco_target_ops))
      pop_target();
    cisco_target_close(0);
    unwind_to_catcher(caught);
  }
}

}  // namespace

void register_cisco_target()
{
  cisco_target_ops = target_vector{};
  fill_remote_operations(&cisco_target_ops);
  cisco_target_ops.short_name = "cisco";
  cisco_target_ops.long_name = "Remote serial target in cisco-specific protocol";
  cisco_target_ops.doc_text =
      "Use a remote machine via TCP, using a cisco-specific protocol.\n"
      "Specify the serial device it is connected to (e.g. host:2020).";
  cisco_target_ops.target_open = cisco_target_open;
  cisco_target_ops.target_close = cisco_target_close;
  cisco_target_ops.target_wait = cisco_target_wait;
  cisco_target_ops.target_mourn_inferior = cisco_target_mourn;
  // A router's stub is interrupted through its console, answers no queries
  // and runs no monitor commands; its threads are not the debugger's.
  cisco_target_ops.target_stop = nullptr;
  cisco_target_ops.target_query = nullptr;
  cisco_target_ops.target_rcmd = nullptr;
  cisco_target_ops.controls_threads = 0;
  register_target(&cisco_target_ops);
}

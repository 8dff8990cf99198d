// The asynchronous remote targets' side of the event loop: whether the
// link can serve it, the handler that hands the stub's replies to run
// control's callback, and who holds the terminal while the program runs,
// with the interrupt key routed to the stub meanwhile.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/serial.h"

#include "cli/cli.h"
#include "core/errors.h"
#include "core/event_loop.h"
#include "core/top/event_top.h"
#include "core/signal_install.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "exec/run_control.h"

#include <csignal>

namespace {

target_event_callback async_client_callback = nullptr;
void *async_client_context = nullptr;

void remote_async_serial_handler(serial_link *, void *)
{
  if (async_client_callback != nullptr)
    async_client_callback(1, async_client_context);
}

// While a foreground command runs the program, the first interrupt asks the
// stub to stop it and the second offers to give up waiting.  The signal
// handlers only mark deferred handlers; both are made before the signal
// can come, so that no handler allocates.
deferred_signal_handler *interrupt_handler = nullptr;
deferred_signal_handler *give_up_handler = nullptr;
struct sigaction normal_interrupt_action = {};
bool interrupt_routed = false;

void remote_interrupt_async(void *)
{
  if (remote_debug)
    stream_fputs("remote_interrupt called\n", log_stream);
  active_target.target_stop();
}

void remote_sigint_twice_handler_async(int)
{
  sigaction(SIGINT, &normal_interrupt_action, nullptr);
  mark_deferred_signal_handler(give_up_handler);
}

void remote_sigint_handler_async(int)
{
  install_signal_handler(SIGINT, remote_sigint_twice_handler_async);
  mark_deferred_signal_handler(interrupt_handler);
}

void install_remote_sigint_handlers()
{
  if (interrupt_routed)
    return;
  interrupt_handler = new_deferred_signal_handler(remote_interrupt_async, nullptr);
  give_up_handler = new_deferred_signal_handler(quit_request_handler, nullptr);
  install_signal_handler(SIGINT, remote_sigint_handler_async, &normal_interrupt_action);
  interrupt_routed = true;
}

void remove_remote_sigint_handlers()
{
  if (!interrupt_routed)
    return;
  sigaction(SIGINT, &normal_interrupt_action, nullptr);
  interrupt_routed = false;
  free_deferred_signal_handler(&interrupt_handler);
  free_deferred_signal_handler(&give_up_handler);
}

}  // namespace

int remote_can_async()
{
  return active_target.async_permitted && remote_serial_link != nullptr &&
         serial_link_can_async(remote_serial_link);
}

int remote_is_async()
{
  return active_target.async_permitted && remote_serial_link != nullptr &&
         serial_link_is_async(remote_serial_link);
}

void remote_async(target_event_callback callback, void *context)
{
  if (!active_target.async_permitted)
    report_internal_error(__FILE__, __LINE__, "Calling remote_async when async is masked");
  if (remote_serial_link == nullptr)
    return;
  if (callback != nullptr) {
    async_client_callback = callback;
    async_client_context = context;
    serial_link_set_async_handler(remote_serial_link, remote_async_serial_handler, nullptr);
  } else {
    serial_link_set_async_handler(remote_serial_link, nullptr, nullptr);
  }
}

void remove_async_handler()
{
  if (remote_is_async())
    remote_async(nullptr, nullptr);
}

void remote_terminal_inferior_async()
{
  if (sync_execution && async_terminal_ours) {
    unwatch_fd(0);
    async_terminal_ours = 0;
    install_remote_sigint_handlers();
  }
}

void remote_terminal_ours_async()
{
  if (sync_execution && !async_terminal_ours) {
    remove_remote_sigint_handlers();
    watch_fd(0, stdin_event_handler, nullptr);
    async_terminal_ours = 1;
  }
}

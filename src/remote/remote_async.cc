// The asynchronous remote targets' side of the event loop: whether the
// link can serve it, the handler that hands the stub's replies to run
// control's callback, and who holds the terminal while the program runs.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/serial.h"

#include "core/errors.h"
#include "core/event_loop.h"
#include "core/top/event_top.h"
#include "core/top_level.h"

namespace {

target_event_callback async_client_callback = nullptr;
void *async_client_context = nullptr;

void remote_async_serial_handler(serial_link *, void *)
{
  if (async_client_callback != nullptr)
    async_client_callback(1, async_client_context);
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
  }
}

void remote_terminal_ours_async()
{
  if (sync_execution && !async_terminal_ours) {
    watch_fd(0, stdin_event_handler, nullptr);
    async_terminal_ours = 1;
  }
}

// A libFuzzer target for the remote target's decoders: the input after its
// first byte is what a stub answers, one reply per line, each sent as a
// well-framed packet after an acknowledgement, and the first byte chooses
// the operation that reads them to the end of the connection: the stop-reply wait (plain or
// asynchronous), the register fetch, a memory read, the thread list, the
// thread description, the offsets query, the symbol service or a monitor
// command.  Warnings, errors and give-ups are expected; crashes, hangs and
// writes past a buffer are not.  Not part of the build or of CI.
//
// Built and run bounded by bench/fuzz_bounded.sh, or by hand as
// bench/fuzz_packet_receiver.cc says, with this file's name.

#include "fuzz_socket.h"
#include "quiet_streams.h"

#include "core/errors.h"
#include "core/startup/startup.h"
#include "core/ui_file.h"
#include "exec/regcache.h"
#include "exec/target.h"
#include "exec/threads.h"
#include "remote/packet_framing.h"
#include "remote/protocol_state.h"
#include "remote/remote.h"
#include "remote/remote_target.h"
#include "remote/serial.h"
#include "remote/packet_frame.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void set_up_once()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  // The i386 vector, the serial interfaces and the remote records, as
  // start-up leaves them.
  initialize_everything("wyr");
  quiet_standard_streams();
  signal(SIGPIPE, SIG_IGN);
  target_out_stream = out_stream;
  // Polls only: a reply that is not there gives up at once.
  remote_timeout = 0;
}

void run_operation(int mode)
{
  inferior_wait_status status{};
  unsigned char bytes[600];
  switch (mode % 9) {
  case 0:
    // A wait with nothing left to read would wait for ever: the last
    // reply the input gives must be taken by then, so the wait polls.
    wait_forever_enabled = 0;
    await_stop_packet_async(minus_one_ptid, &status);
    break;
  case 1:
    invalidate_all_registers();
    remote_fetch_registers(-1);
    break;
  case 2:
    remote_read_memory_packets(0x1000, bytes, sizeof bytes);
    break;
  case 3:
    remote_threads_info();
    break;
  case 4: {
    thread_record *thread = new_thread_record({7, 0, 0});
    remote_threads_extra_info(thread);
    break;
  }
  case 5:
    remote_query_offsets();
    break;
  case 6:
    remote_symbol_lookup_loop();
    break;
  case 7:
    remote_target_monitor_command("status", out_stream);
    break;
  default:
    remote_write_bytes(0x2000, bytes, 300);
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  set_up_once();
  if (size < 1)
    return 0;
  int mode = data[0];
  std::string input(reinterpret_cast<const char *>(data + 1), size - 1);

  std::string wire;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    wire += "+" + packet_frame(input.substr(start, end - start));
    start = end + 1;
  }

  int ends[2];
  if (!socket_pair_holding(wire, ends))
    return 0;
  // The stub's end closes once it has sent everything: the replies are
  // read to the end of the connection, and the acknowledgements, which
  // nobody reads, fail instead of filling the socket.
  close(ends[1]);
  remote_serial_link = serial_link_adopt_fd("tcp", ends[0]);
  reset_optional_packets();
  general_thread = continue_thread = 0;
  use_threadinfo_query = use_threadextra_query = 1;
  clear_thread_list();

  try {
    run_operation(mode);
  } catch (const wyr_exception &) {
  }

  if (remote_serial_link != nullptr)
    serial_link_close(remote_serial_link);
  remote_serial_link = nullptr;
  clear_thread_list();
  return 0;
}

// Running a remote program: the resume packets, the interrupt sent while
// it runs, the wait for its stop reply and the decoding of every reply
// form into a wait status, registers and thread and watchpoint facts, the
// program's console output, and the kill packet.

#include "remote/remote_target.h"

#include "remote/cisco.h"
#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/protocol_state.h"
#include "remote/serial.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/execution_control.h"
#include "core/startup_settings.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec.h"
#include "exec/regcache.h"
#include "exec/run_control.h"
#include "values/value_object.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Kept so that an empty reply to a resume with a signal can be answered by repeating the same
// resume without one; decode_stop_reply clears it when it does.
int last_sent_signal = 0;
int last_sent_step = 0;
int stopped_by_watchpoint = 0;
core_addr watch_data_address = 0;
// 1 after a reply with a 'k' suffix, 0 after one with 'p'; read_cisco_mode compares it with the
// new suffix to notice a change.
int cisco_kernel_mode = 0;
int remote_break = 0;

namespace {

// What goes into the kind of an inferior_wait_status; wait_ignore ends an asynchronous wait that
// brought console output and no stop.
enum wait_kind : int {
  wait_exited = 0,
  wait_stopped = 1,
  wait_signalled = 2,
  wait_ignore = 10,
};

bool is_hex_digit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Two hex digits, high nibble first: signal 17 gives "11". Bits above the low eight are dropped.
std::string signal_digits(int signal)
{
  char digits[3] = {static_cast<char>(nibble_to_hex((signal >> 4) & 0xf)),
                    static_cast<char>(nibble_to_hex(signal & 0xf)), '\0'};
  return digits;
}

// The capital letters carry a signal and the small ones do not: a step with signal 5 sends "S05",
// a plain step "s", a plain continue "c".
void send_resume_packet(int step, int signal)
{
  std::string packet = signal != 0 ? std::string(step ? "S" : "C") + signal_digits(signal)
                                   : std::string(step ? "s" : "c");
  send_packet_text(packet.c_str());
}

// The two hex digits at REPLY[1]; -1 when they are not there.
int reply_signal(const std::string &reply)
{
  if (reply.size() < 3 || !is_hex_digit(reply[1]) || !is_hex_digit(reply[2]))
    return -1;
  return hex_digit_value(reply[1]) * 16 + hex_digit_value(reply[2]);
}

// Leaves *POS on the first character that is no hex digit. With no digit at all it returns 0 and
// *POS stays put, which is how read_stop_fields tells a named field from a numbered one.
unsigned long read_hex(const std::string &reply, std::size_t *pos)
{
  unsigned long value = 0;
  while (*pos < reply.size() && is_hex_digit(reply[*pos]))
    value = value * 16 + static_cast<unsigned long>(hex_digit_value(reply[(*pos)++]));
  return value;
}

void set_cisco_mode_variable(const char *text)
{
  set_convenience_var(find_or_create_convenience_var("cisco_kernel_mode"),
                      string_value_from_text(text));
}

// Interrupts while a stop reply is awaited: the first asks the stub to
// stop the program, the second offers to give up.  The SIGINT handler only
// requests a quit; the wait's reads ask this hook whenever they wake.
int interrupts_seen = 0;

// Returns 0 in each case, also after asking the stub to stop, because the stop reply still has to
// be read. The second interrupt resets the count, so if the user chooses to go on waiting, the
// next one asks the stub again.
int remote_interrupt_poll(int)
{
  if (!quit_requested)
    return 0;
  quit_requested = 0;
  if (interrupts_seen == 0) {
    interrupts_seen = 1;
    if (remote_debug)
      stream_fputs("remote_interrupt called\n", log_stream);
    active_target.target_stop();
    return 0;
  }
  interrupts_seen = 0;
  ask_give_up_waiting();
  return 0;
}

// Routes interrupts to the stub while a stop reply is awaited.
struct interrupt_routing {
  int (*saved)(int);
  // The old hook is saved even when ROUTE is false, so the destructor can restore it without
  // knowing which case it was.
  explicit interrupt_routing(bool route) : saved(serial_ui_poll_hook)
  {
    if (route) {
      // The count starts afresh with each packet awaited, so an interrupt before a console output
      // packet does not count towards the one after it.
      interrupts_seen = 0;
      serial_ui_poll_hook = remote_interrupt_poll;
    }
  }
  ~interrupt_routing() { serial_ui_poll_hook = saved; }
  interrupt_routing(const interrupt_routing &) = delete;
  interrupt_routing &operator=(const interrupt_routing &) = delete;
};

// One register field of a "T" reply: NUMBER at REPLY[*POS] (the colon).
void take_register_field(const std::string &reply, std::size_t *pos, unsigned long number,
                         bool async)
{
  remote_protocol_layout *layout = current_remote_layout();
  protocol_register *reg = packet_reg_from_pnum(layout, static_cast<std::int64_t>(number));
  std::size_t value_at = *pos + 1;
  // Only registers of the "g" packet are the stub's to report.
  if (reg == nullptr || !reg->in_g_packet) {
    // The value of a register that cannot be taken is skipped up to its semicolon, so that the
    // caller can go on with the next field.
    std::string rest = reply.substr(value_at);
    if (async)
      report_warning("Remote sent bad register number %ld: %s\nPacket: '%s'\n",
                     static_cast<long>(number), rest.c_str(), reply.c_str());
    else
      report_warning("Remote sent bad register number %s: %s\nPacket: '%s'\n",
                     hex_number_string(number).c_str(), rest.c_str(), reply.c_str());
    std::size_t semicolon = reply.find(';', value_at);
    *pos = semicolon == std::string::npos ? reply.size() : semicolon;
    return;
  }
  int size = wyrarch_register_raw_size(current_wyrarch, reg->regnum);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max(size, 1)), 0);
  int got = 0;
  std::size_t at = value_at;
  // Takes whole digit pairs only, and no more than the register holds: for a four-byte register
  // "78563412" gives the bytes 78 56 34 12 in the order sent. Surplus digits stay unread, and the
  // caller then finds no semicolon and gives up the rest of the reply.
  while (got < size && at + 1 < reply.size() && is_hex_digit(reply[at]) &&
         is_hex_digit(reply[at + 1])) {
    bytes[static_cast<std::size_t>(got++)] =
        static_cast<unsigned char>(hex_digit_value(reply[at]) * 16 + hex_digit_value(reply[at + 1]));
    at += 2;
  }
  *pos = at;
  // A short value is not stored, so the register cache never gets a register padded with zeros
  // from here.
  if (got < size) {
    report_warning("Remote reply is too short: %s", reply.c_str());
    return;
  }
  fill_register_from_target(reg->regnum, bytes.data());
}

// The fields of a "T" reply from its fourth character; THREAD gets the
// reported thread.
void read_stop_fields(const std::string &reply, int *thread, bool async)
{
  // Skips the 'T' and the two signal digits.
  std::size_t pos = 3;
  while (pos < reply.size()) {
    std::size_t p = pos;
    unsigned long number = 0;
    bool numbered = false;
    // "awatch" begins with a hex digit: without this test it would be read as register number 0xa
    // followed by a missing colon.
    if (reply.compare(pos, 6, "awatch") != 0) {
      number = read_hex(reply, &p);
      numbered = p > pos;
    }
    if (numbered) {
      if (p >= reply.size() || reply[p] != ':') {
        report_warning("Malformed packet(b) (missing colon): %s\nPacket: '%s'\n",
                       reply.c_str() + p, reply.c_str());
        return;
      }
      take_register_field(reply, &p, number, async);
    } else {
      std::size_t colon = reply.find(':', pos);
      if (colon == std::string::npos) {
        report_warning("Malformed packet(a) (missing colon): %s\nPacket: '%s'\n",
                       reply.c_str() + pos, reply.c_str());
        return;
      }
      std::string key = reply.substr(pos, colon - pos);
      // The comparison runs for the length of the received key, so a shortened key such as "thr"
      // matches as well.
      auto names = [&key](const char *name) {
        return std::strncmp(key.c_str(), name, key.size()) == 0;
      };
      p = colon + 1;
      if (names("thread")) {
        *thread = static_cast<int>(read_hex(reply, &p));
        record_current_thread(*thread);
      } else if (names("watch") || names("rwatch") || names("awatch")) {
        stopped_by_watchpoint = 1;
        watch_data_address = static_cast<core_addr>(read_hex(reply, &p));
      } else {
        // A field with an unknown name is passed over without a warning, so a stub may send more
        // than is understood here.
        std::size_t semicolon = reply.find(';', p);
        p = semicolon == std::string::npos ? reply.size() : semicolon;
      }
    }
    // Each field needs its semicolon, the last one too, as in "T05thread:1f;". Reading stops at
    // the first field without one, but what earlier fields set stays set and the reply still
    // counts as a stop.
    if (p >= reply.size() || reply[p] != ';') {
      report_warning("Remote register badly formatted: %s", reply.c_str());
      report_warning("            here: %s", reply.c_str() + std::min(p, reply.size()));
      return;
    }
    pos = p + 1;
  }
}

// The process-or-kernel suffix of a Cisco stub's "S" and "T" replies.
void read_cisco_mode(const std::string &reply, int *thread)
{
  // A plain "S05" has no suffix and leaves mode and thread alone. "S05p1f" means process mode and
  // thread 0x1f, which is 31.
  if (reply.size() < 4)
    return;
  if (reply[3] == 'p') {
    // The convenience variable is written only when the mode changes, not at each stop.
    if (cisco_kernel_mode == 1)
      set_cisco_mode_variable("PDEBUG-");
    cisco_kernel_mode = 0;
    std::size_t pos = 4;
    *thread = static_cast<int>(read_hex(reply, &pos));
    record_current_thread(*thread);
  } else if (reply[3] == 'k') {
    if (cisco_kernel_mode == 0)
      set_cisco_mode_variable("KDEBUG-");
    cisco_kernel_mode = 1;
  }
}

// Decodes one reply to a resume: true when it ends the wait.
bool decode_stop_reply(const std::string &reply, inferior_wait_status *status, int *thread,
                       bool async)
{
  char letter = reply.empty() ? '\0' : reply[0];
  // A stop reply without its two digits is no stop: the wait goes on.
  int value = std::strchr("TSWXN", letter) != nullptr && letter != '\0' ? reply_signal(reply) : 0;
  // '?' is no reply letter, so the switch takes the default case, which warns and keeps waiting.
  if (value < 0)
    letter = '?';
  switch (letter) {
  case 'E':
    // An error reply does not end the wait; the loop in wait_for_stop_reply reads on.
    report_warning("Remote failure reply: %s", reply.c_str());
    return false;
  case 'T':
    read_stop_fields(reply, thread, async);
    [[fallthrough]];
  case 'S':
    *status = {wait_stopped, value};
    read_cisco_mode(reply, thread);
    return true;
  case 'W':
    *status = {wait_exited, value};
    return true;
  case 'X':
    *status = {wait_signalled, value};
    // The program is already gone, so a later remote_kill only cleans up and sends no "k".
    kill_pending = 1;
    return true;
  case 'N':
    *status = {wait_stopped, value};
    cisco_relocation_reply(reply, async);
    return true;
  case 'O':
    print_console_output_packet(reply.c_str() + 1);
    // An asynchronous wait returns after each output packet with a status to be ignored, which
    // lets its caller get back to the event loop. A synchronous one prints and reads on.
    if (async) {
      *status = {wait_ignore, 0};
      return true;
    }
    return false;
  case '\0':
    // An empty reply is how a stub says it does not know a packet. After a resume with a signal,
    // the same step or continue is sent again without it. Clearing last_sent_signal first makes a
    // second empty reply fall through to the warning instead of resending forever.
    if (last_sent_signal != 0) {
      active_target.target_terminal_ours_for_output();
      print_paged("Can't send signals to this remote system.  %s not sent.\n",
                  signal_short_name(last_sent_signal));
      last_sent_signal = 0;
      active_target.target_terminal_inferior();
      send_resume_packet(last_sent_step, 0);
      return false;
    }
    [[fallthrough]];
  default:
    report_warning("Invalid remote reply: %s", reply.c_str());
    return false;
  }
}

ptid wait_for_stop_reply(inferior_wait_status *status, bool async)
{
  *status = {wait_exited, 0};
  int thread = -1;
  // When the event loop serves the link, the handlers in the asynchronous target's code take the
  // interrupts, so the poll hook is left as it was.
  bool route = !async || !remote_is_async();
  bool forever = !async || wait_forever_enabled;
  // Cleared once for an asynchronous wait, but before each packet of a synchronous one.
  if (async)
    stopped_by_watchpoint = 0;
  std::string reply;
  for (;;) {
    {
      // The inner block ends before the reply is decoded, so interrupts are routed to the stub
      // only during the read itself.
      interrupt_routing routing(route);
      if (!async)
        stopped_by_watchpoint = 0;
      // A wait with a limit (an asynchronous target connecting) ends
      // when the reply does not come.
      if (receive_packet(reply, forever ? 1 : 0) != 0 && !forever)
        report_error("Invalid remote reply: %s", reply.c_str());
    }
    if (decode_stop_reply(reply, status, &thread, async))
      break;
  }
  // A reply that names no thread is taken to be about the current inferior_ptid.
  return thread != -1 ? process_ptid(thread) : inferior_ptid;
}

}  // namespace

// The thread is selected before the resume packet goes out, since that packet names none; a pid of
// -1 is passed on as 0. Signal and step are recorded for decode_stop_reply, which may have to
// repeat the resume.
void remote_target_resume(ptid thread, int step, target_signal_number signal)
{
  int pid = thread.pid == -1 ? 0 : thread.pid;
  remote_select_thread(pid, 0);
  last_sent_signal = signal;
  last_sent_step = step;
  send_resume_packet(step, signal);
}

void remote_target_resume_async(ptid thread, int step, target_signal_number signal)
{
  remote_target_resume(thread, step, signal);
  install_inferior_event_handler();
}

// Does nothing unless both the event loop and the target can work asynchronously. The program is
// marked as running asynchronously only once the target confirms that it took the handler.
void install_inferior_event_handler()
{
  if (!event_loop_enabled || !active_target.can_async())
    return;
  active_target.set_async(inferior_event_dispatch, nullptr);
  if (active_target.is_async())
    program_running_async = 1;
}

ptid await_stop_packet(ptid, inferior_wait_status *status)
{
  return wait_for_stop_reply(status, false);
}

ptid await_stop_packet_async(ptid, inferior_wait_status *status)
{
  return wait_for_stop_reply(status, true);
}

// Only asks for the stop and waits for nothing; the stop reply arrives through the wait already
// under way. The interrupt is a single raw byte, not a framed packet.
void remote_stop()
{
  if (remote_debug)
    stream_fputs("remote_stop called\n", log_stream);
  if (remote_break)
    serial_link_send_break(remote_serial_link);
  else
    serial_link_write(remote_serial_link, "\003", 1);
}

// On yes this does not return: the target is cleaned up and control unwinds to the catcher. On no
// the program gets the terminal back and the interrupted wait continues.
void ask_give_up_waiting()
{
  active_target.target_terminal_ours();
  if (ask_yes_no("Interrupted while waiting for the program.\n"
                 "Give up (and stop debugging it)? ")) {
    target_mourn_inferior();
    unwind_to_catcher(RETURN_QUIT);
  }
  active_target.target_terminal_inferior();
}

// "4f4b" prints "OK". An odd last digit is dropped, and a zero byte ends the printed text because
// it is passed on as a C string.
void print_console_output_packet(const char *hex)
{
  std::size_t length = std::strlen(hex);
  std::string text;
  text.reserve(length / 2);
  for (std::size_t i = 0; i + 1 < length; i += 2)
    text.push_back(static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1])));
  fputs_paged(text.c_str(), target_out_stream);
  stream_flush(target_out_stream);
}

void remote_kill()
{
  // Set by an 'X' reply: the program has died already, so only the cleanup is left.
  if (kill_pending) {
    kill_pending = 0;
    target_mourn_inferior();
    return;
  }
  // An unresponsive stub does not stop the kill.
  guarded_call(
      [] {
        send_packet_text("k");
        return 0;
      },
      "", RETURN_MASK_ERROR);
  target_mourn_inferior();
}

void remote_kill_async()
{
  // Taken off first, while remote_serial_link is still there to take it off from; the cleanup in
  // remote_kill comes after.
  remove_async_handler();
  remote_kill();
}

void register_remote_break_setting()
{
  command_roots &roots = command_list_roots;
  register_set_show_on_off("remotebreak", hc_none, &remote_break,
                           "Set whether to send break if interrupted.\n",
                           "Show whether to send break if interrupted.\n", nullptr, nullptr,
                           &roots.set_list, &roots.show_list);
}

// Trace runs on the target: tstart downloads every tracepoint with its
// encoded actions and starts the run, tstop and tstatus control and ask
// about it, and tfind selects a recorded trace frame, after which the
// target answers register and memory reads from that frame.

#include "remote/trace_runs.h"

#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/remote_target.h"
#include "remote/tracepoint.h"
#include "remote/tracepoint_actions.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/interps.h"
#include "core/top/top.h"
#include "core/top_level.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/regcache.h"
#include "objfile-lib/kaz_section.h"
#include "remote/protocol_state.h"
#include "symtab/line_locations.h"
#include "symtab/location_specs.h"
#include "symtab/symbols.h"
#include "values/value_print.h"
#include "values/values.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every trace reply and request fits in this.
constexpr std::size_t trace_packet_size = 2048;

// The range of the last "tfind line", which the next one without line
// information reuses.
core_addr line_range_start = 0;
// Exclusive end of that range: a line with start == end holds no code, and the request built from
// these two sends line_range_end - 1.
core_addr line_range_end = 0;

// Commands call this before their first packet, so a session with another kind of target gets this
// message instead of stray trace requests.
void require_remote_target()
{
  if (!current_speaks_remote_protocol())
    report_error("Trace can only be run on remote targets.");
}

// Hex without a prefix, padded to at least eight digits: 0x1234 becomes "00001234". A larger
// address simply takes more digits, and the buffer has room for the sixteen of a 64-bit value.
std::string address_text(core_addr address)
{
  char text[24];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(address));
  return text;
}

// Sends REQUEST and waits for a reply that is neither console output nor
// an error.
std::string trace_request(const std::string &request)
{
  send_packet_text(request.c_str());
  return await_trace_reply();
}

// ERROR is used for a reply that is neither "OK", empty nor an 'E' reply; those last two have
// already raised their own messages inside await_trace_reply.
void expect_ok(const std::string &request, const char *error)
{
  if (trace_request(request) != "OK")
    report_error("%s", error);
}

// Same check as expect_ok, but the message quotes the reply, which suits requests where an odd
// answer says more than a fixed text.
void expect_ok_or_bogus(const std::string &request)
{
  std::string reply = trace_request(request);
  if (reply != "OK")
    report_error("Bogus reply from target: %s", reply.c_str());
}

// Sends one tracepoint as a chain of packets in which a trailing "-" promises another. Tracepoint
// 2 at 0x1234, enabled, with no steps, no pass limit and the single item "R03", goes out as
// "QTDP:2:00001234:E:0:0-" and then "QTDP:-2:00001234:R03". Each packet must be acknowledged
// before the next is sent.
void download_tracepoint(tracepoint_record *t)
{
  const std::string address = address_text(t->address);
  char definition[128];
  std::snprintf(definition, sizeof definition, "QTDP:%x:%s:%c:%lx:%x", t->number, address.c_str(),
                t->enabled ? 'E' : 'D', static_cast<unsigned long>(t->step_count), t->pass_count);
  // Encoding can raise on a bad action line. It runs before the definition is sent, so the target
  // is not left waiting for a continuation of this tracepoint.
  encoded_actions items;
  if (!t->actions.empty())
    items = encode_tracepoint_actions(t);
  // Decided by the encoded items and not by the action lines: a list holding only comments encodes
  // to nothing and must not announce more packets.
  const bool more = !items.hit_items.empty() || !items.stepping_items.empty();
  expect_ok(std::string(definition) + (more ? "-" : ""), "Target does not support tracepoints.");

  char head_text[64];
  std::snprintf(head_text, sizeof head_text, "QTDP:-%x:%s:", t->number, address.c_str());
  const std::string head = head_text;
  const std::size_t hits = items.hit_items.size();
  const std::size_t steps = items.stepping_items.size();
  // A hit item needs the "-" when another hit item or a stepping item follows. With two hit items
  // and one stepping item the endings are "-", "-" and none.
  for (std::size_t i = 0; i < hits; i++)
    expect_ok(head + items.hit_items[i] + (i + 1 < hits || steps > 0 ? "-" : ""),
              "Error on target while setting tracepoints.");
  // The "S" goes on the first stepping item alone and marks where the stepping items begin; those
  // after it belong to the same group.
  for (std::size_t i = 0; i < steps; i++)
    expect_ok(head + (i == 0 ? "S" : "") + items.stepping_items[i] + (i + 1 < steps ? "-" : ""),
              "Error on target while setting tracepoints.");
}

// The order matters: reset the target, define the tracepoints, name the read-only ranges, then
// start. The debugger's own state changes only after QTStart is acknowledged, so an error on the
// way leaves the selected frame and trace_run_active as they were.
void start_trace_collection(const char *, int from_tty)
{
  suppress_command_repeat();
  require_remote_target();
  // QTinit drops the tracepoints the target already holds, so it has to come before the downloads.
  expect_ok("QTinit", "Target does not support this command.");
  for (tracepoint_record *t = tracepoint_chain; t != nullptr; t = t->next)
    download_tracepoint(t);
  download_read_only_ranges();
  expect_ok_or_bogus("QTStart");
  // -1 means that no trace frame is selected; a new run makes any earlier selection meaningless.
  set_trace_frame_var(-1);
  set_frame_tracepoint_var(-1);
  update_trace_frame_variables(static_cast<core_addr>(-1));
  trace_run_active = 1;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(1, from_tty);
}

// The flag is cleared and the hook told only once the target has confirmed the stop, so a failed
// request leaves the run marked as it was.
void stop_trace_collection(const char *, int from_tty)
{
  require_remote_target();
  expect_ok_or_bogus("QTStop");
  trace_run_active = 0;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(0, from_tty);
}

void trace_status_query_command(const char *, int)
{
  require_remote_target();
  std::string reply = trace_request("qTStatus");
  // The size test comes first because both characters are then indexed. "T0" and "T1" are
  // accepted, also with more text behind them, and the digit becomes the new value of
  // trace_run_active.
  if (reply.size() < 2 || reply[0] != 'T' || (reply[1] != '0' && reply[1] != '1'))
    report_error("Bogus reply from target: %s", reply.c_str());
  trace_run_active = reply[1] - '0';
}

// Declared ahead because it and select_frame_number call each other.
void find_frame_request(const std::string &request, int from_tty);

// FRAME goes out as unsigned hex, so 26 is sent as "1a" and -1, which asks for no frame, as
// "ffffffff".
void select_frame_number(int frame, int from_tty)
{
  char request[32];
  std::snprintf(request, sizeof request, "QTFrame:%x", static_cast<unsigned>(frame));
  find_frame_request(request, from_tty);
}

// A non-interactive search that found nothing goes back to live
// debugging; a reply of "no frame" to that request is the de-selection
// itself and never starts another.
int resetting_selection = 0;

// Common end of the tfind commands: sends the request, then brings the debugger's cached frames,
// registers and convenience variables into line with the frame the target chose. With FROM_TTY set
// it also shows the new place.
void find_frame_request(const std::string &request, int from_tty)
{
  // The old place must be noted before the request goes out: afterwards the target answers
  // register reads from the new trace frame, and the frame chain is discarded below.
  frame_key old_key{};
  bool had_frame = false;
  symbol *old_function = nullptr;
  if (selected_frame_if_any() != nullptr) {
    old_key = frame_id_of_frame(innermost_frame());
    had_frame = true;
    old_function = function_symbol_for_pc(read_current_pc());
  }

  trace_frame_reply found = parse_trace_frame_reply(trace_request(request).c_str());
  // frame_given separates an explicit "F-1", a search without a result, from a bare "OK", which
  // also leaves frame at -1 but goes straight to the de-selection below.
  if (found.frame == -1 && found.frame_given) {
    // An interactive search that finds nothing raises before any local state is touched, so the
    // user stays on the frame selected before.
    if (from_tty)
      report_error("Target failed to find requested trace frame.");
    if (info_verbose)
      print_paged("End of trace buffer.\n");
    if (!resetting_selection) {
      resetting_selection = 1;
      // Clears the flag whether the nested request returns or raises. Left at 1, it would make a
      // later failed search skip its own request for frame -1.
      struct reset_guard {
        ~reset_guard() { resetting_selection = 0; }
      } guard;
      // The nested call does the whole de-selection, variables included, so nothing remains to be
      // done here.
      select_frame_number(-1, 0);
      return;
    }
  }
  const long frame_number = found.frame;
  const long tracepoint_number = found.tracepoint;

  // Cached frames and registers still describe the old place. They must go before
  // get_selected_frame and read_current_pc below, which would otherwise work from stale values.
  discard_frame_chain();
  invalidate_all_registers();
  set_selected_frame(nullptr);
  set_trace_frame_var(static_cast<int>(frame_number));
  set_frame_tracepoint_var(static_cast<int>(tracepoint_number));
  if (frame_number == -1) {
    update_trace_frame_variables(static_cast<core_addr>(-1));
    return;
  }
  frame_record *frame = get_selected_frame();
  update_trace_frame_variables(read_current_pc());
  if (!from_tty)
    return;
  // A move within the same function and frame prints just the source line; anything else prints
  // the location too. If no frame was selected before, old_function is null, so the short form
  // appears only when the new pc has no function either.
  const bool same_place = function_symbol_for_pc(read_current_pc()) == old_function &&
                          (!had_frame || frame_keys_equal(old_key, frame_id_of_frame(frame)));
  display_stack_frame(frame, shown_frame_level(frame),
                      same_place ? print_source_only : print_source_and_location);
  show_automatic_displays();
}

// Without an argument it steps forward: from no selection (-1) to frame 0, from frame 4 to 5. "-"
// steps back, and other text is evaluated as a frame number.
void select_trace_frame_command(const char *text, int from_tty)
{
  require_remote_target();
  if (trace_find_hook != nullptr)
    trace_find_hook(text, from_tty);
  int frame = 0;
  if (text == nullptr || *text == '\0') {
    frame = selected_trace_frame + 1;
  } else if (std::strcmp(text, "-") == 0) {
    // Stepping back from -1 would give -2, so it is refused here with a clearer message than the
    // range check below.
    if (selected_trace_frame == -1)
      report_error("not debugging trace buffer");
    // Only interactive use is stopped at frame 0; a script goes on to -1, which de-selects the
    // frame and so lets a backward loop end.
    if (from_tty && selected_trace_frame == 0)
      report_error("already at start of trace buffer");
    frame = selected_trace_frame - 1;
  } else {
    frame = static_cast<int>(eval_text_as_integer(text));
  }
  // -1 is let through on purpose, being the request for no frame; -2 and below raise.
  if (frame < -1)
    report_error("invalid input (%d is less than zero)", frame);
  select_frame_number(frame, from_tty);
}

void find_first_frame_command(const char *, int from_tty)
{
  select_trace_frame_command("0", from_tty);
}

// Serves both "tfind none" and "tfind end". The text "-1" takes the numeric path of
// select_trace_frame_command, so the hook sees it like a typed argument.
void find_frame_none_command(const char *, int from_tty)
{
  select_trace_frame_command("-1", from_tty);
}

void find_frame_by_pc_command(const char *text, int from_tty)
{
  require_remote_target();
  // With a trace frame selected the current pc is that frame's, so the default looks for another
  // frame at the same address.
  core_addr pc = text == nullptr || *text == '\0' ? read_current_pc() : eval_text_as_address(text);
  find_frame_request("QTFrame:pc:" + address_text(pc), from_tty);
}

void find_frame_by_tracepoint_command(const char *text, int from_tty)
{
  require_remote_target();
  int number = 0;
  if (text == nullptr || *text == '\0') {
    // With no frame selected there is no tracepoint to default to, and -1 must not be sent as if
    // it were a number.
    if (selected_frame_tracepoint == -1)
      report_error("No current tracepoint -- please supply an argument.");
    number = selected_frame_tracepoint;
  } else {
    number = static_cast<int>(eval_text_as_integer(text));
  }
  char request[48];
  std::snprintf(request, sizeof request, "QTFrame:tdp:%x", static_cast<unsigned>(number));
  find_frame_request(request, from_tty);
}

// The two addresses of "tfind range" and "tfind outside": A,B or A alone
// (A and A + 1).
void find_frame_between(const char *text, int from_tty, const char *kind)
{
  // KIND is used both in the usage text and as the word in the packet, so it has to be the
  // protocol's own "range" or "outside".
  require_remote_target();
  if (text == nullptr || *text == '\0') {
    print_paged("Usage: tfind %s <startaddr>,<endaddr>\n", kind);
    return;
  }
  core_addr start = 0, end = 0;
  // The split is at the first comma, and blanks after it are skipped: "0x100, 0x200" sends
  // "QTFrame:range:00000100:00000200".
  if (const char *comma = std::strchr(text, ',')) {
    std::string first(text, static_cast<std::size_t>(comma - text));
    const char *second = comma + 1;
    while (*second == ' ' || *second == '\t')
      second++;
    start = eval_text_as_address(first.c_str());
    end = eval_text_as_address(second);
  } else {
    start = eval_text_as_address(text);
    end = start + 1;
  }
  find_frame_request(std::string("QTFrame:") + kind + ":" + address_text(start) + ":" +
                         address_text(end),
                     from_tty);
}

void find_frame_in_range_command(const char *text, int from_tty)
{
  find_frame_between(text, from_tty, "range");
}

void find_frame_outside_command(const char *text, int from_tty)
{
  find_frame_between(text, from_tty, "outside");
}

void find_frame_by_line_command(const char *text, int from_tty)
{
  require_remote_target();
  // Starts zeroed so that an argument which decodes to nothing leaves both symtab and pc at 0; the
  // code below then prints its message and sends no request.
  line_location where{};
  if (text != nullptr && *text != '\0') {
    line_location_list found = decode_location_with_default(text, 0);
    if (!found.empty())
      where = found[0];
  } else {
    where = line_location_for_pc(read_current_pc(), 0);
    // Keeps the address although it has no line, so that the message can name it and the search by
    // pc can use it.
    if (where.symtab == nullptr)
      where.pc = read_current_pc();
  }
  if (where.symtab == nullptr) {
    print_paged("TFIND: No line number information available");
    if (where.pc == 0) {
      print_paged(".\n");
      return;
    }
    print_paged(" for address ");
    mark_wrap_point("  ");
    print_address_with_symbol(where.pc, out_stream);
    print_paged(";\n -- will attempt to find by PC. \n");
    // No line: the message promises a search by the pc itself.
    find_frame_request("QTFrame:pc:" + address_text(where.pc), from_tty);
    return;
  }
  core_addr start = 0, end = 0;
  const char *file = where.symtab->filename;
  if (where.line <= 0 || !pc_range_of_line_location(where, &start, &end))
    report_error("Line number %d is out of range for \"%s\".\n", where.line, file);
  // A line may have an address but no instructions. The line that really covers that address is
  // taken instead, and its range overwrites start and end; if that one is empty too, the search is
  // given up.
  if (start == end) {
    print_paged("Line %d of \"%s\"", where.line, file);
    mark_wrap_point("  ");
    print_paged(" is at address ");
    print_address_with_symbol(start, out_stream);
    mark_wrap_point("  ");
    print_paged(" but contains no code.\n");
    line_location instead = line_location_for_pc(start, 0);
    if (instead.line <= 0 || !pc_range_of_line_location(instead, &start, &end) || start == end)
      report_error("Cannot find a good line.");
    print_paged("Attempting to find line %d instead.\n", instead.line);
  }
  line_range_start = start;
  line_range_end = end;
  // A named line asks for a frame inside its range. Without an argument the request is for a frame
  // outside the current line, which moves on to different source. For a current line covering
  // 0x400 up to but not including 0x410, it is "QTFrame:outside:00000400:0000040f".
  const bool with_argument = text != nullptr && *text != '\0';
  find_frame_request(std::string("QTFrame:") + (with_argument ? "range:" : "outside:") +
                         address_text(line_range_start) + ":" + address_text(line_range_end - 1),
                     from_tty);
}

command_list_element *tfind_list = nullptr;

}  // namespace

namespace {

// A hex number of the frame reply at *P (with an optional minus), moving
// *P past it; false when there are no digits.
bool read_reply_number(const char **p, long *number)
{
  // On failure neither *P nor *NUMBER is changed, so a lone "-" is refused as a whole. "1a" gives
  // 26 and "-1" gives -1.
  const bool negative = **p == '-';
  const char *digits = *p + (negative ? 1 : 0);
  const char *q = digits;
  long value = 0;
  // Eight digits at most: frame and tracepoint numbers are 32 bits, and
  // what follows a longer number reads as a bad field.
  while (std::isxdigit(static_cast<unsigned char>(*q)) && q - digits < 8) {
    value = value * 16 + hex_digit_value(*q);
    q++;
  }
  if (q == digits)
    return false;
  *p = q;
  *number = negative ? -value : value;
  return true;
}

}  // namespace

// "F5T2" gives frame 5 and tracepoint 2. F is itself a hex digit, so the frame field has to come
// first: after a T number, an F would be read as one more digit. A plain "OK" leaves the defaults
// of -1 with frame_given false.
trace_frame_reply parse_trace_frame_reply(const char *reply)
{
  trace_frame_reply found;
  const char *p = reply;
  while (*p != '\0') {
    if (*p == 'F') {
      // Kept at the letter so that the error quotes the field from its beginning.
      const char *field = p++;
      if (!read_reply_number(&p, &found.frame))
        report_error("Bogus reply from target: %s", field);
      found.frame_given = true;
      // Nothing after "no frame" matters.
      if (found.frame == -1)
        break;
    } else if (*p == 'T') {
      const char *field = p++;
      if (!read_reply_number(&p, &found.tracepoint))
        report_error("Bogus reply from target: %s", field);
      if (found.tracepoint == -1)
        report_error("Target failed to find requested trace frame.");
    } else if (p[0] == 'O' && p[1] == 'K' && p[2] == '\0') {
      p += 2;
    } else {
      report_error("Bogus reply from target: %s", p);
    }
  }
  return found;
}

std::string await_trace_reply()
{
  for (;;) {
    // Lets the user break off while a target keeps sending console output and no real reply.
    check_quit();
    std::string reply;
    receive_packet(reply, 0, trace_packet_size);
    if (reply.empty())
      report_error("Target does not support this command.");
    if (reply[0] == 'E')
      report_trace_error_reply(reply);
    // Console text also starts with 'O', so only a 'K' in second place marks an answer. Going
    // through c_str() makes a reply of just "O" read the terminating null there, and it counts as
    // empty output.
    if (reply[0] == 'O' && reply.c_str()[1] != 'K') {
      print_console_output_packet(reply.c_str() + 1);
      continue;
    }
    return reply;
  }
}

void report_trace_error_reply(const std::string &reply)
{
  const char *text = reply.c_str();
  // "E10" names no field; otherwise the hex digits after "E1" are the field number, so "E1a"
  // reports field #10. "E2" replies pass their remaining text on as an API error, and others show
  // everything after the 'E'.
  if (std::strncmp(text, "E1", 2) == 0) {
    if (text[2] == '0')
      report_error("tracepoint: error in outgoing packet.");
    long field = std::strtol(text + 2, nullptr, 16);
    report_error("tracepoint: error in outgoing packet at field #%ld.", field);
  }
  if (std::strncmp(text, "E2", 2) == 0)
    report_error("trace API error 0x%s.", text + 2);
  report_error("Target returns error code '%s'.", text + 1);
}

void download_read_only_ranges()
{
  if (exec_kaz_file == nullptr)
    return;
  // Each range takes 18 characters; the packet stops short of the trace
  // buffer and of what the target takes in one packet.
  struct ranges {
    std::string packet = "QTro";
    std::size_t limit;
    bool any = false;
    bool full = false;
  } r{};
  // One byte is held back from the smaller of the two sizes. With a packet size of 400 the limit
  // is 399, which holds "QTro" and 21 ranges, 382 characters; one more would make 400.
  r.limit = std::min<std::size_t>(trace_packet_size,
                                  static_cast<std::size_t>(current_remote_layout()->packet_size)) -
            1;
  kaz_map_over_sections(
      exec_kaz_file,
      [](kaz_file *, kaz_section *s, void *data) {
        auto *r = static_cast<ranges *>(data);
        // A section counts only if it is both loadable and read-only. Once a range has not fit,
        // the flag makes the remaining sections return at once, even those with a shorter text.
        if (r->full || (s->section_flags & SECTION_LOAD) == 0 ||
            (s->section_flags & SECTION_READONLY) == 0)
          return;
        // Start and exclusive end at the load address: 0x200 bytes at 0x1000 become
        // ":00001000,00001200".
        std::string range = ":" + address_text(s->section_lma) + "," +
                            address_text(s->section_lma + s->final_size);
        if (r->packet.size() + range.size() > r->limit) {
          r->full = true;
          return;
        }
        r->packet += range;
        r->any = true;
      },
      &r);
  if (!r.any)
    return;
  // The reply is read but not judged, so a target that does not know this packet can still start a
  // run. Left unread, it would be taken as the answer to the next request.
  send_packet_text(r.packet.c_str());
  std::string ignored;
  receive_packet(ignored, 0, trace_packet_size);
}

void register_trace_run_commands()
{
  register_top_command("tstart", hc_tracepoints, start_trace_collection,
                       "Start trace data collection.\n"
                       "Every tracepoint and its actions go to the target first.");
  register_top_command("tstop", hc_tracepoints, stop_trace_collection,
                       "Stop trace data collection.");
  register_top_command("tstatus", hc_tracepoints, trace_status_query_command,
                       "Display the status of the current trace data collection.");
  register_prefix_command("tfind", hc_tracepoints, select_trace_frame_command,
                          "Select a trace frame;\n"
                          "No argument means forward by one frame; '-' meand backward by one frame.",
                          &tfind_list, "tfind ", 1, &command_list_roots.top_list);
  // The rows are needed only during registration; what is passed on are string literals and
  // function pointers, which outlive this local table.
  struct {
    const char *name;
    plain_command_fn fn;
    const char *doc;
  } const subcommands[] = {
      {"outside", find_frame_outside_command,
       "Select a trace frame whose PC is outside the given range.\n"
       "Usage: tfind outside addr1, addr2"},
      {"range", find_frame_in_range_command,
       "Select a trace frame whose PC is in the given range.\n"
       "Usage: tfind range addr1,addr2"},
      {"line", find_frame_by_line_command,
       "Select a trace frame by source line.\n"
       "Argument can be a line number (with optional source file), a function name,\n"
       "or '*' followed by an address; without one, the current line."},
      {"tracepoint", find_frame_by_tracepoint_command,
       "Select a trace frame by tracepoint number.\n"
       "Default is the tracepoint for the current trace frame."},
      {"pc", find_frame_by_pc_command,
       "Select a trace frame by PC.\n"
       "Default is the current PC, or the PC of the current trace frame."},
      {"end", find_frame_none_command, "Synonym for 'none'.\n"
                                       "De-select any trace frame and resume 'live' debugging."},
      {"none", find_frame_none_command,
       "De-select any trace frame and resume 'live' debugging."},
      {"start", find_first_frame_command, "Select the first trace frame in the trace buffer."},
  };
  for (const auto &c : subcommands)
    register_command(c.name, hc_tracepoints, c.fn, c.doc, &tfind_list);
}

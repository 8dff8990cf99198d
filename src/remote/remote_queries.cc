// Queries a remote stub answers beside running the program: the generic
// "q" query, the monitor pass-through ("qRcmd,"), "maintenance packet",
// "info remote-process" and "compare-sections" with the section CRC of
// "qCRC:".

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/protocol_state.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/format_cells.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/exec_file.h"
#include "objfile-lib/kaz.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// The CRC-32/MPEG-2 table: polynomial 0x04C11DB7, most significant bit
// first.
constexpr std::array<unsigned, 256> crc32_table = [] {
  std::array<unsigned, 256> table{};
  for (unsigned i = 0; i < 256; i++) {
    // The index byte starts in the top eight bits, so the eight rounds push each of its bits out
    // at the left, and a 1 leaving brings in the polynomial. For i = 1, seven shifts give
    // 0x80000000 and the eighth gives the entry 0x04c11db7; for i = 2 one more shift follows,
    // giving 0x09823b6e.
    unsigned c = i << 24;
    for (int j = 0; j < 8; j++)
      c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04c11db7u : c << 1;
    table[i] = c;
  }
  return table;
}();

// The reply must be exactly three characters, so "E01" passes while "E0a" and "E012" do not. Hex
// text comes in pairs and has an even length, so the monitor command can test for this before it
// decodes a reply without taking text for an error.
bool is_two_decimal_error(const std::string &reply)
{
  return reply.size() == 3 && reply[0] == 'E' && reply[1] >= '0' && reply[1] <= '9' &&
         reply[2] >= '0' && reply[2] <= '9';
}

void send_raw_packet_command(const char *text, int)
{
  if (remote_serial_link == nullptr)
    report_error("command can only be used with remote target");
  if (text == nullptr || *text == '\0')
    report_error("remote-packet command requires packet text as argument");
  fputs_paged("sending: ", out_stream);
  print_packet_quoted(text);
  fputs_paged("\n", out_stream);
  std::string reply;
  // The result is not tested: when no reply came, the string holds "timeout", and that is what is
  // shown as received.
  remote_request(text, reply);
  fputs_paged("received: ", out_stream);
  print_packet_quoted(reply.c_str());
  fputs_paged("\n", out_stream);
}

// The listing comes in parts: "qf" asks for the first and "qs" for each further one, as long as
// the replies start with 'O'. The first reply of another kind ends it, so an empty one prints
// nothing.
void remote_process_info_command(const char *, int)
{
  if (remote_serial_link == nullptr)
    report_error("Command can only be used when connected to the remote target.");
  std::string reply;
  if (!remote_request("qfProcessInfo", reply))
    return;
  if (!reply.empty() && reply[0] == 'E')
    report_error("info proc: target error.");
  while (!reply.empty() && reply[0] == 'O') {
    print_console_output_packet(reply.c_str() + 1);
    if (!remote_request("qsProcessInfo", reply))
      return;
  }
}

std::string padded_address(core_addr address)
{
  return address_hex_padded(address);
}

// A mismatch is only counted, so the sections after it are still checked; an error reply or an
// unsupported query ends the command at once.
void verify_sections_against_target(const char *name, int)
{
  if (exec_kaz_file == nullptr)
    report_error("command cannot be used without an exec file");
  if (active_target.short_name == nullptr ||
      std::strcmp(active_target.short_name, "remote") != 0)
    report_error("command can only be used with remote target");
  if (name != nullptr && *name == '\0')
    name = nullptr;

  int mismatched = 0;
  bool matched_name = false;
  for (kaz_section *s = exec_kaz_file->section_list; s != nullptr; s = s->next_section) {
    if ((s->section_flags & SECTION_LOAD) == 0 || s->stored_size == 0)
      continue;
    if (name != nullptr && std::strcmp(name, s->section_name) != 0)
      continue;
    matched_name = true;
    // The load address is asked for, which can differ from the address the section runs at. For
    // 0x200 bytes at 0x8000 the packet is "qCRC:8000,200".
    core_addr start = s->section_lma;
    core_addr size = s->stored_size;
    std::string packet = "qCRC:" + hex_number_string(start) + "," + hex_number_string(size);
    send_packet_text(packet.c_str());

    std::vector<unsigned char> contents(static_cast<std::size_t>(size));
    if (!kaz_read_section_contents(exec_kaz_file, s, contents.data(), 0, contents.size()))
      report_error("Cannot read section %s: %s", s->section_name,
                   kaz_error_text(kaz_last_error()));
    unsigned host_crc = remote_crc32(contents.data(), static_cast<long>(contents.size()),
                                     0xffffffffu);

    std::string reply;
    bool answered = receive_packet(reply, 0) == 0;
    std::string low = padded_address(start);
    std::string high = padded_address(start + size);
    if (answered && !reply.empty() && reply[0] == 'E')
      report_error("target memory fault, section %s, range 0x%s -- 0x%s", s->section_name,
                   low.c_str(), high.c_str());
    if (!answered || reply.empty() || reply[0] != 'C')
      report_error("remote target does not support this operation");
    unsigned target_crc = 0;
    for (std::size_t i = 1; i < reply.size(); i++)
      target_crc = (target_crc << 4) + static_cast<unsigned>(hex_digit_value(reply[i]));

    print_paged("Section %s, range 0x%s -- 0x%s: ", s->section_name, low.c_str(), high.c_str());
    if (host_crc == target_crc) {
      print_paged("matched.\n");
    } else {
      print_paged("MIS-MATCHED!\n");
      mismatched++;
    }
  }
  if (mismatched > 0)
    report_warning("One or more sections of the remote executable does not match\n"
                   "the loaded file\n");
  if (name != nullptr && !matched_name)
    print_paged("No loaded section named '%s'.\n", name);
}

}  // namespace

unsigned remote_crc32(const unsigned char *bytes, long length, unsigned crc)
{
  // The top byte of the sum and the next data byte pick the table entry. Starting at 0xffffffff,
  // the byte 0x31 picks entry 0xff ^ 0x31 = 0xce, which is combined with 0xffffff00. A length of 0
  // returns the sum unchanged, and feeding a result back in continues it over a further block.
  for (long i = 0; i < length; i++)
    crc = (crc << 8) ^ crc32_table[(bytes[i] ^ (crc >> 24)) & 0xff];
  return crc;
}

int remote_target_query(int kind, char *text, char *buffer, int *length)
{
  if (length == nullptr)
    report_error("null pointer to remote bufer size specified");
  long packet_size = current_remote_layout()->packet_size;
  // A caller can learn the size it needs: with 100 given and a packet size of 400, *length becomes
  // 400 and the result is -1. This comes before the tests on the connection and the other
  // arguments, so text and buffer may be null for it.
  if (*length < packet_size) {
    *length = static_cast<int>(packet_size);
    return -1;
  }
  if (remote_serial_link == nullptr)
    report_error("remote query is only available after target open");
  if (kind < 'A' || kind > 'Z')
    report_error("invalid remote query type");
  if (text == nullptr)
    report_error("null remote query specified");
  if (buffer == nullptr)
    report_error("remote query requires a buffer to receive data");

  buffer[0] = '\0';
  std::string packet = "q";
  packet.push_back(static_cast<char>(kind));
  const char *p = text;
  // Eight characters of the packet size stay unused: with 400, the packet stops at 392, which is
  // 390 of text after 'q' and the kind. '$' and '#' are refused since they mark the start and the
  // end of a packet on the wire.
  for (; *p != '\0' && static_cast<long>(packet.size()) < packet_size - 8; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7e || c == '$' || c == '#')
      report_error("illegal characters in query string");
    packet.push_back(static_cast<char>(c));
  }
  if (*p != '\0')
    report_error("query larger than available buffer");

  if (send_packet_text(packet.c_str()) < 0)
    return -1;
  std::string reply;
  // The limit is one less than the buffer's size, since the copy below takes the closing null
  // along.
  receive_packet(reply, 0, static_cast<std::size_t>(*length) - 1);
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  return 0;
}

void remote_target_monitor_command(const char *command, ui_file *stream)
{
  if (remote_serial_link == nullptr)
    report_error("remote rcmd is only available after target open");
  if (command == nullptr)
    command = "";
  std::size_t length = std::strlen(command);
  // Six characters for "qRcmd,", two for each byte of the command and eight to spare: a packet
  // size of 400 lets through 193 bytes (exactly 400) and refuses 194 (402).
  if (static_cast<long>(6 + 2 * length + 8) > current_remote_layout()->packet_size)
    report_error("\"monitor\" command ``%s'' is too long\n", command);
  std::vector<char> hex(2 * length + 1);
  bytes_to_hex(reinterpret_cast<const unsigned char *>(command), hex.data(),
               static_cast<int>(length));
  std::string packet = std::string("qRcmd,") + (length != 0 ? hex.data() : "");
  if (send_packet_text(packet.c_str()) < 0)
    report_error("Communication problem with target\n");

  std::string reply;
  for (;;) {
    if (receive_packet(reply, 0) != 0)
      report_error("Invalid remote reply: %s", reply.c_str());
    if (reply.empty())
      report_error("Target does not support this command\n");
    // Output packets may come in any number before the final reply. "OK" starts with 'O' too and
    // has to be told apart first; 'K' is no hex digit, so output text cannot be mistaken for it.
    if (reply[0] == 'O' && reply.compare(0, 2, "OK") != 0) {
      print_console_output_packet(reply.c_str() + 1);
      continue;
    }
    if (reply == "OK")
      return;
    if (is_two_decimal_error(reply))
      report_error("Protocol error with Rcmd");
    std::string text;
    // Each pair of digits is one character: "48" is 4 * 16 + 8 = 72, an 'H'. A lone last digit is
    // dropped.
    for (std::size_t i = 0; i + 1 < reply.size(); i += 2)
      text.push_back(
          static_cast<char>(hex_digit_value(reply[i]) * 16 + hex_digit_value(reply[i + 1])));
    fputs_paged(text.c_str(), stream);
    return;
  }
}

void register_compare_sections_command()
{
  register_top_command("compare-sections", hc_obscure, verify_sections_against_target,
                       "Compare section data on target to the exec file.\n"
                       "Argument is a single section name (default: all loaded sections).");
}

void register_packet_command()
{
  register_command("packet", hc_internals, send_raw_packet_command,
                   "Send an arbitrary packet to a remote target.\n"
                   "   maintenance packet TEXT\n"
                   "If WYR is talking to an inferior via the WYR serial protocol, then\n"
                   "this command sends the string TEXT to the inferior, and displays the\n"
                   "response packet.  WYR supplies the initial `$' character, and the\n"
                   "terminating `#' character and checksum.",
                   &command_list_roots.maintenance_list);
}

void register_remote_process_command()
{
  register_info_command("remote-process", remote_process_info_command,
                        "Query the remote system for process info.");
}

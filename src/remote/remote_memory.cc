// Memory of a remote target: reads with "m", writes with "M" (hex) or "X"
// (binary, once a probe has shown that the stub takes it).  Failures are
// results with errno set, never errors: the memory layer words them.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/protocol_state.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/ui_file.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Exactly 'E' and two hex digits. Memory contents come as digit pairs, so a reply of three
// characters cannot be whole data, while a longer one that starts with an 'E' digit still can.
bool is_error_reply(const std::string &reply)
{
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  return reply.size() == 3 && reply[0] == 'E' && hex(reply[1]) && hex(reply[2]);
}

// Learns once per connection whether the stub takes "X": false when the
// probe's reply was given up on and nothing was learnt.
bool probe_binary_download(core_addr address)
{
  // The answer is kept in the packet's support state, so later writes skip the probe.
  optional_packet *x = &optional_packets[packet_X];
  if (x->support != packet_support_unknown)
    return true;
  // A write of zero bytes, for example "X1000,0:", which changes no memory. Any reply that is not
  // empty shows that the stub knows the packet, even an error about the address.
  std::string reply;
  if (!remote_request("X" + hex_number_string(address) + ",0:", reply))
    return false;
  if (!reply.empty()) {
    if (remote_debug)
      stream_fputs("binary downloading suppported by target\n", log_stream);
    x->support = packet_support_enabled;
  } else {
    if (remote_debug)
      stream_fputs("binary downloading NOT suppported by target\n", log_stream);
    x->support = packet_support_disabled;
  }
  return true;
}

// The 0 is a count of bytes transferred; errno tells the memory layer why.
int fail_with_eio()
{
  errno = EIO;
  return 0;
}

}  // namespace

int remote_target_xfer_memory(core_addr address, unsigned char *buffer, int length, int write,
                              memory_region_attributes *, target_vector *)
{
  // The architecture may move or shorten the request, so the result can be less than LENGTH. If
  // nothing is left, 0 is returned without touching errno here.
  core_addr target_address = address;
  int target_length = length;
  wyrarch_remote_translate_xfer_address(current_wyrarch, address, length, &target_address,
                                        &target_length);
  if (target_length <= 0)
    return 0;
  return write ? remote_write_bytes(target_address, buffer, target_length)
               : remote_read_memory_packets(target_address, buffer, target_length);
}

int remote_read_memory_packets(core_addr address, unsigned char *buffer, int length)
{
  // Each byte comes back as two hex digits, so a packet size of 400 allows 200 bytes per request.
  int per_request = static_cast<int>(memory_read_packet_size() / 2);
  int done = 0;
  std::string reply;
  while (done < length) {
    int asked = std::min(per_request, length - done);
    std::string packet = "m" + hex_number_string(remote_address_masked(address)) + "," +
                         hex_number_string(static_cast<core_addr>(asked));
    // A failure in a later request gives 0 for the whole read, even though earlier pieces are
    // already in BUFFER.
    if (!remote_request(packet, reply) || is_error_reply(reply))
      return fail_with_eio();
    // A stub may send less than asked, say at the end of readable memory; the count so far is then
    // returned as a partial success.
    int got = hex_to_bytes(reply.c_str(), buffer + done, asked);
    done += got;
    if (got < asked)
      return done;
    address += static_cast<core_addr>(asked);
  }
  return length;
}

// Sends at most one packet and returns how many bytes it carried, so a caller with more to write
// has to go on from there.
int remote_write_bytes(core_addr address, const unsigned char *buffer, int length)
{
  if (!probe_binary_download(address))
    return fail_with_eio();

  // Room left for data after the header, reckoned with the last address and the full length
  // because these have the most digits. With a packet size of 400, address 0x1000 and length 0x100
  // it is 400 - (7 + 4 + 3) = 386, which is 386 unescaped bytes for "X" or 193 for "M".
  long limit = memory_write_packet_size() -
               (7 + hex_number_length(address + static_cast<core_addr>(length) - 1) +
                hex_number_length(static_cast<std::uint64_t>(length)));
  optional_packet *x = &optional_packets[packet_X];
  char letter;
  int planned;
  switch (x->support) {
  case packet_support_enabled:
    letter = 'X';
    planned = static_cast<int>(std::min<long>(length, limit));
    break;
  case packet_support_disabled:
    letter = 'M';
    planned = static_cast<int>(std::min<long>(length, limit / 2));
    break;
  // The probe above has settled the matter or returned, so this state cannot be reached in a sound
  // run.
  case packet_support_unknown:
    report_internal_error(__FILE__, __LINE__, "remote_write_bytes: bad internal state");
  default:
    report_internal_error(__FILE__, __LINE__, "bad switch");
  }

  std::string packet = std::string(1, letter) + hex_number_string(remote_address_masked(address)) +
                       ",";
  // Remembered because the count may have to be rewritten once the data is in.
  std::size_t count_at = packet.size();
  std::string count_text = hex_number_string(static_cast<core_addr>(planned));
  packet += count_text + ":";
  int included = planned;
  if (letter == 'M') {
    std::vector<char> hex(static_cast<std::size_t>(planned) * 2 + 1);
    bytes_to_hex(buffer, hex.data(), planned);
    packet.append(hex.data(), static_cast<std::size_t>(planned) * 2);
  } else {
    // The last argument is the size the whole packet may reach: header, count, colon and LIMIT.
    // Escaped bytes take more room, so fewer than PLANNED may fit.
    included = append_escaped_binary(packet, buffer, planned,
                                     count_at + count_text.size() + 1 + static_cast<std::size_t>(limit));
    if (included != planned) {
      // The escapes left bytes out: the count says how many went, in as
      // many digits as the planned count took.
      char digits[24];
      // Keeping the width leaves the data where it is: a planned "100" of which 0xf0 bytes went
      // becomes "0f0".
      hex_number_text_width(digits, static_cast<std::uint64_t>(included),
                            static_cast<int>(count_text.size()));
      packet.replace(count_at, count_text.size(), digits);
    }
  }

  // Sent with an explicit size, since binary data may contain zero bytes that would end a C
  // string.
  putpkt(packet.data(), packet.size());
  std::string reply;
  // A write's reply carries no data, so a leading 'E' alone is enough to mean failure.
  if (receive_packet(reply, 0) != 0 || (!reply.empty() && reply[0] == 'E'))
    return fail_with_eio();
  return included;
}

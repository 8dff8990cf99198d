// Registers of a remote target: the whole block read with "g", one
// register written with "P" or the block with "G".  A stub may send a
// block of another length than the layout's: from a short one the
// registers it leaves out, from a long one all but the general registers,
// are unavailable, since their bytes there are not this layout's; they
// cannot be written either.  "G" sends back every byte of the last reply,
// the registers the debugger knows over theirs.

#include "remote/remote_target.h"

#include "remote/packet_framing.h"
#include "remote/remote.h"
#include "remote/protocol_state.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/ui_file.h"
#include "exec/regcache.h"

#include <algorithm>
#include <vector>

long register_bytes_found = 0;

namespace {

// The bytes of the last "g" reply ("xx" pairs as 0), and per register
// whether that reply carried it in this layout.
std::vector<unsigned char> reply_bytes;
std::vector<bool> register_carried;

// Out-of-step replies to "g" that are read past before giving up.
inline constexpr int register_reply_rereads = 3;

bool starts_register_data(const std::string &reply)
{
  if (reply.empty())
    return false;
  char c = reply[0];
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == 'x';
}

// The end of the general registers in the block: where the floating-point
// registers begin, or the whole block without them.
long general_registers_end(remote_protocol_layout *layout)
{
  int fp0 = wyrarch_fp0_regnum(current_wyrarch);
  protocol_register *r = packet_reg_from_regnum(layout, fp0);
  return r != nullptr ? r->offset : layout->block_size;
}

long raw_size(int regnum)
{
  return wyrarch_register_raw_size(current_wyrarch, regnum);
}

// Decodes REPLY's hex pairs into reply_bytes; false after a lone last
// digit (what came before it is kept).
bool decode_register_reply(const std::string &reply)
{
  reply_bytes.assign(reply.size() / 2, 0);
  for (std::size_t i = 0; i + 1 < reply.size(); i += 2) {
    if (reply[i] == 'x' && reply[i + 1] == 'x')
      continue;
    reply_bytes[i / 2] =
        static_cast<unsigned char>(hex_digit_value(reply[i]) * 16 + hex_digit_value(reply[i + 1]));
  }
  return reply.size() % 2 == 0;
}

void check_writable(int regnum)
{
  if (regnum >= 0 && (static_cast<std::size_t>(regnum) >= register_carried.size() ||
                      !register_carried[static_cast<std::size_t>(regnum)]))
    report_error("Register %s is not in the target's register packet.",
                 wyrarch_register_name(current_wyrarch, regnum));
}

int store_register_with_p(int regnum)
{
  remote_protocol_layout *layout = current_remote_layout();
  protocol_register *r = packet_reg_from_regnum(layout, regnum);
  wyr_assert(r != nullptr);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(raw_size(regnum)));
  copy_register_out(regnum, bytes.data());
  std::vector<char> hex(bytes.size() * 2 + 1);
  bytes_to_hex(bytes.data(), hex.data(), static_cast<int>(bytes.size()));
  std::string buffer = "P" + hex_number_string(static_cast<core_addr>(r->pnum)) + "=" + hex.data();
  if (remote_send_and_check(buffer) != 0)
    report_error("Invalid remote reply: %s", buffer.c_str());
  return !buffer.empty();
}

void store_registers_with_g()
{
  remote_protocol_layout *layout = current_remote_layout();
  std::vector<unsigned char> block(reply_bytes);
  block.resize(std::max<std::size_t>(block.size(), static_cast<std::size_t>(layout->block_size)));
  for (const protocol_register &r : layout->registers) {
    if (!r.in_g_packet || static_cast<std::size_t>(r.regnum) >= register_carried.size() ||
        !register_carried[static_cast<std::size_t>(r.regnum)])
      continue;
    copy_register_out(r.regnum, block.data() + r.offset);
  }
  std::size_t count = static_cast<std::size_t>(register_bytes_found);
  std::vector<char> hex(count * 2 + 1);
  bytes_to_hex(block.data(), hex.data(), static_cast<int>(count));
  std::string buffer = std::string("G") + (count != 0 ? hex.data() : "");
  if (remote_send_and_check(buffer) != 0)
    report_error("Invalid remote reply: %s", buffer.c_str());
}

}  // namespace

void forget_register_reply()
{
  reply_bytes.clear();
  register_carried.clear();
  register_bytes_found = 0;
}

void remote_fetch_registers(int regnum)
{
  remote_select_thread(inferior_ptid.pid, 1);
  remote_protocol_layout *layout = current_remote_layout();
  if (regnum >= 0) {
    protocol_register *reg = packet_reg_from_regnum(layout, regnum);
    wyr_assert(reg != NULL);
    if (!reg->in_g_packet)
      report_internal_error(__FILE__, __LINE__,
                            "Attempt to fetch a non G-packet register when this remote does not "
                            "support the p-packet.");
  }

  std::string reply = "g";
  if (remote_send_and_check(reply) != 0)
    report_error("Invalid remote reply: %s", reply.c_str());
  if (layout->actual_register_packet_size == 0)
    layout->actual_register_packet_size = static_cast<long>(reply.size());
  for (int rereads = 0; !starts_register_data(reply); rereads++) {
    if (rereads == register_reply_rereads)
      report_error("Invalid remote reply: %s", reply.c_str());
    if (remote_debug)
      stream_fputs("Bad register packet; fetching a new packet\n", log_stream);
    if (receive_packet(reply, 0) != 0)
      report_error("Invalid remote reply: %s", reply.c_str());
  }

  if (!decode_register_reply(reply))
    report_warning("Remote reply is of odd length: %s", reply.c_str());
  long found = static_cast<long>(reply_bytes.size());
  if (found != register_bytes_found) {
    register_bytes_found = found;
    if (wyrarch_register_bytes_ok_p(current_wyrarch) &&
        !wyrarch_register_bytes_ok(current_wyrarch, found))
      report_warning("Remote reply is too short: %s", reply.c_str());
  }

  // A block longer than the layout's is another layout: only its general
  // registers are known to sit where this one puts them.
  long usable = found > layout->block_size ? general_registers_end(layout)
                                           : std::min(found, layout->block_size);
  register_carried.assign(layout->registers.size(), false);
  for (const protocol_register &r : layout->registers) {
    if (!r.in_g_packet)
      continue;
    long end = r.offset + raw_size(r.regnum);
    if (end > usable) {
      fill_register_from_target(r.regnum, nullptr);
      set_register_cached(r.regnum, -1);
      continue;
    }
    register_carried[static_cast<std::size_t>(r.regnum)] = true;
    fill_register_from_target(r.regnum, reply_bytes.data() + r.offset);
    if (reply[static_cast<std::size_t>(r.offset) * 2] == 'x')
      set_register_cached(r.regnum, -1);
  }
}

void remote_prepare_to_store()
{
  if (optional_packets[packet_P].support != packet_support_enabled)
    read_register_byte_range(0, nullptr, static_cast<int>(current_remote_layout()->block_size));
}

void remote_target_store_registers(int regnum)
{
  remote_select_thread(inferior_ptid.pid, 1);
  if (regnum >= 0) {
    check_writable(regnum);
    optional_packet *p = &optional_packets[packet_P];
    if (p->support == packet_support_enabled) {
      if (!store_register_with_p(regnum))
        report_error("Protocol error: P packet not recognized by stub");
      return;
    }
    if (p->support == packet_support_unknown) {
      if (store_register_with_p(regnum)) {
        p->support = packet_support_enabled;
        return;
      }
      p->support = packet_support_disabled;
    }
  }
  store_registers_with_g();
}

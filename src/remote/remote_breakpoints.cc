// Breakpoints and watchpoints of a remote target: "Z" packets insert and
// "z" packets remove them (Z0 software breakpoints, which fall back to the
// breakpoint instruction in memory when the stub does not know Z0; Z1
// hardware breakpoints; Z2, Z3, Z4 write, read and access watchpoints),
// within the user's limits on hardware resources.

#include "remote/remote_target.h"

#include "remote/protocol_state.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "exec/memory_breakpoints.h"

#include <set>

int hw_watchpoint_limit = -1;
int hw_breakpoint_limit = -1;

namespace {

// The addresses where the stub holds a breakpoint of its own (Z0, Z1).
std::set<core_addr> planted_breakpoints;

// Watch kinds 0 write, 1 read, 2 access travel as Z2, Z3, Z4.
int hw_bp_to_z(int kind)
{
  if (kind < 0 || kind > 2)
    report_internal_error(__FILE__, __LINE__, "hw_bp_to_z: bad watchpoint type %d", kind);
  return kind + 2;
}

int breakpoint_length(core_addr address)
{
  int length = 0;
  wyrarch_breakpoint_from_pc(current_wyrarch, &address, &length);
  return length;
}

std::string z_packet(char letter, int number, core_addr address, const std::string &length)
{
  return std::string(1, letter) + static_cast<char>('0' + number) + "," +
         hex_number_string(remote_address_masked(address)) + "," + length;
}

std::string hex_length(int length)
{
  return hex_number_string(static_cast<core_addr>(length));
}

// The verdict on a Z packet's reply; a reply given up on fails it and
// teaches nothing about the packet.
packet_result send_z_packet(const std::string &packet, optional_packet *which)
{
  std::string reply;
  if (!remote_request(packet, reply))
    return packet_result_error;
  return packet_ok(reply.c_str(), which);
}

// 0 removed, 1 failed: any reply but an 'E' one removes.
int send_removal(const std::string &packet)
{
  std::string reply;
  if (!remote_request(packet, reply))
    return 1;
  return !reply.empty() && reply[0] == 'E' ? 1 : 0;
}

int result_of(packet_result result)
{
  return result == packet_result_ok ? 0 : -1;
}

// Inserts (LETTER 'Z') or removes ('z') through hardware packet NUMBER:
// 0, or -1 when the stub refused or did not answer; a disabled packet
// raises REFUSAL with its name and title.
int hardware_packet(char letter, int number, core_addr address, int length,
                    const char *refusal)
{
  optional_packet *z = &optional_packets[static_cast<int>(packet_Z0) + number];
  if (z->support == packet_support_disabled)
    report_error(refusal, z->name, z->title);
  return result_of(send_z_packet(z_packet(letter, number, address, hex_length(length)), z));
}

}  // namespace

int remote_target_insert_breakpoint(core_addr address, char *shadow)
{
  optional_packet *z0 = &optional_packets[packet_Z0];
  if (z0->support != packet_support_disabled) {
    packet_result result = send_z_packet(
        z_packet('Z', 0, address, std::to_string(breakpoint_length(address))), z0);
    if (result == packet_result_ok)
      planted_breakpoints.insert(address);
    if (result != packet_result_unknown)
      return result_of(result);
  }
  return insert_software_breakpoint(address, shadow);
}

int remote_target_remove_breakpoint(core_addr address, char *shadow)
{
  if (optional_packets[packet_Z0].support == packet_support_disabled)
    return remove_software_breakpoint(address, shadow);
  planted_breakpoints.erase(address);
  return send_removal(z_packet('z', 0, address, std::to_string(breakpoint_length(address))));
}

int remote_insert_hw_breakpoint(core_addr address, char *)
{
  int result = hardware_packet('Z', 1, address, breakpoint_length(address),
                               "Can't set hardware breakpoint without the '%s' (%s) packet\n");
  if (result == 0)
    planted_breakpoints.insert(address);
  return result;
}

int remote_remove_hw_breakpoint(core_addr address, char *)
{
  planted_breakpoints.erase(address);
  return hardware_packet('z', 1, address, breakpoint_length(address),
                         "Can't clear hardware breakpoint without the '%s' (%s) packet\n");
}

int remote_insert_watchpoint(core_addr address, int length, int kind)
{
  return hardware_packet('Z', hw_bp_to_z(kind), address, length,
                         "Can't set hardware watchpoints without the '%s' (%s) packet\n");
}

int remote_remove_watchpoint(core_addr address, int length, int kind)
{
  return hardware_packet('z', hw_bp_to_z(kind), address, length,
                         "Can't clear hardware watchpoints without the '%s' (%s) packet\n");
}

int remote_check_watch_resources(int kind, int count, int other_kinds)
{
  // Kind 2 is a hardware breakpoint; the others are watchpoints.
  if (kind == 2) {
    if (hw_breakpoint_limit == 0)
      return 0;
    return hw_breakpoint_limit < 0 || count <= hw_breakpoint_limit ? 1 : -1;
  }
  if (hw_watchpoint_limit == 0)
    return 0;
  if (hw_watchpoint_limit < 0)
    return 1;
  if (other_kinds)
    return -1;
  return count <= hw_watchpoint_limit ? 1 : -1;
}

int remote_planted_breakpoint_at(core_addr pc)
{
  return planted_breakpoints.count(pc) != 0;
}

void forget_planted_breakpoints()
{
  planted_breakpoints.clear();
}

int remote_stopped_by_watchpoint()
{
  return stopped_by_watchpoint;
}

core_addr remote_stopped_data_address()
{
  return stopped_by_watchpoint ? watch_data_address : 0;
}

void register_hardware_limit_settings()
{
  command_list_element *set =
      register_set_command("hardware-watchpoint-limit", hc_none, var_plain_uint,
                           &hw_watchpoint_limit,
                           "Set the maximum number of target hardware watchpoints.\n"
                           "Specify a negative limit for unlimited.",
                           &remote_set_list);
  add_show_from_set(set, &remote_show_list);
  set = register_set_command("hardware-breakpoint-limit", hc_none, var_plain_uint,
                             &hw_breakpoint_limit,
                             "Set the maximum number of target hardware breakpoints.\n"
                             "Specify a negative limit for unlimited.",
                             &remote_set_list);
  add_show_from_set(set, &remote_show_list);
}

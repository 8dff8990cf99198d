// Packets a target may not understand: whether the debugger may use each
// ("set remote NAME-packet on|off|auto") and what the target has shown of
// it.  Under auto, the first reply learns it: an empty reply means the
// target does not know the packet.

#include "remote/protocol_state.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "remote/remote.h"

#include <cctype>
#include <cstring>
#include <string>

// Keeps one table entry per packet, pairing the user's detect setting with the support currently
// assumed. Registration ties each setting to its entry's detect field; changing it runs a hook
// that finds the entry again by that field's address and derives support from it. packet_ok then
// moves an unknown packet to enabled or disabled from a reply, and reset_optional_packets discards
// what was learned under auto. The table expands from the same list as optional_packet_id, so an
// id is its entry's index.
optional_packet optional_packets[optional_packet_count] = {
#define WYR_PACKET_RECORD(id, name, title, detect, alias) \
  {name, title, detect, packet_support_unknown},
    WYR_OPTIONAL_PACKETS(WYR_PACKET_RECORD)
#undef WYR_PACKET_RECORD
};

int z_packet_detect = auto_boolean_auto;
command_list_element *remote_set_list = nullptr;
command_list_element *remote_show_list = nullptr;

namespace {

// Expanded from the same rows as optional_packets, so both are indexed by the same id.
constexpr bool packet_has_alias[optional_packet_count] = {
#define WYR_PACKET_ALIAS(id, name, title, detect, alias) alias,
    WYR_OPTIONAL_PACKETS(WYR_PACKET_ALIAS)
#undef WYR_PACKET_ALIAS
};

constexpr optional_packet_id z_packets[] = {packet_Z0, packet_Z1, packet_Z2, packet_Z3,
                                            packet_Z4};

// The setting's name and help texts, which the command tables do not copy.
struct packet_setting_texts {
  std::string name;
  std::string set_doc;
  std::string show_doc;
  std::string alias;
};
// The strings must stay put and unchanged once registered, because the command tables hold their
// c_str() pointers; a fixed static array ensures they are not moved.
packet_setting_texts setting_texts[optional_packet_count];

// The packet whose detect setting C stands for.
optional_packet *packet_of_setting(command_list_element *c)
{
  // The match is on the address of the detect field, so a setting must be registered with a
  // pointer into optional_packets to be found.
  for (optional_packet &packet : optional_packets)
    if (c->value_ptr == &packet.detect)
      return &packet;
  report_internal_error(__FILE__, __LINE__, "no optional packet for setting %s", c->name);
}

void set_optional_packet(const char *, int, command_list_element *c)
{
  optional_packet_apply_setting(packet_of_setting(c));
}

void show_optional_packet_setting(const char *, int, command_list_element *c)
{
  show_optional_packet(packet_of_setting(c));
}

void set_z_packets(const char *, int, command_list_element *)
{
  for (optional_packet_id id : z_packets) {
    // This overwrites what was set for each Z packet singly; a later single setting can differ
    // again and does not update z_packet_detect.
    optional_packets[id].detect = z_packet_detect;
    optional_packet_apply_setting(&optional_packets[id]);
  }
}

void show_z_packets(const char *, int, command_list_element *)
{
  // Prints the five real states instead of z_packet_detect, which may no longer match them.
  for (optional_packet_id id : z_packets)
    show_optional_packet(&optional_packets[id]);
}

void set_remote_command(const char *, int)
{
}

void show_remote_command(const char *, int)
{
  // A hand-written list in display order: a packet added to WYR_OPTIONAL_PACKETS appears here only
  // if it is added too.
  constexpr optional_packet_id shown[] = {packet_Z0, packet_Z1, packet_Z2,      packet_Z3,
                                          packet_Z4, packet_e,  packet_E,       packet_P,
                                          packet_qSymbol, packet_X};
  for (optional_packet_id id : shown)
    show_optional_packet(&optional_packets[id]);
}

bool is_error_reply(const char *reply)
{
  // Exactly three characters, so "E01" is an error while "E1" and "E012" are not. The tests run
  // left to right and stop at the NUL, so a short reply is not read past its end.
  return reply[0] == 'E' && std::isxdigit(static_cast<unsigned char>(reply[1])) &&
         std::isxdigit(static_cast<unsigned char>(reply[2])) && reply[3] == '\0';
}

}  // namespace

void optional_packet_apply_setting(optional_packet *packet)
{
  // Auto goes through the default case and forgets any earlier finding: a packet learned as
  // disabled becomes unknown and may be tried again.
  switch (packet->detect) {
  case auto_boolean_true:
    packet->support = packet_support_enabled;
    break;
  case auto_boolean_false:
    packet->support = packet_support_disabled;
    break;
  default:
    packet->support = packet_support_unknown;
    break;
  }
}

void reset_optional_packets()
{
  // Each packet is reset independently, so the order has no effect, but one left out would keep
  // what an earlier target taught.
  constexpr optional_packet_id order[] = {packet_e,  packet_E,  packet_P,  packet_qSymbol,
                                          packet_Z0, packet_Z1, packet_Z2, packet_Z3,
                                          packet_Z4, packet_X};
  for (optional_packet_id id : order)
    optional_packet_apply_setting(&optional_packets[id]);
}

packet_result packet_ok(const char *reply, optional_packet *packet)
{
  // Any non-empty reply proves the packet was understood, even "E01", which enables the packet and
  // still returns packet_result_error.
  if (reply[0] != '\0') {
    if (packet->support == packet_support_disabled)
      report_internal_error(__FILE__, __LINE__, "packet_ok: attempt to use a disabled packet");
    if (packet->support == packet_support_unknown) {
      if (remote_debug)
        print_raw_to(log_stream, "Packet %s (%s) is supported\n", packet->name, packet->title);
      packet->support = packet_support_enabled;
    }
    if (std::strcmp(reply, "OK") == 0)
      return packet_result_ok;
    return is_error_reply(reply) ? packet_result_error : packet_result_ok;
  }

  // An empty reply contradicts enabled support. Under auto an earlier reply had shown the packet
  // to work; otherwise the user forced it on.
  if (packet->support == packet_support_enabled) {
    if (packet->detect == auto_boolean_auto)
      report_error("Protocol error: %s (%s) conflicting enabled responses.", packet->name,
                   packet->title);
    report_error("Enabled packet %s (%s) not recognized by stub", packet->name, packet->title);
  }
  // Only an unknown packet is learned here; one already disabled keeps its state and also yields
  // packet_result_unknown.
  if (packet->support == packet_support_unknown) {
    if (remote_debug)
      print_raw_to(log_stream, "Packet %s (%s) is NOT supported\n", packet->name, packet->title);
    packet->support = packet_support_disabled;
  }
  return packet_result_unknown;
}

void show_optional_packet(const optional_packet *packet)
{
  // Indexed by optional_packet_support, so the words must follow that enum's values 0, 1 and 2.
  static const char *const support_words[] = {"unknown", "enabled", "disabled"};
  const char *support = support_words[packet->support];
  if (packet->detect == auto_boolean_auto)
    print_paged("Support for remote protocol `%s' (%s) packet is auto-detected, currently %s.\n",
                packet->name, packet->title, support);
  else
    print_paged("Support for remote protocol `%s' (%s) packet is currently %s.\n", packet->name,
                packet->title, support);
}

void register_remote_prefix_commands()
{
  command_roots &roots = command_list_roots;
  // The list variables are passed by address, so settings registered later through the same
  // variables become subcommands of these prefixes.
  register_prefix_command("remote", hc_internals, set_remote_command,
                          "Remote protocol specific variables", &remote_set_list,
                          "set remote ", 0, &roots.set_list);
  register_prefix_command("remote", hc_internals, show_remote_command,
                          "Remote protocol specific variables", &remote_show_list,
                          "show remote ", 0, &roots.show_list);
}

void register_optional_packet_setting(optional_packet_id id)
{
  optional_packet &packet = optional_packets[id];
  // Until a target is opened the support shown follows the setting.
  optional_packet_apply_setting(&packet);
  packet_setting_texts &texts = setting_texts[id];
  // For packet_X this gives "binary-download-packet", from the title; the alias below uses the
  // packet's own name and gives "X-packet".
  texts.name = std::string(packet.title) + "-packet";
  texts.set_doc = std::string("Set use of remote protocol `") + packet.name + "' (" +
                  packet.title + ") packet";
  texts.show_doc = std::string("Show current use of remote protocol `") + packet.name + "' (" +
                   packet.title + ") packet";
  register_set_show_auto_bool(texts.name.c_str(), hc_obscure, &packet.detect,
                              texts.set_doc.c_str(), texts.show_doc.c_str(),
                              set_optional_packet, show_optional_packet_setting,
                              &remote_set_list, &remote_show_list);
  if (packet_has_alias[id]) {
    texts.alias = std::string(packet.name) + "-packet";
    register_alias(texts.alias.c_str(), texts.name.c_str(), hc_obscure, 0, &remote_set_list);
    register_alias(texts.alias.c_str(), texts.name.c_str(), hc_obscure, 0, &remote_show_list);
  }
}

void register_z_packet_setting()
{
  register_set_show_auto_bool("Z-packet", hc_obscure, &z_packet_detect,
                              "Set use of remote protocol `Z' packets",
                              "Show use of remote protocol `Z' packets ", set_z_packets,
                              show_z_packets, &remote_set_list, &remote_show_list);
}

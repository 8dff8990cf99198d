// What every remote packet depends on: the per-architecture register
// layout and packet size, the user's limits on memory packets, the packets
// a target may or may not support with their settings, and the address
// size of memory and breakpoint packets.
#pragma once

#include "core/format_cells.h"

#include <cstdint>
#include <vector>

struct wyrarch;
struct command_list_element;

// ---- Register layout -----------------------------------------------------

struct protocol_register {
  // Byte offset in the register block.
  long offset;
  int regnum;
  // The register's number on the wire.
  std::int64_t pnum;
  // 1 for raw registers, which the "g" packet carries.
  int in_g_packet;
};

struct remote_protocol_layout {
  long block_size;
  // One per raw and pseudo register, indexed by register number.
  std::vector<protocol_register> registers;
  // Data length of the last "g" reply; 0 until the first one.
  long actual_register_packet_size;
  // The size of every outgoing packet buffer.
  long packet_size;
};

// The layout of the current architecture.
remote_protocol_layout *current_remote_layout();
remote_protocol_layout *remote_layout_new(wyrarch *arch);
// Null for a register number out of range.
protocol_register *packet_reg_from_regnum(remote_protocol_layout *layout, long regnum);
protocol_register *packet_reg_from_pnum(remote_protocol_layout *layout, std::int64_t pnum);

// ---- Address size --------------------------------------------------------

// Address bits sent in memory and breakpoint packets ("remoteaddresssize");
// swapped with the architecture, whose address width is its default.
extern int remote_address_size;
core_addr remote_address_masked(core_addr address);

// ---- Memory packet limits ------------------------------------------------

inline constexpr long largest_memory_packet = 16384;

struct memory_packet_limit {
  const char *name;
  // A byte count; 0 or less means the default.
  long size;
  // 1: the size as given; 0: further limited by what the target takes.
  int fixed;
};
extern memory_packet_limit memory_write_packet_limit;
extern memory_packet_limit memory_read_packet_limit;

long effective_memory_packet_limit(const memory_packet_limit *limit);
long memory_write_packet_size();
long memory_read_packet_size();
void set_memory_packet_limit(const char *args, memory_packet_limit *limit);
void show_memory_packet_limit(const memory_packet_limit *limit);

// ---- Optional packets ----------------------------------------------------

enum optional_packet_support : int {
  packet_support_unknown = 0,
  packet_support_enabled = 1,
  packet_support_disabled = 2,
};

enum packet_result : int { packet_result_error = 0, packet_result_ok = 1, packet_result_unknown = 2 };

struct optional_packet {
  const char *name;
  const char *title;
  // The user's setting (an auto_boolean): on always uses the packet, off
  // never, auto finds out.
  int detect;
  optional_packet_support support;
};

// The packets: identifier, name as sent, title of its setting, initial
// detect setting, and whether the setting has an alias named after the
// packet ("X-packet") for older scripts.
#define WYR_OPTIONAL_PACKETS(ROW)                         \
  ROW(X, "X", "binary-download", auto_boolean_auto, 1)          \
  ROW(qSymbol, "qSymbol", "symbol-lookup", auto_boolean_auto, 0) \
  ROW(e, "e", "step-over-range", auto_boolean_false, 0)           \
  ROW(E, "E", "step-over-range-w-signal", auto_boolean_false, 0)  \
  ROW(P, "P", "set-register", auto_boolean_auto, 1)             \
  ROW(Z0, "Z0", "software-breakpoint", auto_boolean_auto, 0)    \
  ROW(Z1, "Z1", "hardware-breakpoint", auto_boolean_auto, 0)    \
  ROW(Z2, "Z2", "write-watchpoint", auto_boolean_auto, 0)       \
  ROW(Z3, "Z3", "read-watchpoint", auto_boolean_auto, 0)        \
  ROW(Z4, "Z4", "access-watchpoint", auto_boolean_auto, 0)

enum optional_packet_id : int {
#define WYR_PACKET_ID(id, name, title, detect, alias) packet_##id,
  WYR_OPTIONAL_PACKETS(WYR_PACKET_ID)
#undef WYR_PACKET_ID
  optional_packet_count
};

extern optional_packet optional_packets[optional_packet_count];
// "Z-packet": the detect setting of all five Z packets at once.
extern int z_packet_detect;

void optional_packet_apply_setting(optional_packet *packet);
// Applies every packet's setting: under auto each is unknown again.
void reset_optional_packets();
// Classifies the reply to PACKET and learns from it whether the target
// supports it.
packet_result packet_ok(const char *reply, optional_packet *packet);
void show_optional_packet(const optional_packet *packet);

// ---- Registration, in the order the protocol's initialiser runs them -----

// The "set remote" and "show remote" lists.
extern command_list_element *remote_set_list;
extern command_list_element *remote_show_list;

void register_remote_layout_key();
void register_remote_prefix_commands();
void register_memory_packet_commands();
void register_remote_address_size_command();
void register_optional_packet_setting(optional_packet_id id);
void register_z_packet_setting();

// A tracepoint's action lines: reading and checking them as they are
// typed after "actions", and turning them, when a trace run starts, into
// the two collection sets (at the hit, and at each stepped instruction)
// and the text items of the packets that define the tracepoint.
#pragma once

#include "remote/bytecode.h"

#include <cstdint>
#include <string>
#include <vector>

struct tracepoint_record;
struct symbol;

// What check_action_line makes of a line.
enum action_line_kind : int {
  action_rejected = -1,
  action_plain = 0,  // an ordinary action or a comment
  action_end = 1,
  action_while_stepping = 2,
};

struct collect_range {
  std::int32_t base_register;  // -1: START is an absolute address
  std::uint32_t start;
  std::uint32_t end;  // one past the last byte
};

struct trace_collect_set {
  unsigned char register_mask[8];
  std::vector<collect_range> ranges;
  std::vector<owned_bytecode_buffer> programs;
};

// The sets of the hit and of the stepping frames, reused by every encoding.
extern trace_collect_set hit_collection;
extern trace_collect_set stepping_collection;

// What the first word of an action line names.
enum class action_command_kind { unknown, collect, while_stepping, end, other };
// The command the line at *P begins with (unique prefixes and aliases
// accepted), moving *P past its word; unknown when the word names no
// command or several.
action_command_kind action_command_at(const char **p);

// Reads the lines of T's action list up to its closing "end".
void read_action_lines(tracepoint_record *t);
action_line_kind check_action_line(const char *line, tracepoint_record *t);

struct encoded_actions {
  std::vector<std::string> hit_items;
  std::vector<std::string> stepping_items;
};
encoded_actions encode_tracepoint_actions(tracepoint_record *t);

void clear_collect_set(trace_collect_set *set);
void collect_register(trace_collect_set *set, int regnum);
void collect_memory(trace_collect_set *set, int base_register, std::uint32_t start,
                    std::uint32_t length);
void collect_for_symbol(trace_collect_set *set, symbol *sym, int frame_regnum,
                        long long frame_offset, core_addr scope);
void merge_collect_ranges(trace_collect_set *set);
std::vector<std::string> collect_set_items(const trace_collect_set *set);

// Start-up: the sets with their first room, and the action commands.
void create_collection_sets();
void register_tracepoint_action_commands();

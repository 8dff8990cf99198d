// The "cisco" target: between stops the connection carries a router's
// console, which is relayed to the user's terminal like a small telnet
// client until the router switches to debug mode with four '|'; then the
// remote protocol runs, and an "N" stop reply tells where the router
// loaded the image, after which the program's symbols and sections move.
#pragma once

#include "core/format_cells.h"

#include <string>

struct target_vector;
struct ui_file;

extern target_vector cisco_target_ops;

// Fills the record and registers it; the protocol's initialiser calls it
// after the other remote targets.
void register_cisco_target();

// ---- The console relay ---------------------------------------------------

enum class relay_result { read_more = 0, fatal_error = 1, enter_debug = 2, disconnect_telnet = 3 };

// The bytes of one read of the user's input the relay takes at once.
inline constexpr int relay_line_limit = 399;

struct cisco_relay {
  // The last line typed, as sent to the router, and its length.
  char tty_input[relay_line_limit + 1] = {};
  int tty_length = 0;
  // The index in tty_input of the next character the router should echo;
  // -1 when no echo is expected.
  int echo_check = -1;
  // '|' characters received in a row and not shown yet.
  int pipe_count = 0;
};

// One character from the router: shown on STREAM unless it is part of the
// echo of the typed line or of the switch to debug mode.  enter_debug
// after the fourth '|' in a row, read_more otherwise.
relay_result relay_router_char(cisco_relay &relay, int c, ui_file *stream);
// LENGTH bytes the user typed (at most relay_line_limit): the line as the
// router gets it is left in tty_input, a newline made a carriage return
// and a backslash-newline dropped.  disconnect_telnet for a line "~",
// read_more otherwise.
relay_result relay_typed_line(cisco_relay &relay, const char *bytes, int length);

// Relays the router's console and the lines read from INPUT_FD until the
// router enters debug mode (enter_debug), the user leaves or the input
// ends (disconnect_telnet), or the link fails (fatal_error).  An interrupt
// interrupts the router; the second in a row offers to stop.
relay_result minitelnet(int input_fd);

// ---- Where the router loaded the image -----------------------------------

// The three addresses of an "N" reply's fields from TEXT on (after the
// signal): false when a number is missing or a ';' does not follow the
// first two.
bool parse_relocation_fields(const char *text, core_addr addresses[3]);
// The distances of the reported text, data and bss addresses from the
// main symbol file's: 0, or -1 without a symbol file or "_start".
int cisco_section_offsets(core_addr text_address, core_addr data_address, core_addr bss_address,
                          core_addr *text_offset, core_addr *data_offset,
                          core_addr *bss_offset);
// Moves the main symbol file and the executable's sections by the three
// distances.
void cisco_relocate(core_addr text_offset, core_addr data_offset, core_addr bss_offset);
// Decodes the section addresses of the "N" stop reply REPLY and moves the
// program there (warnings for what cannot be used).
void cisco_relocation_reply(const std::string &reply, bool async);

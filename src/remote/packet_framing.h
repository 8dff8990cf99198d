// The framing of the remote protocol: packets travel as '$', the data, '#'
// and a two-digit checksum, acknowledged with '+' or '-'; replies may be
// run-length encoded.  Also the hex helpers every packet encodes its
// numbers and bytes with, and the escaping of binary packet bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct serial_link;

// The link of the open remote connection; null when there is none.
extern serial_link *remote_serial_link;
// Set by the Cisco variant: a repeat count is then two hex digits.
extern int remote_cisco_mode;

// The most data characters a received frame may hold: the largest memory
// packet and a little room for its header.
inline constexpr std::size_t received_packet_limit = 16384 + 32;

// One character of the remote link masked to 7 bits, or serial_timeout
// (TIMEOUT seconds; negative: no limit).  A closed connection mourns the
// active target and raises "Remote connection closed"; a failing link
// raises "Remote communication error".  An interrupt ends the wait with a
// quit.
int remote_read_char(int timeout);

// Sends one packet of LENGTH bytes, sent as they are, NUL bytes included,
// and waits for its acknowledgement: 1 when acknowledged, 0 after four
// unacknowledged transmissions.
int putpkt(const char *data, std::size_t length);
int send_packet_text(const char *text);

// Waits for one packet and stores its data in BUFFER: 0, or 1 after three
// failed tries, with BUFFER then holding exactly "timeout".  FOREVER waits
// for the packet's start without limit (or the watchdog's).
int receive_packet(std::string &buffer, int forever, std::size_t limit = received_packet_limit);
// Reads the rest of a frame whose '$' has been read: the data length, or
// -1 for a bad frame.
long read_packet_frame(std::string &buffer, std::size_t limit = received_packet_limit);

// Sends BUFFER's text and reads the reply into it: receive_packet's
// result.  A reply beginning with 'E' raises "Remote failure reply: ...".
int remote_send_and_check(std::string &buffer);

// Prints TEXT on the output stream between double quotes, escaped.
void print_packet_quoted(const char *text);

// ---- Hex helpers ---------------------------------------------------------

// The value of a hex digit; anything else raises "Reply contains invalid
// hex digit N".
int hex_digit_value(int c);
// The same, with -1 for any other character.
int hex_digit_or_none(int c);
// '0'-'9', 'a'-'f'.
int nibble_to_hex(int nibble);
// Converts hex pairs into at most COUNT bytes, stopping at a NUL in either
// digit of a pair; the number of bytes stored.
int hex_to_bytes(const char *text, unsigned char *bytes, int count);
// Writes each byte as two lower-case hex digits and a NUL; a COUNT of 0
// takes the NUL-terminated length of BYTES.  Returns the count.
int bytes_to_hex(const unsigned char *bytes, char *text, int count);
// The number of hex digits of VALUE without leading zeros (at least 1).
int hex_number_length(std::uint64_t value);
// VALUE in that many digits and a NUL; the digit count.
int hex_number_text(char *buffer, std::uint64_t value);
// The low WIDTH hex digits of VALUE and a NUL.
void hex_number_text_width(char *buffer, std::uint64_t value, int width);

// Appends BYTES to PACKET as a binary body ('#', '$' and '}' sent as '}'
// and the byte XOR 0x20) while PACKET is shorter than SIZE_LIMIT - 2; the
// number of bytes appended.
int append_escaped_binary(std::string &packet, const unsigned char *bytes, int count,
                          std::size_t size_limit);

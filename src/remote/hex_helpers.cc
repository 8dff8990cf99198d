// Hex encoding of remote packets: digits, byte strings and numbers without
// leading zeros or at a fixed width, and the escaping of binary bodies.

#include "remote/packet_framing.h"

#include "core/errors.h"

#include <cstring>

// Converts between bytes or numbers and hex text, writing lowercase digits and accepting both
// cases. Decoding rests on hex_digit_or_none and encoding on nibble_to_hex. Callers supply the
// buffers and must make them large enough.
int hex_digit_or_none(int c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int hex_digit_value(int c)
{
  int value = hex_digit_or_none(c);
  if (value < 0)
    report_error("Reply contains invalid hex digit %d", c);
  return value;
}

int nibble_to_hex(int nibble)
{
  nibble &= 0xf;
  return nibble < 10 ? '0' + nibble : 'a' + nibble - 10;
}

int hex_to_bytes(const char *text, unsigned char *bytes, int count)
{
  int stored = 0;
  for (; stored < count; stored++) {
    // An odd last digit is left out: "abc" stores 0xab and returns 1.
    if (text[0] == '\0' || text[1] == '\0')
      break;
    bytes[stored] = static_cast<unsigned char>(hex_digit_value(text[0]) * 16 +
                                               hex_digit_value(text[1]));
    text += 2;
  }
  return stored;
}

int bytes_to_hex(const unsigned char *bytes, char *text, int count)
{
  // A count of 0 means a NUL-terminated string, whose length is then returned. The text needs two
  // characters a byte and one for its NUL.
  if (count == 0)
    count = static_cast<int>(std::strlen(reinterpret_cast<const char *>(bytes)));
  for (int i = 0; i < count; i++) {
    *text++ = static_cast<char>(nibble_to_hex(bytes[i] >> 4));
    *text++ = static_cast<char>(nibble_to_hex(bytes[i]));
  }
  *text = '\0';
  return count;
}

int hex_number_length(std::uint64_t value)
{
  // Starts at 1 so that 0 still takes a digit; 0x1f gives 2.
  int digits = 1;
  while (value >>= 4)
    digits++;
  return digits;
}

int hex_number_text(char *buffer, std::uint64_t value)
{
  int digits = hex_number_length(value);
  hex_number_text_width(buffer, value, digits);
  return digits;
}

void hex_number_text_width(char *buffer, std::uint64_t value, int width)
{
  buffer[width] = '\0';
  // Fills from the right, so a short value gets leading zeros and a long one loses its high
  // digits: 0x123 at width 2 gives "23".
  for (int i = width - 1; i >= 0; i--) {
    buffer[i] = static_cast<char>(nibble_to_hex(static_cast<int>(value & 0xf)));
    value >>= 4;
  }
}

int append_escaped_binary(std::string &packet, const unsigned char *bytes, int count,
                          std::size_t size_limit)
{
  int appended = 0;
  // Keeps room for a two-character escape, so none is split and the packet stays below the limit.
  // The count returned is of source bytes: '#' (0x23) goes out as '}' and 0x03 but counts once.
  for (; appended < count && packet.size() + 2 < size_limit; appended++) {
    unsigned char byte = bytes[appended];
    if (byte == '$' || byte == '#' || byte == '}') {
      packet.push_back('}');
      packet.push_back(static_cast<char>(byte ^ 0x20));
    } else {
      packet.push_back(static_cast<char>(byte));
    }
  }
  return appended;
}

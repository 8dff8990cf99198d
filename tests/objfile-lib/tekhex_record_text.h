// Tektronix hex records built as text, independently of the library's
// writer: the tests compare its output with these and feed them to its
// reader, and the Tektronix benchmark builds its files from them.
#pragma once

#include <cstdio>
#include <string>

namespace tekhex_text {

inline unsigned char_value(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 40;
  switch (c) {
  case '$': return 36;
  case '%': return 37;
  case '.': return 38;
  case '_': return 39;
  default: return 0;
  }
}

// A whole record with its length and checksum.
inline std::string record(char type, const std::string &body)
{
  char length[3];
  std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(body.size() + 5));
  unsigned sum = char_value(length[0]) + char_value(length[1]) + char_value(type);
  for (unsigned char c : body)
    sum += char_value(c);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xff);
  return std::string("%") + length + type + checksum + body + "\n";
}

inline const std::string end_record = "%0781010\n";

} // namespace tekhex_text

// A packet framed as it travels: '$', the data, '#' and the checksum,
// computed here independently of the framing under test.
#pragma once

#include <cstdio>
#include <string>

inline std::string packet_frame(const std::string &data)
{
  unsigned sum = 0;
  for (unsigned char c : data)
    sum += c;
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02x", sum & 0xff);
  return "$" + data + "#" + digits;
}

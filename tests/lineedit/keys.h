// Keys as a terminal sends them, for the tests to type.
#pragma once

#include <string>

// The control character of CH: ctrl('a') is byte 1.
inline std::string ctrl(char ch)
{
  return std::string(1, static_cast<char>(ch & 0x1f));
}

// CH with the meta key, as an escape prefix.
inline std::string meta(const std::string &keys)
{
  return "\x1b" + keys;
}

inline const std::string RET = "\r";
inline const std::string DEL = "\x7f";

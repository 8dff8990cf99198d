// Character classes of the demanglers: ASCII only, whatever the host locale,
// so that a byte of 0x80 or above belongs to no class.
#pragma once

inline bool demangle_is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool demangle_is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool demangle_is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool demangle_is_alpha(char c) { return demangle_is_lower(c) || demangle_is_upper(c); }

// The four built-in character sets and the translation maps between them,
// one row per ordered pair of different sets, for the character-set code
// only.
#pragma once

#include "core/charset.h"

#include <array>
#include <cstdint>

using charset_map = std::array<std::int32_t, 256>;   // -1: no equivalent

struct charset_translation {
  const char *from;
  const char *to;
  const charset_map *map;
};

// In registration order: ascii, iso-8859-1, ebcdic-us, ibm1047.
extern const std::array<charset_info, 4> builtin_charsets;
// From each set in that order to each other set in that order.
extern const std::array<charset_translation, 12> charset_translations;

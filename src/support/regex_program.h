// The compiled program shared by the regex compiler, the first-byte map and
// the matcher: operation codes, the little-endian signed 16-bit operands
// and the work limits.  Private to the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/regex.h"

enum regex_opcode : unsigned char {
  RXOP_NOP,
  RXOP_SUCCEED,
  RXOP_LITERAL,             // count byte, that many bytes
  RXOP_ANY_CHAR,
  RXOP_CHAR_SET,            // bitmap length byte, bitmap
  RXOP_CHAR_SET_NOT,
  RXOP_GROUP_START,         // group number, number of groups inside
  RXOP_GROUP_END,           // group number, number of groups inside
  RXOP_BACKREF,             // group number
  RXOP_LINE_START,
  RXOP_LINE_END,
  RXOP_TEXT_START,
  RXOP_TEXT_END,
  RXOP_JUMP,                // distance
  RXOP_JUMP_PAST_ALT,       // distance
  RXOP_PUSH_FAILURE,        // distance
  RXOP_PUSH_FAILURE_KEEP,   // distance
  RXOP_POP_FAILURE_JUMP,    // distance
  RXOP_MAYBE_POP_JUMP,      // distance
  RXOP_DUMMY_FAILURE_JUMP,  // distance
  RXOP_PUSH_DUMMY_FAILURE,
  RXOP_REPEAT_MIN,          // distance, count
  RXOP_REPEAT_JUMP,         // distance, count
  RXOP_SET_COUNT,           // offset, value
  RXOP_WORD_CHAR,
  RXOP_NOT_WORD_CHAR,
  RXOP_WORD_START,
  RXOP_WORD_END,
  RXOP_WORD_BOUNDARY,
  RXOP_NOT_WORD_BOUNDARY,
};

inline constexpr int regex_last_opcode = RXOP_NOT_WORD_BOUNDARY;
inline constexpr std::size_t regex_max_program = 65536;
inline constexpr int regex_max_group_op = 255;
inline constexpr int regex_dup_max = 32767;
// The failure stack grows by doubling and stops short of this many words.
inline constexpr std::size_t regex_max_failures = 4000;
inline constexpr std::size_t regex_failure_words_limit = regex_max_failures * 19;

// Distances count from the byte after the operand; offsets of set-count
// from the byte after the offset operand.
inline int regex_read_number(const unsigned char *at)
{
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

inline void regex_store_number(unsigned char *at, int value)
{
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

inline bool regex_fits_number(std::ptrdiff_t value)
{
  return value >= -32768 && value <= 32767;
}

// 1 for letters, digits and "_" by the C library's classification.
extern unsigned char regex_word_table[256];
void regex_init_word_table();

// Bit C of a set operation's bitmap (LENGTH bytes at BITS).
inline bool regex_set_has(const unsigned char *bits, unsigned length, unsigned c)
{
  return c / 8 < length && (bits[c / 8] & (1u << (c % 8)));
}

// Searching and matching with the record's flags replaced by FLAGS (so that
// the POSIX-style execute need not copy the record).
int regex_search_with_flags(regex_pattern &pattern, unsigned char flags, const char *text1,
                            int length1, const char *text2, int length2, int start,
                            int range, regex_registers *registers, int stop);

// The debugger's own regular-expression engine: POSIX basic and extended
// expressions with extensions, chosen per compilation by a word of syntax
// bits, compiled to a byte-coded program and run by a backtracking matcher
// with longest-match rules.  Three interfaces: native, POSIX-style, static.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using regex_syntax_bits = std::uint32_t;

inline constexpr regex_syntax_bits SYN_BACKSLASH_IN_LISTS = 0x1;
inline constexpr regex_syntax_bits SYN_BK_PLUS_QM = 0x2;
inline constexpr regex_syntax_bits SYN_CHAR_CLASSES = 0x4;
inline constexpr regex_syntax_bits SYN_ANCHORS_ANYWHERE = 0x8;
inline constexpr regex_syntax_bits SYN_OPS_ANYWHERE = 0x10;
inline constexpr regex_syntax_bits SYN_OPS_INVALID_AT_START = 0x20;
inline constexpr regex_syntax_bits SYN_DOT_NEWLINE = 0x40;
inline constexpr regex_syntax_bits SYN_DOT_NOT_NULL = 0x80;
inline constexpr regex_syntax_bits SYN_HAT_LISTS_NOT_NEWLINE = 0x100;
inline constexpr regex_syntax_bits SYN_INTERVALS = 0x200;
inline constexpr regex_syntax_bits SYN_LIMITED_OPS = 0x400;
inline constexpr regex_syntax_bits SYN_NEWLINE_ALT = 0x800;
inline constexpr regex_syntax_bits SYN_NO_BK_BRACES = 0x1000;
inline constexpr regex_syntax_bits SYN_NO_BK_PARENS = 0x2000;
inline constexpr regex_syntax_bits SYN_NO_BK_REFS = 0x4000;
inline constexpr regex_syntax_bits SYN_NO_BK_VBAR = 0x8000;
inline constexpr regex_syntax_bits SYN_NO_EMPTY_RANGES = 0x10000;
inline constexpr regex_syntax_bits SYN_UNMATCHED_RPAREN_ORD = 0x20000;
inline constexpr regex_syntax_bits SYN_NO_POSIX_BACKTRACKING = 0x40000;
inline constexpr regex_syntax_bits SYN_NO_EXTRA_OPS = 0x80000;
inline constexpr regex_syntax_bits SYN_INVALID_INTERVAL_ORD = 0x200000;

// Presets.  The newline forms are what REG_NEWLINE turns the POSIX ones into.
inline constexpr regex_syntax_bits SYN_GREP = 0xB06;
inline constexpr regex_syntax_bits SYN_POSIX_EXTENDED = 0x3B2FC;
inline constexpr regex_syntax_bits SYN_POSIX_BASIC = 0x102C6;
inline constexpr regex_syntax_bits SYN_POSIX_EXTENDED_NEWLINE = 0x3B3BC;
inline constexpr regex_syntax_bits SYN_POSIX_BASIC_NEWLINE = 0x10386;

// Bits of `regex_pattern::flags`.
inline constexpr unsigned char REGEX_CAN_BE_EMPTY = 0x01;
inline constexpr unsigned char REGEX_REGS_MODE_MASK = 0x06;
inline constexpr unsigned char REGEX_FASTMAP_VALID = 0x08;
inline constexpr unsigned char REGEX_NO_SUB = 0x10;
inline constexpr unsigned char REGEX_NOT_BOL = 0x20;
inline constexpr unsigned char REGEX_NOT_EOL = 0x40;
inline constexpr unsigned char REGEX_NEWLINE_ANCHOR = 0x80;

// Register modes, in the REGEX_REGS_MODE_MASK bits.
inline constexpr unsigned char REGEX_REGS_UNALLOCATED = 0x00;
inline constexpr unsigned char REGEX_REGS_REALLOCATE = 0x02;
inline constexpr unsigned char REGEX_REGS_FIXED = 0x04;

using regex_offset = int;

// A compiled expression.  The caller owns the record; the engine owns the
// buffers it allocates in it (`owned_fastmap`, `owned_translate`).  A
// caller may point `fastmap` and `translate` at tables of its own.
struct regex_pattern {
  std::vector<unsigned char> program;  // size() is the allocated size
  std::size_t used = 0;
  regex_syntax_bits syntax = 0;
  char *fastmap = nullptr;
  const unsigned char *translate = nullptr;
  std::size_t group_count = 0;
  unsigned char flags = 0;
  std::unique_ptr<char[]> owned_fastmap;
  std::unique_ptr<unsigned char[]> owned_translate;
  // The matcher's failure stack and its trail of count changes (offset and
  // old value), kept from one search to the next: a pattern is matched by
  // one activity at a time.
  std::vector<std::ptrdiff_t> failure_stack;
  std::vector<std::ptrdiff_t> count_trail;
};

// Match positions: element 0 the whole match, element g group g; -1 marks a
// group that took no part.  Offsets run on from the first string into the
// second.
struct regex_registers {
  std::size_t count = 0;
  std::vector<regex_offset> start;
  std::vector<regex_offset> end;
};

// Error texts indexed by the codes 0..16 that compilation returns.
extern const char *const regex_error_texts[17];

// The syntax used by the native and static compilers; process-wide.
extern regex_syntax_bits regex_syntax;

// The compiler proper.  Returns 0 or an error code.  Keeps the translate
// table and first-byte map that the caller put in PATTERN.
int regex_compile_core(const char *text, std::size_t length, regex_syntax_bits syntax,
                       regex_pattern &pattern);

// Native interface.  Searches and matches return a start or a length, -1
// for no match, or -2 for an internal failure (a work limit or memory).
regex_syntax_bits regex_select_syntax(regex_syntax_bits bits);
const char *regex_compile_buffer(const char *text, std::size_t length, regex_pattern &pattern);
int regex_build_fastmap(regex_pattern &pattern);
void regex_assign_register_arrays(regex_pattern &pattern, regex_registers &registers,
                                  std::vector<regex_offset> starts,
                                  std::vector<regex_offset> ends);
int regex_search_string(regex_pattern &pattern, const char *text, int length, int start,
                        int range, regex_registers *registers);
int regex_search_split(regex_pattern &pattern, const char *text1, int length1,
                       const char *text2, int length2, int start, int range,
                       regex_registers *registers, int stop);
int regex_match_string(regex_pattern &pattern, const char *text, int length, int position,
                       regex_registers *registers);
int regex_match_split(regex_pattern &pattern, const char *text1, int length1,
                      const char *text2, int length2, int position,
                      regex_registers *registers, int stop);

// POSIX-style interface.  The flag names are the standard's; a unit that
// also includes the C library's <regex.h> takes the same values from its
// macros.
#ifndef REG_EXTENDED
inline constexpr int REG_EXTENDED = 1;
#endif
#ifndef REG_ICASE
inline constexpr int REG_ICASE = 2;
#endif
#ifndef REG_NEWLINE
inline constexpr int REG_NEWLINE = 4;
#endif
#ifndef REG_NOSUB
inline constexpr int REG_NOSUB = 8;
#endif
#ifndef REG_NOTBOL
inline constexpr int REG_NOTBOL = 1;
#endif
#ifndef REG_NOTEOL
inline constexpr int REG_NOTEOL = 2;
#endif

struct posix_match {
  regex_offset start;
  regex_offset end;
};

int posix_regex_compile(regex_pattern &pattern, const char *text, int cflags);
// 0 for a match, 1 otherwise.
int posix_regex_execute(regex_pattern &pattern, const char *text, std::size_t count,
                        posix_match *matches, int eflags);
// Copies the text of CODE (0..16) into BUFFER, cut to SIZE-1 bytes and a
// NUL; returns the text's length plus one.
std::size_t posix_regex_error_text(int code, const regex_pattern *pattern, char *buffer,
                                   std::size_t size);
void posix_regex_free(regex_pattern &pattern);

// One remembered pattern for the commands that search with a single
// expression at a time.  Null keeps the previous pattern.  Returns null or
// an error text.
const char *regex_compile_static(const char *text);
// 1 when TEXT matches the static pattern, 0 when not.
int regex_exec_static(const char *text);

// The literals that the Java and Pascal lexers read alike: the extent of a
// number, a string between double quotes, and a character between single
// quotes (or a name quoted in them).  Each lexer passes the texts of its
// own errors and converts numbers with its own rules.
#pragma once

#include <vector>

struct java_style_messages {
  const char *unterminated_string;  // a double quote without its closing one
  const char *empty_character;      // two single quotes in a row
  const char *invalid_character;    // a quoted name shorter than one character
  const char *unmatched_quote;      // a quoted name without its closing quote
};

struct scanned_number {
  int length;
  // A point or an exponent was seen: the number is floating.
  bool is_float;
};

// The number starting at START (a digit, or "." and a digit).  RADIX above
// 10 lets letters be digits, so that "e" is no exponent; the prefixes
// "0x" and "0t"/"0d" switch that on and off for this number.
scanned_number scan_java_style_number(const char *start, int radix);

// The string whose opening double quote is at START: its decoded
// characters replace BUFFER's contents (no NUL is added).  Returns the
// position just after the closing quote.
const char *scan_java_style_string(const char *start, std::vector<char> &buffer,
                                   const java_style_messages &messages);

struct scanned_quote {
  const char *end;  // just past the literal
  // A character literal, whose value is VALUE; otherwise the text between
  // the quotes is a name.
  bool is_character;
  int value;
  const char *name;
  int name_length;
};

// The literal whose opening single quote is at START.
scanned_quote scan_java_style_quote(const char *start, const java_style_messages &messages);

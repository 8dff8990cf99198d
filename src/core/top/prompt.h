// The formatting of the prompt when prompt-escape-char is set: each escape
// sequence is a printf format and an expression whose value is printed by
// its kind.  The evaluator is a parameter so that every kind can be tried
// without the expression evaluator.
#pragma once

#include <cstddef>
#include <string>

enum class prompt_value_kind {
  integer,
  floating,
  string,       // a string read through a char pointer, or a char array
  pointer,      // any other pointer
  enumeration,
  boolean,
  void_value,
  other,        // nothing the prompt can print
};

struct prompt_value {
  prompt_value_kind kind = prompt_value_kind::integer;
  // integer, pointer (the address), enumeration and boolean
  long long integer = 0;
  // bytes of an integer or pointer: unsigned conversions see that many
  int length = 4;
  double floating = 0;
  // string: the characters; enumeration: the enumerator's name, empty when
  // no enumerator has the value
  std::string text;
};

// Evaluates the expression at *CURSOR up to a top-level comma, moving the
// cursor past it.  ROOM is the most characters a string value needs.
using prompt_evaluator_fn = prompt_value (*)(const char **cursor, std::size_t room);

// The integer value of an expression, by the expression evaluator.
prompt_value evaluate_prompt_expression(const char **cursor, std::size_t room);

// The prompt text formatted into at most 255 characters: "Syntax error at
// prompt position %d", "bad format at prompt position %d" (a format that
// is not one conversion suiting the value) and "bad data type at prompt
// position %d" are raised.
std::string format_prompt(const char *text, unsigned escape_char, prompt_evaluator_fn evaluate);

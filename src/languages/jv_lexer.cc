// The lexer of Java expressions: operators longest first, numbers in the
// input radix or with a base prefix and Java's suffixes, character and
// string literals with backslash escapes, the keywords, and names with
// template brackets.  It reads at the expression builder's cursor.

#include "languages/c_grammar.h"
#include "languages/java.h"
#include "languages/java_style_scan.h"
#include "languages/languages.h"

#include "jv-exp.h"
#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/expression.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Cuts the expression text at parse_cursor into tokens for the Java grammar, one per call of
// java_lex_token. The token's code is returned, and its value, if it has one, is left in
// java_token_value, which the next token may overwrite. Names and numbers overlap when the input
// radix is above 10, so both paths share java_parse_number. Each round also records where the
// token starts, and java_report_parse_error uses that to quote the input from the offending token
// on.
semantic_value java_token_value;

namespace {

// ASSIGN_MODIFY is one token for all compound assignments, so the opcode tells them apart.
// Operators whose token already says everything carry BINOP_END.
struct operator_token {
  const char *text;
  int token;
  element_opcode opcode;
};

constexpr operator_token three_char_operators[] = {
    {"<<=", ASSIGN_MODIFY, BINOP_LSH},
    {">>=", ASSIGN_MODIFY, BINOP_RSH},
};
constexpr operator_token two_char_operators[] = {
    {"+=", ASSIGN_MODIFY, BINOP_ADD},         {"-=", ASSIGN_MODIFY, BINOP_SUB},
    {"*=", ASSIGN_MODIFY, BINOP_MUL},         {"/=", ASSIGN_MODIFY, BINOP_DIV},
    {"%=", ASSIGN_MODIFY, BINOP_REM},         {"|=", ASSIGN_MODIFY, BINOP_BITWISE_IOR},
    {"&=", ASSIGN_MODIFY, BINOP_BITWISE_AND}, {"^=", ASSIGN_MODIFY, BINOP_BITWISE_XOR},
    {"++", INCREMENT, BINOP_END},             {"--", DECREMENT, BINOP_END},
    {"&&", ANDAND, BINOP_END},                {"||", OROR, BINOP_END},
    {"<<", LSH, BINOP_END},                   {">>", RSH, BINOP_END},
    {"==", EQUAL, BINOP_END},                 {"!=", NOTEQUAL, BINOP_END},
    {"<=", LEQ, BINOP_END},                   {">=", GEQ, BINOP_END},
};

struct keyword {
  std::string_view text;
  int token;
  // Tells the two BOOLEAN_LITERAL keywords apart, 1 for true and 0 for false; the other rows leave
  // it 0.
  int value;
};
constexpr keyword keywords[] = {
    {"int", INT, 0},         {"new", NEW, 0},       {"long", LONG, 0},
    {"byte", BYTE, 0},       {"char", CHAR, 0},     {"true", BOOLEAN_LITERAL, 1},
    {"short", SHORT, 0},     {"float", FLOAT, 0},   {"super", SUPER, 0},
    {"false", BOOLEAN_LITERAL, 0}, {"double", DOUBLE, 0}, {"boolean", BOOLEAN, 0},
};

// '.' is absent because it may begin a number, which java_lex_token has to check first.
constexpr std::string_view single_char_tokens = "!%&*+-/:<=>?[]^{|}~";

// The characters of the last string literal; it stays between parses.
std::vector<char> string_buffer;

java_style_messages lexer_messages()
{
  // The order must follow the fields of java_style_messages, since the texts are matched by
  // position.
  return {java_message("Unterminated string in expression"),
          java_message("Empty character constant"), java_message("Invalid character constant"),
          java_message("Unmatched single quote")};
}

// The scan only finds where the number ends; java_parse_number decides what it means. The cursor
// moves once that has succeeded.
int lex_number(const char *start)
{
  const scanned_number number = scan_java_style_number(start, input_radix);
  const int token = java_parse_number(start, number.length, number.is_float ? 1 : 0,
                                      &java_token_value);
  if (token == ERROR)
    report_error(java_message("Invalid number \"%s\""), copy_token_text(start, number.length));
  parse_cursor = start + number.length;
  return token;
}

int lex_string(const char *start)
{
  parse_cursor = scan_java_style_string(start, string_buffer, lexer_messages());
  // The null goes in before data() is taken, because push_back may move the buffer. The length
  // leaves it out: "abc" fills 4 cells and has length 3. The token points into string_buffer, so
  // it must be used before another string literal is read.
  string_buffer.push_back('\0');
  java_token_value.text = {string_buffer.data(), static_cast<int>(string_buffer.size()) - 1};
  return STRING_LITERAL;
}

bool is_name_start(int c)
{
  return c == '_' || c == '$' || std::isalpha(c);
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || std::isalnum(c);
}

// Decimal digits also give 99 here, so callers must deal with them first. 99 lies above 35, the
// value of 'z', and so fails the check against any base up to 36.
int radix_digit_value(int c)
{
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  return 99;
}

// The order matters: keywords win over everything, then '$' names, then names that could be
// numbers. The text points into the input and is not copied.
int classify_name(const char *start, int length)
{
  const std::string_view text(start, static_cast<std::size_t>(length));
  for (const keyword &k : keywords)
    if (k.text == text) {
      java_token_value.ival = k.value;
      return k.token;
    }
  java_token_value.text = {start, length};
  if (start[0] == '$') {
    // This already writes cells to the expression, while lexing is still going on.
    emit_dollar_variable(start, length);
    return VARIABLE;
  }
  if (radix_digit_value(static_cast<unsigned char>(start[0])) < input_radix) {
    // A local value, so that java_token_value keeps the text. In radix 16 "face" could be a name
    // or a number, and the grammar has to choose.
    semantic_value number;
    if (java_parse_number(start, length, 0, &number) == INTEGER_LITERAL)
      return NAME_OR_INT;
  }
  return IDENTIFIER;
}

// Single quotes hold either a character, which becomes an integer literal of type java_char_type,
// or a quoted name, which is classified like a bare one.
int lex_character(const char *start)
{
  const scanned_quote quote = scan_java_style_quote(start, lexer_messages());
  parse_cursor = quote.end;
  if (quote.is_character) {
    java_token_value.typed_int = {quote.value, java_char_type};
    return INTEGER_LITERAL;
  }
  return classify_name(quote.name, quote.name_length);
}

int return_operator(const operator_token &op, int length)
{
  parse_cursor += length;
  java_token_value.opcode = op.opcode;
  return op.token;
}

}  // namespace

// Returns the literal's token or ERROR, and fills OUT only on success. TEXT need not end at
// LENGTH. An integer that does not fit in 64 bits raises an error instead of returning.
int java_parse_number(const char *text, int length, int is_float, semantic_value *out)
{
  if (is_float) {
    std::string copy(text, static_cast<std::size_t>(length));
    // strtold would accept hexadecimal floats, "inf" and "nan", so texts with their letters are
    // refused beforehand.
    if (copy.find_first_of("xXnNiIpP") != std::string::npos)
      return ERROR;
    type *t = builtin_type_double;
    const char last = copy.empty() ? '\0' : copy.back();
    if (last == 'f' || last == 'F') {
      t = builtin_type_float;
      copy.pop_back();
    } else if (last == 'd' || last == 'D') {
      copy.pop_back();
    }
    char *end = nullptr;
    const long double value = std::strtold(copy.c_str(), &end);
    // All of the text must be consumed: in "1.5.2" strtold stops at the second dot, and the result
    // is ERROR.
    if (copy.empty() || end != copy.c_str() + copy.size())
      return ERROR;
    out->typed_flt = {value, t};
    return FLOATING_POINT_LITERAL;
  }

  int base = input_radix;
  // At least one character must follow the prefix. A bare "0x" falls through to octal, where 'x'
  // counts as 33 and is refused.
  if (length >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
    length -= 2;
  } else if (length >= 3 && text[0] == '0' &&
             (text[1] == 't' || text[1] == 'T' || text[1] == 'd' || text[1] == 'D')) {
    base = 10;
    text += 2;
    length -= 2;
  } else if (length >= 2 && text[0] == '0') {
    // A leading 0 means octal whatever the input radix, so "017" is 15. A single "0" does not get
    // here and needs no special base.
    base = 8;
  }
  type *t = java_int_type;
  if (length > 0 && (text[length - 1] == 'l' || text[length - 1] == 'L')) {
    t = java_long_type;
    length--;
  }
  if (length == 0)
    return ERROR;
  std::uint64_t value = 0;
  for (int i = 0; i < length; i++) {
    const int c = static_cast<unsigned char>(text[i]);
    const int digit = std::isdigit(c) ? c - '0' : radix_digit_value(c);
    if (digit >= base)
      return ERROR;
    // Tested before multiplying, since unsigned arithmetic would wrap silently. In base 10, after
    // 1844674407370955161 a next digit of 5 still fits and 6 does not.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
      report_error("%s", java_message("Numeric constant too large"));
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // 2147483648 itself stays an int: in -2147483648 the minus is a separate token, so the literal
  // has to pass without it. Anything larger without an L suffix becomes a 64-bit unsigned value.
  if (t == java_int_type && value > 0x80000000u)
    t = builtin_type_uint64;
  out->typed_int = {static_cast<std::int64_t>(value), t};
  return INTEGER_LITERAL;
}

[[noreturn]] void java_report_parse_error(const char *message)
{
  // Steps back to the start of the last token, so the message quotes the input from there and not
  // from behind it.
  if (previous_token_start != nullptr)
    parse_cursor = previous_token_start;
  if (message == nullptr)
    report_error(java_message("error in expression, near `%s'"), parse_cursor);
  report_error(java_message("%s: near `%s'"), message, parse_cursor);
}

void java_parse_error_text(const char *text)
{
  // The text is passed as an argument, not as the format, so a '%' in it is printed as it stands.
  report_error("%s", java_message(text));
}

int java_lex_token()
{
  for (;;) {
    const char *start = parse_cursor;
    // Set again after each blank, so it ends up on the token itself and not on the space before
    // it.
    previous_token_start = start;
    // Longest first: tried the other way round, "<<=" would be split into "<<" and "=".
    for (const operator_token &op : three_char_operators)
      if (std::strncmp(start, op.text, 3) == 0)
        return return_operator(op, 3);
    for (const operator_token &op : two_char_operators)
      if (std::strncmp(start, op.text, 2) == 0)
        return return_operator(op, 2);

    const int c = static_cast<unsigned char>(*start);
    const int grouping = lex_grouping_char(c, true);
    // Any result but -1 is the token to return, 0 included, which ends the input.
    if (grouping != -1)
      return grouping;
    switch (c) {
    case '\0':
      return 0;
    case ' ':
    case '\t':
    case '\n':
      parse_cursor++;
      continue;
    case '.':
      // ".5" is a number, while the dot in "a.b" is a token of its own.
      if (std::isdigit(static_cast<unsigned char>(start[1])))
        return lex_number(start);
      parse_cursor++;
      return '.';
    case '\'':
      return lex_character(start);
    case '"':
      return lex_string(start);
    default:
      break;
    }
    if (std::isdigit(c))
      return lex_number(start);
    if (c < 128 && single_char_tokens.find(static_cast<char>(c)) != std::string_view::npos) {
      parse_cursor++;
      return c;
    }
    // Bytes from 128 up are refused before isalpha is asked, so the locale cannot make them start
    // a name.
    if (c >= 128 || !is_name_start(c))
      report_error(java_message("Invalid character '%c' in expression"), c);

    int length = 0;
    for (;;) {
      const int d = static_cast<unsigned char>(start[length]);
      if (is_name_char(d)) {
        length++;
      } else if (d == '<') {
        // Template arguments belong to the name up to the first '>'.
        const char *close = std::strchr(start + length, '>');
        length = close != nullptr ? static_cast<int>(close - start) + 1 : length + 1;
      } else {
        break;
      }
    }
    // "if" ends the expression as the end of the text would. The cursor stays on it, so the caller
    // can read the condition that follows.
    if (length == 2 && start[0] == 'i' && start[1] == 'f')
      return 0;
    parse_cursor = start + length;
    return classify_name(start, length);
  }
}

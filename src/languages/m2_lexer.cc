// The lexer of Modula-2 expressions: upper-case keywords matched exactly,
// quoted literals taken raw, numbers ending in B (octal), C (an octal
// character code) or H (hexadecimal), and names classified through the
// symbol tables as files, procedures, types or variables.

#include "languages/m2_grammar.h"

#include "languages/languages.h"
#include "m2-exp.h"
#include "core/errors.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Turns the text at parse_cursor into tokens for the generated parser, one for each call of m2lex.
// A call skips blanks, notes the token's start in previous_token_start, picks a helper by the
// first character, moves parse_cursor past the token and returns its code, with any value left in
// m2_token_value. Numbers pass through m2_parse_number, which also depends on m2_literal_sign, the
// input radix and the range check in force. Names are looked up through grammar_symbols, so the
// same word can give different tokens in different scopes. m2_report_parse_error uses the noted
// start to quote the text where parsing stopped.
semantic_value m2_token_value;
int m2_literal_sign = 1;

namespace {

struct operator_text {
  std::string_view text;
  int token;
};

// Tried before the single characters; otherwise "<=" would come out as "<" followed by "=".
constexpr operator_text two_char_operators[] = {
    {"<>", NOTEQUAL}, {":=", ASSIGN}, {"<=", LEQ}, {">=", GEQ}, {"::", COLONCOLON},
};

// Compared with the whole word and in exact case, so "or" is an ordinary name. They are consulted
// before the symbol tables, which means a program variable called SIZE is hidden by the keyword.
constexpr operator_text keywords[] = {
    {"OR", OROR},         {"IN", IN},           {"AND", LOGICAL_AND}, {"ABS", ABS},
    {"CHR", CHR},         {"DEC", DEC},         {"NOT", NOT},         {"DIV", DIV},
    {"INC", INC},         {"MAX", MAX_FUNC},    {"MIN", MIN_FUNC},    {"MOD", MOD},
    {"ODD", ODD},         {"CAP", CAP},         {"ORD", ORD},         {"VAL", VAL},
    {"EXCL", EXCL},       {"HIGH", HIGH},       {"INCL", INCL},       {"SIZE", SIZE},
    {"FLOAT", FLOAT_FUNC}, {"TRUNC", TRUNC},
};

// Each of these is its own token code.
constexpr std::string_view single_char_tokens = "#&*+-/<=>@[]^{}~";

bool is_name_start(int c)
{
  // The limit of 128 keeps the answer for high bytes from depending on the locale.
  return c == '_' || c == '$' || (c < 128 && std::isalpha(c));
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || (c < 128 && std::isalnum(c));
}

// The literal whose opening quote is at START, taken raw.
int lex_quoted(const char *start)
{
  const char quote = *start;
  const char *p = start + 1;
  for (; *p != quote; p++) {
    if (*p == '\0')
      report_error("Unterminated string or character constant.");
    if (*p != '\\')
      continue;
    // A backslash protects the character after it, and the one after a
    // protected digit, up to three characters.
    p++;
    if (*p == '\0')
      report_error("Unterminated string or character constant.");
    // For \101 this loop steps over two digits and the outer loop over the third. For an escaped
    // quote it does not run, and the outer loop moves past the quote without ending the literal.
    for (int i = 0; i < 2 && std::isdigit(static_cast<unsigned char>(*p)); i++) {
      p++;
      if (*p == '\0')
        report_error("Unterminated string or character constant.");
    }
  }
  const int length = static_cast<int>(p - start - 1);
  parse_cursor = p + 1;
  // The length counts raw characters, and the kind of quote does not matter: "a" and 'a' are both
  // CHAR, while '\n' has length 2 and is a STRING, as is an empty literal.
  if (length == 1) {
    m2_token_value.typed_int = {static_cast<signed char>(start[1]), nullptr};
    return CHAR;
  }
  // Points into the input instead of copying it, with the backslashes still in place, so the input
  // must outlive the token.
  m2_token_value.text = {start + 1, length};
  return STRING;
}

int lex_number(const char *start)
{
  const char *p = start;
  bool got_e = false;
  bool got_dot = false;
  for (;; p++) {
    const char c = *p;
    // The suffixes B and C pass as hexadecimal digits here; what they mean is left to
    // m2_parse_number.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F') || c == 'H')
      continue;
    if (!got_e && (c == 'e' || c == 'E')) {
      got_e = true;
      continue;
    }
    if (!got_e && !got_dot && c == '.') {
      got_dot = true;
      continue;
    }
    // A sign belongs to the number only right after the exponent letter: 1.5e-3 is one token,
    // while 1-3 stops before the minus.
    if (got_e && (p[-1] == 'e' || p[-1] == 'E') && (c == '+' || c == '-'))
      continue;
    break;
  }
  const int length = static_cast<int>(p - start);
  const int token = m2_parse_number(start, length, &m2_token_value);
  if (token == ERROR)
    report_error("Invalid number \"%s\".", copy_token_text(start, length));
  // Moved only once the number is accepted, so after an error the cursor still stands at its
  // start.
  parse_cursor = p;
  return token;
}

int classify_name(const char *start, int length)
{
  // The order decides which meaning wins: keyword, dollar name, source file, procedure, type,
  // other symbol, and the truth values last, so a program's own symbol TRUE takes precedence over
  // the constant.
  const std::string_view word(start, static_cast<std::size_t>(length));
  for (const operator_text &k : keywords)
    if (k.text == word)
      return k.token;
  m2_token_value.text = {start, length};
  if (start[0] == '$') {
    emit_dollar_variable(start, length);
    return INTERNAL_VAR;
  }
  const char *name = copy_token_text(start, length);
  if (grammar_symbols.file_static_block(name) != nullptr)
    return BLOCKNAME;
  symbol *sym = grammar_symbols.find(name, expression_context_block, var_namespace, nullptr,
                                     nullptr);
  const int aclass = sym != nullptr ? grammar_symbols.address_class_of(sym) : loc_undef;
  if (sym != nullptr && aclass == loc_block)
    return BLOCKNAME;
  // Looked up before the symbol's own class is considered, so a type wins over a variable of the
  // same name.
  if (find_type_by_name(copy_token_text(start, length), expression_context_block, 1) != nullptr)
    return TYPENAME;
  if (sym != nullptr) {
    switch (aclass) {
    case loc_undef:
      report_error("internal:  Undefined class in m2lex()");
    case loc_typedef:
      return TYPENAME;
    case loc_label:
    case loc_unresolved:
      report_error("internal:  Unforseen case in m2lex()");
    case loc_thread_local_reg:
    case loc_thread_local:
    case loc_indirect:
      report_error("unhandled token in m2lex()");
    default:
      return NAME;
    }
  }
  if (word.substr(0, 4) == "TRUE") {
    m2_token_value.typed_int = {1, nullptr};
    return M2_TRUE;
  }
  if (word.substr(0, 5) == "FALSE") {
    m2_token_value.typed_int = {0, nullptr};
    return M2_FALSE;
  }
  // An unknown name is not an error here; its text is already in m2_token_value for the parser to
  // deal with.
  return NAME;
}

int digit_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // Too large for any base that is accepted below, so m2_parse_number answers ERROR for such a
  // character.
  return 99;
}

}  // namespace

int m2_parse_number(const char *text, int length, semantic_value *out)
{
  if (length <= 0)
    return ERROR;
  int base = input_radix;
  bool character = false;
  int digits = length;
  // The last letter overrides the input radix, even when that is 16: 1B is octal 1, not 27. 101C
  // is the character with code 65, and 0FFH is 255.
  switch (text[length - 1]) {
  case 'H':
    base = 16;
    digits--;
    break;
  case 'B':
    base = 8;
    digits--;
    break;
  case 'C':
    base = 8;
    character = true;
    digits--;
    break;
  default:
    break;
  }

  // A first pass looks for a point before any integer is built, since the whole text, exponent
  // included, must then go to strtold.
  for (int i = 0; i < digits; i++) {
    const char c = text[i];
    if (c == '.') {
      if (base != 10)
        report_error("Floating point numbers must be base 10.");
      std::string copy(text, static_cast<std::size_t>(length));
      out->typed_flt = {std::strtold(copy.c_str(), nullptr), nullptr};
      return FLOAT;
    }
    if (base == 10 && !std::isdigit(static_cast<unsigned char>(c)))
      report_error("Invalid digit '%c' in number.", c);
  }

  // A literal must fit its type: CARDINAL, or INTEGER's magnitude under a
  // minus.
  const int int_bits = std::min(static_cast<int>(m2_type_integer->length) * 8, 63);
  const std::uint64_t limit = m2_literal_sign < 0 ? std::uint64_t{1} << (int_bits - 1)
                                                  : (std::uint64_t{1} << int_bits) - 1;
  std::uint64_t value = 0;
  bool overflowed = false;
  for (int i = 0; i < digits; i++) {
    const char c = text[i];
    if (base == 8 && (c == '8' || c == '9'))
      report_error("Invalid digit '%c' in octal number.", c);
    const int digit = digit_value(c);
    // Letters count as digits in base 16 alone, even if the input radix is above 10.
    if (digit >= base || (digit >= 10 && base != 16))
      return ERROR;
    // Tested before the multiplication, which would wrap: in base 16 with digit F, a value of 2^60
    // or more no longer fits 64 bits.
    const bool beyond = value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) /
                                    static_cast<std::uint64_t>(base);
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // range_check_error may return after a mere warning, so the flag keeps the remaining digits
    // from repeating it. With the check off, the value wraps silently.
    if (!overflowed && range_check_setting != check_off && (beyond || value > limit)) {
      overflowed = true;
      range_check_error("Overflow on numeric constant.");
    }
  }
  out->typed_int = {static_cast<std::int64_t>(value), nullptr};
  if (character)
    return CHAR;
  // The value stays a magnitude; the minus sign is not applied here.
  return m2_literal_sign < 0 ? INT : UINT;
}

[[noreturn]] void m2_report_parse_error(const char *message)
{
  // Steps back to the token the parser refused, so the message quotes it and not what follows.
  if (previous_token_start != nullptr)
    parse_cursor = previous_token_start;
  report_error("A %s in expression, near `%s'.", message != nullptr ? message : "error",
               parse_cursor);
}

int m2lex()
{
  while (*parse_cursor == ' ' || *parse_cursor == '\t' || *parse_cursor == '\n')
    parse_cursor++;
  const char *start = parse_cursor;
  // Set before any error below can be raised.
  previous_token_start = start;

  for (const operator_text &op : two_char_operators)
    if (std::strncmp(start, op.text.data(), 2) == 0) {
      parse_cursor += 2;
      return op.token;
    }

  const int c = static_cast<unsigned char>(*start);
  switch (c) {
  case '\0':
    // The cursor stays on the terminating NUL, so further calls return 0 as well.
    return 0;
  case '"':
  case '\'':
    return lex_quoted(start);
  case '(':
  case ')':
  case ',':
    return lex_grouping_char(c, true);
  case '.':
    if (std::isdigit(static_cast<unsigned char>(start[1])))
      report_error("Invalid character '%c' in expression.", c);
    parse_cursor++;
    return DOT;
  default:
    break;
  }
  if (c < 128 && single_char_tokens.find(static_cast<char>(c)) != std::string_view::npos) {
    parse_cursor++;
    return c;
  }
  // A number must begin with a digit, so a hexadecimal one starting with a letter needs a leading
  // 0.
  if (std::isdigit(c))
    return lex_number(start);
  if (!is_name_start(c))
    report_error("Invalid character '%c' in expression.", c);

  int length = 0;
  while (is_name_char(static_cast<unsigned char>(start[length])))
    length++;
  // A lower-case "if" ends the expression. The cursor has not moved, so the caller finds the word
  // still unread and can treat what follows as a condition.
  if (length == 2 && start[0] == 'i' && start[1] == 'f')
    return 0;
  parse_cursor = start + length;
  return classify_name(start, length);
}

// The lexer of Fortran expressions: the dot operators and logical
// constants, quoted strings with doubled quotes, numbers with 'd'
// exponents, the keyword type names, and names classified through the
// symbol tables.  It reads at the expression builder's cursor.

#include "languages/c_grammar.h"
#include "languages/fortran.h"
#include "languages/languages.h"

#include "f-exp.h"
#include "core/errors.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

// Holds the value of the token just returned. Tokens without a value leave it as it was, so it is
// meaningful only for those that set it.
semantic_value f_token_value;

namespace {

struct dot_token {
  std::string_view text;
  int token;
  int value;
};

// Compared by their whole text, in this order: only all-lower and
// all-upper spellings are operators.
constexpr dot_token dot_constants[] = {
    {".true.", BOOLEAN_LITERAL, 1},
    {".TRUE.", BOOLEAN_LITERAL, 1},
    {".false.", BOOLEAN_LITERAL, 0},
    {".FALSE.", BOOLEAN_LITERAL, 0},
};
// The closing dot is part of the text, so .eq. and .eqv. can't be taken for each other and their
// order doesn't matter.
constexpr dot_token dot_operators[] = {
    {".and.", BOOL_AND, 0},   {".AND.", BOOL_AND, 0},     {".or.", BOOL_OR, 0},
    {".OR.", BOOL_OR, 0},     {".not.", BOOL_NOT, 0},     {".NOT.", BOOL_NOT, 0},
    {".eq.", EQUAL, 0},       {".EQ.", EQUAL, 0},         {".eqv.", EQUAL, 0},
    {".NEQV.", NOTEQUAL, 0},  {".neqv.", NOTEQUAL, 0},    {".EQV.", EQUAL, 0},
    {".ne.", NOTEQUAL, 0},    {".NE.", NOTEQUAL, 0},      {".le.", LEQ, 0},
    {".LE.", LEQ, 0},         {".ge.", GEQ, 0},           {".GE.", GEQ, 0},
    {".gt.", GREATERTHAN, 0}, {".GT.", GREATERTHAN, 0},   {".lt.", LESSTHAN, 0},
    {".LT.", LESSTHAN, 0},
};

// A name beginning with a keyword is that keyword, so the longer keywords
// come before those they begin with.
struct keyword {
  std::string_view text;
  int token;
};
// With "real" ahead of "real_8", the name real_8 would match the shorter text and come out as
// REAL_KEYWORD.
constexpr keyword keywords[] = {
    {"complex_16", COMPLEX_S16_KEYWORD}, {"complex_32", COMPLEX_S32_KEYWORD},
    {"character", CHARACTER},            {"integer_2", INT_S2_KEYWORD},
    {"logical_1", LOGICAL_S1_KEYWORD},   {"logical_2", LOGICAL_S2_KEYWORD},
    {"complex_8", COMPLEX_S8_KEYWORD},   {"integer", INT_KEYWORD},
    {"logical", LOGICAL_KEYWORD},        {"real_16", REAL_S16_KEYWORD},
    {"complex", COMPLEX_S8_KEYWORD},     {"sizeof", SIZEOF},
    {"real_8", REAL_S8_KEYWORD},         {"real", REAL_KEYWORD},
};

// Characters that are tokens of their own; any other that no rule
// accepts is one too, except these, which no expression may hold.
constexpr std::string_view invalid_characters = "\"#;\\`";

// The text of the last string literal; it persists across parses and
// grows by at least 64 bytes at a time.
std::vector<char> f_string_buffer;

// The ctype calls are defined only for unsigned char values and EOF, so callers here and of
// is_name_char must convert a plain char first.
bool is_name_start(int c)
{
  return c == '_' || c == '$' || std::isalpha(c);
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || std::isalnum(c);
}

bool starts_with(const char *text, std::string_view prefix)
{
  // The comparison stops at a NUL in TEXT, so it can be used close to the end of the input.
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

void append_to_string_buffer(std::size_t used, char c)
{
  // Growing while one cell is still free keeps room for the NUL that lex_string adds. USED rises
  // by one per call, so a single step of 64 is enough: the buffer goes from 0 to 64 on the first
  // character and to 128 at index 63.
  if (used + 1 >= f_string_buffer.size())
    f_string_buffer.resize(f_string_buffer.size() + 64);
  f_string_buffer[used] = c;
}

[[noreturn]] void invalid_character(int c)
{
  report_error("Invalid character '%c' in expression.", c);
}

int lex_string(const char *start)
{
  const char *p = start + 1;
  std::size_t used = 0;
  // A doubled quote stands for one quote and a single one ends the literal, so 'it''s' gives the
  // four characters it's. Reaching the end of the input first is an error, and so is an empty
  // literal.
  for (;;) {
    if (*p == '\0')
      invalid_character('\'');
    if (*p == '\'') {
      if (p[1] != '\'')
        break;
      p++;
    }
    append_to_string_buffer(used++, *p);
    p++;
  }
  if (used == 0)
    invalid_character('\'');
  append_to_string_buffer(used, '\0');
  parse_cursor = p + 1;
  // The token points into the shared buffer, which the next literal overwrites and may move, so
  // the text has to be used or copied before that. The length leaves out the NUL.
  f_token_value.text = {f_string_buffer.data(), static_cast<int>(used)};
  return STRING_LITERAL;
}

int lex_number(const char *start)
{
  const char *p = start;
  // In an input radix above 10 the letters d and e are digits, not exponents. A prefix overrides
  // this either way: 0x turns letters into digits, and 0t or 0d makes the number decimal, so the d
  // of 0d10 is not an exponent.
  bool hex = input_radix > 10;
  bool got_dot = false;
  bool got_exponent = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    hex = true;
  } else if (p[0] == '0' && (p[1] == 't' || p[1] == 'T' || p[1] == 'd' || p[1] == 'D')) {
    p += 2;
    hex = false;
  }
  // The scan takes in letters and digits freely and leaves it to f_parse_number to reject the
  // whole. In 1.5d-3 the dot sets got_dot, the d sets got_exponent, and the minus is accepted
  // because it directly follows the d; in 1-3 the minus ends the number.
  for (;; p++) {
    const char c = *p;
    if (!hex && !got_exponent && (c == 'e' || c == 'E' || c == 'd' || c == 'D')) {
      got_dot = got_exponent = true;
    } else if (!got_dot && c == '.') {
      got_dot = true;
    } else if (got_exponent && std::strchr("eEdD", p[-1]) != nullptr && (c == '+' || c == '-')) {
      // The sign of an exponent.
    } else if (!std::isalnum(static_cast<unsigned char>(c))) {
      break;
    }
  }
  const int length = static_cast<int>(p - start);
  const int token = f_parse_number(start, length, got_dot, &f_token_value);
  if (token == ERROR)
    report_error("Invalid number \"%s\".", copy_token_text(start, length));
  parse_cursor = p;
  return token;
}

bool starts_with_radix_digit(char c)
{
  // In radix 16 this is 6 and admits a to f in either case. For radix 10 or less it is zero or
  // negative, and no letter qualifies.
  const int letters = input_radix - 10;
  return (c >= 'a' && c < 'a' + letters) || (c >= 'A' && c < 'A' + letters);
}

int classify_name(const char *start, int length)
{
  // The order of the tests is the order of preference: keywords, then $ names, typedefs, primitive
  // types, possible numbers and plain names.
  for (const keyword &k : keywords)
    if (static_cast<std::size_t>(length) >= k.text.size() && starts_with(start, k.text))
      return k.token;
  const counted_text text = {start, length};
  if (start[0] == '$') {
    emit_dollar_variable(start, length);
    return VARIABLE;
  }
  const char *name = copy_token_text(start, length);
  int member_of_this = 0;
  const block *found_in = nullptr;
  symbol *sym = grammar_symbols.find(name, expression_context_block, var_namespace,
                                     &member_of_this, &found_in);
  if (sym != nullptr && grammar_symbols.address_class_of(sym) == loc_typedef) {
    f_token_value.tsym = {text, grammar_symbols.type_of(sym)};
    return TYPENAME;
  }
  // This runs even if a symbol was found that is not a typedef, so a primitive type's name wins
  // over a variable of the same name.
  if (type *primitive = find_language_primitive_type(name)) {
    f_token_value.tsym = {text, primitive};
    return TYPENAME;
  }
  if (sym == nullptr && starts_with_radix_digit(start[0])) {
    semantic_value number;
    // With radix 16 and no symbol ff, the text ff may be a number or a new name. The value parsed
    // here is dropped; just the text goes along with NAME_OR_INT, so the choice is left to the
    // grammar.
    if (f_parse_number(start, length, 0, &number) == INT) {
      f_token_value.ssym = {text, nullptr, nullptr, 0};
      return NAME_OR_INT;
    }
  }
  f_token_value.ssym = {text, sym, found_in, member_of_this};
  return NAME;
}

}  // namespace

[[noreturn]] void f_report_parse_error(const char *message)
{
  // By now the cursor is past the token that failed. Moving it back makes the message quote the
  // input from that token on.
  if (previous_token_start != nullptr)
    parse_cursor = previous_token_start;
  report_error("A %s in expression, near `%s'.", message != nullptr ? message : "error",
               parse_cursor);
}

int f_lex_token()
{
  for (;;) {
    const char *start = parse_cursor;
    // Set anew on each round, so after skipped blanks it marks the token itself and not the space
    // before it.
    previous_token_start = start;

    // The dot words are tried before numbers and a lone dot. Text such as .5 matches none of them
    // and falls through to lex_number below.
    if (*start == '.') {
      for (const dot_token &d : dot_constants)
        if (starts_with(start, d.text)) {
          parse_cursor += d.text.size();
          f_token_value.ival = d.value;
          return d.token;
        }
      for (const dot_token &d : dot_operators)
        if (starts_with(start, d.text)) {
          parse_cursor += d.text.size();
          return d.token;
        }
    }

    const int c = static_cast<unsigned char>(*start);
    const int grouping = lex_grouping_char(c, true);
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
      if (!std::isdigit(static_cast<unsigned char>(start[1]))) {
        parse_cursor++;
        return '.';
      }
      return lex_number(start);
    case '\'':
      return lex_string(start);
    default:
      break;
    }

    if (std::isdigit(c))
      return lex_number(start);
    // Control characters, 127 and 8-bit characters are refused along with the listed ones. What
    // passes and can't start a name is returned as its own character code, so + is the token '+'.
    if (c < 32 || c >= 127 || invalid_characters.find(static_cast<char>(c)) != std::string_view::npos)
      invalid_character(c);
    if (!is_name_start(c)) {
      parse_cursor++;
      return c;
    }

    int length = 0;
    while (is_name_char(static_cast<unsigned char>(start[length])))
      length++;
    // The word "if" ends the expression, as a condition may follow it. The cursor is not advanced,
    // so the caller finds it still at "if". Longer names such as iff are not affected.
    if (length == 2 && start[0] == 'i' && start[1] == 'f')
      return 0;
    parse_cursor = start + length;
    return classify_name(start, length);
  }
}

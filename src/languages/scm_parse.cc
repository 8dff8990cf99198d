// The Scheme datum parser: one datum read at the cursor, numbers and the
// constants #t and #f becoming SCM words, names and quoted forms left to
// the program's interpreter, lists read member by member, and comments,
// strings, keywords and the exotic # forms skipped.

#include "languages/c_grammar.h"
#include "languages/languages.h"
#include "languages/scheme.h"

#include "core/errors.h"
#include "values/expression.h"
#include "values/value_object.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// Lists nest no deeper than the other grammars' stacks reach.
constexpr int max_nesting = 10000;
// Both scm_read_datum and scm_read_list count here, so each list inside a list costs two levels.
// An error leaves without undoing its increments, which is why scm_parse_expression starts the
// count afresh.
int nesting;

// Declared ahead because lists, quotes and # forms recurse into it. With SKIPPING set the cursor
// moves just as far, but nothing is emitted and the interpreter is not called.
void scm_read_datum(bool skipping);

// The opcode stands on both sides of its operands, the same shape emit_name gives a name.
void emit_scm_constant(std::int64_t word)
{
  emit_expr_opcode(OP_LONG);
  emit_expr_type(builtin_type_scm);
  emit_expr_integer(word);
  emit_expr_opcode(OP_LONG);
}

bool is_space(int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Skips blanks and ';' comments; the next character, consumed, or 0 at
// the end.
int scm_skip_space()
{
  for (;;) {
    const int c = static_cast<unsigned char>(*parse_cursor);
    // The cursor stays on the terminator, so a further call gives 0 again.
    if (c == '\0')
      return 0;
    parse_cursor++;
    if (is_space(c))
      continue;
    if (c == ';') {
      // The newline is left for the next turn of the loop, which drops it as a blank.
      while (*parse_cursor != '\0' && *parse_cursor != '\n')
        parse_cursor++;
      continue;
    }
    return c;
  }
}

// Advances over a token; WEIRD (after "#{") takes delimiters in and ends
// after "}#".
void scm_skip_token(bool weird)
{
  for (;;) {
    const char c = *parse_cursor;
    if (c == '\0')
      return;
    if (!weird) {
      // The delimiter is left unread: in "foo)" the list still finds its closer. A token that
      // starts on a delimiter is therefore empty.
      if (std::strchr("[]()\";", c) != nullptr || is_space(static_cast<unsigned char>(c)))
        return;
      parse_cursor++;
      continue;
    }
    parse_cursor++;
    // A backslash takes the next character with it, so an escaped "}" before "#" does not end the
    // symbol.
    if (c == '\\' && *parse_cursor != '\0')
      parse_cursor++;
    else if (c == '}' && *parse_cursor == '#') {
      parse_cursor++;
      return;
    }
  }
}

// Each member writes its own cells; a comma joins them into one
// expression, whose value is the last member's.
void scm_read_list(bool skipping)
{
  if (++nesting > max_nesting)
    c_report_parse_error("parser stack overflow");
  bool first = true;
  for (;;) {
    const int c = scm_skip_space();
    // Either closer ends the list; the opener is not matched against it.
    if (c == ')' || c == ']')
      break;
    if (c == '\0')
      report_error("missing close paren");
    // scm_skip_space consumed the member's first character, and scm_read_datum expects to find it
    // at the cursor.
    parse_cursor--;
    const int before = expr_builder.count;
    scm_read_datum(skipping);
    // A member that emitted nothing, such as a string, must not get a comma, which needs a value
    // on each side. (1 "a" 2) emits 1, 2 and a single comma.
    if (expr_builder.count == before)
      continue;
    if (!first)
      emit_expr_opcode(BINOP_COMMA);
    first = false;
  }
  nesting--;
}

// The opening bar is stepped over first; otherwise, in "#|#", it would pair with the second "#"
// and close the comment at once. Both characters of a marker are consumed together, so
// "#|a#|b|#c|#" takes the depth through 1, 2, 1, 0.
void skip_block_comment()
{
  // At the "|" after "#": nested comments are counted.
  parse_cursor++;
  int depth = 1;
  while (depth > 0) {
    const char c = *parse_cursor;
    if (c == '\0')
      report_error("unbalanced comment");
    if (c == '|' && parse_cursor[1] == '#') {
      depth--;
      parse_cursor += 2;
    } else if (c == '#' && parse_cursor[1] == '|') {
      depth++;
      parse_cursor += 2;
    } else {
      parse_cursor++;
    }
  }
}

// Entered with the cursor on the opening quote. A backslash hides the character after it, so \"
// does not end the string, and the terminator is checked for before that character is passed.
void skip_string_literal()
{
  parse_cursor++;
  for (;;) {
    const char c = *parse_cursor;
    if (c == '\0')
      report_error("non-terminated string literal");
    parse_cursor++;
    if (c == '"')
      return;
    if (c == '\\') {
      if (*parse_cursor == '\0')
        report_error("non-terminated string literal");
      parse_cursor++;
    }
  }
}

// START must hold at least one character; the text is not terminated, so LENGTH goes with it.
void emit_name(const char *start, int length)
{
  if (start[0] == '$') {
    emit_dollar_variable(start, length);
    return;
  }
  emit_expr_opcode(OP_LANGUAGE_94);
  emit_expr_string(start, length);
  emit_expr_opcode(OP_LANGUAGE_94);
}

// A token that may be a number: its SCM word, else a name.
void read_number_or_name(bool skipping)
{
  const char *start = parse_cursor;
  scm_skip_token(false);
  if (skipping)
    return;
  const int length = static_cast<int>(parse_cursor - start);
  // scm_false means "not a number" here, so tokens such as "1+" and "..." fall through to names.
  const std::int64_t word = scm_text_to_number(start, length, 10);
  if (word != scm_false)
    emit_scm_constant(word);
  else
    emit_name(start, length);
}

void read_quoted(bool skipping)
{
  const char *start = parse_cursor;
  parse_cursor++;
  // This read only finds where the datum ends. The text handed to the interpreter starts at the
  // quote mark itself: for '(a b) it is all six characters.
  scm_read_datum(true);
  if (skipping)
    return;
  value_object *v = scheme_evaluate_string(start, static_cast<int>(parse_cursor - start));
  // The evaluation happens during the parse and its result is frozen into the expression as a
  // constant, so it has to be an SCM word.
  if (!is_scheme_value_type(v->type))
    report_error("quoted scm form yields non-SCM value");
  emit_scm_constant(value_to_integer(v));
}

void read_hash_form(bool skipping)
{
  const char next = parse_cursor[1];
  switch (next) {
  case '(':
  case '[':
    parse_cursor += 2;
    scm_read_list(skipping);
    return;
  case 't':
  case 'T':
  case 'f':
  case 'F':
    parse_cursor += 2;
    if (!skipping)
      emit_scm_constant(next == 't' || next == 'T' ? scm_true : scm_false);
    return;
  case 'b': case 'B': case 'o': case 'O': case 'd': case 'D':
  case 'x': case 'X': case 'i': case 'I': case 'e': case 'E':
    // The cursor is still on the "#", because scm_text_to_number reads the radix or exactness
    // prefix itself.
    read_number_or_name(skipping);
    return;
  case '*':
  case '\\':
    parse_cursor += 2;
    scm_skip_token(false);
    return;
  case '{':
    parse_cursor += 2;
    scm_skip_token(true);
    return;
  case '|':
    // Moves onto the bar, where skip_block_comment expects to start. A comment is no datum, so one
    // is read after it.
    parse_cursor++;
    skip_block_comment();
    scm_read_datum(skipping);
    return;
  case '\0':
    // Only the "#" is passed; a step of two would carry the cursor beyond the terminator.
    parse_cursor++;
    scm_read_datum(skipping);
    return;
  default:
    parse_cursor += 2;
    scm_read_datum(skipping);
    return;
  }
}

// Dispatches on the character at the cursor without skipping blanks first, so callers position it.
void scm_read_datum(bool skipping)
{
  if (++nesting > max_nesting)
    c_report_parse_error("parser stack overflow");
  const int c = static_cast<unsigned char>(*parse_cursor);
  switch (c) {
  case '\0':
    break;
  case '(':
  case '[':
    parse_cursor++;
    scm_read_list(skipping);
    break;
  case ')':
  case ']':
    // scm_read_list takes its own closers, so one met here stands where a datum was due, as in
    // ",)".
    report_error("unexpected #\\%c", c);
  case '\'':
  case '`':
    read_quoted(skipping);
    break;
  case ',':
    // The unquote mark, "," or ",@", is dropped and its datum read as if it stood alone.
    parse_cursor += parse_cursor[1] == '@' ? 2 : 1;
    scm_read_datum(skipping);
    break;
  case '#':
    read_hash_form(skipping);
    break;
  case '"':
    skip_string_literal();
    break;
  case ':':
    scm_skip_token(false);
    break;
  default:
    if (std::isdigit(c) || c == '.' || c == '+' || c == '-') {
      read_number_or_name(skipping);
    } else {
      const char *start = parse_cursor;
      scm_skip_token(false);
      // On a delimiter the token is empty; one character is taken so that emit_name has a first
      // character to look at.
      if (parse_cursor == start)
        parse_cursor++;
      if (!skipping)
        emit_name(start, static_cast<int>(parse_cursor - start));
    }
    break;
  }
  nesting--;
}

}  // namespace

std::int64_t scm_digits_to_number(const char *text, int length, int radix)
{
  if (length <= 0)
    return scm_false;
  bool negative = false;
  int i = 0;
  if ((text[0] == '+' || text[0] == '-') && length > 1) {
    negative = text[0] == '-';
    i = 1;
  }
  // Unsigned arithmetic makes overflow wrap instead of being undefined. "-1f" in radix 16 goes
  // through 1 and 31, and the negation then gives -31.
  std::uint64_t value = 0;
  for (; i < length; i++) {
    const int c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return scm_false;
    // A digit too large for the radix spoils the whole text: "19" in radix 8 is no number.
    if (digit >= radix)
      return scm_false;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  if (negative)
    value = 0 - value;
  return scm_make_integer(static_cast<std::int64_t>(value));
}

std::int64_t scm_text_to_number(const char *text, int length, int radix)
{
  if (length == 1 && (text[0] == '+' || text[0] == '-'))
    return scm_false;
  bool radix_given = false;
  bool exactness_given = false;
  bool inexact = false;
  // Prefixes may come in either order, one of each sort: "#e#x10" leaves "10" with radix 16, hence
  // 16, while "#x#b1" is refused.
  while (length >= 2 && text[0] == '#') {
    switch (text[1]) {
    case 'b': case 'B': case 'o': case 'O': case 'd': case 'D': case 'x': case 'X': {
      if (radix_given)
        return scm_false;
      radix_given = true;
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
      radix = letter == 'b' ? 2 : letter == 'o' ? 8 : letter == 'd' ? 10 : 16;
      break;
    }
    case 'e': case 'E': case 'i': case 'I':
      if (exactness_given)
        return scm_false;
      exactness_given = true;
      inexact = text[1] == 'i' || text[1] == 'I';
      break;
    default:
      return scm_false;
    }
    text += 2;
    length -= 2;
  }
  // Only integers are converted, so an inexact request gives scm_false like any other text that is
  // no number.
  if (inexact)
    return scm_false;
  return scm_digits_to_number(text, length, radix);
}

int scm_parse_expression()
{
  nesting = 0;
  while (is_space(static_cast<unsigned char>(*parse_cursor)))
    parse_cursor++;
  const char *start = parse_cursor;
  const int before = expr_builder.count;
  // Exactly one datum is read; text after it stays at the cursor for the caller.
  scm_read_datum(false);
  // A datum that is only skipped (a string, a keyword, a character) leaves
  // nothing to evaluate.
  if (expr_builder.count == before) {
    // Back to the start of the datum, so the error is raised with the cursor on the text that gave
    // no value.
    parse_cursor = start;
    c_report_parse_error("parse error");
  }
  return 0;
}

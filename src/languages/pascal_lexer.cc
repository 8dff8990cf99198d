// The lexer of Pascal expressions: operator words in any case, numbers,
// strings and characters as the Java-style scanner reads them, and names
// resolved in three spellings (as typed, upper case, capitalised), since
// Pascal compilers record names in varying case.  After "." a name that
// is a field of the current type is a field name.

#include "languages/pascal_grammar.h"

#include "languages/java_style_scan.h"
#include "languages/languages.h"
#include "p-exp.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

semantic_value pascal_token_value;

namespace {

constexpr java_style_messages pascal_messages = {
    "Unterminated string in expression.", "Empty character constant.",
    "Invalid character constant.", "Unmatched single quote."};

struct operator_word {
  const char *text;
  int token;
};

// Words of letters end where no letter, digit or "_" follows; symbol
// pairs match as they stand.
constexpr operator_word three_char_words[] = {
    {"shr", RSH}, {"shl", LSH}, {"and", ANDAND}, {"div", DIV}, {"not", NOT},
    {"mod", MOD}, {"inc", INCREMENT}, {"dec", DECREMENT}, {"xor", XOR},
};
constexpr operator_word two_char_words[] = {
    {"or", OR}, {"<>", NOTEQUAL}, {"<=", LEQ}, {">=", GEQ}, {":=", ASSIGN}, {"::", COLONCOLON},
};

constexpr std::string_view single_char_tokens = ",=<>@+-*/[^]!&:?{|}~";

// The characters of the last string literal; valid until the next one.
std::vector<char> string_literal_buffer;

bool is_name_start(int c)
{
  return c == '_' || c == '$' || (c < 128 && std::isalpha(c));
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || (c < 128 && std::isalnum(c));
}

// The token of WORD (LENGTH characters) when TEXT starts with it, in any
// case, else 0.  The comparison stops at the end of TEXT.
int match_word(const char *text, const operator_word &word, int length)
{
  for (int i = 0; i < length; i++)
    if (text[i] == '\0' || std::tolower(static_cast<unsigned char>(text[i])) != word.text[i])
      return 0;
  if (std::isalpha(static_cast<unsigned char>(word.text[0])) &&
      (std::isalnum(static_cast<unsigned char>(text[length])) || text[length] == '_'))
    return 0;
  return word.token;
}

int lex_number(const char *start)
{
  scanned_number number = scan_java_style_number(start, input_radix);
  int token = pascal_parse_number(start, number.length, number.is_float, &pascal_token_value);
  if (token == ERROR)
    report_error("Invalid number \"%s\".", copy_token_text(start, number.length));
  parse_cursor = start + number.length;
  return token;
}

bool starts_with_radix_digit(char c)
{
  int letters = input_radix - 10;
  return (c >= 'a' && c < 'a' + letters) || (c >= 'A' && c < 'A' + letters);
}

std::string capitalised(const std::string &name)
{
  std::string copy = name;
  for (std::size_t i = 0; i < copy.size(); i++) {
    char c = copy[i];
    if (i == 0 && c >= 'a' && c <= 'z')
      copy[i] = static_cast<char>(c - 'a' + 'A');
    else if (i > 0 && c >= 'A' && c <= 'Z')
      copy[i] = static_cast<char>(c - 'A' + 'a');
  }
  return copy;
}

// What one spelling of a name resolved to.
struct resolved_name {
  bool is_field = false;
  symbol *sym = nullptr;
  const block *found_in = nullptr;
  int member_of_this = 0;
  bool found() const { return is_field || sym != nullptr || member_of_this != 0; }
};

resolved_name resolve_spelling(const std::string &spelling)
{
  resolved_name r;
  if (pascal_search_field && pascal_current_type != nullptr &&
      pascal_field_type(pascal_current_type, spelling.c_str()) != nullptr) {
    r.is_field = true;
    return r;
  }
  r.sym = grammar_symbols.find(spelling.c_str(), expression_context_block, var_namespace,
                               &r.member_of_this, &r.found_in);
  return r;
}

// The name of LENGTH characters at START, its text past the cursor
// already.  The spelling that matched is what later steps see: the typed
// text itself stays as it was.
int classify_name(const char *start, int length)
{
  const std::string upper = pascal_uppercase_copy(start, length);
  if (upper == "TRUE" || upper == "FALSE") {
    pascal_token_value.ival = upper == "TRUE" ? 1 : 0;
    return upper == "TRUE" ? TRUEKEYWORD : FALSEKEYWORD;
  }
  if (upper == "CLASS" || upper == "OBJECT")
    return CLASS;
  if (upper == "RECORD")
    return STRUCT;
  if (upper == "SIZEOF")
    return SIZEOF;
  if (upper == "SELF" &&
      grammar_symbols.find("this", expression_context_block, var_namespace, nullptr, nullptr) !=
          nullptr)
    return THIS;

  if (start[0] == '$') {
    emit_dollar_variable(start, length);
    pascal_token_value.text = {start, length};
    return VARIABLE;
  }

  const std::string typed(start, static_cast<std::size_t>(length));
  const std::string spellings[] = {typed, upper, capitalised(typed)};
  resolved_name match;
  const std::string *matched = nullptr;
  for (const std::string &spelling : spellings) {
    match = resolve_spelling(spelling);
    if (match.found()) {
      matched = &spelling;
      break;
    }
  }
  counted_text text = {start, length};
  if (matched != nullptr && *matched != typed)
    text = {pascal_keep_text(*matched), length};

  if (match.is_field) {
    pascal_token_value.text = text;
    return FIELDNAME;
  }
  pascal_token_value.ssym = {text, match.sym, match.found_in, match.member_of_this};
  int aclass = match.sym != nullptr ? grammar_symbols.address_class_of(match.sym) : loc_undef;
  if (match.sym != nullptr && aclass == loc_block)
    return BLOCKNAME;
  // A name no spelling found may still be a source file or a built-in
  // type, as typed or capitalised.
  std::vector<const std::string *> lookups = {&typed, &spellings[2]};
  if (match.sym == nullptr) {
    for (const std::string *name : lookups)
      if (grammar_symbols.file_static_block(name->c_str()) != nullptr) {
        pascal_token_value.ssym.text = {pascal_keep_text(*name), length};
        return BLOCKNAME;
      }
  }
  if (match.sym != nullptr && aclass == loc_typedef) {
    type *t = follow_nested_types(text.ptr, text.length, match.sym);
    pascal_token_value.tsym = {text, t};
    return TYPENAME;
  }
  if (matched != nullptr)
    lookups = {matched};
  for (const std::string *name : lookups) {
    if (type *primitive = find_language_primitive_type(name->c_str())) {
      pascal_token_value.tsym = {text, primitive};
      return TYPENAME;
    }
  }
  if (match.sym == nullptr && starts_with_radix_digit(start[0])) {
    semantic_value number;
    if (pascal_parse_number(start, length, 0, &number) == INT)
      return NAME_OR_INT;
  }
  return NAME;
}

int lex_quote(const char *start)
{
  scanned_quote quote = scan_java_style_quote(start, pascal_messages);
  parse_cursor = quote.end;
  if (quote.is_character) {
    pascal_token_value.typed_int = {quote.value, builtin_type_char};
    return INT;
  }
  return classify_name(quote.name, quote.name_length);
}

// Where the name at START ends: a "<" continues it up to its matching
// ">", after which the name goes on.
int name_length(const char *start)
{
  const char *p = start;
  for (;;) {
    while (is_name_char(static_cast<unsigned char>(*p)))
      p++;
    if (*p != '<')
      break;
    const char *end = template_args_end(p);
    if (end == nullptr)
      break;
    p = end;
  }
  return static_cast<int>(p - start);
}

}  // namespace

int pascal_parse_number(const char *text, int length, int is_float, semantic_value *out)
{
  switch (convert_c_style_number(text, length, is_float, out)) {
  case c_style_number::integer: return INT;
  case c_style_number::floating: return FLOAT;
  case c_style_number::invalid: break;
  }
  return ERROR;
}

[[noreturn]] void pascal_report_parse_error(const char *message)
{
  if (previous_token_start != nullptr)
    parse_cursor = previous_token_start;
  report_error("A %s in expression, near `%s'.", message != nullptr ? message : "error",
               parse_cursor);
}

int pascal_lex_token()
{
  for (;;) {
    const char *start = parse_cursor;
    previous_token_start = start;
    // A word matches only where the text holds all of its characters.
    for (const operator_word &word : three_char_words)
      if (int token = match_word(start, word, 3)) {
        parse_cursor += 3;
        return token;
      }
    for (const operator_word &word : two_char_words)
      if (int token = match_word(start, word, 2)) {
        parse_cursor += 2;
        return token;
      }

    const int c = static_cast<unsigned char>(*start);
    switch (c) {
    case '\0':
      return 0;
    case ' ':
    case '\t':
    case '\n':
      parse_cursor++;
      continue;
    case '(':
    case ')':
    case ',':
      return lex_grouping_char(c, true);
    case '.':
      if (!std::isdigit(static_cast<unsigned char>(start[1]))) {
        parse_cursor++;
        return '.';
      }
      return lex_number(start);
    case '\'':
      return lex_quote(start);
    case '"': {
      parse_cursor = scan_java_style_string(start, string_literal_buffer, pascal_messages);
      pascal_token_value.text = {string_literal_buffer.data(),
                                 static_cast<int>(string_literal_buffer.size())};
      return STRING;
    }
    default:
      break;
    }

    if (std::isdigit(c))
      return lex_number(start);
    if (c < 128 && single_char_tokens.find(static_cast<char>(c)) != std::string_view::npos) {
      parse_cursor++;
      return c;
    }
    if (!is_name_start(c))
      report_error("Invalid character '%c' in expression.", c);

    int length = name_length(start);
    if (length == 2 && (start[0] == 'i' || start[0] == 'I') && (start[1] == 'f' || start[1] == 'F'))
      return 0;
    parse_cursor = start + length;
    return classify_name(start, length);
  }
}

// The lexer of the C family's expressions: operators, numbers, character
// and string literals, keywords, and names classified through the symbol
// tables (functions, typedefs, source files, built-in types, variables).
// It reads at the expression builder's cursor, or inside the expansion of
// a macro call while one is scanned.

#include "languages/c_grammar.h"
#include "languages/java_style_scan.h"

#include "c-exp.h"
#include "cli/completion.h"
#include "core/charset.h"
#include "core/errors.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

// The value that goes with the token last returned by c_lex_token, overwritten by later tokens, so
// the parser must copy it before asking for the next one. Plain punctuation such as "+" leaves the
// previous value in place. Which member is valid depends on the token: opcode for the operators in
// the tables, text for STRING, typed_int for a character, and ssym, tsym or bval for names.
semantic_value c_token_value;

namespace {

// The compound assignments share the token ASSIGN_MODIFY and are told apart by OPCODE. The other
// operators have a token of their own and carry BINOP_END.
struct operator_token {
  const char *text;
  int token;
  element_opcode opcode;
};

// Longest first: three characters, then two.
constexpr operator_token three_char_operators[] = {
    {">>=", ASSIGN_MODIFY, BINOP_RSH},
    {"<<=", ASSIGN_MODIFY, BINOP_LSH},
};
// Tried after the three-character table; otherwise ">>=" would be read as ">>" and "=". Order
// within this table does not matter, since the texts have equal length and are distinct.
constexpr operator_token two_char_operators[] = {
    {"+=", ASSIGN_MODIFY, BINOP_ADD},         {"-=", ASSIGN_MODIFY, BINOP_SUB},
    {"*=", ASSIGN_MODIFY, BINOP_MUL},         {"/=", ASSIGN_MODIFY, BINOP_DIV},
    {"%=", ASSIGN_MODIFY, BINOP_REM},         {"|=", ASSIGN_MODIFY, BINOP_BITWISE_IOR},
    {"&=", ASSIGN_MODIFY, BINOP_BITWISE_AND}, {"^=", ASSIGN_MODIFY, BINOP_BITWISE_XOR},
    {"++", INCREMENT, BINOP_END},             {"--", DECREMENT, BINOP_END},
    {"->", ARROW, BINOP_END},                 {"&&", ANDAND, BINOP_END},
    {"||", OROR, BINOP_END},                  {"::", COLONCOLON, BINOP_END},
    {"<<", LSH, BINOP_END},                   {">>", RSH, BINOP_END},
    {"==", EQUAL, BINOP_END},                 {"!=", NOTEQUAL, BINOP_END},
    {"<=", LEQ, BINOP_END},                   {">=", GEQ, BINOP_END},
};

// A word marked CXX_ONLY is an ordinary name in the other languages, so a C variable called
// "class" can still be used.
struct keyword {
  std::string_view text;
  int token;
  bool cxx_only;
};
constexpr keyword keywords[] = {
    {"int", INT_KEYWORD, false},       {"long", LONG, false},
    {"enum", ENUM, false},             {"union", UNION, false},
    {"short", SHORT, false},           {"const", CONST_KEYWORD, false},
    {"struct", STRUCT, false},         {"signed", SIGNED_KEYWORD, false},
    {"sizeof", SIZEOF, false},         {"double", DOUBLE_KEYWORD, false},
    {"unsigned", UNSIGNED, false},     {"volatile", VOLATILE_KEYWORD, false},
    {"true", TRUEKEYWORD, true},       {"false", FALSEKEYWORD, true},
    {"class", CLASS, true},            {"template", TEMPLATE, true},
};

// Characters that are tokens of their own.
constexpr std::string_view single_char_tokens = "!%&*+-/:<=>?@[]^{|}~";

// The characters of the last string literal; valid until the next one.
std::vector<char> string_literal_buffer;

// The expansion being scanned and where scanning goes on after it.
const char *macro_original_text;
// Set and cleared together with macro_original_text, whose being non-null is the test for an
// expansion in progress.
char *macro_expanded_text;
// Expansions already scanned: tokens of the parse may still point into
// them.
std::vector<char *> finished_expansions;

// C must be an unsigned char value, as isalpha requires; callers cast before they ask.
bool is_name_start(int c)
{
  return c == '_' || c == '$' || std::isalpha(c);
}

bool is_name_char(int c)
{
  return c == '_' || c == '$' || std::isalnum(c);
}

int return_operator(const operator_token &op, int length)
{
  parse_cursor += length;
  c_token_value.opcode = op.opcode;
  return op.token;
}

// The scan finds where the literal ends and c_parse_number gives it a value and type. The cursor
// moves only after the conversion succeeded.
int lex_number(const char *start)
{
  scanned_number number = scan_java_style_number(start, input_radix);
  int token = c_parse_number(start, number.length, number.is_float, &c_token_value);
  if (token == ERROR)
    report_error("Invalid number \"%s\".", copy_token_text(start, number.length));
  parse_cursor = start + number.length;
  return token;
}

// Collects the literal in target characters. Its length leaves out the closing NUL but counts NULs
// written as escapes, so users must go by length and not by strlen.
int lex_string(const char *start)
{
  string_literal_buffer.clear();
  const char *p = start + 1;
  for (;;) {
    char c = *p;
    // The end of a macro expansion is a NUL as well, so a string cannot begin in an expansion and
    // end after it.
    if (c == '\0') {
      report_error("Unterminated string in expression.");
    } else if (c == '"') {
      p++;
      break;
    } else if (c == '\\') {
      p++;
      int decoded = decode_backslash_escape(&p);
      // A negative result means the escape stands for no character, and nothing is added.
      if (decoded >= 0)
        string_literal_buffer.push_back(static_cast<char>(decoded));
    } else {
      int target = 0;
      if (!convert_host_char(static_cast<unsigned char>(c), &target))
        report_error("There is no character corresponding to `%c' in the target character set `%s'.",
                     c, target_charset_name());
      string_literal_buffer.push_back(static_cast<char>(target));
      p++;
    }
  }
  string_literal_buffer.push_back('\0');
  parse_cursor = p;
  c_token_value.text = {string_literal_buffer.data(),
                        static_cast<int>(string_literal_buffer.size()) - 1};
  return STRING;
}

// With radix 16 LETTERS is 6 and a to f qualify in either case. With radix 10 or below it is zero
// or negative and no letter does.
bool starts_with_radix_digit(char c)
{
  int letters = input_radix - 10;
  return (c >= 'a' && c < 'a' + letters) || (c >= 'A' && c < 'A' + letters);
}

// A name of LENGTH characters at START; the cursor is past its text.
int classify_name(const char *start, int length)
{
  bool cxx = current_language_id() == language_cplus;
  // Keywords come first, so a symbol spelled like one is reached by another route or not at all.
  for (const keyword &k : keywords) {
    if (k.text == std::string_view(start, static_cast<std::size_t>(length)) &&
        (!k.cxx_only || cxx))
      return k.token;
  }

  counted_text text = {start, length};
  if (start[0] == '$') {
    // Writes the variable into the expression during lexing; the grammar receives just the token.
    emit_dollar_variable(start, length);
    return VARIABLE;
  }

  const char *name = copy_token_text(start, length);
  int member_of_this = 0;
  const block *found_in = nullptr;
  // The member test is requested for C++ alone; elsewhere MEMBER_OF_THIS stays 0.
  symbol *sym = grammar_symbols.find(name, expression_context_block, var_namespace,
                                     cxx ? &member_of_this : nullptr, &found_in);
  int aclass = sym != nullptr ? grammar_symbols.address_class_of(sym) : loc_undef;
  // Stored before the case is known: BLOCKNAME and NAME return with it, while the file and type
  // cases replace it in the union.
  c_token_value.ssym = {text, sym, found_in, member_of_this};
  if (sym != nullptr && aclass == loc_block)
    return BLOCKNAME;
  // A source file is considered only when no symbol matched, so a variable hides a file of the
  // same name.
  if (sym == nullptr) {
    const block *file_block = grammar_symbols.file_static_block(name);
    if (file_block != nullptr) {
      c_token_value.bval = file_block;
      return FILENAME;
    }
  }
  if (sym != nullptr && aclass == loc_typedef) {
    // Needs the cursor already past the name, as it reads on from there. For "A::B" with B a
    // nested type, the text stays "A" while the type is B's.
    type *t = follow_nested_types(start, length, sym);
    c_token_value.tsym = {text, t};
    return TYPENAME;
  }
  // Names such as "char" and "void" are not in the keyword table and are recognised here when no
  // typedef matched.
  if (type *primitive = find_language_primitive_type(copy_token_text(start, length))) {
    c_token_value.tsym = {text, primitive};
    return TYPENAME;
  }
  // With radix 16 and no such symbol, "face" may be a name or the number 64206. The grammar
  // decides, so the token keeps the text and the converted number is dropped.
  if (sym == nullptr && starts_with_radix_digit(start[0])) {
    semantic_value number;
    if (c_parse_number(start, length, 0, &number) == INT) {
      c_token_value.ssym = {text, nullptr, nullptr, member_of_this};
      return NAME_OR_INT;
    }
  }
  return NAME;
}

// Reads 'a' as an integer of type char, or falls back to a quoted name such as 'foo.c', which is
// classified like an unquoted one.
int lex_character(const char *start)
{
  const char *p = start + 1;
  int c = static_cast<unsigned char>(*p);
  if (c == '\0')
    report_error("Unmatched single quote.");
  p++;
  if (c == '\\') {
    c = decode_backslash_escape(&p);
  } else if (c == '\'') {
    report_error("Empty character constant.");
  } else {
    int target = 0;
    if (!convert_host_char(c, &target))
      report_error("There is no character corresponding to %.3s in the target character set `%s'.",
                   start, target_charset_name());
    c = target;
  }
  // A closing quote right after one character or escape settles that this is a character constant.
  if (*p == '\'') {
    parse_cursor = p + 1;
    c_token_value.typed_int = {c, builtin_type_char};
    return INT;
  }

  // Not a character: a name in quotes.
  const char *end = skip_word_honouring_quotes(start);
  // The length includes both quotes: 'foo.c' has 7, and the 5 characters between them go to
  // classify_name.
  int length = static_cast<int>(end - start);
  if (length <= 2)
    report_error("Invalid character constant.");
  if (start[length - 1] != '\'')
    report_error("Unmatched single quote.");
  parse_cursor = end;
  return classify_name(start + 1, length - 2);
}

}  // namespace

// Takes ownership of EXPANSION, which must come from malloc. The cursor has to be past the macro
// call already, because scanning resumes there.
void scan_macro_expansion(char *expansion)
{
  wyr_assert(! macro_original_text);
  wyr_assert(! macro_expanded_text);
  macro_expanded_text = expansion;
  macro_original_text = parse_cursor;
  parse_cursor = expansion;
}

bool in_macro_expansion()
{
  return macro_original_text != nullptr;
}

void finished_macro_expansion()
{
  wyr_assert(macro_original_text);
  wyr_assert(macro_expanded_text);
  parse_cursor = macro_original_text;
  macro_original_text = nullptr;
  // Kept instead of freed, since the parser may still hold tokens whose text lies in it.
  finished_expansions.push_back(macro_expanded_text);
  macro_expanded_text = nullptr;
}

void release_macro_expansions()
{
  for (char *expansion : finished_expansions)
    std::free(expansion);
  finished_expansions.clear();
}

// Compares the name after "~" with the last component of the class name: "~b" fits class "a::b". A
// class without a name is accepted.
void check_destructor_of_class(const char *destructor, type *class_type)
{
  const char *class_name = type_tag_or_name(class_type);
  if (class_name == nullptr)
    return;
  // Only the class's own name counts, without its scopes.
  const char *own = class_name;
  for (const char *p = class_name; *p != '\0'; p++)
    if (p[0] == ':' && p[1] == ':')
      own = p + 2;
  if (std::strcmp(destructor + 1, own) != 0)
    report_error("name of destructor must equal name of class");
}

[[noreturn]] void c_report_parse_error(const char *message)
{
  // The parser has usually read the offending token, so the cursor goes back to its start for the
  // message.
  if (previous_token_start != nullptr)
    parse_cursor = previous_token_start;
  report_error("A %s in expression, near `%s'.", message != nullptr ? message : "error",
               parse_cursor);
}

// Loops until there is a token to return; blanks and the end of an expansion start another pass.
int c_lex_token()
{
  for (;;) {
    // Macros are looked for only outside an expansion, because scan_macro_expansion cannot nest.
    if (!in_macro_expansion() && grammar_symbols.expand_macro != nullptr) {
      if (char *expansion = grammar_symbols.expand_macro(&parse_cursor))
        scan_macro_expansion(expansion);
    }

    const char *start = parse_cursor;
    // Set again on each pass, so after blanks it marks the token itself.
    previous_token_start = start;

    for (const operator_token &op : three_char_operators)
      if (std::strncmp(start, op.text, 3) == 0)
        return return_operator(op, 3);
    for (const operator_token &op : two_char_operators)
      if (std::strncmp(start, op.text, 2) == 0)
        return return_operator(op, 2);

    const int c = static_cast<unsigned char>(*start);
    switch (c) {
    case '\0':
      // This NUL ends just the expansion; reading goes on in the original text after the macro
      // call.
      if (in_macro_expansion()) {
        finished_macro_expansion();
        continue;
      }
      return 0;
    case ' ':
    case '\t':
    case '\n':
      parse_cursor++;
      continue;
    case '(':
    case ')':
    case ',':
      // A comma inside an expansion belongs to the macro's text and does not end the expression.
      return lex_grouping_char(c, !in_macro_expansion());
    case '.':
      // A digit after the dot makes it a number such as ".5"; otherwise the dot is a token of its
      // own.
      if (!std::isdigit(static_cast<unsigned char>(start[1]))) {
        parse_cursor++;
        return '.';
      }
      return lex_number(start);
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
    if (c >= 128 || !is_name_start(c))
      report_error("Invalid character '%c' in expression.", c);

    int length = 0;
    while (is_name_char(static_cast<unsigned char>(start[length])))
      length++;
    // Template arguments join the name, making "vec<int>" one name of 8 characters. When no
    // argument list is found, "<" is left for the next token, as in a<b.
    if (start[length] == '<') {
      if (const char *end = template_args_end(start + length))
        length = static_cast<int>(end - start);
    }
    // "if" ends the expression, and the cursor stays on it so that the caller can read the
    // condition.
    if (length == 2 && start[0] == 'i' && start[1] == 'f' && !in_macro_expansion())
      return 0;
    // Moved before classifying, since a typedef may carry the cursor further through "::" names.
    parse_cursor = start + length;
    return classify_name(start, length);
  }
}

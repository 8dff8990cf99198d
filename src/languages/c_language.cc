// The languages "c", "c++" and "asm": one parser entry that runs the C
// grammar with macro expansion of the input, the printers of characters
// and strings, and the operator table by which expressions print back.

#include "languages/c_grammar.h"
#include "languages/c_printers.h"
#include "languages/languages.h"

#include "core/charset.h"
#include "core/errors.h"
#include "core/pager.h"
#include "support/scope_guard.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/print_settings.h"
#include "values/target_integers.h"

#include <cstring>
#include <string>

namespace {

// The built-in types, in the order the lexer searches them; C++ has bool
// as well.
#define WYR_C_BUILTIN_TYPES(X)                                                            \
  X(int) X(long) X(short) X(char) X(float) X(double) X(void) X(long_long) X(signed_char) \
  X(unsigned_char) X(unsigned_short) X(unsigned_int) X(unsigned_long)                     \
  X(unsigned_long_long) X(long_double) X(complex) X(double_complex)
#define WYR_BUILTIN_ADDRESS(name) &builtin_type_##name,
// Holds the addresses of the type variables, so a reader gets whatever type a variable has at that
// moment. The macro puts a comma after each entry, which lets bool and the terminating null follow
// directly.
type **const cplus_builtin_types[] = {WYR_C_BUILTIN_TYPES(WYR_BUILTIN_ADDRESS) &builtin_type_bool,
                                      nullptr};

// Reads element INDEX of a string whose characters take WIDTH bytes each in target form: index 3
// with width 2 reads bytes 6 and 7.
std::uint64_t string_element(const char *string, unsigned index, int width)
{
  // The cast comes before the multiplication so that the offset is computed in size_t and not in
  // unsigned int.
  return target_bytes_to_unsigned(string + static_cast<std::size_t>(index) * width, width);
}

}  // namespace

type **const c_builtin_types[] = {WYR_C_BUILTIN_TYPES(WYR_BUILTIN_ADDRESS) nullptr};
#undef WYR_BUILTIN_ADDRESS
#undef WYR_C_BUILTIN_TYPES

// Precedences as the expression printer ranks them, in the order the
// grammar binds: | below ^ below &, and the repetition @ below + and *.
const operator_print_row c_operator_table[] = {
    {",", BINOP_COMMA, 1, 0},
    {"=", BINOP_ASSIGN, 3, 1},
    {"||", BINOP_LOGICAL_OR, 4, 0},
    {"&&", BINOP_LOGICAL_AND, 5, 0},
    {"|", BINOP_BITWISE_IOR, 6, 0},
    {"^", BINOP_BITWISE_XOR, 7, 0},
    {"&", BINOP_BITWISE_AND, 8, 0},
    {"==", BINOP_EQUAL, 9, 0},
    {"!=", BINOP_NOTEQUAL, 9, 0},
    {"<=", BINOP_LEQ, 10, 0},
    {">=", BINOP_GEQ, 10, 0},
    {">", BINOP_GTR, 10, 0},
    {"<", BINOP_LESS, 10, 0},
    {">>", BINOP_RSH, 11, 0},
    {"<<", BINOP_LSH, 11, 0},
    {"+", BINOP_ADD, 13, 0},
    {"-", BINOP_SUB, 13, 0},
    {"*", BINOP_MUL, 14, 0},
    {"/", BINOP_DIV, 14, 0},
    {"%", BINOP_REM, 14, 0},
    {"@", BINOP_REPEAT, 12, 0},
    {"-", UNOP_NEG, 16, 0},
    {"!", UNOP_LOGICAL_NOT, 16, 0},
    {"~", UNOP_COMPLEMENT, 16, 0},
    {"*", UNOP_IND, 16, 0},
    {"&", UNOP_ADDR, 16, 0},
    {"sizeof ", UNOP_SIZEOF, 16, 0},
    {"++", UNOP_PREINCREMENT, 16, 0},
    {"--", UNOP_PREDECREMENT, 16, 0},
    {nullptr, OP_NULL, 0, 0},
};

// The parse entry of the three records. Macro expansions live exactly as long as this call, so
// token text that points into them must not be kept after it returns.
int c_preprocess_and_parse()
{
  // Stands before the guard, so state left over from an earlier parse is reported instead of being
  // quietly tidied up.
  wyr_assert(! in_macro_expansion());
  // A throw while an expansion is scanned leaves the state clean.
  scope_guard finish_expansion([] {
    // Ending the expansion moves its text to the finished list, so this has to come before the
    // release or that text would stay allocated.
    if (in_macro_expansion())
      finished_macro_expansion();
    release_macro_expansions();
  });
  return c_parse_expression();
}

// Writes one target character without surrounding quotes. It tries a letter escape first, then the
// printable host character, then octal. QUOTER is the quote the caller has opened.
void c_emit_quoted_char(int c, ui_file *stream, int quoter)
{
  // A sign-extended character such as -1 becomes 255, so the lookups and the octal form see a byte
  // value.
  c &= 0xFF;
  // NUL has no escape letter of its own in the character sets.
  const char *escape = c == 0 ? "0" : target_char_c_escape(c);
  int host = 0;
  if (escape != nullptr) {
    // Inside strings a NUL followed by digits must stay unambiguous.
    if (quoter == '"' && std::strcmp(escape, "0") == 0)
      fputs_paged("\\000", stream);
    else
      print_paged_to(stream, "\\%s", escape);
  } else if (convert_target_char(c, &host) && host_char_printable(host)) {
    // Just the quote in use needs a backslash: an apostrophe is printed bare inside a string but
    // escaped in a character literal.
    if (host == '\\' || host == quoter)
      fputs_paged("\\", stream);
    print_paged_to(stream, "%c", host);
  } else {
    // Three digits are written even for small values, so a digit that follows cannot be read as
    // part of the escape. For example, 200 prints as \310.
    print_paged_to(stream, "\\%.3o", static_cast<unsigned>(c));
  }
}

void c_print_char_literal(int c, ui_file *stream)
{
  fputs_paged("'", stream);
  // Goes through the active language and not straight to c_emit_quoted_char, so a language that
  // borrows this printer keeps its own escapes.
  active_language->emit_char(c, stream, '\'');
  fputs_paged("'", stream);
}

// Prints the elements in quoted stretches and folds a run longer than repeat_threshold into one
// character with a count. With a threshold of 10, "ab" followed by twelve c's prints as "ab", 'c'
// <repeats 12 times>. At least one of IN_QUOTES and NEED_COMMA is false at any time, which keeps
// the separators right.
void print_quoted_string(ui_file *stream, const char *string, unsigned length, int width,
                         int force_ellipses, char quote)
{
  // In inspect mode the quote itself is preceded by a backslash. The same text serves to open and
  // to close.
  const std::string open_quote = inspect_mode ? std::string("\\") + quote : std::string(1, quote);
  const std::string close_before_repeat = open_quote + ", ";
  const unsigned limit = print_elements_limit;
  unsigned printed = 0;
  bool in_quotes = false;
  bool need_comma = false;
  unsigned i = 0;
  for (; i < length && printed < limit; i++) {
    check_quit();
    if (need_comma) {
      fputs_paged(", ", stream);
      need_comma = false;
    }
    std::uint64_t current = string_element(string, i, width);
    unsigned run_end = i + 1;
    // The scan is bounded by the length and not by the print limit, so the count covers the whole
    // run. A run at or below the threshold is printed one element per pass, and the rest of it can
    // only be shorter, so it never folds halfway.
    while (run_end < length && string_element(string, run_end, width) == current)
      run_end++;
    unsigned run = run_end - i;
    if (run > repeat_threshold) {
      if (in_quotes) {
        fputs_paged(close_before_repeat.c_str(), stream);
        in_quotes = false;
      }
      active_language->printchar(static_cast<int>(current), stream);
      print_paged_to(stream, " <repeats %u times>", run);
      // Stops on the run's last element, since the loop's own increment steps past it.
      i = run_end - 1;
      // A folded run costs the threshold and not its real length, so a long run does not use up
      // the whole limit.
      printed += repeat_threshold;
      need_comma = true;
    } else {
      if (!in_quotes) {
        fputs_paged(open_quote.c_str(), stream);
        in_quotes = true;
      }
      active_language->emit_char(static_cast<int>(current), stream, quote);
      printed++;
    }
  }
  if (in_quotes)
    fputs_paged(open_quote.c_str(), stream);
  if (force_ellipses || i < length)
    fputs_paged("...", stream);
}

void c_print_string(ui_file *stream, const char *string, unsigned length, int width,
                    int force_ellipses)
{
  // Drops one trailing NUL, so a six-byte array holding "hello" prints without \000. Further NULs
  // before it remain, and with FORCE_ELLIPSES the last one is kept too.
  if (!force_ellipses && length > 0 && string_element(string, length - 1, width) == 0)
    length--;
  // The loop opens quotes on the first element it prints, so an empty string would otherwise show
  // nothing at all.
  if (length == 0) {
    fputs_paged("\"\"", stream);
    return;
  }
  print_quoted_string(stream, string, length, width, force_ellipses, '"');
}

namespace {

// Builds one record for the whole family; name, id and built-in type vector are the only
// differences between the three languages.
language_definition c_family_record(const char *name, language_id id, type **const *builtins)
{
  language_definition record{};
  record.name = name;
  record.id = id;
  record.builtin_types = builtins;
  record.range_check_default = check_off;
  record.type_check_default = check_off;
  record.case_sensitivity_default = case_on;
  record.parse = c_preprocess_and_parse;
  record.parse_error = c_report_parse_error;
  record.evaluate = nullptr;
  record.printchar = c_print_char_literal;
  record.printstr = c_print_string;
  record.emit_char = c_emit_quoted_char;
  record.create_fundamental_type = c_make_fundamental_type;
  record.print_type = c_print_type_declaration;
  record.val_print = c_val_print;
  record.value_print = c_print_value;
  record.binary_format = c_style_binary_format;
  record.octal_format = c_style_octal_format;
  record.decimal_format = c_style_decimal_format;
  record.hex_format = c_style_hex_format;
  record.operator_table = c_operator_table;
  record.c_like_arrays = 1;
  record.string_first_index = 0;
  // An address, because the record is built during static initialisation, when the variable may
  // not yet hold its type.
  record.string_char_type = &builtin_type_char;
  record.magic = language_magic;
  return record;
}

// Filled by a function call at start-up, so init_c_languages has to run after this file's static
// initialisation.
const language_definition c_language_definition =
    c_family_record("c", language_c, c_builtin_types);
const language_definition cplus_language_definition =
    c_family_record("c++", language_cplus, cplus_builtin_types);
const language_definition asm_language_definition =
    c_family_record("asm", language_asm, c_builtin_types);

}  // namespace

void init_c_languages()
{
  // Registration receives a pointer, which stays good because the records have static storage.
  register_language_definition(&c_language_definition);
  register_language_definition(&cplus_language_definition);
  register_language_definition(&asm_language_definition);
}

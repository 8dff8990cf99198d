// The language "pascal": its record, the operator table by which its
// expressions print back, characters and strings in Pascal's quotes
// ('it''s', #10 for what cannot print), the fundamental types of Pascal
// debugging information, and the recognition of string records.

#include "languages/pascal_grammar.h"
#include "languages/pascal_printers.h"

#include "languages/fundamental_rows.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/print_settings.h"

#include <cstring>

namespace {

// Supplies the tables and callbacks that make up the "pascal" language record. pascal_record
// gathers them into one constant object, and init_pascal_language must run before lookups can find
// it. Text output is layered: pascal_put_string and pascal_put_char both go through
// pascal_print_char_quoted, which keeps an "inside quotes" flag owned by the caller.
// pascal_string_layout stands apart and only inspects a type to tell whether it is a string
// record.
#define WYR_PASCAL_BUILTIN_TYPES(X)                                                       \
  X(int) X(long) X(short) X(char) X(float) X(double) X(void) X(long_long) X(signed_char) \
  X(unsigned_char) X(unsigned_short) X(unsigned_int) X(unsigned_long)                     \
  X(unsigned_long_long) X(long_double) X(complex) X(double_complex)
#define WYR_BUILTIN_ADDRESS(name) &builtin_type_##name,
// Holds addresses of the builtin_type_ variables, not their values, so a type assigned later is
// still seen through the table. The nullptr ends the list.
type **const pascal_builtin_types[] = {WYR_PASCAL_BUILTIN_TYPES(WYR_BUILTIN_ADDRESS) nullptr};
#undef WYR_BUILTIN_ADDRESS
#undef WYR_PASCAL_BUILTIN_TYPES

// "or" below "xor" below "and", as the grammar binds them.
const operator_print_row pascal_operator_table[] = {
    {",", BINOP_COMMA, 1, 0},
    {":=", BINOP_ASSIGN, 3, 1},
    {"or", BINOP_BITWISE_IOR, 6, 0},
    {"xor", BINOP_BITWISE_XOR, 7, 0},
    {"and", BINOP_BITWISE_AND, 8, 0},
    {"=", BINOP_EQUAL, 9, 0},
    {"<>", BINOP_NOTEQUAL, 9, 0},
    {"<=", BINOP_LEQ, 10, 0},
    {">=", BINOP_GEQ, 10, 0},
    {">", BINOP_GTR, 10, 0},
    {"<", BINOP_LESS, 10, 0},
    {"shr", BINOP_RSH, 11, 0},
    {"shl", BINOP_LSH, 11, 0},
    {"+", BINOP_ADD, 12, 0},
    {"-", BINOP_SUB, 12, 0},
    {"*", BINOP_MUL, 13, 0},
    {"/", BINOP_DIV, 13, 0},
    {"div", BINOP_INTDIV, 13, 0},
    {"mod", BINOP_REM, 13, 0},
    {"@", BINOP_REPEAT, 14, 0},
    {"-", UNOP_NEG, 16, 0},
    {"not", UNOP_LOGICAL_NOT, 16, 0},
    {"^", UNOP_IND, 17, 1},
    {"@", UNOP_ADDR, 16, 0},
    {"sizeof", UNOP_SIZEOF, 16, 0},
    {nullptr, OP_NULL, 0, 0},
};

// Each row is keyed by its id in the first column, and id 1 has no row. Sizes of the wider types
// come from wyrarch_ functions, so "integer" follows the target's short and "longint" its int. Ids
// 5 and 6 share a name, as do 8 and 9, and 11 and 12.
constexpr fundamental_row pascal_fundamental_rows[] = {
    {0, TYPE_CODE_VOID, fundamental_one_byte, 1, 0, "void", nullptr},
    {2, TYPE_CODE_CHAR, fundamental_one_byte, 1, 0, "char", nullptr},
    {3, TYPE_CODE_INT, fundamental_one_byte, 1, 0, "shortint", nullptr},
    {4, TYPE_CODE_INT, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "byte", nullptr},
    {5, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "integer", nullptr},
    {6, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "integer", nullptr},
    {7, TYPE_CODE_INT, wyrarch_short_bit, 1, TYPE_FLAG_UNSIGNED, "word", nullptr},
    {8, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "longint", nullptr},
    {9, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "longint", nullptr},
    {10, TYPE_CODE_INT, wyrarch_int_bit, 1, TYPE_FLAG_UNSIGNED, "cardinal", nullptr},
    {11, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {12, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {13, TYPE_CODE_INT, wyrarch_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long", nullptr},
    {14, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "long long", nullptr},
    {15, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "signed long long", nullptr},
    {16, TYPE_CODE_INT, wyrarch_long_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long long",
     nullptr},
    {17, TYPE_CODE_FLT, wyrarch_float_bit, 1, 0, "float", nullptr},
    {18, TYPE_CODE_FLT, wyrarch_double_bit, 1, 0, "double", nullptr},
    {19, TYPE_CODE_FLT, wyrarch_long_double_bit, 1, 0, "extended", nullptr},
};

// Codes 32 to 126 always pass and 127 to 159 never do. Codes 160 to 255 pass only while
// sevenbit_strings is off.
bool is_printable(int c)
{
  return !(c < 32 || (c >= 127 && c < 160) || (c >= 128 && sevenbit_strings));
}

const char *field_name(type *t, int i)
{
  const char *name = type_field_at(t, i).name;
  return name != nullptr ? name : "";
}

}  // namespace

// Field names are compared exactly, including case. In the three-field layout the array's name is
// not checked, only the first two. Any other shape gives 0 and leaves *info untouched.
int pascal_string_layout(type *t, pascal_string_info *info)
{
  if (t == nullptr)
    return 0;
  t = resolve_typedef(t);
  if (type_code(t) != TYPE_CODE_STRUCT)
    return 0;
  int length_field;
  int array_field;
  int layout;
  if (type_nfields(t) == 2 && std::strcmp(field_name(t, 0), "length") == 0 &&
      std::strcmp(field_name(t, 1), "st") == 0) {
    length_field = 0;
    array_field = 1;
    layout = 2;
  } else if (type_nfields(t) == 3 && std::strcmp(field_name(t, 0), "Capacity") == 0 &&
             std::strcmp(field_name(t, 1), "length") == 0) {
    length_field = 1;
    array_field = 2;
    layout = 3;
  } else {
    return 0;
  }
  if (info != nullptr) {
    const type_field &length = type_field_at(t, length_field);
    const type_field &array = type_field_at(t, array_field);
    // bitpos counts bits, so a length field at bit 32 gives byte offset 4.
    info->length_offset = length.bitpos / 8;
    // A length field without a type gives size 0. The size is taken through typedefs so that an
    // alias reports the width of the real type.
    info->length_size =
        length.field_type != nullptr ? static_cast<int>(resolve_typedef(length.field_type)->length) : 0;
    info->array_offset = array.bitpos / 8;
    info->char_size = 1;
    // This pointer is borrowed from the type's own field name and is not a copy, so it must not
    // outlive the type.
    info->array_field_name = field_name(t, array_field);
    info->array_type = array.field_type;
  }
  return layout;
}

// Writes one character and moves in or out of quotes as needed. The caller starts *in_quotes at 0
// and closes a quote left open at the end. The bytes a, 10, b give 'a'#10'b': code 10 closes the
// first quote, and b opens a new one.
void pascal_print_char_quoted(int c, ui_file *stream, int *in_quotes)
{
  // A negative value from a signed char is folded to its byte, so -1 becomes 255 before the range
  // test.
  c &= 0xFF;
  if (!is_printable(c)) {
    if (*in_quotes)
      fputs_paged("'", stream);
    *in_quotes = 0;
    print_paged_to(stream, "#%d", c);
    return;
  }
  if (!*in_quotes)
    fputs_paged("'", stream);
  *in_quotes = 1;
  // Pascal writes a quote inside a string as two quotes.
  if (c == '\'')
    fputs_paged("''", stream);
  else
    print_paged_to(stream, "%c", c);
}

void pascal_put_char(int c, ui_file *stream)
{
  int in_quotes = 0;
  pascal_print_char_quoted(c, stream, &in_quotes);
  if (in_quotes)
    fputs_paged("'", stream);
}

void pascal_emit_one_char(int c, ui_file *stream, int)
{
  pascal_put_char(c, stream);
}

// Prints at most print_elements_limit elements, collapsing long runs. With a threshold of 10,
// "ab", twelve x and "c" come out as 'ab', 'x' <repeats 12 times>, 'c'.
void pascal_put_string(ui_file *stream, const char *bytes, unsigned length, int,
                       int force_ellipses)
{
  // Only one trailing zero byte is dropped, and none when the caller forces the ellipsis.
  if (!force_ellipses && length > 0 && bytes[length - 1] == '\0')
    length--;
  // Nothing left to print gives '' and returns at once, so no ellipsis follows even when forced.
  if (length == 0) {
    fputs_paged("''", stream);
    return;
  }
  // In inspect mode the quotes carry a backslash.
  const char *quote = inspect_mode ? "\\'" : "'";
  const char *close_before_repeat = inspect_mode ? "\\', " : "', ";
  unsigned printed = 0;
  int in_quotes = 0;
  bool need_comma = false;
  unsigned i = 0;
  for (; i < length && printed < print_elements_limit; i++) {
    check_quit();
    // The comma after a run waits until another element really follows, so a run at the end leaves
    // no stray separator.
    if (need_comma) {
      fputs_paged(", ", stream);
      need_comma = false;
    }
    const int c = static_cast<unsigned char>(bytes[i]);
    unsigned run_end = i + 1;
    while (run_end < length && static_cast<unsigned char>(bytes[run_end]) == c)
      run_end++;
    const unsigned run = run_end - i;
    // Only runs longer than the threshold collapse; a run of exactly that length prints in full.
    if (run > repeat_threshold) {
      if (in_quotes) {
        fputs_paged(close_before_repeat, stream);
        in_quotes = 0;
      }
      pascal_put_char(c, stream);
      print_paged_to(stream, " <repeats %u times>", run);
      // The loop's own increment then lands on the first byte after the run.
      i = run_end - 1;
      // A collapsed run counts as repeat_threshold elements against the limit, whatever its real
      // length.
      printed += repeat_threshold;
      need_comma = true;
      continue;
    }
    // Opening the quote here sets the flag first, so the call below does not add a plain quote of
    // its own.
    if (!in_quotes && c >= 32 && c <= 126) {
      fputs_paged(quote, stream);
      in_quotes = 1;
    }
    pascal_print_char_quoted(c, stream, &in_quotes);
    printed++;
  }
  if (in_quotes)
    fputs_paged(quote, stream);
  // i stops short of length only when the element limit ended the loop, so the dots mark cut text.
  if (force_ellipses || i < length)
    fputs_paged("...", stream);
}

type *pascal_make_fundamental_type(objfile *owner, int id)
{
  return make_fundamental_from_rows(pascal_fundamental_rows, owner, id, "Pascal");
}

namespace {

language_definition pascal_record()
{
  // The braces zero every member, so one not assigned below is zero or null.
  language_definition record{};
  record.name = "pascal";
  record.id = language_pascal;
  record.builtin_types = pascal_builtin_types;
  record.range_check_default = check_on;
  record.type_check_default = check_on;
  record.case_sensitivity_default = case_on;
  record.parse = pascal_parse_expression;
  record.parse_error = pascal_report_parse_error;
  record.evaluate = nullptr;
  record.printchar = pascal_put_char;
  record.printstr = pascal_put_string;
  record.emit_char = pascal_emit_one_char;
  record.create_fundamental_type = pascal_make_fundamental_type;
  record.print_type = pascal_print_declaration;
  record.val_print = pascal_val_print;
  record.value_print = pascal_print_whole_value;
  record.binary_format = {"", "%", "b", ""};
  record.octal_format = {"0%lo", "0", "o", ""};
  record.decimal_format = {"%ld", "", "d", ""};
  record.hex_format = {"$%lx", "$", "x", ""};
  record.operator_table = pascal_operator_table;
  record.c_like_arrays = 1;
  record.string_first_index = 0;
  record.string_char_type = &builtin_type_char;
  record.magic = language_magic;
  return record;
}

// Registration passes this object's address, so it has static storage rather than being built
// inside init_pascal_language.
const language_definition pascal_language_definition = pascal_record();

}  // namespace

void init_pascal_language()
{
  register_language_definition(&pascal_language_definition);
}

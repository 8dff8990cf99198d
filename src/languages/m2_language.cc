// The language "modula-2": its record, whose values and types print
// through the C printers, the builtin types INTEGER, CARDINAL, REAL, CHAR
// and BOOLEAN, characters and strings with Modula-2's escapes, the
// fundamental types of its debugging information, and the operator table
// by which its expressions print back.

#include "languages/m2_grammar.h"

#include "languages/c_printers.h"
#include "languages/fundamental_rows.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"

// Supplies what the debugger needs to read and show Modula-2 values and expressions. The tables
// and the printing functions are gathered by m2_record into one constant record, which is built
// before the type pointers below are filled. The record therefore stores addresses of those
// pointers, and init_modula2_language later creates the types behind them and registers the
// record. That call must come before any number is parsed, because m2_parse_number takes the width
// of its limit from m2_type_integer. Characters are escaped one at a time by m2_emit_one_char,
// which m2_put_char reaches through the active record.
type *m2_type_integer;
type *m2_type_cardinal;
type *m2_type_real;
type *m2_type_char;
type *m2_type_boolean;

namespace {

// Holds the addresses of the type variables, not their values, so it can be constant although the
// variables are still null at this point. The closing null ends the list.
type **const m2_builtin_types[] = {&m2_type_char, &m2_type_integer, &m2_type_cardinal,
                                   &m2_type_real, &m2_type_boolean, nullptr};

// Columns are text, opcode, precedence and right associativity. A larger precedence binds tighter:
// "*" at 13 goes before "+" at 12, and ":=" at 3 comes last. "+" and "-" appear twice, so the
// opcode, not the text, tells the binary form from the unary one. The row with the null text must
// stay last.
const operator_print_row m2_operator_table[] = {
    {"+", BINOP_ADD, 12, 0},
    {"+", UNOP_PLUS, 16, 0},
    {"-", BINOP_SUB, 12, 0},
    {"-", UNOP_NEG, 16, 0},
    {"*", BINOP_MUL, 13, 0},
    {"/", BINOP_DIV, 13, 0},
    {"DIV", BINOP_INTDIV, 13, 0},
    {"MOD", BINOP_REM, 13, 0},
    {":=", BINOP_ASSIGN, 3, 1},
    {"OR", BINOP_LOGICAL_OR, 4, 0},
    {"AND", BINOP_LOGICAL_AND, 5, 0},
    {"NOT", UNOP_LOGICAL_NOT, 16, 0},
    {"=", BINOP_EQUAL, 9, 0},
    {"<>", BINOP_NOTEQUAL, 9, 0},
    {"<=", BINOP_LEQ, 10, 0},
    {">=", BINOP_GEQ, 10, 0},
    {">", BINOP_GTR, 10, 0},
    {"<", BINOP_LESS, 10, 0},
    {"^", UNOP_IND, 16, 0},
    {"@", BINOP_REPEAT, 14, 0},
    {"CAP", UNOP_CAP, 18, 0},
    {"CHR", UNOP_CHR, 18, 0},
    {"ORD", UNOP_ORD, 18, 0},
    {"FLOAT", UNOP_FLOAT, 18, 0},
    {"HIGH", UNOP_HIGH, 18, 0},
    {"MAX", UNOP_MAX, 18, 0},
    {"MIN", UNOP_MIN, 18, 0},
    {"ODD", UNOP_ODD, 18, 0},
    {"TRUNC", UNOP_TRUNC, 18, 0},
    {nullptr, OP_NULL, 0, 0},
};

// Ids run from 0 to 25 without a gap, and several share a name, as 8 and 9 are both "int". The
// third column is a function giving the size, so widths follow the architecture. The complex rows
// carry 2 in the next column and name their component type at the end.
constexpr fundamental_row m2_fundamental_rows[] = {
    {0, TYPE_CODE_VOID, fundamental_one_byte, 1, 0, "void", nullptr},
    {1, TYPE_CODE_BOOL, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "boolean", nullptr},
    {2, TYPE_CODE_INT, fundamental_one_byte, 1, 0, "char", nullptr},
    {3, TYPE_CODE_INT, fundamental_one_byte, 1, 0, "signed char", nullptr},
    {4, TYPE_CODE_INT, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "unsigned char", nullptr},
    {5, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "short", nullptr},
    {6, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "short", nullptr},
    {7, TYPE_CODE_INT, wyrarch_short_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned short", nullptr},
    {8, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "int", nullptr},
    {9, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "int", nullptr},
    {10, TYPE_CODE_INT, wyrarch_int_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned int", nullptr},
    {11, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {12, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {13, TYPE_CODE_INT, wyrarch_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long", nullptr},
    {14, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "long long", nullptr},
    {15, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "signed long long", nullptr},
    {16, TYPE_CODE_INT, wyrarch_long_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long long",
     nullptr},
    {17, TYPE_CODE_FLT, wyrarch_float_bit, 1, 0, "float", nullptr},
    {18, TYPE_CODE_FLT, wyrarch_double_bit, 1, 0, "double", nullptr},
    {19, TYPE_CODE_FLT, wyrarch_long_double_bit, 1, 0, "long double", nullptr},
    {20, TYPE_CODE_COMPLEX, wyrarch_float_bit, 2, 0, "complex", "float"},
    {21, TYPE_CODE_COMPLEX, wyrarch_double_bit, 2, 0, "double complex", "double"},
    {22, TYPE_CODE_COMPLEX, wyrarch_long_double_bit, 2, 0, "long double complex", "long double"},
    {23, TYPE_CODE_STRING, fundamental_one_byte, 1, 0, "string", nullptr},
    {24, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "fixed decimal", nullptr},
    {25, TYPE_CODE_FLT, wyrarch_double_bit, 1, 0, "floating decimal", nullptr},
};

}  // namespace

void m2_emit_one_char(int c, ui_file *stream, int quoter)
{
  // A char that was sign-extended on its way here, such as -23, becomes 233, so the range tests
  // and the octal output see a plain byte.
  c &= 0xFF;
  // Bytes 127 to 159 are escaped whatever the settings; those from 160 up go out raw unless
  // sevenbit_strings is set. Byte 233 is thus written as itself, or as \351 with the setting on.
  const bool printable = !(c < 32 || (c >= 127 && c < 160) || (c >= 128 && sevenbit_strings));
  if (printable) {
    // Only the quote that encloses the text needs a backslash: an apostrophe inside a
    // double-quoted string is printed plain.
    if (c == '\\' || c == quoter)
      fputs_paged("\\", stream);
    print_paged_to(stream, "%c", c);
    return;
  }
  switch (c) {
  case 7: fputs_paged("\\a", stream); break;
  case 8: fputs_paged("\\b", stream); break;
  case 9: fputs_paged("\\t", stream); break;
  case 10: fputs_paged("\\n", stream); break;
  case 12: fputs_paged("\\f", stream); break;
  case 13: fputs_paged("\\r", stream); break;
  case 27: fputs_paged("\\e", stream); break;
  // Three digits are written even for small codes, so that a digit following in the text is not
  // read as part of the escape: code 1 before the character 7 gives \0017. Code 11, which has no
  // case above, comes out as \013.
  default: print_paged_to(stream, "\\%.3o", static_cast<unsigned>(c)); break;
  }
}

void m2_put_char(int c, ui_file *stream)
{
  fputs_paged("'", stream);
  // Goes through the active record instead of calling m2_emit_one_char directly, so the escapes
  // are those of the language active at the time of the call.
  active_language->emit_char(c, stream, '\'');
  fputs_paged("'", stream);
}

// A final NUL is a character like any other; the width is one byte.
void m2_put_string(ui_file *stream, const char *bytes, unsigned length, int,
                   int force_ellipses)
{
  // An empty string still shows its pair of quotes, and BYTES is not read.
  if (length == 0) {
    fputs_paged("\"\"", stream);
    return;
  }
  print_quoted_string(stream, bytes, length, 1, force_ellipses, '"');
}

type *m2_make_fundamental_type(objfile *owner, int id)
{
  return make_fundamental_from_rows(m2_fundamental_rows, owner, id, "Modula");
}

namespace {

language_definition m2_record()
{
  // Starts from a zeroed record, so a field added to the structure and not assigned here reads as
  // null or zero.
  language_definition record{};
  record.name = "modula-2";
  record.id = language_m2;
  record.builtin_types = m2_builtin_types;
  record.range_check_default = check_on;
  record.type_check_default = check_on;
  record.case_sensitivity_default = case_on;
  record.parse = m2_parse_expression;
  record.parse_error = m2_report_parse_error;
  record.evaluate = nullptr;
  record.printchar = m2_put_char;
  record.printstr = m2_put_string;
  record.emit_char = m2_emit_one_char;
  record.create_fundamental_type = m2_make_fundamental_type;
  record.print_type = c_print_type_declaration;
  record.val_print = c_val_print;
  record.value_print = c_print_value;
  record.binary_format = {"", "", "", ""};
  // The suffix matches what m2_parse_number accepts: 8 prints as 10B and reads back as 8.
  record.octal_format = {"%loB", "", "o", "B"};
  record.decimal_format = {"%ld", "", "d", ""};
  // 255 prints as 0FFH. The leading 0 lets m2lex read the text back as a number, since FFH alone
  // would start with a letter and be taken for a name. The capital X also makes
  // local_hex_string_custom raise its digits to upper case.
  record.hex_format = {"0%lXH", "0", "X", "H"};
  record.operator_table = m2_operator_table;
  record.c_like_arrays = 0;
  record.string_first_index = 0;
  record.string_char_type = &m2_type_char;
  // register_language_definition refuses a record without this value.
  record.magic = language_magic;
  return record;
}

const language_definition m2_language_definition = m2_record();

}  // namespace

void init_modula2_language()
{
  // The architecture reports bits and create_type takes bytes: 32 bits give a length of 4. The
  // sizes are those of current_wyrarch when this runs, so it must be set beforehand.
  const int int_length = wyrarch_int_bit(current_wyrarch) / 8;
  m2_type_integer = create_type(TYPE_CODE_INT, int_length, 0, "INTEGER", nullptr);
  m2_type_cardinal = create_type(TYPE_CODE_INT, int_length, TYPE_FLAG_UNSIGNED, "CARDINAL", nullptr);
  m2_type_real =
      create_type(TYPE_CODE_FLT, wyrarch_float_bit(current_wyrarch) / 8, 0, "REAL", nullptr);
  m2_type_char = create_type(TYPE_CODE_CHAR, 1, TYPE_FLAG_UNSIGNED, "CHAR", nullptr);
  // As wide as INTEGER, unlike the one-byte "boolean" of the fundamental rows.
  m2_type_boolean = create_type(TYPE_CODE_BOOL, int_length, TYPE_FLAG_UNSIGNED, "BOOLEAN", nullptr);
  // Registered last, so the types already exist when the record can first be found.
  register_language_definition(&m2_language_definition);
}

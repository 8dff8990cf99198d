// The language "fortran": its record, the built-in types rebuilt for each
// architecture vector, the fundamental types the readers ask for, and the
// printers of characters and strings in Fortran's quoted notation.

#include "languages/fortran.h"
#include "languages/c_printers.h"
#include "languages/fundamental_rows.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "values/builtin_types.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/fundamental_type_ids.h"
#include "values/print_settings.h"
#include "values/types.h"

// The type list is a macro that applies its argument to each entry. It is expanded three times
// here: to define the variables, to build the types and to register the variables for swapping. A
// type added to the list thus gets all three, but must be added to fortran_builtin_types by hand.
#define WYR_DEFINE_FORTRAN_TYPE(name, ...) type *builtin_type_f_##name;
WYR_FORTRAN_BUILTIN_TYPES(WYR_DEFINE_FORTRAN_TYPE)
#undef WYR_DEFINE_FORTRAN_TYPE

namespace {

// The entries are addresses of the variables, not the types themselves, so types rebuilt for
// another architecture are seen through this table without changing it. The null marks its end.
type **const fortran_builtin_types[] = {
    &builtin_type_f_character,  &builtin_type_f_logical,    &builtin_type_f_logical_s1,
    &builtin_type_f_logical_s2, &builtin_type_f_integer,    &builtin_type_f_integer_s2,
    &builtin_type_f_real,       &builtin_type_f_real_s8,    &builtin_type_f_real_s16,
    &builtin_type_f_complex_s8, &builtin_type_f_complex_s16, &builtin_type_f_void,
    nullptr};

// The columns are text, opcode, precedence and right associativity, as print_operator uses them.
// As .OR. has 4 and .AND. 5, (a .OR. b) .AND. c keeps its parentheses and a .OR. b .AND. c has
// none. The last row must stay, since operator_row stops at its null text.
const operator_print_row fortran_operator_table[] = {
    {"+", BINOP_ADD, 12, 0},          {"+", UNOP_PLUS, 16, 0},
    {"-", BINOP_SUB, 12, 0},          {"-", UNOP_NEG, 16, 0},
    {"*", BINOP_MUL, 13, 0},          {"/", BINOP_DIV, 13, 0},
    {"DIV", BINOP_INTDIV, 13, 0},     {"MOD", BINOP_REM, 13, 0},
    {"=", BINOP_ASSIGN, 3, 1},        {".OR.", BINOP_LOGICAL_OR, 4, 0},
    {".AND.", BINOP_LOGICAL_AND, 5, 0}, {".NOT.", UNOP_LOGICAL_NOT, 16, 0},
    {".EQ.", BINOP_EQUAL, 9, 0},      {".NE.", BINOP_NOTEQUAL, 9, 0},
    {".LE.", BINOP_LEQ, 10, 0},       {".GE.", BINOP_GEQ, 10, 0},
    {".GT.", BINOP_GTR, 10, 0},       {".LT.", BINOP_LESS, 10, 0},
    {"**", UNOP_IND, 16, 0},          {"@", BINOP_REPEAT, 14, 0},
    {nullptr, OP_NULL, 0, 0},
};

// The built-in types of the current vector; the shared string type
// becomes Fortran's character string.
void build_fortran_types()
{
  // Sizes are read from the architecture that is current at the time of the call, so this must run
  // again whenever that changes. The widths are in bits and create_type is given bytes: a 32-bit
  // integer becomes 4.
  wyrarch *arch = current_wyrarch;
  const int short_bits = wyrarch_short_bit(arch);
  const int int_bits = wyrarch_int_bit(arch);
  const int float_bits = wyrarch_float_bit(arch);
  const int double_bits = wyrarch_double_bit(arch);
  const int long_double_bits = wyrarch_long_double_bit(arch);
// PART is read when its statement runs. An entry whose part is another variable of the list must
// therefore come after that one, or it would pick up the old pointer.
#define WYR_BUILD_FORTRAN_TYPE(var, code, bits, flags, name, part)            \
  builtin_type_f_##var = create_type(code, (bits) / 8, flags, name, nullptr); \
  builtin_type_f_##var->core->target_type = part;
  WYR_FORTRAN_BUILTIN_TYPES(WYR_BUILD_FORTRAN_TYPE)
#undef WYR_BUILD_FORTRAN_TYPE
  builtin_type_string = create_type(TYPE_CODE_STRING, 1, 0, "character string", nullptr);
}

// The third and fourth columns give the size, as a width function and a multiplier. For
// "complex*8" a 32-bit float taken twice makes 64 bits, the 8 bytes of its name.
constexpr fundamental_row fortran_fundamental_rows[] = {
    {0, TYPE_CODE_VOID, fundamental_one_byte, 1, 0, "VOID", nullptr},
    {1, TYPE_CODE_BOOL, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "boolean", nullptr},
    {2, TYPE_CODE_INT, fundamental_one_byte, 1, 0, "character", nullptr},
    {3, TYPE_CODE_INT, fundamental_one_byte, 1, 0, "integer*1", nullptr},
    {4, TYPE_CODE_BOOL, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "logical*1", nullptr},
    {5, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "integer*2", nullptr},
    {6, TYPE_CODE_INT, wyrarch_short_bit, 1, 0, "short", nullptr},
    {7, TYPE_CODE_BOOL, wyrarch_short_bit, 1, TYPE_FLAG_UNSIGNED, "logical*2", nullptr},
    {8, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "integer*4", nullptr},
    {9, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "integer", nullptr},
    {10, TYPE_CODE_BOOL, wyrarch_int_bit, 1, TYPE_FLAG_UNSIGNED, "logical*4", nullptr},
    {11, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {12, TYPE_CODE_INT, wyrarch_long_bit, 1, 0, "long", nullptr},
    {13, TYPE_CODE_INT, wyrarch_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long", nullptr},
    {14, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "long long", nullptr},
    {15, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "signed long long", nullptr},
    {16, TYPE_CODE_INT, wyrarch_long_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long long",
     nullptr},
    {17, TYPE_CODE_FLT, wyrarch_float_bit, 1, 0, "real", nullptr},
    {18, TYPE_CODE_FLT, wyrarch_double_bit, 1, 0, "real*8", nullptr},
    {19, TYPE_CODE_FLT, wyrarch_long_double_bit, 1, 0, "real*16", nullptr},
    // The parts of these are the built-in real types.
    {20, TYPE_CODE_COMPLEX, wyrarch_float_bit, 2, 0, "complex*8", nullptr},
    {21, TYPE_CODE_COMPLEX, wyrarch_double_bit, 2, 0, "complex*16", nullptr},
    {22, TYPE_CODE_COMPLEX, wyrarch_long_double_bit, 2, 0, "complex*32", nullptr},
    {23, TYPE_CODE_STRING, fundamental_one_byte, 1, 0, "string", nullptr},
    {24, TYPE_CODE_INT, wyrarch_int_bit, 1, 0, "fixed decimal", nullptr},
    {25, TYPE_CODE_FLT, wyrarch_double_bit, 1, 0, "floating decimal", nullptr},
};

// The record starts out zeroed, so a field not set below is null or 0. The null evaluator is what
// own_evaluator hands to expression building for this language. Built-in types and the string
// character type are given by address, which keeps the record valid when the types are rebuilt.
const language_definition fortran_language_definition = [] {
  language_definition record{};
  record.name = "fortran";
  record.id = language_fortran;
  record.builtin_types = fortran_builtin_types;
  record.range_check_default = check_on;
  record.type_check_default = check_on;
  record.case_sensitivity_default = case_off;
  record.parse = f_parse_expression;
  record.parse_error = f_report_parse_error;
  record.evaluate = nullptr;
  record.printchar = fortran_printchar;
  record.printstr = fortran_printstr;
  record.emit_char = fortran_emit_char;
  record.create_fundamental_type = fortran_create_fundamental_type;
  record.print_type = f_print_type_declaration;
  record.val_print = fortran_val_print;
  record.value_print = c_print_value;
  record.binary_format = {"", "", "", ""};
  record.octal_format = {"0%o", "0", "o", ""};
  record.decimal_format = {"%d", "", "d", ""};
  record.hex_format = {"0x%x", "0x", "x", ""};
  record.operator_table = fortran_operator_table;
  record.c_like_arrays = 0;
  record.string_first_index = 1;
  record.string_char_type = &builtin_type_f_character;
  record.magic = language_magic;
  return record;
}();

}  // namespace

type *fortran_create_fundamental_type(objfile *owner, int id)
{
  type *t = make_fundamental_from_rows(fortran_fundamental_rows, owner, id, "F77");
  // The table is constant and can't name types that are built at run time, so the part type of a
  // complex is set here. It is taken from the variables as they are now, hence build_fortran_types
  // must have run before.
  if (id == 20)
    t->core->target_type = builtin_type_f_real;
  else if (id == 21)
    t->core->target_type = builtin_type_f_real_s8;
  else if (id == 22)
    t->core->target_type = builtin_type_f_real_s16;
  return t;
}

void fortran_emit_char(int c, ui_file *stream, int quoter)
{
  // A plain char may arrive sign-extended; the mask turns -1 into 255, so the range tests below
  // see a byte value.
  c &= 0xFF;
  // Control characters and 127 to 159 are always escaped, and from 128 up all are when
  // sevenbit_strings is set. So 10 prints as \n and 1 as \001, while 200 goes out unchanged or,
  // with the setting on, as \310.
  if (c < 32 || (c >= 127 && c <= 159) || (c >= 128 && sevenbit_strings)) {
    switch (c) {
    case 7:
      fputs_paged("\\a", stream);
      break;
    case 8:
      fputs_paged("\\b", stream);
      break;
    case 9:
      fputs_paged("\\t", stream);
      break;
    case 10:
      fputs_paged("\\n", stream);
      break;
    case 12:
      fputs_paged("\\f", stream);
      break;
    case 13:
      fputs_paged("\\r", stream);
      break;
    case 27:
      fputs_paged("\\e", stream);
      break;
    default:
      print_paged_to(stream, "\\%.3o", static_cast<unsigned>(c));
      break;
    }
    return;
  }
  // The backslash is escaped because it starts the escapes above, and the quoter because it would
  // otherwise end the literal. The other kind of quote passes unchanged.
  if (c == '\\' || c == quoter)
    fputs_paged("\\", stream);
  print_paged_to(stream, "%c", c);
}

void fortran_printchar(int c, ui_file *stream)
{
  fputs_paged("'", stream);
  // The call goes through the active language's record, so the escapes are those of the language
  // in force, while the quotes around them are fixed.
  active_language->emit_char(c, stream, '\'');
  fputs_paged("'", stream);
}

void fortran_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                      int force_ellipses)
{
  (void)width;
  // An empty string is handled here and prints as two quotes; BYTES isn't looked at. Other lengths
  // go on with a character width of 1, whatever WIDTH says.
  if (length == 0) {
    fputs_paged("''", stream);
    return;
  }
  print_quoted_string(stream, bytes, length, 1, force_ellipses, '\'');
}

void init_fortran_language()
{
  // The types are built at once so that they exist for the architecture already in force. Each
  // variable is then registered for swapping, and the build function last, with no variable of its
  // own, to fill them again for a new architecture.
  build_fortran_types();
#define WYR_SWAP_FORTRAN_TYPE(name, ...) \
  add_wyrarch_swap_variable(&builtin_type_f_##name, sizeof(type *), nullptr);
  WYR_FORTRAN_BUILTIN_TYPES(WYR_SWAP_FORTRAN_TYPE)
#undef WYR_SWAP_FORTRAN_TYPE
  add_wyrarch_swap_variable(nullptr, 0, build_fortran_types);
  register_language_definition(&fortran_language_definition);
}

// The language "java": its record, the primitive types and the fundamental
// types the readers ask for, the character printer with its \u escapes,
// type descriptors in Java notation, and the texts of the language's
// messages through the catalogue.

#include "languages/java.h"
#include "languages/c_printers.h"
#include "languages/fundamental_rows.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "support/catalog.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/types.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Sets up the language "java" and converts between its primitive types, their names, their
// descriptor letters and the numeric ids of fundamental types. init_java_language creates the
// types behind the java_*_type variables and then registers the language record, through which the
// rest of the program reaches the Java functions. Until it has run those variables are null, and
// the lookups here hand out whatever they hold. One macro list yields the variables, the lookup
// table and the creation calls, so the three stay in step. Error texts pass through java_message
// before they are used.
#define WYR_DEFINE_JAVA_TYPE(name, ...) type *java_##name##_type;
WYR_JAVA_PRIMITIVE_TYPES(WYR_DEFINE_JAVA_TYPE)
#undef WYR_DEFINE_JAVA_TYPE

namespace {

// The same ranks as C's: | below ^ below &.
const operator_print_row java_operator_table[] = {
    {",", BINOP_COMMA, 1, 0},          {"=", BINOP_ASSIGN, 3, 1},
    {"||", BINOP_LOGICAL_OR, 4, 0},    {"&&", BINOP_LOGICAL_AND, 5, 0},
    {"|", BINOP_BITWISE_IOR, 6, 0},    {"^", BINOP_BITWISE_XOR, 7, 0},
    {"&", BINOP_BITWISE_AND, 8, 0},    {"==", BINOP_EQUAL, 9, 0},
    {"!=", BINOP_NOTEQUAL, 9, 0},      {"<=", BINOP_LEQ, 10, 0},
    {">=", BINOP_GEQ, 10, 0},          {">", BINOP_GTR, 10, 0},
    {"<", BINOP_LESS, 10, 0},          {">>", BINOP_RSH, 11, 0},
    {"<<", BINOP_LSH, 11, 0},          {"+", BINOP_ADD, 12, 0},
    {"-", BINOP_SUB, 12, 0},           {"*", BINOP_MUL, 13, 0},
    {"/", BINOP_DIV, 13, 0},           {"%", BINOP_REM, 13, 0},
    {"-", UNOP_NEG, 16, 0},            {"!", UNOP_LOGICAL_NOT, 16, 0},
    {"~", UNOP_COMPLEMENT, 16, 0},     {"*", UNOP_IND, 16, 0},
    {"++", UNOP_PREINCREMENT, 16, 0},  {"--", UNOP_PREDECREMENT, 16, 0},
    {nullptr, OP_NULL, 0, 0},
};

struct primitive_row {
  // The address of the global, not the type itself: the table is a compile-time constant, while
  // the types are created later by init_java_language.
  type **variable;
  const char *name;
  int letter;
};
#define WYR_JAVA_PRIMITIVE_ROW(var, code, size, flags, name, letter) {&java_##var##_type, name, letter},
constexpr primitive_row primitives[] = {WYR_JAVA_PRIMITIVE_TYPES(WYR_JAVA_PRIMITIVE_ROW)};
#undef WYR_JAVA_PRIMITIVE_ROW

const language_definition java_language_definition = [] {
  // The braces zero every field first, so whatever is not assigned below stays null or 0.
  language_definition record{};
  record.name = "java";
  record.id = language_java;
  record.builtin_types = c_builtin_types;
  record.range_check_default = check_off;
  record.type_check_default = check_off;
  record.case_sensitivity_default = case_on;
  record.parse = java_parse_expression;
  record.parse_error = java_report_parse_error;
  record.evaluate = java_evaluate;
  record.printchar = c_print_char_literal;
  record.printstr = c_print_string;
  record.emit_char = java_emit_char;
  record.create_fundamental_type = java_create_fundamental_type;
  record.print_type = java_print_type_with_name;
  record.val_print = java_print_typed_contents;
  record.value_print = java_print_whole_value;
  record.binary_format = c_style_binary_format;
  record.octal_format = c_style_octal_format;
  record.decimal_format = c_style_decimal_format;
  record.hex_format = c_style_hex_format;
  record.operator_table = java_operator_table;
  record.c_like_arrays = 0;
  record.string_first_index = 0;
  // This too is the address of a variable, so the record can be built before the type it leads to
  // exists.
  record.string_char_type = &builtin_type_char;
  record.magic = language_magic;
  return record;
}();

// The printf conversions of TEXT ("%s", "%ld", ...) in order; "%%" is
// none.
std::string conversions_of(const char *text)
{
  // Each conversion is kept whole, with its flags and width, and followed by a blank: "at %-5s,
  // %d%%" gives "%-5s %d ".
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p != '%')
      continue;
    // Steps over the second '%' as well, otherwise it would be taken for the start of a
    // conversion.
    if (p[1] == '%') {
      p++;
      continue;
    }
    const char *start = p++;
    // The test for the end must come first, because strchr also finds the terminating null and
    // would report a match there.
    while (*p != '\0' && std::strchr("-+ #0123456789.*hlLqjzt", *p) != nullptr)
      p++;
    // A '%' with no conversion letter is dropped. Leaving the loop here also keeps its p++ from
    // stepping past the end of the text.
    if (*p == '\0')
      break;
    out.append(start, static_cast<std::size_t>(p - start + 1));
    out += ' ';
  }
  return out;
}

}  // namespace

// The result often serves as a printf format, so a translation is used only when its conversions
// equal those of MSGID in kind, order, flags and width. Otherwise the arguments would be read as
// the wrong types. For "%s: near `%s'" a translation with a single %s is passed over and MSGID
// itself is returned.
const char *java_message(const char *msgid)
{
  const char *translated = translate_message(msgid);
  if (translated == nullptr || translated == msgid)
    return msgid;
  return conversions_of(translated) == conversions_of(msgid) ? translated : msgid;
}

// Writes one character of a literal. The quote and the backslash are escaped whatever QUOTER says.
void java_emit_char(int c, ui_file *stream, int quoter)
{
  (void)quoter;
  switch (c) {
  case 8:
    fputs_paged("\\b", stream);
    return;
  case 9:
    fputs_paged("\\t", stream);
    return;
  case 10:
    fputs_paged("\\n", stream);
    return;
  case 12:
    fputs_paged("\\f", stream);
    return;
  case 13:
    fputs_paged("\\r", stream);
    return;
  case '\'':
  case '\\':
    print_paged_to(stream, "\\%c", c);
    return;
  default:
    break;
  }
  if (c >= 0 && c < 256 && std::isprint(c))
    put_char_paged_to(c, stream);
  else
    print_paged_to(stream, "\\u%.4x", static_cast<unsigned>(c));
}

namespace {

// The fundamental types Java has no primitive for, made in the object
// file's storage.
constexpr fundamental_row java_fundamental_rows[] = {
    {4, TYPE_CODE_INT, fundamental_one_byte, 1, TYPE_FLAG_UNSIGNED, "unsigned char", nullptr},
    {7, TYPE_CODE_INT, wyrarch_short_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned short", nullptr},
    {10, TYPE_CODE_INT, wyrarch_int_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned int", nullptr},
    {13, TYPE_CODE_INT, wyrarch_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long", nullptr},
    {14, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "long long", nullptr},
    {15, TYPE_CODE_INT, wyrarch_long_long_bit, 1, 0, "signed long long", nullptr},
    {16, TYPE_CODE_INT, wyrarch_long_long_bit, 1, TYPE_FLAG_UNSIGNED, "unsigned long long",
     nullptr},
    {19, TYPE_CODE_FLT, wyrarch_long_double_bit, 1, 0, "long double", nullptr},
    {20, TYPE_CODE_FLT, wyrarch_float_bit, 2, 0, "complex float", "float"},
    {21, TYPE_CODE_FLT, wyrarch_double_bit, 2, 0, "complex double", "double"},
    {22, TYPE_CODE_FLT, wyrarch_long_double_bit, 2, 0, "complex long double", "long double"},
    {28, TYPE_CODE_TEMPLATE_ARG, fundamental_one_byte, 0, 0, "<template arg>", nullptr},
};

}  // namespace

// Ids that match a Java primitive return the shared global type and ignore OWNER; several ids may
// lead to one type, as 8 and 9 both give java_int_type. The other ids are looked up in
// java_fundamental_rows, so 10 gives "unsigned int".
type *java_create_fundamental_type(objfile *owner, int id)
{
  switch (id) {
  case 0:
    return java_void_type;
  case 1:
    return java_boolean_type;
  case 2:
    return java_char_type;
  case 3:
  case 26:
    return java_byte_type;
  case 5:
  case 6:
    return java_short_type;
  case 8:
  case 9:
    return java_int_type;
  case 11:
  case 12:
    return java_long_type;
  case 17:
    return java_float_type;
  case 18:
    return java_double_type;
  default:
    return make_fundamental_from_rows(java_fundamental_rows, owner, id, "C/C++");
  }
}

type *java_primitive_type(int letter)
{
  for (const primitive_row &row : primitives)
    if (row.letter == letter)
      return *row.variable;
  // There is no return after this call: the function relies on report_error not coming back.
  report_error(java_message("unknown signature '%c' for primitive type"), letter);
}

// NAME need not be null-terminated, since only LENGTH characters count. The lengths are compared
// first, so a row matches only as a whole: "int" matches the first 3 characters of "int[]", but
// "in" matches nothing. Null means no primitive has that name.
type *java_primitive_type_from_name(const char *name, int length)
{
  for (const primitive_row &row : primitives)
    if (std::strlen(row.name) == static_cast<std::size_t>(length) &&
        std::strncmp(row.name, name, static_cast<std::size_t>(length)) == 0)
      return *row.variable;
  return nullptr;
}

// Wraps T once per dimension, so 2 dimensions over int give an array of arrays of int. With 0 or
// fewer, T comes back unchanged. The real lengths are not known here, and each range is made with
// 0 and 0.
type *java_array_type(type *t, int dimensions)
{
  for (int i = 0; i < dimensions; i++)
    t = make_array_type(nullptr, t, make_range_type(nullptr, builtin_type_int, 0, 0));
  return t;
}

namespace {

// The primitive name of descriptor letter LETTER, or null.
const char *primitive_name(int letter)
{
  for (const primitive_row &row : primitives)
    if (row.letter == letter)
      return row.name;
  return nullptr;
}

// Java notation of DESCRIPTOR: the element's name, then "[]" per
// dimension.
std::string demangled_descriptor(const char *descriptor)
{
  int dimensions = 0;
  const char *p = descriptor;
  // The brackets lead in a descriptor but trail in Java notation, so they are counted now and
  // appended after the name: "[[I" becomes "int[][]".
  while (*p == '[') {
    dimensions++;
    p++;
  }
  std::string out;
  // A class name runs to the ';' or to the end of the text, with '/' turned into '.':
  // "[Ljava/lang/String;" becomes "java.lang.String[]". An unknown letter adds no name, which
  // leaves only the brackets.
  if (*p == 'L') {
    for (p++; *p != '\0' && *p != ';'; p++)
      out += *p == '/' ? '.' : *p;
  } else if (const char *name = primitive_name(*p)) {
    out = name;
  }
  for (int i = 0; i < dimensions; i++)
    out += "[]";
  return out;
}

}  // namespace

// The length excludes a terminating null, matching what java_demangled_descriptor_copy writes.
int java_demangled_descriptor_length(const char *descriptor)
{
  return static_cast<int>(demangled_descriptor(descriptor).size());
}

// Writes no terminating null. BUFFER must have room for java_demangled_descriptor_length of the
// same descriptor.
void java_demangled_descriptor_copy(char *buffer, const char *descriptor)
{
  const std::string text = demangled_descriptor(descriptor);
  std::memcpy(buffer, text.data(), text.size());
}

// The result comes from malloc and belongs to the caller, who releases it with free.
char *java_demangle_type_descriptor(const char *descriptor)
{
  const std::string text = demangled_descriptor(descriptor);
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Only the first character decides; text after a primitive letter is ignored.
type *java_lookup_type(const char *descriptor)
{
  if (*descriptor == 'L' || *descriptor == '[')
    report_error("%s", java_message("java_lookup_type not fully implemented"));
  return java_primitive_type(*descriptor);
}

void java_value_string()
{
  report_error("%s", java_message("not implemented - java_value_string"));
}

// Must run before any lookup of a primitive type. A second run would create new types and repoint
// the globals, while types already handed out would stay the old ones.
void init_java_language()
{
#define WYR_MAKE_JAVA_TYPE(var, code, size, flags, name, letter) \
  java_##var##_type = create_type(code, size, flags, name, nullptr);
  WYR_JAVA_PRIMITIVE_TYPES(WYR_MAKE_JAVA_TYPE)
#undef WYR_MAKE_JAVA_TYPE
  register_language_definition(&java_language_definition);
}

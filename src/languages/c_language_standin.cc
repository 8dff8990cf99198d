// The "c" record until the C language support arrives: C's checks, number
// notation and array rules over the placeholder operations, so that "set
// language c" and the start-up choice of C work.  The C support replaces
// this file and its initialiser; "c" must never be registered twice.

#include "languages/languages.h"

#include "values/builtin_types.h"

namespace {

// The C built-in type vector, in the order the C lexer searches it.
type **const c_builtin_types[] = {
    &builtin_type_int,           &builtin_type_long,
    &builtin_type_short,         &builtin_type_char,
    &builtin_type_float,         &builtin_type_double,
    &builtin_type_void,          &builtin_type_long_long,
    &builtin_type_signed_char,   &builtin_type_unsigned_char,
    &builtin_type_unsigned_short, &builtin_type_unsigned_int,
    &builtin_type_unsigned_long, &builtin_type_unsigned_long_long,
    &builtin_type_long_double,   &builtin_type_complex,
    &builtin_type_double_complex, nullptr,
};
type **const c_string_char_type = &builtin_type_char;

const operator_print_row c_operators_standin[] = {{nullptr, 0, 0, 0}};

constexpr language_definition c_language_definition = {
    "c",
    language_c,
    c_builtin_types,
    check_off,
    check_off,
    case_on,
    unk_lang_parse,
    unk_lang_error,
    nullptr,
    unk_lang_printchar,
    unk_lang_printstr,
    unk_lang_emit_char,
    unk_lang_create_fundamental_type,
    unk_lang_print_type,
    unk_lang_val_print,
    unk_lang_value_print,
    c_style_binary_format,
    c_style_octal_format,
    c_style_decimal_format,
    c_style_hex_format,
    c_operators_standin,
    1,
    0,
    c_string_char_type,
    language_magic,
};

}  // namespace

void init_c_languages()
{
  register_language_definition(&c_language_definition);
}

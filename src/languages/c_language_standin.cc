// The "c" record until the C language support arrives: C's checks, number
// notation and array rules over the placeholder operations, so that "set
// language c" and the start-up choice of C work.  The C support replaces
// this file and its initialiser; "c" must never be registered twice.

#include "languages/languages.h"

namespace {

// The C built-in type vector (int, long, short, char, float, double, void,
// long long, signed char, unsigned char, unsigned short, unsigned int,
// unsigned long, unsigned long long, long double, complex, double complex).
// STAND-IN: empty until the built-in type variables exist; the string
// character type (builtin char) waits with it.
type **const c_builtin_types[] = {nullptr};
type **const c_string_char_type = nullptr;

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

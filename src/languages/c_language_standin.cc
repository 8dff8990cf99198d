// The "c" record until the C language support arrives: C's checks, number
// notation, array rules and fundamental types over the placeholder
// operations, so that "set language c", the start-up choice of C and the
// reading of C units work.  The C support replaces
// this file and its initialiser; "c" must never be registered twice.

#include "languages/language_state.h"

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

// The unknown language's operations with C's types; checks, case,
// notation and array rules are C's already.
language_definition c_standin_record()
{
  language_definition record = unknown_language_definition;
  record.name = "c";
  record.id = language_c;
  record.builtin_types = c_builtin_types;
  record.string_char_type = c_string_char_type;
  record.create_fundamental_type = c_make_fundamental_type;
  return record;
}

const language_definition c_language_definition = c_standin_record();

}  // namespace

void init_c_languages()
{
  register_language_definition(&c_language_definition);
}

// The placeholder records "unknown", "local" and "auto": C's number
// notation, no built-in types, no operators, and operations that fail,
// since nothing may parse or print through a language not yet known.

#include "languages/language_state.h"

#include "core/errors.h"

namespace {

// Builds three language records from one template whose printing and type-creating entries all end
// in this function, which raises an error carrying the entry's name. Parsing differs: it returns a
// failure code, and its error entry raises a message of its own. Since this function never
// returns, entries with a result type need no return statement.
[[noreturn]] void unimplemented(const char *name)
{
  report_error("internal error - unimplemented function %s called.", name);
}

type **const no_builtin_types[] = {nullptr};
// Holds only the closing row, whose null name marks the end, so a search finds no operator.
const operator_print_row no_operators[] = {{nullptr, 0, 0, 0}};

// The values are matched to the fields of language_definition by position, so a change in that
// structure's order must be repeated here.
constexpr language_definition placeholder_record(const char *name, language_id id)
{
  return {name,
          id,
          no_builtin_types,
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
          no_operators,
          1,
          0,
          nullptr,
          language_magic};
}

}  // namespace

constexpr language_definition unknown_language_definition =
    placeholder_record("unknown", language_unknown);
// Carries the same id as "auto"; only the name tells the two records apart.
constexpr language_definition local_language_definition =
    placeholder_record("local", language_auto);
constexpr language_definition auto_language_definition =
    placeholder_record("auto", language_auto);

// Nonzero means failure, where scm_parse_expression returns 0 for success. No error is raised at
// this point.
int unk_lang_parse()
{
  return 1;
}

// The parser's message is ignored in favour of a fixed one.
void unk_lang_error(const char *)
{
  report_error("Attempted to parse an expression with unknown language");
}

void unk_lang_printchar(int, ui_file *)
{
  unimplemented("unk_lang_printchar");
}

void unk_lang_printstr(ui_file *, const char *, unsigned, int, int)
{
  unimplemented("unk_lang_printstr");
}

void unk_lang_emit_char(int, ui_file *, int)
{
  unimplemented("unk_lang_emit_char");
}

type *unk_lang_create_fundamental_type(objfile *, int)
{
  unimplemented("unk_lang_create_fundamental_type");
}

void unk_lang_print_type(type *, const char *, ui_file *, int, int)
{
  unimplemented("unk_lang_print_type");
}

int unk_lang_val_print(type *, const char *, int, core_addr, ui_file *, int, int, int, int)
{
  unimplemented("unk_lang_val_print");
}

int unk_lang_value_print(value_object *, ui_file *, int, int)
{
  unimplemented("unk_lang_value_print");
}

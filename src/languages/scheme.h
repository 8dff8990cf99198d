// The Scheme language's parts inside this folder, for programs that embed
// an interpreter whose values are tagged words of type "SCM": the tags,
// the words' integer meaning, names and strings evaluated by calling the
// program's interpreter, the printer of words and heap cells, and the
// datum parser.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;
struct ui_file;
struct value_object;
struct parsed_expression;

// The interpreter's word, as long as the architecture's long.
extern type *builtin_type_scm;

// Tagged words.
inline constexpr std::int64_t scm_false = 0x2174;  // also the end of a list
inline constexpr std::int64_t scm_true = 0x2374;
// A fixnum's word.
inline constexpr std::int64_t scm_make_integer(std::int64_t n)
{
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(n) * 4 + 2);
}

bool is_scheme_value_type(type *t);
// Word INDEX of the cell at ADDRESS, read from the program, sign-extended.
std::int64_t scheme_get_field(std::int64_t address, int index);
// The integer meaning of BYTES of type T; CONTEXT is the type code of the
// use (a boolean context reads every word but #f as true).
std::int64_t scheme_unpack(type *t, const void *bytes, int context);

void scheme_printchar(int c, ui_file *stream);
void scheme_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                     int force_ellipses);
bool scheme_in_eval_c();
// The name of the current source file, or null: the symbol tables, which
// sit above the languages, install it; until then there is none.
extern const char *(*scheme_current_source_name)();
value_object *scheme_lookup_name(const char *name, int length);
value_object *scheme_evaluate_string(const char *text, int length);
value_object *scheme_evaluate(type *expect_type, parsed_expression *exp, int *pos, int eval_mode);

// The printers.
int scm_print_typed_value(type *t, const char *contents, int embedded_offset, core_addr address,
                          ui_file *stream, int format, int deref_ref, int recurse, int pretty);
int scm_print_value(value_object *v, ui_file *stream, int format, int pretty);
void scm_print_word(std::int64_t word, ui_file *stream, int format, int deref_ref, int recurse,
                    int pretty);

// The parser: one datum at the cursor.
int scm_parse_expression();
// The SCM word TEXT reads as in RADIX, or #f when it is no number.
std::int64_t scm_text_to_number(const char *text, int length, int radix);
std::int64_t scm_digits_to_number(const char *text, int length, int radix);

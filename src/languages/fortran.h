// The Fortran 77 language's parts inside this folder: its built-in types,
// the character and string printers, the value and type printers, the
// bounds of arrays whose extents live on the stack, and the expression
// parser (grammar f-exp.y, lexer, number conversion, error report).
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;
struct ui_file;
struct objfile;
union semantic_value;

// Built-in types, one list in the order they are built: variable suffix,
// type code, size in bits (from the architecture's sizes), flags, name, and
// a complex type's part (built before it).
#define WYR_FORTRAN_BUILTIN_TYPES(X)                                                   \
  X(void, TYPE_CODE_VOID, 8, 0, "VOID", nullptr)                                          \
  X(character, TYPE_CODE_INT, 8, 0, "character", nullptr)                                 \
  X(logical_s1, TYPE_CODE_BOOL, 8, TYPE_FLAG_UNSIGNED, "logical*1", nullptr)              \
  X(integer_s2, TYPE_CODE_INT, short_bits, 0, "integer*2", nullptr)                       \
  X(logical_s2, TYPE_CODE_BOOL, short_bits, TYPE_FLAG_UNSIGNED, "logical*2", nullptr)     \
  X(integer, TYPE_CODE_INT, int_bits, 0, "integer", nullptr)                              \
  X(logical, TYPE_CODE_BOOL, int_bits, TYPE_FLAG_UNSIGNED, "logical*4", nullptr)          \
  X(real, TYPE_CODE_FLT, float_bits, 0, "real", nullptr)                                  \
  X(real_s8, TYPE_CODE_FLT, double_bits, 0, "real*8", nullptr)                            \
  X(real_s16, TYPE_CODE_FLT, long_double_bits, 0, "real*16", nullptr)                     \
  X(complex_s8, TYPE_CODE_COMPLEX, 2 * float_bits, 0, "complex*8", builtin_type_f_real)               \
  X(complex_s16, TYPE_CODE_COMPLEX, 2 * double_bits, 0, "complex*16", builtin_type_f_real_s8)         \
  X(complex_s32, TYPE_CODE_COMPLEX, 2 * long_double_bits, 0, "complex*32", builtin_type_f_real_s16)

#define WYR_DECLARE_FORTRAN_TYPE(name, ...) extern type *builtin_type_f_##name;
WYR_FORTRAN_BUILTIN_TYPES(WYR_DECLARE_FORTRAN_TYPE)
#undef WYR_DECLARE_FORTRAN_TYPE

// Characters and strings in Fortran notation.
void fortran_emit_char(int c, ui_file *stream, int quoter);
void fortran_printchar(int c, ui_file *stream);
void fortran_printstr(ui_file *stream, const char *bytes, unsigned length, int width,
                      int force_ellipses);
type *fortran_create_fundamental_type(objfile *owner, int id);

// The bound of an array type's range: 1 on success, fortran_bound_failed
// when a bound kept on the stack cannot be fetched (*BOUND then holds the
// default).  Callers test for the failure alone.
inline constexpr int fortran_bound_failed = -999;
int fortran_lower_bound(type *array_type, int *bound);
int fortran_upper_bound(type *array_type, int *bound);

// The COMMON block NAME of FUNCTION, or null.
struct common_block_record;
const common_block_record *fortran_find_common(const char *name, const char *function);

int fortran_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                      ui_file *stream, int format, int deref_ref, int recurse, int pretty);

// The type printer.
void f_print_type_declaration(type *t, const char *varstring, ui_file *stream, int show,
                              int level);
void f_type_print_base_type(type *t, ui_file *stream, int show, int level);
void f_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr);
void f_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int demangled_args);

// The parser: 0 when an expression was read; errors are thrown.
int f_parse_expression();
int f_lex_token();
extern semantic_value f_token_value;
// INT, FLOAT or ERROR (the parser's token codes), the value in *OUT.
int f_parse_number(const char *text, int length, int is_float, semantic_value *out);
[[noreturn]] void f_report_parse_error(const char *message);

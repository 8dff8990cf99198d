// The fundamental types of the C family by id, as the debug-information
// readers ask for them: one row each, sized by the current architecture,
// made in the object file's type storage.

#include "languages/languages.h"
#include "languages/fundamental_rows.h"

#include "arch/arch.h"
#include "values/types.h"

namespace {

// Stands in the size column beside the wyrarch bit-size functions, so it takes the same
// architecture argument and ignores it.
int no_bytes(wyrarch *)
{
  return 0;
}

// The size column holds functions, because the table is a compile-time constant while the sizes
// depend on the architecture. Ids are not array positions: 23 to 27 have no row, so id 28 sits at
// index 23. Some ids share a name, as 5 and 6 both give "short". The three char rows differ by
// flag: plain char carries TYPE_FLAG_NOSIGN, signed char none, unsigned char TYPE_FLAG_UNSIGNED.
// The complex rows have 2 in the fourth column and end with the name of their component type.
constexpr fundamental_row fundamental_rows[] = {
    {0, TYPE_CODE_VOID, fundamental_one_byte, 1, 0, "void", nullptr},
    {1, TYPE_CODE_BOOL, fundamental_one_byte, 1, 0, "bool", nullptr},
    {2, TYPE_CODE_INT, fundamental_one_byte, 1, TYPE_FLAG_NOSIGN, "char", nullptr},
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
    {20, TYPE_CODE_FLT, wyrarch_float_bit, 2, 0, "complex float", "float"},
    {21, TYPE_CODE_FLT, wyrarch_double_bit, 2, 0, "complex double", "double"},
    {22, TYPE_CODE_FLT, wyrarch_long_double_bit, 2, 0, "complex long double", "long double"},
    {28, TYPE_CODE_TEMPLATE_ARG, no_bytes, 1, 0, "<template arg>", nullptr},
};

}  // namespace

// Installed as create_fundamental_type in the records of "c", "c++" and "asm", so a row changed
// above changes all three.
type *c_make_fundamental_type(objfile *owner, int id)
{
  return make_fundamental_from_rows(fundamental_rows, owner, id, "C/C++");
}

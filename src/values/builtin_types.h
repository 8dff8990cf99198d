// The types that exist without any symbol file: scalars sized by the current
// architecture, fixed-size integers, vector types and the floating-point
// format types.  Most are rebuilt for every architecture vector and swapped
// with it; also the class queries C++ support asks of types.
#pragma once

#include "values/types.h"

// One list of every per-architecture variable, in the order they are built;
// the swapped ones are registered with the vector swap from it.
#define WYR_SWAPPED_BUILTIN_TYPES(X) \
  X(void)                            \
  X(char)                            \
  X(signed_char)                     \
  X(unsigned_char)                   \
  X(short)                           \
  X(unsigned_short)                  \
  X(int)                             \
  X(unsigned_int)                    \
  X(long)                            \
  X(unsigned_long)                   \
  X(long_long)                       \
  X(unsigned_long_long)              \
  X(float)                           \
  X(double)                          \
  X(long_double)                     \
  X(complex)                         \
  X(double_complex)                  \
  X(string)                          \
  X(int8)                            \
  X(uint8)                           \
  X(int16)                           \
  X(uint16)                          \
  X(int32)                           \
  X(uint32)                          \
  X(int64)                           \
  X(uint64)                          \
  X(int128)                          \
  X(uint128)                         \
  X(v4sf)                            \
  X(v4si)                            \
  X(v16qi)                           \
  X(v8qi)                            \
  X(v8hi)                            \
  X(v4hi)                            \
  X(v2si)                            \
  X(vec_v2_double)                   \
  X(vec_v4_float)                    \
  X(vec_v2_int64)                    \
  X(vec_v4_int32)                    \
  X(vec_v8_int16)                    \
  X(vec_v16_int8)                    \
  X(vec_v2_float)                    \
  X(vec_v2_int32)                    \
  X(vec_v4_int16)                    \
  X(vec_v8_int8)                     \
  X(vec128)                          \
  X(vec128i)                         \
  X(void_data_ptr)                   \
  X(void_func_ptr)                   \
  X(core_addr)                       \
  X(kaz_vma)

// Rebuilt with the others but never swapped: they hold the latest build.
#define WYR_UNSWAPPED_BUILTIN_TYPES(X) \
  X(true_char)                         \
  X(bool)                              \
  X(vec64)                             \
  X(vec64i)

// Made once for the program's life, each over the floatformat of its name.
// variable suffix, length, floatformat.
#define WYR_FLOATFORMAT_BUILTIN_TYPES(X)                                          \
  X(ieee_single_big, 4, ieee_single_big)                                          \
  X(ieee_single_little, 4, ieee_single_little)                                    \
  X(ieee_double_big, 8, ieee_double_big)                                          \
  X(ieee_double_little, 8, ieee_double_little)                                    \
  X(ieee_double_littlebyte_bigword, 8, ieee_double_littlebyte_bigword)            \
  X(i387_ext, 10, i387_ext)                                                       \
  X(m68881_ext, 12, m68881_ext)                                                   \
  X(i960_ext, 12, i960_ext)                                                       \
  X(m88110_ext, 10, m88110_ext)                                                   \
  X(m88110_harris_ext, 16, m88110_ext_harris)                                     \
  X(arm_ext_big, 12, arm_ext_big)                                                 \
  X(arm_ext_littlebyte_bigword, 12, arm_ext_littlebyte_bigword)                   \
  X(ia64_spill_big, 16, ia64_spill_big)                                           \
  X(ia64_spill_little, 16, ia64_spill_little)                                     \
  X(ia64_quad_big, 16, ia64_quad_big)                                             \
  X(ia64_quad_little, 16, ia64_quad_little)

#define WYR_DECLARE_BUILTIN_TYPE(name, ...) extern type *builtin_type_##name;
WYR_SWAPPED_BUILTIN_TYPES(WYR_DECLARE_BUILTIN_TYPE)
WYR_UNSWAPPED_BUILTIN_TYPES(WYR_DECLARE_BUILTIN_TYPE)
WYR_FLOATFORMAT_BUILTIN_TYPES(WYR_DECLARE_BUILTIN_TYPE)
#undef WYR_DECLARE_BUILTIN_TYPE

// "set debug overload": non-zero traces every argument ranked.
extern unsigned overload_debug;

// (Re)creates the per-architecture built-in types for the current vector.
void build_builtin_types();

// An array of COUNT elements over 0 .. COUNT-1, flagged as a vector.
type *make_vector_type(type *element_type, int count);
// A struct TAG with one field FIELD_NAME: an array of COUNT elements.
type *make_simd_struct_type(const char *tag, type *element_type, const char *field_name,
                            int count);

// Class queries.  Damaged graphs (a class its own base) end: a walk stops
// at a class it has already visited.
// 1 for a pointer (through typedefs) whose target is not void.
int is_dereferenceable_pointer(type *t);
bool is_base_class_of(type *base, type *derived);
bool class_has_vtable(type *t);
type *primary_base_class_of(type *t);
int count_virtual_functions(type *t);

// The maintenance dump of T and everything it reaches, each line indented
// by SPACES; a type with fields or methods seen before in the same
// top-level dump prints only its address and " <same as already seen type>".
void dump_type_tree(type *t, int spaces);

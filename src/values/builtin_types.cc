// The built-in types and the type system's initialiser.  The scalar and
// vector types are sized by the current architecture and swapped with its
// vector, so each vector keeps the set built when it was first installed;
// the floating-point format types are made once.

#include "values/builtin_types.h"

#include "arch/arch.h"
#include "cli/settings.h"
#include "support/floatformat.h"
#include "values/values.h"

// The macro is variadic because the floatformat list passes three arguments per entry and the
// other lists one; only the name suffix matters here. Adding an entry to a swapped or unswapped
// list creates the variable, but one of the build functions below must also assign it.
#define WYR_DEFINE_BUILTIN_TYPE(name, ...) type *builtin_type_##name;
WYR_SWAPPED_BUILTIN_TYPES(WYR_DEFINE_BUILTIN_TYPE)
WYR_UNSWAPPED_BUILTIN_TYPES(WYR_DEFINE_BUILTIN_TYPE)
WYR_FLOATFORMAT_BUILTIN_TYPES(WYR_DEFINE_BUILTIN_TYPE)
#undef WYR_DEFINE_BUILTIN_TYPE

unsigned overload_debug = 0;

#define WYR_COUNT_BUILTIN_TYPE(name) +1
// The list expands to "0 +1 +1 ...", so the sum is the number of entries. Adding or removing a
// swapped type stops the build until the expected count is changed with it.
static_assert(0 WYR_SWAPPED_BUILTIN_TYPES(WYR_COUNT_BUILTIN_TYPE) == 51,
              "every vector swaps 51 built-in types");
#undef WYR_COUNT_BUILTIN_TYPE

namespace {

// Architecture widths are in bits and type lengths in bytes: 32 bits gives a length of 4. The
// division truncates, so widths are expected to be multiples of 8.
type *scalar(type_kind code, int bits, unsigned flags, const char *name)
{
  return create_type(code, bits / 8, flags, name, nullptr);
}

// A complex number is two parts side by side, so a 4-byte float gives a length of 8. The part
// becomes the target type and must therefore be built before this call.
type *complex_of(type *part, const char *name)
{
  type *t = create_type(TYPE_CODE_COMPLEX, static_cast<int>(2 * part->length), 0, name, nullptr);
  t->core->target_type = part;
  return t;
}

struct union_member {
  const char *name;
  type *member_type;
};

// A vector union: the same bytes seen as each member in turn.
type *vector_union(const char *tag, const char *name, std::initializer_list<union_member> members)
{
  // The tag and the name are set separately: the composite is created under its "__wyr_" tag, and
  // the type name is filled in only after the members are added.
  type *t = init_composite_type(tag, TYPE_CODE_UNION);
  for (const union_member &member : members)
    add_composite_field(t, member.name, member.member_type);
  t->core->flags |= TYPE_FLAG_VECTOR;
  t->core->name = name;
  return t;
}

// Runs first in every build, because the vector and address builders use the types assigned here
// as elements and targets. Calling them earlier would give them null pointers on the first build
// and the previous architecture's types on a rebuild.
void build_scalar_types(wyrarch *arch)
{
  // Plain char carries the no-sign flag in either case, which keeps it distinct from signed char
  // even where the architecture's char is signed. The unsigned flag is added only where char is
  // unsigned.
  unsigned char_flags = TYPE_FLAG_NOSIGN | (wyrarch_char_signed(arch) ? 0 : TYPE_FLAG_UNSIGNED);
  builtin_type_void = create_type(TYPE_CODE_VOID, 1, 0, "void", nullptr);
  builtin_type_char = create_type(TYPE_CODE_INT, 1, char_flags, "char", nullptr);
  builtin_type_true_char = create_type(TYPE_CODE_CHAR, 1, 0, "true character", nullptr);
  builtin_type_signed_char = create_type(TYPE_CODE_INT, 1, 0, "signed char", nullptr);
  builtin_type_unsigned_char =
      create_type(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "unsigned char", nullptr);

  // These widths come from the architecture, so a rebuild for another one can give the same C name
  // a different length: long is 4 bytes at 32 bits and 8 at 64.
  const int short_bit = wyrarch_short_bit(arch), int_bit = wyrarch_int_bit(arch);
  const int long_bit = wyrarch_long_bit(arch), long_long_bit = wyrarch_long_long_bit(arch);
  builtin_type_short = scalar(TYPE_CODE_INT, short_bit, 0, "short");
  builtin_type_unsigned_short = scalar(TYPE_CODE_INT, short_bit, TYPE_FLAG_UNSIGNED, "unsigned short");
  builtin_type_int = scalar(TYPE_CODE_INT, int_bit, 0, "int");
  builtin_type_unsigned_int = scalar(TYPE_CODE_INT, int_bit, TYPE_FLAG_UNSIGNED, "unsigned int");
  builtin_type_long = scalar(TYPE_CODE_INT, long_bit, 0, "long");
  builtin_type_unsigned_long = scalar(TYPE_CODE_INT, long_bit, TYPE_FLAG_UNSIGNED, "unsigned long");
  builtin_type_long_long = scalar(TYPE_CODE_INT, long_long_bit, 0, "long long");
  builtin_type_unsigned_long_long =
      scalar(TYPE_CODE_INT, long_long_bit, TYPE_FLAG_UNSIGNED, "unsigned long long");

  builtin_type_float = scalar(TYPE_CODE_FLT, wyrarch_float_bit(arch), 0, "float");
  builtin_type_double = scalar(TYPE_CODE_FLT, wyrarch_double_bit(arch), 0, "double");
  builtin_type_long_double = scalar(TYPE_CODE_FLT, wyrarch_long_double_bit(arch), 0, "long double");
  // Both complex types take the float and double made just above, so their lengths follow the
  // architecture too.
  builtin_type_complex = complex_of(builtin_type_float, "complex");
  builtin_type_double_complex = complex_of(builtin_type_double, "double complex");
  builtin_type_string = create_type(TYPE_CODE_STRING, 1, 0, "string", nullptr);

  // From here on lengths are literal byte counts that do not depend on the architecture; int128_t,
  // for instance, is 16.
  builtin_type_int8 = create_type(TYPE_CODE_INT, 1, 0, "int8_t", nullptr);
  builtin_type_uint8 = create_type(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "uint8_t", nullptr);
  builtin_type_int16 = create_type(TYPE_CODE_INT, 2, 0, "int16_t", nullptr);
  builtin_type_uint16 = create_type(TYPE_CODE_INT, 2, TYPE_FLAG_UNSIGNED, "uint16_t", nullptr);
  builtin_type_int32 = create_type(TYPE_CODE_INT, 4, 0, "int32_t", nullptr);
  builtin_type_uint32 = create_type(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "uint32_t", nullptr);
  builtin_type_int64 = create_type(TYPE_CODE_INT, 8, 0, "int64_t", nullptr);
  builtin_type_uint64 = create_type(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "uint64_t", nullptr);
  builtin_type_int128 = create_type(TYPE_CODE_INT, 16, 0, "int128_t", nullptr);
  builtin_type_uint128 = create_type(TYPE_CODE_INT, 16, TYPE_FLAG_UNSIGNED, "uint128_t", nullptr);
  builtin_type_bool = create_type(TYPE_CODE_BOOL, 1, 0, "bool", nullptr);
}

// Needs the scalars of the same build. Within the function the order matters as well: the unions
// at the end take the vec_ arrays as members, so those must be assigned first.
void build_vector_types()
{
  // These seven are structs whose single field "f" holds the array, while the vec_ types below are
  // bare arrays flagged as vectors. Four 4-byte int32 elements make v4si 16 bytes long.
  builtin_type_v4sf = make_simd_struct_type("__builtin_v4sf", builtin_type_float, "f", 4);
  builtin_type_v4si = make_simd_struct_type("__builtin_v4si", builtin_type_int32, "f", 4);
  builtin_type_v16qi = make_simd_struct_type("__builtin_v16qi", builtin_type_int8, "f", 16);
  builtin_type_v8qi = make_simd_struct_type("__builtin_v8qi", builtin_type_int8, "f", 8);
  builtin_type_v8hi = make_simd_struct_type("__builtin_v8hi", builtin_type_int16, "f", 8);
  builtin_type_v4hi = make_simd_struct_type("__builtin_v4hi", builtin_type_int16, "f", 4);
  builtin_type_v2si = make_simd_struct_type("__builtin_v2si", builtin_type_int32, "f", 2);

  builtin_type_vec_v2_double = make_vector_type(builtin_type_double, 2);
  builtin_type_vec_v4_float = make_vector_type(builtin_type_float, 4);
  builtin_type_vec_v2_int64 = make_vector_type(builtin_type_int64, 2);
  builtin_type_vec_v4_int32 = make_vector_type(builtin_type_int32, 4);
  builtin_type_vec_v8_int16 = make_vector_type(builtin_type_int16, 8);
  builtin_type_vec_v16_int8 = make_vector_type(builtin_type_int8, 16);
  builtin_type_vec_v2_float = make_vector_type(builtin_type_float, 2);
  builtin_type_vec_v2_int32 = make_vector_type(builtin_type_int32, 2);
  builtin_type_vec_v4_int16 = make_vector_type(builtin_type_int16, 4);
  builtin_type_vec_v8_int8 = make_vector_type(builtin_type_int8, 8);

  // The integer members all describe the same 8 bytes: one of 8, two of 4, four of 2 or eight of
  // 1. A new member should cover the same size, or the union would grow beyond the register-sized
  // value it describes.
  builtin_type_vec64 = vector_union("__wyr_builtin_type_vec64", "builtin_type_vec64",
                                    {{"uint64", builtin_type_int64},
                                     {"v2_float", builtin_type_vec_v2_float},
                                     {"v2_int32", builtin_type_vec_v2_int32},
                                     {"v4_int16", builtin_type_vec_v4_int16},
                                     {"v8_int8", builtin_type_vec_v8_int8}});
  // The "i" variant here is the same union without the floating-point view.
  builtin_type_vec64i = vector_union("__wyr_builtin_type_vec64i", "builtin_type_vec64i",
                                     {{"uint64", builtin_type_int64},
                                      {"v2_int32", builtin_type_vec_v2_int32},
                                      {"v4_int16", builtin_type_vec_v4_int16},
                                      {"v8_int8", builtin_type_vec_v8_int8}});
  // Sixteen bytes this time: one 16-byte integer, four of 4, eight of 2 or sixteen of 1.
  builtin_type_vec128 = vector_union("__wyr_builtin_type_vec128", "builtin_type_vec128",
                                     {{"uint128", builtin_type_int128},
                                      {"v4_float", builtin_type_vec_v4_float},
                                      {"v4_int32", builtin_type_vec_v4_int32},
                                      {"v8_int16", builtin_type_vec_v8_int16},
                                      {"v16_int8", builtin_type_vec_v16_int8}});
  builtin_type_vec128i = vector_union("__wyr_builtin_type_vec128i", "builtin_type_vec128i",
                                      {{"v4_float", builtin_type_vec_v4_float},
                                       {"v2_double", builtin_type_vec_v2_double},
                                       {"v16_int8", builtin_type_vec_v16_int8},
                                       {"v8_int16", builtin_type_vec_v8_int16},
                                       {"v4_int32", builtin_type_vec_v4_int32},
                                       {"v2_int64", builtin_type_vec_v2_int64},
                                       {"uint128", builtin_type_int128}});
}

// Both pointer types are built on the void type, so build_scalar_types must have run for this
// build; otherwise they would point at the void type of an earlier one.
void build_address_types(wyrarch *arch)
{
  builtin_type_void_data_ptr = pointer_type_to(builtin_type_void);
  builtin_type_void_func_ptr = pointer_type_to(function_type_returning(builtin_type_void));
  // An address is an unsigned integer as wide as the architecture says: 64 bits gives a length of
  // 8. The kaz_vma type has a width of its own, which need not be the same.
  builtin_type_core_addr =
      scalar(TYPE_CODE_INT, wyrarch_addr_bit(arch), TYPE_FLAG_UNSIGNED, "__CORE_ADDR");
  builtin_type_kaz_vma =
      scalar(TYPE_CODE_INT, wyrarch_kaz_vma_bit(arch), TYPE_FLAG_UNSIGNED, "__kaz_vma");
}

// Kept out of build_builtin_types because nothing here depends on the architecture: length and
// format come from the list alone, so one build serves every vector.
void build_floatformat_types()
{
// The variable name and the format name are separate arguments since they can differ:
// m88110_harris_ext uses floatformat_m88110_ext_harris. The type's own name is spelled with the
// prefix, as in "builtin_type_i387_ext".
#define WYR_BUILD_FLOATFORMAT_TYPE(name, length, format)                                   \
  builtin_type_##name = create_type(TYPE_CODE_FLT, length, 0, "builtin_type_" #name, nullptr); \
  builtin_type_##name->core->type_specific.float_format = &floatformat_##format;
  WYR_FLOATFORMAT_BUILTIN_TYPES(WYR_BUILD_FLOATFORMAT_TYPE)
#undef WYR_BUILD_FLOATFORMAT_TYPE
}

}  // namespace

type *make_vector_type(type *element_type, int count)
{
  // The upper bound is inclusive, so 4 elements give the range 0 to 3. The index type is
  // builtin_type_int, which must already exist when this is called.
  type *range = make_range_type(nullptr, builtin_type_int, 0, count - 1);
  type *array = make_array_type(nullptr, element_type, range);
  // The flag is what tells a vector from an ordinary array of the same element and length.
  array->core->flags |= TYPE_FLAG_VECTOR;
  return array;
}

// Unlike make_vector_type, this leaves the inner array without the vector flag; the struct around
// it is what marks the type.
type *make_simd_struct_type(const char *tag, type *element_type, const char *field_name,
                            int count)
{
  type *range = make_range_type(nullptr, builtin_type_int, 0, count - 1);
  type *array = make_array_type(nullptr, element_type, range);
  type *t = init_composite_type(tag, TYPE_CODE_STRUCT);
  add_composite_field(t, field_name, array);
  return t;
}

// The opaque-type setting is not touched here: rebuilding for another
// vector must not undo the user's choice, so it is registered once, by
// init_type_system.
void build_builtin_types()
{
  // Read from the global at each call because the function is also registered as a swap callback,
  // which takes no argument; the architecture must be current before it runs.
  wyrarch *arch = current_wyrarch;
  build_scalar_types(arch);
  build_vector_types();
  build_address_types(arch);
}

// Meant to run once, since it registers swap variables and commands. The value layer is installed
// before any type is created, and the first build is made directly so that the types exist at
// once.
void init_type_system()
{
  install_value_layer();
  build_builtin_types();
  // Each variable is a host pointer, swapped whole.
#define WYR_SWAP_BUILTIN_TYPE(name) \
  add_wyrarch_swap_variable(&builtin_type_##name, sizeof(type *), nullptr);
  // Registers the address of each swapped variable with the size of one pointer, so what is
  // swapped is the pointer and not the type behind it. The unswapped and floatformat lists are
  // left out on purpose. The registration after it carries no data, only the rebuild callback.
  WYR_SWAPPED_BUILTIN_TYPES(WYR_SWAP_BUILTIN_TYPE)
#undef WYR_SWAP_BUILTIN_TYPE
  add_wyrarch_swap_variable(nullptr, 0, build_builtin_types);
  build_floatformat_types();

  command_roots &roots = command_list_roots;
  command_list_element *set = register_set_command(
      "opaque-type-resolution", hc_support, var_on_off, &opaque_type_resolution,
      "Set resolution of opaque struct/class/union types (if set before loading symbols).",
      &roots.set_list);
  // The show command is derived from the set command just registered, so both work on the same
  // variable.
  add_show_from_set(set, &roots.show_list);

  // Placed in the debug lists, which makes the commands "set debug overload" and "show debug
  // overload".
  set = register_set_command("overload", hc_none, var_plain_uint, &overload_debug,
                             "Set debugging of C++ overloading.\n"
                             "\t\t\t  When enabled, ranking of the functions\n"
                             "\t\t\t  is displayed.",
                             &roots.set_debug_list);
  add_show_from_set(set, &roots.show_debug_list);
}

// The built-in types: sized by the current vector and swapped with it, so
// switching back finds the first set again; the vector and floating-point
// format types; the opaque-type setting kept across a rebuild; and the
// class queries, damaged (self-derived) classes included.

#include "type_fixture.h"

#include "arch/arch.h"
#include "objfile-lib/kaz_arch.h"
#include "support/floatformat.h"
#include "values/builtin_types.h"
#include "values/values.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs tests on vectors of their own. new_vector makes one, switch_to makes it current and gives
// it a set of built-in types, and TearDown goes back to the vector that was current at the start
// before it frees the others.
class builtin_types : public type_fixture {
protected:
  void SetUp() override
  {
    type_fixture::SetUp();
    static bool registered = false;
    if (!registered) {
      registered = true;
      init_type_system();
    }
    first_arch = current_wyrarch;
  }

  void TearDown() override
  {
    // The start-up vector keeps no copies: rebuild its set in place.
    if (current_wyrarch != first_arch) {
      // The order matters: the outgoing vector stores its globals while it is still current, and
      // build_builtin_types sizes the types by the vector that is current when it runs.
      save_swapped_variables(current_wyrarch);
      current_wyrarch = first_arch;
      build_builtin_types();
    }
    vectors.clear();
    type_fixture::TearDown();
  }

  struct arch_deleter {
    void operator()(wyrarch *arch) const { wyrarch_free(arch); }
  };

  // The fixture owns the vector until TearDown, so callers do not free it. It starts without
  // built-in types; switch_to builds them.
  wyrarch *new_vector(int long_bit, int char_signed, int addr_bit)
  {
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
    info.byte_order = 1;
    info.osabi = 0;
    wyrarch *arch = new_wyrarch(&info, nullptr);
    set_wyrarch_long_bit(arch, long_bit);
    set_wyrarch_char_signed(arch, char_signed);
    set_wyrarch_addr_bit(arch, addr_bit);
    set_wyrarch_ptr_bit(arch, addr_bit);
    // The same for both vectors: 96 bits give the 12-byte long double that both length columns
    // expect.
    set_wyrarch_long_double_bit(arch, 96);
    vectors.emplace_back(arch);
    return arch;
  }

  // What the registry does on a switch: the old vector keeps its globals,
  // a new one gets them built, a known one gets its own back.
  void switch_to(wyrarch *arch)
  {
    // Saving has to come before clearing, or the old vector would lose its set.
    save_swapped_variables(current_wyrarch);
    clear_swapped_variables(current_wyrarch);
    current_wyrarch = arch;
    if (arch->installed) {
      restore_swapped_variables(arch);
      return;
    }
    // The mark decides the next visit: narrow, wide, narrow builds twice and then restores, which
    // gives the first set of type objects back.
    arch->installed = 1;
    init_swapped_variables(arch);
  }

  wyrarch *first_arch = nullptr;
  std::vector<std::unique_ptr<wyrarch, arch_deleter>> vectors;
};

// One global and what it should hold. The row keeps the address of the global, not the type,
// because a switch gives the global another type. A null name leaves the name unchecked.
struct scalar_row {
  type **variable;
  type_kind code;
  unsigned narrow_length;  // on the 32-bit-long vector
  unsigned wide_length;    // on the 64-bit-long vector
  unsigned flags;
  const char *name;
};

TEST_F(builtin_types, ScalarsFollowTheVectorAndSwitchingBackRestoresTheFirstSet)
{
  wyrarch *narrow = new_vector(32, 1, 32);
  wyrarch *wide = new_vector(64, 0, 64);
  const std::vector<scalar_row> rows = {
      {&builtin_type_void, TYPE_CODE_VOID, 1, 1, 0, "void"},
      {&builtin_type_signed_char, TYPE_CODE_INT, 1, 1, 0, "signed char"},
      {&builtin_type_unsigned_char, TYPE_CODE_INT, 1, 1, TYPE_FLAG_UNSIGNED, "unsigned char"},
      {&builtin_type_short, TYPE_CODE_INT, 2, 2, 0, "short"},
      {&builtin_type_unsigned_int, TYPE_CODE_INT, 4, 4, TYPE_FLAG_UNSIGNED, "unsigned int"},
      {&builtin_type_long, TYPE_CODE_INT, 4, 8, 0, "long"},
      {&builtin_type_unsigned_long, TYPE_CODE_INT, 4, 8, TYPE_FLAG_UNSIGNED, "unsigned long"},
      {&builtin_type_long_long, TYPE_CODE_INT, 8, 8, 0, "long long"},
      {&builtin_type_float, TYPE_CODE_FLT, 4, 4, 0, "float"},
      {&builtin_type_long_double, TYPE_CODE_FLT, 12, 12, 0, "long double"},
      {&builtin_type_string, TYPE_CODE_STRING, 1, 1, 0, "string"},
      {&builtin_type_int128, TYPE_CODE_INT, 16, 16, 0, "int128_t"},
      {&builtin_type_uint16, TYPE_CODE_INT, 2, 2, TYPE_FLAG_UNSIGNED, "uint16_t"},
      {&builtin_type_core_addr, TYPE_CODE_INT, 4, 8, TYPE_FLAG_UNSIGNED, "__CORE_ADDR"},
      {&builtin_type_void_data_ptr, TYPE_CODE_PTR, 4, 8, TYPE_FLAG_UNSIGNED, nullptr},
      {&builtin_type_void_func_ptr, TYPE_CODE_PTR, 4, 8, TYPE_FLAG_UNSIGNED, nullptr},
  };

  switch_to(narrow);
  std::vector<type *> narrow_set;
  for (const scalar_row &row : rows) {
    SCOPED_TRACE(row.name != nullptr ? row.name : "pointer");
    type *t = *row.variable;
    ASSERT_NE(t, nullptr);
    narrow_set.push_back(t);
    EXPECT_EQ(type_code(t), row.code);
    EXPECT_EQ(t->length, row.narrow_length);
    EXPECT_EQ(type_flags(t), row.flags);
    if (row.name != nullptr) {
      ASSERT_NE(type_name(t), nullptr);
      EXPECT_STREQ(type_name(t), row.name);
    }
  }
  // Signed char: plain char has no sign of its own only.
  EXPECT_EQ(type_flags(builtin_type_char), TYPE_FLAG_NOSIGN);

  switch_to(wide);
  for (std::size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name != nullptr ? rows[i].name : "pointer");
    EXPECT_EQ((*rows[i].variable)->length, rows[i].wide_length);
    // Even types of equal size, such as the 2-byte short, are separate objects for each vector.
    EXPECT_NE(*rows[i].variable, narrow_set[i]);
  }
  EXPECT_EQ(type_flags(builtin_type_char), TYPE_FLAG_NOSIGN | TYPE_FLAG_UNSIGNED);

  switch_to(narrow);
  // Identity, not equal contents, shows that the set was restored and not built again.
  for (std::size_t i = 0; i < rows.size(); i++)
    EXPECT_EQ(*rows[i].variable, narrow_set[i]) << rows[i].name;
  EXPECT_EQ(builtin_type_long->length, 4u);
  EXPECT_EQ(type_flags(builtin_type_char), TYPE_FLAG_NOSIGN);
}

TEST_F(builtin_types, DerivedBuiltinsPointWhereTheyShould)
{
  build_builtin_types();
  EXPECT_EQ(builtin_type_complex->length, 2 * builtin_type_float->length);
  EXPECT_EQ(type_target(builtin_type_complex), builtin_type_float);
  EXPECT_EQ(type_target(builtin_type_double_complex), builtin_type_double);
  EXPECT_EQ(type_target(builtin_type_void_data_ptr), builtin_type_void);
  type *function = type_target(builtin_type_void_func_ptr);
  EXPECT_EQ(type_code(function), TYPE_CODE_FUNC);
  EXPECT_EQ(type_target(function), builtin_type_void);
  EXPECT_EQ(type_code(builtin_type_bool), TYPE_CODE_BOOL);
  EXPECT_EQ(type_code(builtin_type_true_char), TYPE_CODE_CHAR);
}

TEST_F(builtin_types, VectorTypesAreArraysStructsAndUnionsOfTheRightShape)
{
  build_builtin_types();
  struct row {
    type *vector;
    type *element;
    unsigned length;
  };
  // The rows copy the current types, so the build has to come first. Lengths are count times
  // element size: 2 x 8, 16 x 1 and 4 x 2 bytes.
  for (const row &r : std::vector<row>{{builtin_type_vec_v2_double, builtin_type_double, 16},
                                       {builtin_type_vec_v16_int8, builtin_type_int8, 16},
                                       {builtin_type_vec_v4_int16, builtin_type_int16, 8}}) {
    EXPECT_EQ(type_code(r.vector), TYPE_CODE_ARRAY);
    EXPECT_NE(type_flags(r.vector) & TYPE_FLAG_VECTOR, 0u);
    EXPECT_EQ(type_target(r.vector), r.element);
    EXPECT_EQ(r.vector->length, r.length);
  }

  // The SIMD structs hold a plain array, not a vector.
  EXPECT_EQ(type_code(builtin_type_v4sf), TYPE_CODE_STRUCT);
  EXPECT_STREQ(builtin_type_v4sf->core->tagname, "__builtin_v4sf");
  ASSERT_EQ(type_nfields(builtin_type_v4sf), 1);
  EXPECT_STREQ(type_field_at(builtin_type_v4sf, 0).name, "f");
  type *array = type_field_at(builtin_type_v4sf, 0).field_type;
  EXPECT_EQ(array->length, 16u);
  EXPECT_EQ(type_flags(array) & TYPE_FLAG_VECTOR, 0u);
  EXPECT_EQ(builtin_type_v16qi->length, 16u);

  // Seven views of the same 16 bytes: the union is as long as one member, not the sum.
  type *u = builtin_type_vec128i;
  EXPECT_EQ(type_code(u), TYPE_CODE_UNION);
  EXPECT_NE(type_flags(u) & TYPE_FLAG_VECTOR, 0u);
  EXPECT_STREQ(type_name(u), "builtin_type_vec128i");
  EXPECT_STREQ(u->core->tagname, "__wyr_builtin_type_vec128i");
  EXPECT_EQ(u->length, 16u);
  const char *names[] = {"v4_float", "v2_double", "v16_int8", "v8_int16",
                         "v4_int32", "v2_int64",  "uint128"};
  ASSERT_EQ(type_nfields(u), 7);
  for (int i = 0; i < 7; i++) {
    EXPECT_STREQ(type_field_at(u, i).name, names[i]);
    EXPECT_EQ(type_field_at(u, i).field_type->length, 16u) << names[i];
  }
  EXPECT_EQ(type_field_at(u, 1).field_type, builtin_type_vec_v2_double);
  EXPECT_EQ(builtin_type_vec64->length, 8u);
  EXPECT_EQ(type_nfields(builtin_type_vec64i), 4);
}

TEST_F(builtin_types, FloatFormatTypesCarryTheirFormatAndItsSize)
{
  struct row {
    type *t;
    const floatformat *format;
    const char *name;
  };
  // The table macro calls WYR_ROW for its entries, which builds the type, the format and the name
  // string from one line. The length column is dropped here, so the test does not compare the
  // table with itself.
  const std::vector<row> rows = {
#define WYR_ROW(name, length, format) {builtin_type_##name, &floatformat_##format, "builtin_type_" #name},
      WYR_FLOATFORMAT_BUILTIN_TYPES(WYR_ROW)
#undef WYR_ROW
  };
  ASSERT_EQ(rows.size(), 16u);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.t, nullptr);
    EXPECT_EQ(type_code(r.t), TYPE_CODE_FLT);
    EXPECT_STREQ(type_name(r.t), r.name);
    EXPECT_EQ(r.t->core->type_specific.float_format, r.format);
    // The record's own size is the independent check of the length.
    EXPECT_EQ(r.t->length * 8, r.format->total_bits);
  }
  // 80 bits make 10 bytes with no padding, unlike the 12-byte long double of the vectors above.
  EXPECT_EQ(builtin_type_i387_ext->length, 10u);
}

TEST_F(builtin_types, RebuildingForAnotherVectorKeepsTheOpaqueChoice)
{
  opaque_type_resolution = 0;
  // A new vector takes the first-visit path of switch_to; the direct call below then rebuilds with
  // the vector unchanged. Neither may reset the setting.
  switch_to(new_vector(64, 1, 64));
  EXPECT_EQ(opaque_type_resolution, 0);
  build_builtin_types();
  EXPECT_EQ(opaque_type_resolution, 0);
}

// Class graphs for the class queries.
class class_queries : public type_fixture {
protected:
  static void set_bit(unsigned char *&vector, int i)
  {
    if (vector == nullptr)
      vector = type_storage_new<unsigned char>(nullptr, 4);
    vector[i / 8] |= static_cast<unsigned char>(1 << (i % 8));
  }

  // A class whose method list NAME has one variant of VOFFSET per entry.
  static type *with_methods(type *t, std::initializer_list<std::uint16_t> voffsets)
  {
    // Comes before type_cplus, whose result is written to below: the type needs class data of its
    // own.
    ensure_own_class_data(t);
    cplus_stuff *data = type_cplus(t);
    data->nfn_fields = 1;
    data->fn_fieldlists = type_storage_new<method_list>(nullptr, 1);
    data->fn_fieldlists[0].name = "f";
    data->fn_fieldlists[0].length = static_cast<std::int32_t>(voffsets.size());
    data->fn_fieldlists[0].variants = type_storage_new<method_variant>(nullptr, voffsets.size());
    int i = 0;
    for (std::uint16_t voffset : voffsets)
      data->fn_fieldlists[0].variants[i++].voffset = voffset;
    return t;
  }
};

TEST_F(class_queries, BaseClassesVtablesAndVirtualCounts)
{
  // The trailing 1 makes the first field a base class. Of root's offsets 2, 3 and 0 the zero marks
  // a method that is not virtual, so root counts 2; middle adds its own for 3.
  type *root = with_methods(struct_type("root", {}), {2, 3, 0});
  type *middle = with_methods(struct_type("middle", {{"root", root}}, 1), {4});
  type *leaf = struct_type("leaf", {{"middle", middle}}, 1);
  type *other = struct_type("other", {});

  EXPECT_TRUE(is_base_class_of(root, leaf));
  EXPECT_TRUE(is_base_class_of(leaf, leaf));
  EXPECT_FALSE(is_base_class_of(leaf, root));
  EXPECT_FALSE(is_base_class_of(other, leaf));

  EXPECT_TRUE(class_has_vtable(root));
  EXPECT_TRUE(class_has_vtable(middle));
  // Without the virtual bit vector nothing is known of leaf's base.
  EXPECT_FALSE(class_has_vtable(leaf));
  // One clear byte says that base 0 is not virtual, and the search can go on to middle.
  type_cplus(leaf)->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  EXPECT_TRUE(class_has_vtable(leaf));
  EXPECT_FALSE(class_has_vtable(other));
  EXPECT_FALSE(class_has_vtable(int_type()));

  // middle has no virtual bits either, yet its base is found as primary: the missing vector holds
  // back the table query, not this one.
  EXPECT_EQ(primary_base_class_of(middle), root);
  EXPECT_EQ(primary_base_class_of(root), nullptr);
  EXPECT_EQ(count_virtual_functions(root), 2);
  EXPECT_EQ(count_virtual_functions(middle), 3);

  // A virtual base is never the primary one, though it makes a table.
  type *virtual_child = struct_type("vchild", {{"root", root}}, 1);
  // Bit 0 stands for the first base. The class then has a table, but root's two virtual functions
  // are not counted, in line with there being no primary base.
  set_bit(type_cplus(virtual_child)->virtual_field_bits, 0);
  EXPECT_TRUE(class_has_vtable(virtual_child));
  EXPECT_EQ(primary_base_class_of(virtual_child), nullptr);
  EXPECT_EQ(count_virtual_functions(virtual_child), 0);
}

TEST_F(class_queries, AClassThatIsItsOwnBaseEndsEveryWalk)
{
  // The type does not exist while its own field list is written, so int_type() holds the place
  // until the field is pointed at self below.
  type *self = struct_type("self", {{"self", int_type()}}, 1);
  // As with leaf above, the table query needs the bit vector to look into the base at all; without
  // it the loop would go untested.
  type_cplus(self)->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  type_field_at(self, 0).field_type = self;
  type *stranger = struct_type("stranger", {});
  EXPECT_FALSE(is_base_class_of(stranger, self));
  EXPECT_FALSE(class_has_vtable(self));
  EXPECT_EQ(primary_base_class_of(self), nullptr);
  // With one virtual method of its own the class has a table, and the method counts once although
  // the base is the class itself.
  with_methods(self, {5});
  EXPECT_TRUE(class_has_vtable(self));
  EXPECT_EQ(count_virtual_functions(self), 1);
}

TEST_F(class_queries, DereferenceablePointersSkipVoidAndSeeThroughTypedefs)
{
  type *int_pointer = pointer_type_to(int_type());
  // The typedef has length 0 and only its target to go by, so the check must follow
  // core->target_type to the pointer.
  type *named = create_type(TYPE_CODE_TYPEDEF, 0, 0, "intp", nullptr);
  named->core->target_type = int_pointer;
  EXPECT_TRUE(is_dereferenceable_pointer(int_pointer));
  EXPECT_TRUE(is_dereferenceable_pointer(named));
  // void has length 1 here, so it is the type code, not the size, that rules it out.
  EXPECT_FALSE(is_dereferenceable_pointer(pointer_type_to(create_type(TYPE_CODE_VOID, 1, 0, "void", nullptr))));
  EXPECT_FALSE(is_dereferenceable_pointer(int_type()));
}

}  // namespace

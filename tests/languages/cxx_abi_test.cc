// The C++ ABI records: each compiler's name tests, the registry with the
// "auto" record start-up selects, and the V3 position of a virtual base
// read through the virtual table in the program's memory.

#include "languages/c_family_fixture.h"

#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/value_environment.h"

#include <cstring>
#include <map>

namespace {

using cxx_abi_test = c_family_fixture;

// What start-up leaves in the "auto" record, seen before any test of this
// program reads a C++ program (which makes the automatic ABI the one its
// names are mangled for).
struct start_up_abi : ::testing::Environment {
  static inline std::string current, longname, doc;
  void SetUp() override
  {
    start_debugger_once();
    current = current_cxx_abi.short_name;
    const cxx_abi_record *automatic = find_cxx_abi_by_name("auto");
    longname = automatic != nullptr ? automatic->longname : "";
    doc = automatic != nullptr ? automatic->doc : "";
  }
};
const ::testing::Environment *const start_up_abi_environment =
    ::testing::AddGlobalTestEnvironment(new start_up_abi);

TEST_F(cxx_abi_test, each_abi_knows_its_compilers_names)
{
  const cxx_abi_record *v2 = find_cxx_abi_by_name("zub-v2");
  const cxx_abi_record *v3 = find_cxx_abi_by_name("zub-v3");
  const cxx_abi_record *hp = find_cxx_abi_by_name("hpaCC");
  ASSERT_TRUE(v2 && v3 && hp);
  for (const char *name : {"__ct__3Foo", "__3Foo", "__Q23Foo3Bar", "__t3Foo1Zi"})
    EXPECT_EQ(v2->is_constructor_name(name), 1) << name;
  EXPECT_EQ(v2->is_constructor_name("_$_3Foo"), 0);
  EXPECT_EQ(v2->is_destructor_name("_$_3Foo"), 2);
  EXPECT_EQ(v2->is_destructor_name("_._3Foo"), 2);
  EXPECT_EQ(v2->is_destructor_name("__dt__3Foo"), 2);
  EXPECT_EQ(v2->is_destructor_name("_"), 0);
  EXPECT_TRUE(v2->is_vtable_name("_vt$3Foo"));
  EXPECT_TRUE(v2->is_vtable_name("__vt_3Foo"));
  EXPECT_TRUE(v2->is_vtable_name("_VT.3Foo"));
  EXPECT_FALSE(v2->is_vtable_name("_vt"));
  EXPECT_TRUE(v2->is_operator_name("operator+"));
  for (const char *name : {"__ct__3Foo", "__3Foo", "_$_3Foo", "_vt$3Foo", "__vt_3Foo", "operator+",
                           "This will never match anything, please fill it"}) {
    EXPECT_EQ(hp->is_constructor_name(name), 0) << name;
    EXPECT_EQ(hp->is_destructor_name(name), 0) << name;
    EXPECT_FALSE(hp->is_vtable_name(name)) << name;
    EXPECT_FALSE(hp->is_operator_name(name)) << name;
  }
  EXPECT_EQ(v3->is_constructor_name("_ZN3FooC1Ev"), 1);
  EXPECT_EQ(v3->is_destructor_name("_ZN3FooD1Ev"), 2);
  EXPECT_EQ(v3->is_constructor_name("_ZN3Foo3barEv"), 0);
  EXPECT_TRUE(v3->is_vtable_name("_ZTV3Foo"));
  EXPECT_FALSE(v3->is_vtable_name("_ZTI3Foo"));
}

TEST_F(cxx_abi_test, start_up_selects_auto_standing_for_zub_v2)
{
  EXPECT_EQ(start_up_abi::current, "auto");
  EXPECT_EQ(start_up_abi::longname, "currently \"zub-v2\"");
  EXPECT_EQ(start_up_abi::doc, "Automatically selected; currently \"zub-v2\"");
  EXPECT_STREQ(current_cxx_abi.short_name, "auto");
  EXPECT_EQ(select_cxx_abi("nosuch"), 0);
  EXPECT_STREQ(current_cxx_abi.short_name, "auto");
  EXPECT_EQ(v3_vtable_address_point_offset(), 8);
}

// A class with one virtual base at the given byte position, whose vptr is
// its first field.
type *class_with_virtual_base(int base_bytes)
{
  type *base = init_composite_type("B", TYPE_CODE_STRUCT);
  type *t = init_composite_type("D", TYPE_CODE_STRUCT);
  add_composite_field(t, "B", base);
  add_composite_field(t, "_vptr.D", pointer_type_to(builtin_type_int));
  ensure_own_class_data(t);
  cplus_stuff *data = type_cplus(t);
  data->n_baseclasses = 1;
  data->virtual_field_bits = type_storage_new<unsigned char>(nullptr, 1);
  data->virtual_field_bits[0] = 1;
  type_field_at(t, 0).bitpos = base_bytes * 8;
  type_field_at(t, 1).bitpos = 0;
  t->core->vptr_basetype = t;
  t->core->vptr_fieldno = 1;
  return t;
}

std::map<core_addr, std::uint32_t> test_words;

void read_test_words(core_addr address, void *buffer, int length)
{
  std::uint32_t word = test_words.count(address) ? test_words[address] : 0;
  std::memcpy(buffer, &word, static_cast<std::size_t>(std::min(length, 4)));
}

TEST_F(cxx_abi_test, a_v3_virtual_base_is_found_through_the_vtable)
{
  const cxx_abi_record *v3 = find_cxx_abi_by_name("zub-v3");
  auto saved = program_access.read_memory;
  program_access.read_memory = read_test_words;
  // The object at 0x1000 points at 0x2008, the address point of a table
  // at 0x2000 whose vbase offset at index -1 (0x1ffc) is 24.
  test_words = {{0x1000, 0x2008}, {0x1ffc, 24}};
  EXPECT_EQ(v3->baseclass_offset(class_with_virtual_base(-12), 0, nullptr, 0x1000), 24);
  EXPECT_EQ(error_of([&] { v3->baseclass_offset(class_with_virtual_base(-10), 0, nullptr, 0x1000); }),
            "Misaligned vbase offset.");
  EXPECT_EQ(error_of([&] { v3->baseclass_offset(class_with_virtual_base(0), 0, nullptr, 0x1000); }),
            "Expected a negative vbase offset (old compiler?)");
  type *plain = class_with_virtual_base(4);
  type_cplus(plain)->virtual_field_bits[0] = 0;
  EXPECT_EQ(v3->baseclass_offset(plain, 0, nullptr, 0x1000), 4);
  program_access.read_memory = saved;
}

}  // namespace

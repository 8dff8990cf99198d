// Completion of stub methods from their demangled link names: the class
// pointer, each argument parsed as a type, varargs, static methods, and
// argument lists whose brackets do not balance.

#include "type_fixture.h"

#include "support/demangle.h"
#include "values/builtin_types.h"

#include <cstring>

namespace {

// Checks how a stub method gets its real signature from a link name. The fixture builds a class
// with one method list whose variants are stubs; complete stores a name in link_name, the
// method_physname hook hands it to resolve_stub_method, and the argument texts become parameters
// through the types registered in parsed_types. Tests that pass readable names such as
// "Bar::foo(void)" first set the demangling style to none, and TearDown puts the saved style back.
class type_stub_methods : public type_fixture {
protected:
  // Static so that the hook installed in SetUp, a lambda without captures, can read it.
  static inline const char *link_name = nullptr;

  type *klass = nullptr;
  type *int_t = nullptr;
  type *char_pointer = nullptr;
  method_variant variants[2]{};
  method_list list{};
  demangle_options saved_style = 0;

  void SetUp() override
  {
    type_fixture::SetUp();
    saved_style = active_demangle_style;
    klass = struct_type("Bar", {});
    klass->core->name = "Bar";
    ensure_own_class_data(klass);
    int_t = int_type();
    char_pointer = pointer_type_to(char_type());
    parsed_types["int"] = int_t;
    parsed_types["char*"] = char_pointer;
    parsed_types["long"] = int_type(8, 0, "long");
    for (method_variant &variant : variants) {
      variant.physname = "ic";
      variant.method_type = new_stub_method_type(int_t);
      variant.is_stub = 1;
    }
    list.name = "foo";
    // The list shows one variant although the array holds two; the group test raises the length to
    // 2.
    list.length = 1;
    list.variants = variants;
    type_cplus(klass)->fn_fieldlists = &list;
    type_cplus(klass)->nfn_fields = 1;
    type_cplus(klass)->nfn_fields_total = 1;
    type_env.method_physname = [](type *, int, int) { return strdup(link_name); };
  }

  void TearDown() override
  {
    active_demangle_style = saved_style;
    type_fixture::TearDown();
  }

  // Completes variant 0 as if its link name were NAME.
  type *complete(const char *name)
  {
    link_name = name;
    resolve_stub_method(klass, 0, 0);
    return variants[0].method_type;
  }
};

TEST_F(type_stub_methods, ArgumentsBecomeParametersAfterTheClassPointer)
{
  // The ending iPc encodes int and char*, so with the class pointer in front there are 1 + 2 = 3
  // fields.
  type *method = complete("_ZN3Bar3fooEiPc");
  ASSERT_EQ(type_nfields(method), 3);
  EXPECT_EQ(type_field_at(method, 0).field_type, pointer_type_to(klass));
  EXPECT_EQ(type_field_at(method, 1).field_type, int_t);
  EXPECT_EQ(type_field_at(method, 2).field_type, char_pointer);
  EXPECT_EQ(type_domain_type(method), klass);
  EXPECT_FALSE(type_stub(method));
  EXPECT_FALSE(type_flags(method) & TYPE_FLAG_VARARGS);
  EXPECT_FALSE(variants[0].is_stub);
  EXPECT_STREQ(variants[0].physname, "_ZN3Bar3fooEiPc");
}

TEST_F(type_stub_methods, EmptyOrVoidListsGiveTheClassPointerAlone)
{
  active_demangle_style = demangle_style_none;
  for (const char *name : {"Bar::foo()", "Bar::foo(void)"}) {
    // Completion clears the mark, so the second pass has to make variant 0 a stub again.
    variants[0].is_stub = 1;
    type *method = complete(name);
    ASSERT_EQ(type_nfields(method), 1) << name;
    EXPECT_EQ(type_field_at(method, 0).field_type, pointer_type_to(klass)) << name;
  }
}

TEST_F(type_stub_methods, StaticMethodsGetNoClassPointer)
{
  // This voffset marks the method as static, so field 0 is the first argument rather than the
  // class pointer.
  variants[0].voffset = 1;
  type *method = complete("_ZN3Bar3fooEi");
  ASSERT_EQ(type_nfields(method), 1);
  EXPECT_EQ(type_field_at(method, 0).field_type, int_t);
}

TEST_F(type_stub_methods, TrailingEllipsisMakesAVarargsMethod)
{
  // The final z encodes the ellipsis. It sets the flag but takes no field, so the class pointer
  // and int make 2.
  type *method = complete("_ZN3Bar3fooEiz");
  EXPECT_TRUE(type_flags(method) & TYPE_FLAG_VARARGS);
  ASSERT_EQ(type_nfields(method), 2);
  EXPECT_EQ(type_field_at(method, 1).field_type, int_t);
}

TEST_F(type_stub_methods, NestedBracketsKeepTheirCommas)
{
  active_demangle_style = demangle_style_none;
  // The keys must equal the argument texts, inner commas and spaces included. Splitting at every
  // comma would give 5 pieces; splitting only outside brackets gives 3, and the class pointer
  // makes 4 fields.
  parsed_types["map<int, long>"] = int_type(12, 0, "map");
  parsed_types["void (*)(int, long)"] = int_type(4, 0, "callback");
  type *method = complete("Bar::foo(map<int, long>, void (*)(int, long), int)");
  ASSERT_EQ(type_nfields(method), 4);
  EXPECT_STREQ(type_name(type_field_at(method, 1).field_type), "map");
  EXPECT_STREQ(type_name(type_field_at(method, 2).field_type), "callback");
  EXPECT_EQ(type_field_at(method, 3).field_type, int_t);
}

TEST_F(type_stub_methods, TextsThatDoNotParseAsTypesBecomeVoid)
{
  active_demangle_style = demangle_style_none;
  type *method = complete("Bar::foo(widget)");
  ASSERT_EQ(type_nfields(method), 2);
  EXPECT_EQ(type_field_at(method, 1).field_type, builtin_type_void);
}

// More closing than opening brackets, or a list that never closes, must
// not write parameters past those counted.
TEST_F(type_stub_methods, UnbalancedArgumentListsAreRefused)
{
  active_demangle_style = demangle_style_none;
  struct row {
    const char *name;
    const char *error;
  };
  const row rows[] = {
      {"Bar::foo(int, (long", "Internal: Cannot demangle mangled name `Bar::foo(int, (long'."},
      {"Bar::foo(int<, long, int",
       "Internal: Cannot demangle mangled name `Bar::foo(int<, long, int'."},
      {"Bar::foo", "Internal: Cannot demangle mangled name `Bar::foo'."},
  };
  for (const row &r : rows) {
    variants[0].is_stub = 1;
    EXPECT_EQ(error_of([&] { complete(r.name); }), r.error);
    // A refused name leaves the stub mark set, so the method still counts as incomplete after the
    // error.
    EXPECT_TRUE(variants[0].is_stub) << r.name;
  }
  // Stray closers beyond the list are not separators.
  parsed_types["int>"] = int_t;
  // The texts "int>" and "long>" are two arguments, which with the class pointer make 3 fields.
  // Only the count is checked here.
  type *method = complete("Bar::foo(int>, long>)");
  EXPECT_EQ(type_nfields(method), 3);
}

TEST_F(type_stub_methods, GroupCompletesItsStubsAndDecodesOperatorNames)
{
  active_demangle_style = demangle_style_none;
  list.length = 2;
  list.name = "__pl";
  // Set directly because complete resolves variant 0 alone, while the group call goes through the
  // whole list. The hook gives both variants this same name.
  link_name = "Bar::operator+(int)";
  resolve_stub_method_group(klass, 0);
  EXPECT_FALSE(variants[0].is_stub);
  EXPECT_FALSE(variants[1].is_stub);
  EXPECT_EQ(type_nfields(variants[1].method_type), 2);
  EXPECT_STREQ(list.name, "operator+");
}

}  // namespace

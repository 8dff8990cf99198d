// Resolution of typedefs, stubs and opaque types, including the damaged
// cyclic graphs bad debugging information can produce.

#include "type_fixture.h"

#include "core/complaints.h"
#include "symtab/objfiles.h"

namespace {

class type_resolve : public type_fixture {
protected:
  static type *typedef_of(const char *name, type *target)
  {
    type *t = create_type(TYPE_CODE_TYPEDEF, 0, 0, name, nullptr);
    t->core->target_type = target;
    return t;
  }

  // A stub struct with one placeholder field, so that it is not opaque:
  // only the stub rule applies to it.
  static type *stub_struct(const char *tag)
  {
    type *stub = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, nullptr, nullptr);
    stub->core->tagname = tag;
    stub->core->fields = type_storage_new<type_field>(nullptr);
    stub->core->nfields = 1;
    return stub;
  }
};

TEST_F(type_resolve, OrdinaryTypesStandForThemselves)
{
  type *t = int_type();
  EXPECT_EQ(resolve_typedef(t), t);
  type *s = struct_type("full", {{"x", t}});
  EXPECT_EQ(resolve_typedef(s), s);
}

TEST_F(type_resolve, TypedefChainResolvesAndCopiesTheLengthIntoTheFirst)
{
  type *base = int_type(8, 0, "long");
  type *inner = typedef_of("inner", base);
  type *middle = typedef_of("middle", inner);
  type *outer = typedef_of("outer", middle);
  EXPECT_EQ(resolve_typedef(outer), base);
  EXPECT_EQ(outer->length, 8u);
}

TEST_F(type_resolve, MissingTargetIsLookedUpOnceByName)
{
  type *found = int_type(2, 0, "short");
  add_symbol(struct_namespace, "named", found);
  type *t = typedef_of("named", nullptr);
  EXPECT_EQ(resolve_typedef(t), found);
  EXPECT_EQ(type_target(t), found);
  EXPECT_EQ(t->length, 2u);

  // Nothing by that name: an empty type of unknown kind, kept.
  type *unknown = typedef_of("nowhere", nullptr);
  type *resolved = resolve_typedef(unknown);
  EXPECT_EQ(type_code(resolved), TYPE_CODE_UNDEF);
  EXPECT_EQ(type_target(unknown), resolved);
  EXPECT_EQ(resolve_typedef(unknown), resolved);
}

TEST_F(type_resolve, WhileReadingSymbolsATypedefWithoutTargetComesBackUnchanged)
{
  add_symbol(struct_namespace, "named", int_type());
  type *t = typedef_of("named", nullptr);
  symtab_reading_depth = 1;
  EXPECT_EQ(resolve_typedef(t), t);
  EXPECT_EQ(type_target(t), nullptr);
  symtab_reading_depth = 0;
  EXPECT_NE(resolve_typedef(t), t);
}

TEST_F(type_resolve, NamelessTypedefWithoutTargetIsAComplaint)
{
  unsigned saved_limit = complaint_limit;
  complaint_limit = 100;
  type *t = create_type(TYPE_CODE_TYPEDEF, 0, 0, nullptr, nullptr);
  EXPECT_EQ(resolve_typedef(t), t);
  complaint_limit = saved_limit;
  EXPECT_NE(captured_err().find("stub type has NULL name"), std::string::npos) << captured_err();
}

TEST_F(type_resolve, CyclicTypedefChainsEnd)
{
  type *a = typedef_of("a", nullptr);
  type *b = typedef_of("b", a);
  a->core->target_type = b;
  type *resolved = resolve_typedef(a);
  EXPECT_EQ(type_code(resolved), TYPE_CODE_TYPEDEF);

  type *self = typedef_of("self", nullptr);
  self->core->target_type = self;
  EXPECT_EQ(resolve_typedef(self), self);
}

TEST_F(type_resolve, OpaqueStructIsCompletedInPlace)
{
  type *complete = struct_type("widget", {{"x", int_type(4)}, {"y", int_type(4)}});
  complete_types["widget"] = complete;

  // The plain opaque instance resolves to the complete type itself.
  type *opaque = struct_type("widget", {});
  EXPECT_EQ(resolve_typedef(opaque), complete);
  EXPECT_EQ(opaque->length, 8u);

  // A const opaque instance becomes the complete type's const variant, in
  // place, so every holder of it now sees the members.
  type *const_opaque = make_cv_type(1, 0, struct_type("widget", {}), nullptr);
  type *resolved = resolve_typedef(const_opaque);
  EXPECT_EQ(resolved, const_opaque);
  EXPECT_EQ(resolved->core, complete->core);
  EXPECT_TRUE(type_const(resolved));
  EXPECT_EQ(type_nfields(const_opaque), 2);
  // The complete type, and both opaque instances now in its ring.
  EXPECT_EQ(ring_size(complete), 3);
}

// Holders of the plain instance (a pointer to it, here) see the members
// once it is resolved, for an opaque struct and for a stub alike.
TEST_F(type_resolve, HoldersOfThePlainInstanceSeeTheCompleteType)
{
  type *complete = struct_type("widget", {{"x", int_type(4)}, {"y", int_type(4)}});
  complete_types["widget"] = complete;
  type *opaque = struct_type("widget", {});
  type *pointer = pointer_type_to(opaque);
  EXPECT_EQ(resolve_typedef(type_target(pointer)), complete);
  EXPECT_EQ(type_target(pointer), opaque);
  EXPECT_EQ(type_nfields(type_target(pointer)), 2);
  EXPECT_EQ(type_target(pointer)->length, 8u);
  EXPECT_EQ(pointer_type_to(opaque), pointer);
  // Resolving again finds the complete type at once.
  EXPECT_EQ(resolve_typedef(opaque)->core, complete->core);

  type *node = struct_type("node", {{"v", int_type(4)}});
  add_symbol(struct_namespace, "node", node);
  type *stub = stub_struct("node");
  type *to_stub = pointer_type_to(stub);
  EXPECT_EQ(resolve_typedef(stub), node);
  EXPECT_EQ(type_target(to_stub)->core, node->core);
  EXPECT_FALSE(type_stub(type_target(to_stub)));
  EXPECT_EQ(std::string(type_field_at(type_target(to_stub), 0).name), "v");
}

// A struct defined without fields in one objfile is not made the variant of
// a full definition in another: its storage is not that objfile's.  A
// complaint, and the type stays as it was.  A declared stub is completed
// across objfiles.
TEST_F(type_resolve, FieldlessDefinitionIsNotCompletedFromAnotherObjfile)
{
  unsigned saved_limit = complaint_limit;
  complaint_limit = 100;
  type *complete = struct_type("gadget", {{"x", int_type(4)}});
  complete_types["gadget"] = complete;
  type *fieldless = create_type(TYPE_CODE_STRUCT, 0, 0, nullptr, owning_objfile());
  fieldless->core->tagname = "gadget";
  EXPECT_EQ(resolve_typedef(fieldless), fieldless);
  EXPECT_EQ(type_nfields(fieldless), 0);
  EXPECT_EQ(type_objfile(fieldless), owning_objfile());
  EXPECT_EQ(ring_size(complete), 1);
  complaint_limit = saved_limit;
  EXPECT_NE(captured_err().find("gadget"), std::string::npos) << captured_err();
  EXPECT_EQ(captured_err().find("Assertion"), std::string::npos) << captured_err();

  type *declared = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, nullptr, owning_objfile());
  declared->core->tagname = "gadget";
  EXPECT_EQ(resolve_typedef(declared)->core, complete->core);
  EXPECT_EQ(type_nfields(declared), 1);
}

TEST_F(type_resolve, OpaqueResolutionFollowsTheSettingAndTheReadingDepth)
{
  type *complete = struct_type("widget", {{"x", int_type(4)}});
  complete_types["widget"] = complete;
  type *opaque = struct_type("widget", {});
  opaque_type_resolution = 0;
  EXPECT_EQ(resolve_typedef(opaque), opaque);
  opaque_type_resolution = 1;
  symtab_reading_depth = 2;
  EXPECT_EQ(resolve_typedef(opaque), opaque);
  symtab_reading_depth = 0;
  EXPECT_EQ(resolve_typedef(opaque), complete);
}

TEST_F(type_resolve, StubIsCompletedFromTheStructNamespace)
{
  type *complete = struct_type("node", {{"v", int_type(4)}});
  add_symbol(struct_namespace, "node", complete);
  type *stub = stub_struct("node");
  type *volatile_stub = make_cv_type(0, 1, stub, nullptr);
  type *resolved = resolve_typedef(volatile_stub);
  EXPECT_EQ(resolved->core, complete->core);
  EXPECT_TRUE(type_volatile(resolved));
  EXPECT_EQ(resolved->length, 4u);
}

TEST_F(type_resolve, ArrayOverAStubElementIsSizedOnceTheElementIsKnown)
{
  type *stub = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, nullptr, nullptr);
  stub->core->tagname = "later";
  type *array = make_array_type(nullptr, stub, make_range_type(nullptr, int_type(), 1, 10));
  ASSERT_TRUE(type_target_stub(array));
  EXPECT_EQ(array->length, 0u);

  // Still unknown: nothing changes.
  EXPECT_EQ(resolve_typedef(array), array);
  EXPECT_TRUE(type_target_stub(array));

  type *complete = struct_type("later", {{"a", int_type(4)}, {"b", int_type(2)}});
  replace_type(stub, complete);
  EXPECT_EQ(resolve_typedef(array), array);
  EXPECT_EQ(array->length, 60u);
  EXPECT_FALSE(type_target_stub(array));

  // An empty array stays empty once sized.
  type *empty = make_array_type(nullptr, int_type(4), make_range_type(nullptr, int_type(), 5, 4));
  resolve_typedef(empty);
  EXPECT_EQ(empty->length, 0u);
  EXPECT_FALSE(type_target_stub(empty));
}

TEST_F(type_resolve, RangeOverAStubIndexTakesItsLength)
{
  type *stub = create_type(TYPE_CODE_ENUM, 0, TYPE_FLAG_STUB, nullptr, nullptr);
  type *range = make_range_type(nullptr, stub, 0, 3);
  ASSERT_TRUE(type_target_stub(range));
  type *complete = enum_type({0, 1, 2, 3});
  complete->length = 2;
  replace_type(stub, complete);
  resolve_typedef(range);
  EXPECT_EQ(range->length, 2u);
  EXPECT_FALSE(type_target_stub(range));
}

TEST_F(type_resolve, ArrayOfItselfEnds)
{
  type *array = make_array_type(nullptr, int_type(4), make_range_type(nullptr, int_type(), 0, -1));
  array->core->target_type = array;
  EXPECT_EQ(resolve_typedef(array), array);
  type *typedef_to_array = typedef_of("loop", array);
  array->core->target_type = typedef_to_array;
  EXPECT_EQ(resolve_typedef(typedef_to_array), array);
}

}  // namespace

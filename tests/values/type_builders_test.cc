// Derived types, variant rings and their caches; arrays, sets and the
// discrete bounds they are sized by; composite types, replacement and the
// objfile storage rules.

#include "type_fixture.h"

#include "arch/arch.h"

#include <cstring>
#include <limits>

namespace {

class type_builders : public type_fixture {};

// The cache belongs to the instance, not to the core that variants share. That is why the const
// variant of t gets a pointer type of its own, whose target is const_t and not t.
TEST_F(type_builders, PointerAndReferenceTypesAreCachedPerInstance)
{
  type *t = int_type();
  type *pointer = build_pointer_type(t, nullptr);
  EXPECT_EQ(build_pointer_type(t, nullptr), pointer);
  EXPECT_EQ(pointer_type_to(t), pointer);
  EXPECT_EQ(type_code(pointer), TYPE_CODE_PTR);
  EXPECT_EQ(type_target(pointer), t);
  EXPECT_TRUE(type_unsigned(pointer));
  // The length follows the current architecture, so a 32-bit pointer gives 4 here; the test names
  // no fixed size and holds on whichever vector is installed.
  EXPECT_EQ(pointer->length, static_cast<unsigned>(wyrarch_ptr_bit(current_wyrarch) / 8));

  type *const_t = make_cv_type(1, 0, t, nullptr);
  type *const_pointer = build_pointer_type(const_t, nullptr);
  EXPECT_NE(const_pointer, pointer);
  EXPECT_EQ(type_target(const_pointer), const_t);

  // Pointer and reference are cached apart on the same target, and unlike the pointer a reference
  // carries no unsigned flag.
  type *reference = reference_type_to(t);
  EXPECT_EQ(reference_type_to(t), reference);
  EXPECT_EQ(type_code(reference), TYPE_CODE_REF);
  EXPECT_FALSE(type_unsigned(reference));
  EXPECT_NE(reference, pointer);

  // Function types are not cached.
  type *function = function_type_returning(t);
  EXPECT_NE(function_type_returning(t), function);
  EXPECT_EQ(type_code(function), TYPE_CODE_FUNC);
  EXPECT_EQ(function->length, 1u);
}

// The second argument is both input and output. A null slot receives the result, whether it is new
// or comes from the cache, while a slot that already holds a type offers that type as the storage
// to build in.
TEST_F(type_builders, StorageArgumentReceivesOrIsOverwrittenByTheResult)
{
  type *t = int_type();
  type *slot = nullptr;
  type *pointer = build_pointer_type(t, &slot);
  EXPECT_EQ(slot, pointer);

  // A cached pointer is handed to an empty slot.
  type *second_slot = nullptr;
  EXPECT_EQ(build_pointer_type(t, &second_slot), pointer);
  EXPECT_EQ(second_slot, pointer);

  // An occupied slot is reset and becomes the new pointer type.
  type *other = int_type(2, 0, "short");
  // The old type is a named 12-byte struct so that the checks on code, target and name can tell a
  // full reset from a partial overwrite.
  type *reused = create_type(TYPE_CODE_STRUCT, 12, 0, "old", nullptr);
  type *reused_slot = reused;
  EXPECT_EQ(build_pointer_type(other, &reused_slot), reused);
  EXPECT_EQ(type_code(reused), TYPE_CODE_PTR);
  EXPECT_EQ(type_target(reused), other);
  EXPECT_EQ(type_name(reused), nullptr);
  // The reused storage also becomes the cached pointer of its target, just as a newly allocated
  // one would.
  EXPECT_EQ(other->pointer_type, reused);
}

// Variants are linked through type_chain into a closed ring. They share one core, while the
// qualifier flags and the length belong to the instance, so asking for a combination the ring
// already holds returns that member and adds nothing.
TEST_F(type_builders, QualifiedVariantsShareOneRing)
{
  type *t = int_type();
  type *const_t = make_cv_type(1, 0, t, nullptr);
  EXPECT_NE(const_t, t);
  EXPECT_EQ(const_t->core, t->core);
  EXPECT_TRUE(type_const(const_t));
  EXPECT_EQ(const_t->length, t->length);
  EXPECT_EQ(make_cv_type(1, 0, t, nullptr), const_t);
  EXPECT_EQ(ring_size(t), 2);

  // Dropping the qualifiers finds the plain instance again.
  EXPECT_EQ(make_cv_type(0, 0, const_t, nullptr), t);
  EXPECT_EQ(ring_size(t), 2);

  // Const with volatile matches neither existing member exactly, so a third one joins the ring.
  type *cv = make_cv_type(1, 1, const_t, nullptr);
  EXPECT_EQ(cv->instance_flags, TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE);
  EXPECT_EQ(ring_size(t), 3);

  type *code_space = type_in_address_space(cv, TYPE_FLAG_CODE_SPACE);
  EXPECT_EQ(code_space->instance_flags,
            TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE | TYPE_FLAG_CODE_SPACE);
  // A new address space replaces the old one but leaves const and volatile alone. The ring then
  // holds five: plain, const, const volatile, and the last of these in code space and in data
  // space.
  EXPECT_EQ(type_in_address_space(code_space, TYPE_FLAG_DATA_SPACE)->instance_flags,
            TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE | TYPE_FLAG_DATA_SPACE);
  EXPECT_EQ(ring_size(t), 5);
}

// Storage that already sits in another ring leaves that ring closed when
// it joins a new one; walking either ring must come back to its start.
TEST_F(type_builders, StorageTakenFromAnotherRingLeavesBothRingsClosed)
{
  type *stub = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, "s", nullptr);
  type *const_stub = make_cv_type(1, 0, stub, nullptr);
  type *volatile_stub = make_cv_type(0, 1, stub, nullptr);
  // The later counts start from these three members, so the test stops here if the ring is not as
  // expected.
  ASSERT_EQ(ring_size(stub), 3);

  type *complete = create_type(TYPE_CODE_STRUCT, 8, 0, "s", nullptr);
  type *slot = const_stub;
  // The occupied slot makes const_stub the storage for the const variant of complete. It has to
  // leave the ring of stub, which drops from three to two, and take over the core of complete, or
  // it would go on describing the empty stub.
  EXPECT_EQ(make_cv_type(1, 0, complete, &slot), const_stub);
  EXPECT_EQ(slot, const_stub);
  EXPECT_EQ(const_stub->core, complete->core);
  EXPECT_EQ(ring_size(complete), 2);
  EXPECT_EQ(ring_size(stub), 2);
  // With const_stub gone, stub and volatile_stub must point at each other; a link still leading to
  // const_stub would carry the walk into the other ring.
  EXPECT_EQ(stub->type_chain, volatile_stub);

  // Storage already in the target ring is not linked a second time.
  type *again = const_stub;
  // const_stub is already a member here, and linking it again would cut or shorten the ring. The
  // count goes from two to three, so the volatile variant is a member of its own beside it.
  EXPECT_EQ(make_cv_type(0, 1, complete, &again)->instance_flags, TYPE_FLAG_VOLATILE);
  EXPECT_EQ(ring_size(complete), 3);
}

// The name must match "char" in full. "charx" would pass a comparison of the first four characters
// and "cha" one that stops at the end of the shorter name, so the two together rule out a prefix
// match from either side.
TEST_F(type_builders, CharAloneIsNeitherSignedNorUnsigned)
{
  EXPECT_TRUE(type_flags(create_type(TYPE_CODE_INT, 1, 0, "char", nullptr)) & TYPE_FLAG_NOSIGN);
  EXPECT_FALSE(type_flags(create_type(TYPE_CODE_INT, 1, 0, "charx", nullptr)) & TYPE_FLAG_NOSIGN);
  EXPECT_FALSE(type_flags(create_type(TYPE_CODE_INT, 1, 0, "cha", nullptr)) & TYPE_FLAG_NOSIGN);
}

TEST_F(type_builders, ObjfileTypesLiveOnItsObstackAndAreCounted)
{
  objfile *file = owning_objfile();
  char name[] = "widget";
  type *t = create_type(TYPE_CODE_STRUCT, 4, 0, name, file);
  EXPECT_EQ(type_objfile(t), file);
  // The name is a local array, so a different pointer with equal text shows that the objfile's
  // type holds a copy.
  EXPECT_NE(type_name(t), name);
  EXPECT_STREQ(type_name(t), "widget");
  EXPECT_TRUE(obstack_owns(&file->type_obstack, t));
  EXPECT_TRUE(obstack_owns(&file->type_obstack, t->core));
  // A new struct starts on the class data shared by all such types, which is why
  // ensure_own_class_data has to run before anything is written there.
  EXPECT_EQ(type_cplus(t), &default_cplus_stuff);
  EXPECT_EQ(t->core->vptr_fieldno, -1);
  // A type without variants is a ring of one, linked to itself, so walks need no special case for
  // it.
  EXPECT_EQ(t->type_chain, t);
  EXPECT_EQ(file->stats.n_types, 1);

  // No objfile is passed for the derived types: they take it from t, so a pointer or variant lives
  // exactly as long as the type it refers to.
  type *pointer = pointer_type_to(t);
  EXPECT_EQ(type_objfile(pointer), file);
  EXPECT_EQ(file->stats.n_types, 2);
  type *variant = make_cv_type(1, 0, t, nullptr);
  EXPECT_TRUE(obstack_owns(&file->type_obstack, variant));

  ensure_own_class_data(t);
  EXPECT_NE(type_cplus(t), &default_cplus_stuff);
  EXPECT_TRUE(obstack_owns(&file->type_obstack, type_cplus(t)));

  // A heap type's name is used as given.
  type *heap = create_type(TYPE_CODE_INT, 4, 0, name, nullptr);
  EXPECT_EQ(type_name(heap), name);
}

TEST_F(type_builders, FundamentalTypesComeFromTheLanguageOncePerSlot)
{
  // Static, so that the lambda can count without a capture; it is set to zero separately because a
  // repeated run in one process would otherwise start from the old count.
  static int made;
  made = 0;
  type_env.create_fundamental_type = [](objfile *file, int id) {
    made++;
    // Using the id as the length lets the check for 8 below prove that the requested id reached
    // the language hook.
    return create_type(TYPE_CODE_INT, id, 0, "fundamental", file);
  };
  objfile *file = owning_objfile();
  type *eight = fundamental_type_of_objfile(file, 8);
  EXPECT_EQ(eight->length, 8u);
  EXPECT_EQ(fundamental_type_of_objfile(file, 8), eight);
  EXPECT_EQ(made, 1);
  // The count covers the whole table of slots as well as the one type made so far, hence the table
  // size plus one.
  EXPECT_EQ(file->stats.n_types, fundamental_type_count + 1);
  // One id past the table and one below it: both must be refused before they are used as an index.
  EXPECT_EQ(error_of([&] { fundamental_type_of_objfile(file, 29); }),
            "internal error - invalid fundamental type id 29");
  EXPECT_EQ(error_of([&] { fundamental_type_of_objfile(file, -1); }),
            "internal error - invalid fundamental type id -1");
}

// The result tells the kinds apart: 1 for a range, 0 for the other discrete types and -1 where no
// bounds can be given.
TEST_F(type_builders, DiscreteBoundsByKind)
{
  struct row {
    const char *what;
    type *t;
    int result;
    std::int64_t low, high;
  };
  type *bool_type = create_type(TYPE_CODE_BOOL, 1, 0, "bool", nullptr);
  type *range = make_range_type(nullptr, int_type(), -3, 7);
  // The bounds are signed 64-bit values, so the 8-byte unsigned maximum, 2^64 - 1, reads back as
  // -1. An empty enum gives 0 and -1 too, there meaning a high bound below the low one. Enum
  // values need not be sorted: 4, -2, 9 gives -2..9.
  const row rows[] = {
      {"8-byte signed", int_type(8), 0, std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::max()},
      {"8-byte unsigned", int_type(8, TYPE_FLAG_UNSIGNED), 0, 0, -1},
      {"4-byte unsigned", int_type(4, TYPE_FLAG_UNSIGNED), 0, 0, 4294967295LL},
      {"2-byte signed", int_type(2), 0, -32768, 32767},
      {"1-byte char", create_type(TYPE_CODE_CHAR, 1, 0, "c", nullptr), 0, 0, 255},
      {"bool", bool_type, 0, 0, 1},
      {"empty enum", enum_type({}), 0, 0, -1},
      {"enum", enum_type({4, -2, 9}), 0, -2, 9},
      {"range", range, 1, -3, 7},
  };
  for (const row &r : rows) {
    // No row expects 12345, so a bound that was never written shows up as a mismatch.
    std::int64_t low = 12345, high = 12345;
    EXPECT_EQ(discrete_bounds(r.t, &low, &high), r.result) << r.what;
    EXPECT_EQ(low, r.low) << r.what;
    EXPECT_EQ(high, r.high) << r.what;
  }

  std::int64_t low = 0, high = 0;
  // Nine bytes do not fit the 64-bit bounds, and a floating type is not discrete at all.
  EXPECT_EQ(discrete_bounds(int_type(9), &low, &high), -1);
  EXPECT_EQ(discrete_bounds(create_type(TYPE_CODE_FLT, 8, 0, "double", nullptr), &low, &high), -1);

  // Called for its side effect: working out the bounds of an enum also marks it unsigned when no
  // value is negative.
  type *positive_enum = enum_type({0, 3});
  discrete_bounds(positive_enum, &low, &high);
  EXPECT_TRUE(type_unsigned(positive_enum));
  type *negative_enum = enum_type({-1, 3});
  discrete_bounds(negative_enum, &low, &high);
  EXPECT_FALSE(type_unsigned(negative_enum));
}

// A range has two fields, and their bitpos members hold the low and the high bound, not offsets. A
// low bound of zero or more makes the range unsigned even when its index type is signed.
TEST_F(type_builders, RangeTypesTakeTheIndexLengthAndBoundsInTheirFields)
{
  type *index = int_type(2, 0, "short");
  type *range = make_range_type(nullptr, index, 0, 9);
  EXPECT_EQ(type_code(range), TYPE_CODE_RANGE);
  EXPECT_EQ(type_target(range), index);
  EXPECT_EQ(range->length, 2u);
  ASSERT_EQ(type_nfields(range), 2);
  EXPECT_EQ(type_field_at(range, 0).bitpos, 0);
  EXPECT_EQ(type_field_at(range, 1).bitpos, 9);
  EXPECT_TRUE(type_unsigned(range));
  EXPECT_FALSE(type_unsigned(make_range_type(nullptr, index, -1, 9)));

  // The size of a stub index is not known yet, so the range gets length 0 and a mark that its
  // target is a stub, which tells it apart from a range whose length is final.
  type *stub_index = create_type(TYPE_CODE_INT, 0, TYPE_FLAG_STUB, "later", nullptr);
  type *stub_range = make_range_type(nullptr, stub_index, 0, 3);
  EXPECT_TRUE(type_target_stub(stub_range));
  EXPECT_EQ(stub_range->length, 0u);
}

// The length is (high - low + 1) times the element length: -5..5 has 11 elements, and 11 * 2 is
// 22. Every row that comes to zero also carries the target-stub mark.
TEST_F(type_builders, ArrayLengthIsCountTimesElementLength)
{
  struct row {
    int low, high;
    unsigned element_length;
    unsigned length;
    bool target_stub;
  };
  const row rows[] = {
      {1, 10, 4, 40, false},
      {0, 0, 8, 8, false},
      {5, 4, 4, 0, true},   // empty
      {9, 1, 4, 0, true},   // a negative count is empty, not a wrapped length
      {0, 99, 0, 0, true},  // elements of unknown size
      {-5, 5, 2, 22, false},
  };
  for (const row &r : rows) {
    type *array = make_array_type(nullptr, int_type(static_cast<int>(r.element_length)),
                                  make_range_type(nullptr, int_type(), r.low, r.high));
    EXPECT_EQ(type_code(array), TYPE_CODE_ARRAY);
    EXPECT_EQ(array->length, r.length) << r.low << ".." << r.high;
    EXPECT_EQ(type_target_stub(array), r.target_stub) << r.low << ".." << r.high;
    EXPECT_EQ(array->core->vptr_fieldno, -1);
  }
}

// 0..0x40000000 has 1073741825 elements, and four bytes each make 4294967300, which cut to 32 bits
// would look like a valid length of 4. The full int range has 2^32 elements, a count that itself
// needs more than 32 bits.
TEST_F(type_builders, ArrayLengthBeyondThirtyTwoBitsIsAnErrorNotATruncation)
{
  type *range = make_range_type(nullptr, int_type(), 0, 0x40000000);
  EXPECT_EQ(error_of([&] { make_array_type(nullptr, int_type(4), range); }),
            "Array of 0..1073741824 is too large.");
  type *full = make_range_type(nullptr, int_type(), std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max());
  EXPECT_EQ(error_of([&] { make_array_type(nullptr, int_type(2), full); }),
            "Array of -2147483648..2147483647 is too large.");
  // Just fitting is fine: 2^32 - 1 bytes.
  type *fits = make_range_type(nullptr, int_type(), 1, std::numeric_limits<int>::max());
  EXPECT_EQ(make_array_type(nullptr, int_type(1), fits)->length, 2147483647u);
}

// The element type is the one the fixture's string_char_type hook returns, so the pointers can be
// compared; 0..5 makes six one-byte characters.
TEST_F(type_builders, StringTypesUseTheLanguageCharacterType)
{
  type *string = make_string_type(nullptr, make_range_type(nullptr, int_type(), 0, 5));
  EXPECT_EQ(type_code(string), TYPE_CODE_STRING);
  EXPECT_EQ(type_target(string), char_type());
  EXPECT_EQ(string->length, 6u);
}

TEST_F(type_builders, SetLengthIsOneBitPerDomainValue)
{
  struct row {
    const char *what;
    type *domain;
    unsigned length;
    bool is_unsigned;
  };
  const row rows[] = {
      {"enum 0..9", enum_type({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, true},
      {"range -3..3", make_range_type(nullptr, int_type(), -3, 3), 1, false},
      {"range 0..7", make_range_type(nullptr, int_type(), 0, 7), 1, true},
      {"range 0..8", make_range_type(nullptr, int_type(), 0, 8), 2, true},
      {"empty enum", enum_type({}), 0, true},
      {"1-byte char", create_type(TYPE_CODE_CHAR, 1, 0, "c", nullptr), 32, true},
  };
  for (const row &r : rows) {
    type *set = make_set_type(nullptr, r.domain);
    EXPECT_EQ(type_code(set), TYPE_CODE_SET) << r.what;
    EXPECT_EQ(set->length, r.length) << r.what;
    EXPECT_EQ(type_unsigned(set), r.is_unsigned) << r.what;
    EXPECT_EQ(type_field_at(set, 0).field_type, r.domain) << r.what;
  }
  // A stub domain has no usable bounds yet, so the set gets length 0 and no error.
  type *stub = create_type(TYPE_CODE_ENUM, 0, TYPE_FLAG_STUB, "later", nullptr);
  EXPECT_EQ(make_set_type(nullptr, stub)->length, 0u);
  // This domain has 2^64 values, more than a 64-bit count can hold, so it has to be refused and
  // not wrapped to a small set.
  EXPECT_EQ(error_of([&] { make_set_type(nullptr, int_type(8)); }),
            "Set of -9223372036854775808..9223372036854775807 is too large.");
}

// The two directions treat the unknown differently: a name that is not recognised is an error,
// while flags without an address space give a null name that callers must check for.
TEST_F(type_builders, AddressSpaceNames)
{
  EXPECT_EQ(address_space_name_to_flags("code"), TYPE_FLAG_CODE_SPACE);
  EXPECT_EQ(address_space_name_to_flags("data"), TYPE_FLAG_DATA_SPACE);
  EXPECT_EQ(error_of([] { address_space_name_to_flags("far"); }),
            "Unknown address space specifier: \"far\"");
  EXPECT_STREQ(address_space_flags_to_name(TYPE_FLAG_CODE_SPACE), "code");
  EXPECT_STREQ(address_space_flags_to_name(TYPE_FLAG_DATA_SPACE), "data");
  EXPECT_EQ(address_space_flags_to_name(0), nullptr);
}

TEST_F(type_builders, MemberAndMethodTypes)
{
  type *domain = struct_type("klass", {});
  type *target = int_type();
  type *member = member_type_of(target, domain);
  EXPECT_EQ(type_code(member), TYPE_CODE_MEMBER);
  EXPECT_EQ(member->length, 1u);
  EXPECT_EQ(type_target(member), target);
  EXPECT_EQ(type_domain_type(member), domain);

  // A stub method knows only its return type. recast_as_method_type then fills in the same object,
  // so pointers taken to the stub stay good.
  type *stub = new_stub_method_type(target);
  EXPECT_EQ(type_code(stub), TYPE_CODE_METHOD);
  EXPECT_TRUE(type_stub(stub));
  EXPECT_EQ(type_target(stub), target);

  type_field parameters[2]{};
  // The 2 is the number of parameters and the final 1 asks for a variable argument list, which
  // shows up as TYPE_FLAG_VARARGS.
  recast_as_method_type(stub, domain, target, parameters, 2, 1);
  EXPECT_FALSE(type_stub(stub));
  EXPECT_TRUE(type_flags(stub) & TYPE_FLAG_VARARGS);
  EXPECT_EQ(type_nfields(stub), 2);
  EXPECT_EQ(type_domain_type(stub), domain);
}

// Struct fields are packed with no padding: "c" starts at bit 48, straight after 4 + 2 bytes,
// though it is 8 bytes wide, and the length is 4 + 2 + 8 = 14. Union fields all start at bit 0,
// and the length is that of the widest, which a later, shorter field must not reduce.
TEST_F(type_builders, CompositeTypesGrowFieldByField)
{
  type *s = init_composite_type("pair", TYPE_CODE_STRUCT);
  add_composite_field(s, "a", int_type(4));
  add_composite_field(s, "b", int_type(2));
  add_composite_field(s, "c", int_type(8));
  EXPECT_STREQ(s->core->tagname, "pair");
  EXPECT_EQ(s->length, 14u);
  ASSERT_EQ(type_nfields(s), 3);
  EXPECT_EQ(type_field_at(s, 0).bitpos, 0);
  EXPECT_EQ(type_field_at(s, 1).bitpos, 32);
  EXPECT_EQ(type_field_at(s, 2).bitpos, 48);
  EXPECT_STREQ(type_field_at(s, 2).name, "c");

  type *u = init_composite_type("either", TYPE_CODE_UNION);
  add_composite_field(u, "a", int_type(4));
  add_composite_field(u, "b", int_type(16));
  add_composite_field(u, "c", int_type(2));
  EXPECT_EQ(u->length, 16u);
  EXPECT_EQ(type_field_at(u, 2).bitpos, 0);

  std::string error = error_of([] { init_composite_type("e", TYPE_CODE_ENUM); });
  // The assertion text is looked for in the thrown error and the captured error output together,
  // so the check does not depend on which of them carries it.
  EXPECT_NE((error + captured_err())
                .find("Assertion `code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION' failed."),
            std::string::npos)
      << error << captured_err();
}

// const_stub sees the new fields through the core it shares with stub. The length is stored per
// instance, so replace_type has to set it on every ring member. The cores of stub and complete
// stay separate.
TEST_F(type_builders, ReplaceTypeMakesEveryVariantDescribeTheOther)
{
  type *stub = create_type(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, nullptr, nullptr);
  type *const_stub = make_cv_type(1, 0, stub, nullptr);
  type *complete = struct_type("full", {{"x", int_type(4)}, {"y", int_type(4)}});
  replace_type(stub, complete);
  EXPECT_EQ(type_nfields(const_stub), 2);
  EXPECT_FALSE(type_stub(const_stub));
  EXPECT_EQ(stub->length, 8u);
  EXPECT_EQ(const_stub->length, 8u);
  EXPECT_NE(stub->core, complete->core);

  type *spaced = create_type(TYPE_CODE_PTR, 4, 0, nullptr, nullptr);
  // The result is not needed: making the variant puts it in the ring of spaced, and one member
  // with an address class is enough for replace_type to refuse.
  type_in_address_space(spaced, TYPE_FLAG_ADDRESS_CLASS_1);
  std::string error = error_of([&] { replace_type(spaced, int_type()); });
  EXPECT_NE((error + captured_err())
                .find("Assertion `TYPE_ADDRESS_CLASS_ALL (chain) == 0' failed."),
            std::string::npos)
      << error << captured_err();
}

}  // namespace

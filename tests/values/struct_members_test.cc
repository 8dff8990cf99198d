// Members, base classes, virtual bases and overloads of the C++ fixture
// program: the objects are laid in the test target's memory at the
// program's addresses (offsets as llvm-dwarfdump shows them), virtual
// bases are placed by a test ABI that reads the virtual table's
// base-offset word 12 bytes before the address the object's vptr holds.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "readers/dwarf2_test_support.h"
#include "symtab/symtab.h"
#include "values/cxx_abi.h"
#include "values/value_arithmetic.h"
#include "values/value_operations.h"

namespace {

// The virtual-base position an object's virtual table records: the word
// 12 bytes before the table's address point, read from the program.
int test_baseclass_offset(type *, int, const char *contents, core_addr)
{
  // The first four bytes of the contents are taken as the vptr, so the caller must pass bytes that
  // start at the object whose table is wanted.
  core_addr vptr = 0;
  std::memcpy(&vptr, contents, 4);
  unsigned char word[4];
  // A table word that cannot be read gives -1 instead of an error, which leaves the reaction to
  // the code that called the hook.
  if (program_access.read_memory_quietly(vptr - 12, word, 4) != 0)
    return -1;
  // The word is put together lowest byte first: the bytes 14 00 00 00 make 20. The result is
  // signed, so a base could also lie before the object.
  return static_cast<int>(word[0] | word[1] << 8 | word[2] << 16 | word[3] << 24);
}

// Swaps one operation of the global C++ ABI record for the length of each test. Tests may change
// the record further, as long as TearDown can put the saved copy back.
class struct_members_test : public value_fixture {
protected:
  // The ABI record is copied before its hook is replaced. In the other order TearDown would bring
  // back the test hook and leave it to whatever runs next.
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_abi = current_cxx_abi;
    languages.add(language_cplus, "c++");
    current_cxx_abi.baseclass_offset = test_baseclass_offset;
    open_program("values_members");
  }
  // Undoes the hook even where a test has set it to null, and does so before the base fixture is
  // taken down.
  void TearDown() override
  {
    current_cxx_abi = saved_abi;
    value_fixture::TearDown();
  }

  // The lookup takes the address of the object pointer and may change what it points to. Here that
  // is the parameter's own copy, so the caller's pointer stays as it was. The null argument list
  // means that a name which turns out to be a method cannot be resolved by its arguments.
  value_object *member(value_object *object, const char *name)
  {
    return value_struct_elt(&object, nullptr, name, nullptr, "structure");
  }
  symbol *function_named(const char *name)
  {
    return value_env.lookup_variable(name);
  }

private:
  // A copy of the whole record, not just of the one hook, so any other operation a test changes is
  // restored too.
  cxx_abi_record saved_abi{};
  test_language languages;
};

// Checks where members are found by address rather than by value, so the outcome does not depend
// on what the program's memory holds. The offsets in the table are counted from the start of
// a_derived.
TEST_F(struct_members_test, members_of_bases_and_anonymous_unions)
{
  value_object *d = nullptr;
  // The lookup runs inside error_of so that a failure shows its message in the assertion; "(no
  // error)" is the text for a call that ended normally.
  ASSERT_EQ(error_of([&] { d = program_variable("a_derived"); }), "(no error)");
  const core_addr at = d->location;
  struct row {
    const char *name;
    core_addr offset;
  };
  // A name in the class and in a base finds the class's own.
  for (const row &r : {row{"base_value", 0}, row{"other_value", 8}, row{"shared", 12},
                       row{"as_int", 16}, row{"as_chars", 16}, row{"derived_value", 20}}) {
    // Both members of the anonymous union, as_int and as_chars, are found by plain name and share
    // offset 16.
    value_object *m = member(d, r.name);
    EXPECT_EQ(m->lval_kind, lv_memory) << r.name;
    // A member may keep its structure's address in location and its distance in offset, so only
    // the sum of the two is compared.
    EXPECT_EQ(m->location + static_cast<core_addr>(m->offset), at + r.offset) << r.name;
  }
  // Written after the lookups above, so the next read has to get this word from memory and not
  // from bytes fetched earlier.
  put_words(at + 16, {0x01020304});
  EXPECT_EQ(value_to_integer(member(d, "as_int")), 0x01020304);
  EXPECT_EQ(error_of([&] { member(d, "nothing"); }), "There is no member named nothing.");
}

TEST_F(struct_members_test, virtual_bases_through_the_abi)
{
  value_object *diamond = program_variable("a_diamond");
  const core_addr at = diamond->location;
  // Left's vptr at 0 and Right's at 8 point past two table images whose
  // base-offset words say where Shared lies from each.
  const core_addr table = 0x0c000000;
  // The hook reads 12 bytes before the vptr. Left's vptr is table + 12, so it reads the word at
  // table, 20, and 0 + 20 = 20. Right's is table + 24, so it reads the word at table + 12, which
  // is 12, and 8 + 12 = 20. Both must name the same place, or shared_value would be found twice at
  // different addresses.
  put_words(table, {20, 0, 0, 12, 0, 0});
  // Six words from offset 0: the vptrs are words 0 and 2, and the last word, at offset 20, is the
  // shared member itself.
  put_words(at, {table + 12, 1, table + 24, 2, 3, 0x5eed});
  value_object *shared = member(diamond, "shared_value");
  EXPECT_EQ(shared->location + static_cast<core_addr>(shared->offset), at + 20);
  EXPECT_EQ(value_to_integer(shared), 0x5eed);

  // A Left on its own is 12 bytes: its virtual base lies outside it and is
  // read from memory.
  type *left = resolve_typedef(type_field_at(resolve_typedef(diamond->type), 0).field_type);
  // Placed at the diamond's address, so the vptr read is still the one written above and its
  // offset of 20 points past Left's own 12 bytes.
  value_object *just_left = lazy_value_at_address(left, at, nullptr);
  value_object *outside = find_struct_field_value("shared_value", just_left, 0, left, 0);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(outside->lval_kind, lv_memory);
  EXPECT_EQ(outside->location + static_cast<core_addr>(outside->offset), at + 20);
  EXPECT_EQ(value_to_integer(outside), 0x5eed);

  // A table that places the base where nothing can be read.
  put_words(table, {0x100000, 0, 0});
  // The hook itself succeeds here and answers 0x100000. The error comes from the read at that
  // distance from the object, not from the -1 path of the hook.
  EXPECT_EQ(error_of([&] { find_struct_field_value("shared_value", just_left, 0, left, 0); }),
            "virtual baseclass botch");
  // An ABI without the operation.
  current_cxx_abi.baseclass_offset = nullptr;
  EXPECT_EQ(error_of([&] { member(diamond, "shared_value"); }),
            "ABI doesn't define required function baseclass_offset");
}

// Builds class descriptions that a sound program would not contain and checks that the searches
// end with an error or a marker instead of running on.
TEST_F(struct_members_test, damaged_class_data)
{
  // A class that is its own base.
  type *loop = struct_of(4, {{0, 0, nullptr, "loop"}, {0, 0, builtin_type_int, "x"}});
  // The field can point back to its own type only once that type exists, so it is created with a
  // null type and filled in here.
  loop->core->fields[0].field_type = loop;
  // Must come before the writes through type_cplus, which change the class data in place.
  ensure_own_class_data(loop);
  // Base classes are the leading fields, so a count of one turns field 0 into a base and leaves x
  // as a member.
  type_cplus(loop)->n_baseclasses = 1;
  value_object *v = new_value_of_type(loop);
  // The name must be absent: finding it would end the search before it followed the base back to
  // the class. The wording of the error is left open.
  EXPECT_NE(error_of([&] { find_struct_field_value("y", v, 0, loop, 0); }), "(no error)");
  EXPECT_NE(error_of([&] { class_has_member_named(loop, "y"); }), "(no error)");
  // A method list without variants is not a method.
  method_list empty{"m", 0, nullptr};
  type_cplus(loop)->fn_fieldlists = &empty;
  type_cplus(loop)->nfn_fields = 1;
  // Field 0 becomes an ordinary member and the base count goes back to zero, so the method search
  // below meets the empty list and not the loop.
  loop->core->fields[0].field_type = builtin_type_int;
  type_cplus(loop)->n_baseclasses = 0;
  value_object *object = v;
  // The marker says that the name was met but no variant fitted, which differs from a null result
  // for a name that was not met.
  EXPECT_EQ(find_struct_method_value("m", &object, nullptr, 0, nullptr, loop),
            method_name_unmatched_args);
  // The list is a local variable, so the type must let go of it before the test returns.
  type_cplus(loop)->fn_fieldlists = nullptr;
  type_cplus(loop)->nfn_fields = 0;
}

TEST_F(struct_members_test, destructor_names)
{
  type *a = create_type(TYPE_CODE_STRUCT, 4, 0, "A", nullptr);
  type *a_int = create_type(TYPE_CODE_STRUCT, 4, 0, "A<int>", nullptr);
  EXPECT_TRUE(is_destructor_of_class("~A", a));
  // Template arguments do not count in the comparison: "~A" fits "A<int>".
  EXPECT_TRUE(is_destructor_of_class("~A", a_int));
  // Without the tilde the answer is plain false. With a tilde and another class's name, as in the
  // next check, it is an error.
  EXPECT_FALSE(is_destructor_of_class("A", a));
  EXPECT_EQ(error_of([&] { is_destructor_of_class("~Other", a); }),
            "name of destructor must equal name of class");
}

TEST_F(struct_members_test, overloaded_functions)
{
  symbol *f = function_named("f");
  ASSERT_NE(f, nullptr);
  // Field 0 of a_derived is its base class, used here as an argument type that converts to neither
  // int nor double.
  type *base = resolve_typedef(type_field_at(resolve_typedef(program_variable("a_derived")->type), 0).field_type);
  // A row with an error text is checked for that text alone; its chosen, outcome and warned
  // entries are not looked at.
  struct row {
    type *argument;
    const char *chosen;
    int outcome;
    bool warned;
    const char *error;
  };
  const row rows[] = {
      {builtin_type_char, "f(int)", overload_standard, false, nullptr},
      {builtin_type_double, "f(double)", overload_standard, false, nullptr},
      {builtin_type_int, "f(int)", overload_standard, false, nullptr},
      {pointer_type_to(builtin_type_int), "f(int)", overload_non_standard, true, nullptr},
      {base, nullptr, 0, false, "Cannot resolve function f to any overloaded instance"},
  };
  for (const row &r : rows) {
    type *args[1] = {r.argument};
    symbol *chosen = nullptr;
    int outcome = -1;
    if (r.error != nullptr) {
      EXPECT_EQ(error_of([&] {
                  find_overload_match(args, 1, "f", 0, 0, nullptr, f, nullptr, &chosen, nullptr);
                }),
                r.error);
      continue;
    }
    // Clears earlier output so that a warning from one row cannot be counted for the next.
    clear_captured();
    outcome = find_overload_match(args, 1, "f", 0, 0, nullptr, f, nullptr, &chosen, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(symbol_readable_name(chosen), r.chosen);
    EXPECT_EQ(outcome, r.outcome);
    EXPECT_EQ(captured_err().find("Using non-standard conversion to match function f to supplied "
                                  "arguments") != std::string::npos,
              r.warned);
  }
  // Of two candidates that rank alike the first stays the champion; the
  // trace shows each candidate and the champion.
  symbol twin = *f;
  // Static so that the lambda below can use it without a capture. The twin is equal to f in name
  // and type but has its own address, which is how the check on first tells the two apart.
  static std::vector<symbol *> twins;
  twins = {f, &twin};
  value_env.overload_candidates = [](symbol *) { return twins; };
  type *one[1] = {builtin_type_int};
  symbol *first = nullptr;
  const unsigned saved_debug = overload_debug;
  overload_debug = 1;
  clear_captured();
  find_overload_match(one, 1, "f", 0, 0, nullptr, f, nullptr, &first, nullptr);
  overload_debug = saved_debug;
  EXPECT_EQ(first, f);
  EXPECT_NE(captured_err().find("Overloaded function instance f # of parms 1\n...Badness @ 0 : 0\n"
                                "Overload resolution champion is 0, ambiguous? 1\n"),
            std::string::npos)
      << captured_err();

  // Two arguments fit neither: each candidate is as bad as the first, which
  // stays the champion, and the call is refused.
  type *two[2] = {builtin_type_int, builtin_type_int};
  symbol *chosen = nullptr;
  // The candidate hook still hands out f and its twin, each with one parameter against two
  // arguments.
  EXPECT_EQ(error_of([&] { find_overload_match(two, 2, "f", 0, 0, nullptr, f, nullptr, &chosen, nullptr); }),
            "Cannot resolve function f to any overloaded instance");
}

TEST_F(struct_members_test, methods_and_member_pointers)
{
  value_object *counter = nullptr;
  ASSERT_EQ(error_of([&] { counter = program_variable("a_counter"); }), "(no error)");
  program().set_memory(0x0d000000, nullptr, 4);
  EXPECT_EQ(error_of([&] { member(counter, "get"); }),
            "cannot resolve overloaded method `get': no arguments supplied");
  value_object *object = counter;
  // The list starts with the object's address, as the method's hidden first argument, and ends
  // with a null pointer.
  value_object *args[2] = {address_of_value(counter), nullptr};
  value_object *get = nullptr;
  ASSERT_EQ(error_of([&] { get = value_struct_elt(&object, args, "get", nullptr, "structure"); }), "(no error)");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(type_code(resolve_typedef(get->type)), TYPE_CODE_METHOD);
  EXPECT_TRUE(class_has_member_named(counter->type, "operator+"));
  // This check is given a pointer to the object, while class_has_member_named takes the class type
  // itself.
  EXPECT_TRUE(check_field(address_of_value(counter), "count"));
  EXPECT_FALSE(class_has_member_named(counter->type, "nothing"));

  value_object *count_pointer = nullptr;
  ASSERT_EQ(error_of([&] {
              count_pointer =
                  value_struct_elt_for_reference(counter->type, 0, counter->type, "count", nullptr);
            }),
            "(no error)");
  ASSERT_NE(count_pointer, nullptr);
  // The member's offset, typed as a reference to a member of the class.
  type *reference = resolve_typedef(count_pointer->type);
  ASSERT_EQ(type_code(reference), TYPE_CODE_REF);
  EXPECT_EQ(type_code(type_target(reference)), TYPE_CODE_MEMBER);
  // The contents are an offset within the class and not an address; count is at the start of
  // Counter, hence 0.
  EXPECT_EQ(target_bytes_to_unsigned(value_contents(count_pointer), 4), 0u);
}

}  // namespace

namespace {

TEST_F(struct_members_test, operators_on_class_objects)
{
  value_object *counter = program_variable("a_counter");
  value_object *other = program_variable("a_counter");
  EXPECT_TRUE(binary_op_is_user_defined(BINOP_ADD, counter, int_value(1)));
  // Assignment keeps its built-in meaning even between two class objects, as does taking an
  // address below. For addition one class operand is enough.
  EXPECT_FALSE(binary_op_is_user_defined(BINOP_ASSIGN, counter, other));
  EXPECT_FALSE(binary_op_is_user_defined(BINOP_ADD, int_value(1), int_value(2)));
  EXPECT_TRUE(unary_op_is_user_defined(UNOP_PREINCREMENT, counter));
  EXPECT_FALSE(unary_op_is_user_defined(UNOP_ADDR, counter));

  // Without side effects the operator is not called: a zero value of its
  // return type stands for the result.
  value_object *sum = call_user_binary_operator(counter, other, BINOP_ADD, BINOP_ADD,
                                                eval_no_side_effects);
  EXPECT_EQ(resolve_typedef(sum->type), resolve_typedef(counter->type));
  // The last operator code is BINOP_ADD in these calls too; the bool result shows that the first
  // code picks the operator.
  value_object *equal = call_user_binary_operator(counter, int_value(3), BINOP_EQUAL, BINOP_ADD,
                                                  eval_no_side_effects);
  EXPECT_EQ(type_code(resolve_typedef(equal->type)), TYPE_CODE_BOOL);
  value_object *incremented = call_user_unary_operator(counter, UNOP_PREINCREMENT,
                                                       eval_no_side_effects);
  EXPECT_EQ(type_code(resolve_typedef(incremented->type)), TYPE_CODE_REF);

  // Three refusals at different stages: BINOP_MOD is rejected as an operation, BINOP_SUB gets as
  // far as the name operator- which Counter lacks, and the unary call fails because its operand is
  // no class object.
  EXPECT_EQ(error_of([&] {
              call_user_binary_operator(counter, other, BINOP_MOD, BINOP_ADD, eval_no_side_effects);
            }),
            "Invalid binary operation specified.");
  EXPECT_EQ(error_of([&] {
              call_user_binary_operator(counter, other, BINOP_SUB, BINOP_ADD, eval_no_side_effects);
            }),
            "Structure has no component named operator-.");
  EXPECT_EQ(error_of([&] {
              call_user_unary_operator(int_value(1), UNOP_NEG, eval_no_side_effects);
            }),
            "Can't do that unary op on that type");
}

TEST_F(struct_members_test, overloaded_methods)
{
  value_object *counter = program_variable("a_counter");
  type *this_type = pointer_type_to(counter->type);
  struct row {
    std::vector<type *> args;
    int parameters;
  };
  // The object pointer is the first argument and is counted among the parameters, so get without
  // arguments has 1 and get with an int has 2.
  for (const row &r : {row{{this_type}, 1}, row{{this_type, builtin_type_int}, 2}}) {
    value_object *object = counter;
    value_object *method = nullptr;
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int is_static = -1;
    // The rows are const, while the call wants a plain pointer to the types, so it gets a copy.
    std::vector<type *> args = r.args;
    const std::string error = error_of([&] {
      find_overload_match(args.data(), static_cast<int>(args.size()), "get", 1, 0, &object,
                          nullptr, &method, nullptr, &is_static);
    });
    ASSERT_EQ(error, "(no error)");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(is_static, 0);
    EXPECT_EQ(type_nfields(resolve_typedef(method->type)), r.parameters);
  }
  value_object *object = counter;
  value_object *method = nullptr;
  type *none[1] = {this_type};
  EXPECT_EQ(error_of([&] {
              find_overload_match(none, 1, "put", 1, 0, &object, nullptr, &method, nullptr, nullptr);
            }),
            "Couldn't find method Counter::put");
}

}  // namespace

// The wrappers that run value operations under a catcher: a failure is a
// status, the out-parameter and the value are left as they were.

#include "languages/c_family_fixture.h"

#include "values/builtin_types.h"
#include "values/value_wrappers.h"

namespace {

using value_wrappers_test = c_family_fixture;

TEST_F(value_wrappers_test, a_type_expression_evaluates_to_its_type)
{
  type *found = builtin_type_void;
  EXPECT_EQ(catch_evaluate_type("unsigned int", 12, &found), 1);
  EXPECT_EQ(found, builtin_type_unsigned_int);
  // Only the given length counts.
  EXPECT_EQ(catch_evaluate_type("long double", 4, &found), 1);
  EXPECT_EQ(found, builtin_type_long);
  // Reset to void, so that the check after both failures can tell an untouched result from the
  // long found before. The first text does not parse; the second parses but is a value and not a
  // type.
  found = builtin_type_void;
  EXPECT_EQ(catch_evaluate_type("1 +", 3, &found), 0);
  EXPECT_EQ(catch_evaluate_type("1", 1, &found), 0);
  EXPECT_EQ(found, builtin_type_void);
}

TEST_F(value_wrappers_test, a_failed_parse_leaves_the_cursor_and_the_result)
{
  const char *text = "1 + 2, 3";
  owned_expression e;
  // With 1 as the third argument the parse stops at the comma and leaves the cursor on it, ready
  // for the next expression.
  EXPECT_EQ(catch_parse_expression(&text, nullptr, 1, &e), 1);
  EXPECT_STREQ(text, ", 3");
  ASSERT_NE(e, nullptr);
  const char *bad = "1 +";
  owned_expression untouched;
  EXPECT_EQ(catch_parse_expression(&bad, nullptr, 0, &untouched), 0);
  EXPECT_STREQ(bad, "1 +");
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(value_wrappers_test, an_unreadable_lazy_value_stays_lazy)
{
  // Creating the lazy value succeeds because nothing is read yet; the unreadable address matters
  // first when the contents are fetched.
  value_object *v = lazy_value_at_address(builtin_type_int, 0x10, nullptr);
  ASSERT_TRUE(v->lazy);
  EXPECT_EQ(catch_fetch_lazy_value(v), 0);
  EXPECT_TRUE(v->lazy);
}

TEST_F(value_wrappers_test, a_null_pointer_is_not_dereferenced_and_the_out_value_stays)
{
  value_object *pointer = value_from_integer(pointer_type_to(builtin_type_int), 0);
  value_object *previous = value_from_integer(builtin_type_int, 7);
  value_object *out = previous;
  EXPECT_EQ(catch_dereference_value(pointer, &out), 0);
  EXPECT_EQ(out, previous);
  // Starts at -1, which is neither answer of a comparison, so the 1 below must have been written
  // by the call.
  int equal = -1;
  EXPECT_EQ(catch_values_equal(previous, previous, &equal), 1);
  EXPECT_EQ(equal, 1);
}

}  // namespace

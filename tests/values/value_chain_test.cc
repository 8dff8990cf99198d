// The chain of all values and its marks, copies, the growth of a value's
// enclosing object in place on the chain, and values read from memory at
// once or on first use.

#include "values/value_fixture.h"

#include <vector>

namespace {

class value_chain_test : public value_fixture {};

std::vector<value_object *> list_of(value_object *head)
{
  std::vector<value_object *> values;
  for (value_object *v = head; v != nullptr; v = v->next)
    values.push_back(v);
  return values;
}

TEST_F(value_chain_test, marks_release_newer_values_and_detach_them)
{
  value_object *older = int_value(1);
  value_object *mark = value_chain_mark();
  EXPECT_EQ(mark, older);
  value_object *a = int_value(2);
  value_object *b = int_value(3);
  EXPECT_EQ(value_chain_mark(), b);

  // Detaching hands out the newer values, newest first; the mark is the
  // head again.
  std::vector<value_object *> detached = list_of(detach_values_after_mark(mark));
  EXPECT_EQ(detached, (std::vector<value_object *>{b, a}));
  EXPECT_EQ(value_chain_mark(), mark);
  for (value_object *v : detached)
    free_value(v);

  // The mark itself as head detaches nothing.
  EXPECT_EQ(detach_values_after_mark(mark), nullptr);

  int_value(4);
  free_values_to_mark(mark);
  EXPECT_EQ(value_chain_mark(), mark);

  // A mark no longer on the chain gives the whole chain away.
  value_object *all = detach_values_after_mark(reinterpret_cast<value_object *>(&detached));
  EXPECT_EQ(list_of(all).front(), older);
  EXPECT_EQ(value_chain_mark(), nullptr);
  for (value_object *v : list_of(all))
    free_value(v);
}

TEST_F(value_chain_test, new_values_are_zero_filled_and_copies_share_their_place)
{
  type *array = make_array_type(nullptr, builtin_type_int,
                                make_range_type(nullptr, builtin_type_int, 0, 15));
  value_object *v = new_value_of_type(array);
  ASSERT_EQ(v->contents_size, 64u);
  EXPECT_EQ(std::vector<unsigned char>(v->contents, v->contents + 64),
            std::vector<unsigned char>(64, 0));
  EXPECT_EQ(v->regno, -1);
  EXPECT_EQ(v->modifiable, 1);

  value_object *n = int_value(-7);
  n->lval_kind = lv_memory;
  n->location = 0x1234;
  n->offset = 4;
  n->bitpos = 3;
  n->bitsize = 5;
  value_object *copy = duplicate_value(n);
  EXPECT_EQ(value_chain_mark(), copy);
  EXPECT_EQ(as_integer(copy), -7);
  EXPECT_EQ(copy->location, 0x1234u);
  EXPECT_EQ(copy->offset, 4);
  EXPECT_EQ(copy->bitpos, 3);
  EXPECT_EQ(copy->bitsize, 5);
  EXPECT_EQ(copy->lval_kind, lv_memory);

  unchain_value(copy);
  EXPECT_EQ(value_chain_mark(), n);
  unchain_value(copy);  // not on the chain any more: nothing happens
  free_value(copy);
}

TEST_F(value_chain_test, a_longer_enclosing_type_keeps_the_value_on_the_chain)
{
  value_object *mark = value_chain_mark();
  value_object *v = int_value(0x01020304);
  type *longer = make_array_type(nullptr, builtin_type_int,
                                 make_range_type(nullptr, builtin_type_int, 0, 3));
  value_object *moved = change_enclosing_type(v, longer);
  EXPECT_EQ(moved->enclosing_type, longer);
  EXPECT_EQ(moved->type, builtin_type_int);
  EXPECT_EQ(as_integer(moved), 0x01020304);
  EXPECT_GE(moved->contents_size, 16u);
  // The newest value moved: it is the chain's head.
  EXPECT_EQ(value_chain_mark(), moved);
  EXPECT_EQ(list_of(detach_values_after_mark(mark)), std::vector<value_object *>{moved});
  free_value(moved);

  // A shorter one only changes the field.
  value_object *w = new_value_of_type(longer);
  EXPECT_EQ(change_enclosing_type(w, builtin_type_char), w);
  EXPECT_EQ(w->enclosing_type, builtin_type_char);
}

TEST_F(value_chain_test, memory_values_read_at_once_or_on_first_use)
{
  put_words(0x2000, {7, 0xfffffffe});
  value_object *now = value_at_address(builtin_type_int, 0x2004, nullptr);
  EXPECT_FALSE(now->lazy);
  EXPECT_EQ(as_integer(now), -2);

  value_object *later = lazy_value_at_address(builtin_type_int, 0x2000, nullptr);
  EXPECT_TRUE(later->lazy);
  EXPECT_EQ(later->lval_kind, lv_memory);
  EXPECT_EQ(as_integer(later), 7);
  EXPECT_FALSE(later->lazy);

  // A failed read is the memory error, and the value stays lazy.
  value_object *missing = lazy_value_at_address(builtin_type_int, 0x9000, nullptr);
  EXPECT_EQ(error_of([&] { value_contents(missing); }), "Cannot access memory at address 0x9000");
  EXPECT_TRUE(missing->lazy);
  EXPECT_EQ(error_of([&] { value_at_address(builtin_type_void, 0x2000, nullptr); }),
            "Attempt to dereference a generic pointer.");

  // Arrays and functions in memory become pointers to them.
  type *array = make_array_type(nullptr, builtin_type_int,
                                make_range_type(nullptr, builtin_type_int, 0, 1));
  value_object *pointer = coerce_array_to_pointer(lazy_value_at_address(array, 0x2000, nullptr));
  EXPECT_EQ(type_code(pointer->type), TYPE_CODE_PTR);
  EXPECT_EQ(type_target(pointer->type), builtin_type_int);
  EXPECT_EQ(value_to_address(pointer), 0x2000u);
  EXPECT_EQ(error_of([&] { coerce_array_to_pointer(int_value(1)); }),
            "Attempt to take address of value not located in memory.");
}

}  // namespace

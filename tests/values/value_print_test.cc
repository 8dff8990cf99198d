// The notes that stand for a value without contents are printed on the
// stream the value is printed on, so a memory stream (the machine
// interface, the wrappers) keeps them and standard output gets nothing.

#include "values/value_fixture.h"

#include "core/ui_file.h"
#include "values/value_print.h"

namespace {

using value_print_test = value_fixture;

TEST_F(value_print_test, a_value_without_contents_is_noted_on_its_own_stream)
{
  owned_stream stream(new_memory_stream());
  EXPECT_EQ(print_whole_value(nullptr, stream.get(), 0, 0), 0);
  value_object *v = value_from_integer(builtin_type_int, 5);
  v->optimized_out = 1;
  EXPECT_EQ(print_whole_value(v, stream.get(), 0, 0), 0);
  EXPECT_EQ(stream_to_string(stream.get()), "<address of value unknown><value optimized out>");
  EXPECT_EQ(captured_out(), "");
}

}  // namespace

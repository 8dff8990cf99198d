// Value operations on the objects of a C program read from its DWARF 2:
// bit-fields, a union, a pointer to an incomplete struct, and calls of a
// prototyped and an unprototyped function through a scripted run that
// shows what the call put on the stack.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "values/inferior_calls.h"
#include "values/value_arithmetic.h"
#include "values/value_operation_settings.h"
#include "values/value_operations.h"

namespace {

constexpr core_addr stack_top = 0x9000;
std::vector<std::uint8_t> stack_seen;

int scripted_return(core_addr, regcache *return_registers)
{
  const core_addr sp = program_access.read_sp();
  stack_seen.resize(stack_top - sp);
  program_access.read_memory(sp, stack_seen.data(), static_cast<int>(stack_seen.size()));
  regcache_cpy(return_registers, current_regcache);
  return 0;
}

class c_program_operations_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_coerce = coerce_float_to_double;
    open_program("values_ops");
  }
  void TearDown() override
  {
    coerce_float_to_double = saved_coerce;
    value_fixture::TearDown();
  }



  // The bytes of the first argument the call of NAME with a float pushed.
  std::size_t float_argument_size(const char *name)
  {
    fresh_registers();
    set_register(4, stack_top);
    program().set_memory(stack_top - 0x40, nullptr, 0x40);
    program_access.target_has_execution = [] { return 1; };
    program_access.run_call_dummy_to_completion = scripted_return;
    value_object *args[3] = {value_from_double(builtin_type_float, 1.5),
                             value_from_integer(builtin_type_char, 'a'), nullptr};
    call_function_in_inferior(program_variable(name), 2, args);
    // The return address, the float or double, and the char as an int.
    return stack_seen.size() - 8;
  }

private:
  int saved_coerce = 1;
};

TEST_F(c_program_operations_test, bitfields_and_unions)
{
  value_object *flags = program_variable("some_flags");
  value_object *object = flags;
  value_object *low = value_struct_elt(&object, nullptr, "low", nullptr, "structure");
  EXPECT_EQ(value_to_integer(assign_value(low, value_from_integer(builtin_type_int, 5))), -3);
  object = flags;
  value_object *high = value_struct_elt(&object, nullptr, "high", nullptr, "structure");
  EXPECT_EQ(value_to_integer(assign_value(high, value_from_integer(builtin_type_int, 5))), 5);
  EXPECT_EQ(program().memory_at(flags->location, 1)[0], 0x2d);

  value_object *word = program_variable("some_word");
  object = word;
  assign_value(value_struct_elt(&object, nullptr, "as_int", nullptr, "structure"),
               value_from_integer(builtin_type_int, 0x04030201));
  object = word;
  value_object *bytes = value_struct_elt(&object, nullptr, "as_bytes", nullptr, "structure");
  EXPECT_EQ(value_to_integer(index_into_value(bytes, value_from_integer(builtin_type_int, 2))), 3);
}

TEST_F(c_program_operations_test, pointer_math_on_an_incomplete_struct)
{
  value_object *hidden = program_variable("hidden");
  EXPECT_EQ(error_of([&] { add_values(hidden, value_from_integer(builtin_type_int, 1)); }),
            "Cannot perform pointer math on incomplete type \"opaque\", try casting to a known type, "
            "or void *.");
}

TEST_F(c_program_operations_test, floats_to_functions_with_and_without_prototypes)
{
  EXPECT_EQ(float_argument_size("prototyped"), 4u);
  EXPECT_EQ(float_argument_size("unprototyped"), 8u);
  coerce_float_to_double = 0;
  EXPECT_EQ(float_argument_size("unprototyped"), 4u);
}

}  // namespace

// Casts, assignment, "@" and indirection over values in the test target's
// memory and registers: each rule of a cast on the smallest case that
// tells it from its neighbours, assignment to each kind of lvalue, and the
// refusals.

#include "values/value_fixture.h"

#include "core/errors.h"
#include "core/observer.h"
#include "values/value_arithmetic.h"
#include "values/value_operations.h"

namespace {

// Values are placed in the test target's memory, registers or convenience variables, then cast,
// assigned, repeated, sliced or dereferenced, and both the result and the bytes left in the target
// are checked. The memory, register and event hooks are process-wide, so SetUp saves them and
// TearDown puts them back before the base fixture takes down its target. Counters and the change
// list are static, because the hooks are plain functions without access to the fixture, and SetUp
// clears them for each test. Warnings are read from the captured error output, and refusals from
// error_of.
class value_operations_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_memory_hook = memory_changed_hook;
    saved_register_hook = register_changed_hook;
    // The call returns the hooks installed before, which TearDown needs to put back.
    saved_events = set_event_hooks(&counting_events);
    target_changes = 0;
    memory_changes.clear();
  }
  void TearDown() override
  {
    memory_changed_hook = saved_memory_hook;
    register_changed_hook = saved_register_hook;
    set_event_hooks(saved_events);
    value_fixture::TearDown();
  }

  // An lv_memory value of T at ADDRESS, read lazily from the test target.
  value_object *in_memory(type *t, core_addr address)
  {
    // The target is created on first use, so this makes sure that one exists before a lazy value
    // is read through it.
    program();
    return lazy_value_at_address(t, address, nullptr);
  }
  std::string warnings_of(const std::function<void()> &body)
  {
    // Earlier output is dropped first, so the text returned holds only what the body printed.
    clear_captured();
    body();
    return captured_err();
  }

  static inline int target_changes = 0;
  static inline std::vector<std::pair<core_addr, int>> memory_changes;
  // The table has static storage because set_event_hooks is given its address, which must stay
  // valid while the hooks are installed.
  static constexpr event_hooks counting_events = [] {
    event_hooks hooks{};
    hooks.target_changed = [] { target_changes++; };
    return hooks;
  }();

private:
  memory_changed_fn saved_memory_hook = nullptr;
  register_changed_fn saved_register_hook = nullptr;
  const event_hooks *saved_events = nullptr;
};

TEST_F(value_operations_test, casts_to_scalars_and_pointers)
{
  type *int_pointer = pointer_type_to(builtin_type_int);
  // A null target type stands for the int pointer, which is made in the test and has no built-in
  // variable to point at.
  struct row {
    std::int64_t number;
    type *const *from;
    type *const *to;
    std::int64_t result;
    bool truncated;
  };
  // Only lost bits warn: 2^33 - 1 does not fit a 4-byte pointer, while -1 is merely read as
  // 0xffffffff. A cast to unsigned char keeps the low byte, 300 - 256 = 44, without a warning. A
  // cast to bool tests for nonzero, so -2 becomes 1 and not its low bit, 0. The char -1 is
  // sign-extended before it becomes unsigned.
  const row rows[] = {
      {(std::int64_t{1} << 33) - 1, &builtin_type_long_long, nullptr, 0xffffffff, true},
      {-1, &builtin_type_int, nullptr, 0xffffffff, false},
      {300, &builtin_type_int, &builtin_type_unsigned_char, 44, false},
      {-2, &builtin_type_int, &builtin_type_bool, 1, false},
      {0, &builtin_type_int, &builtin_type_bool, 0, false},
      {-1, &builtin_type_char, &builtin_type_unsigned_int, 0xffffffff, false},
  };
  for (const row &r : rows) {
    type *to = r.to != nullptr ? *r.to : int_pointer;
    value_object *v = nullptr;
    std::string warnings =
        warnings_of([&] { v = cast_value(to, value_from_integer(*r.from, r.number)); });
    EXPECT_EQ(v->type, to) << r.number;
    // Both sides are compared in their low 32 bits, so the check does not depend on whether the
    // result type reads back signed or unsigned.
    EXPECT_EQ(static_cast<std::uint64_t>(value_to_integer(v)) & 0xffffffff,
              static_cast<std::uint64_t>(r.result))
        << r.number;
    EXPECT_EQ(warnings.find("value truncated") != std::string::npos, r.truncated) << r.number;
  }
  // A pointer to an integer takes the pointer's bytes; a float truncates.
  EXPECT_EQ(value_to_integer(cast_value(builtin_type_int,
                                        value_from_target_address(int_pointer, 0x1234))),
            0x1234);
  // The fraction is dropped toward zero; rounding down would give -3.
  EXPECT_EQ(value_to_integer(cast_value(builtin_type_int, value_from_double(builtin_type_double, -2.75))),
            -2);
  EXPECT_EQ(value_to_double(cast_value(builtin_type_float, int_value(3))), 3.0);
}

TEST_F(value_operations_test, casts_that_keep_or_retype_the_record)
{
  value_object *v = int_value(5);
  // A cast to the value's own type hands back the same record, so a caller must not take the
  // result for a fresh copy.
  EXPECT_EQ(cast_value(builtin_type_int, v), v);

  // A typedef target gives the resolved type.
  type *my_int = create_type(TYPE_CODE_TYPEDEF, 4, 0, "my_int", nullptr);
  my_int->core->target_type = builtin_type_int;
  EXPECT_EQ(cast_value(my_int, value_from_integer(builtin_type_short, 5))->type, builtin_type_int);

  // Same length, not numbers: the record is retyped in place.
  type *four_chars = struct_of(4, {{0, 0, builtin_type_char, "c"}});
  value_object *word = in_memory(builtin_type_int, 0x2000);
  // The caller's own value changes type here: word and same are one record, and its enclosing type
  // has to follow or the two would disagree.
  value_object *same = cast_value(four_chars, word);
  EXPECT_EQ(same, word);
  EXPECT_EQ(same->type, four_chars);
  EXPECT_EQ(same->enclosing_type, four_chars);

  // Another length in memory: a new lazy value at the same place.
  type *eight = struct_of(8, {});
  // The struct of 8 bytes is wider than the value's 4, so the old contents cannot serve. A new
  // value is set up at the address and nothing is read yet.
  value_object *wider = cast_value(eight, in_memory(four_chars, 0x2000));
  EXPECT_EQ(wider->lval_kind, lv_memory);
  EXPECT_TRUE(wider->lazy);
  EXPECT_EQ(wider->location, 0x2000u);

  // Another length in a register is refused; anything may become void.
  fresh_registers();
  // A value in a register has no address from which further bytes could be read, so it cannot be
  // widened as the one in memory was.
  value_object *in_register = value_from_register(four_chars, 0, get_selected_frame());
  EXPECT_EQ(error_of([&] { cast_value(eight, in_register); }), "Invalid cast.");
  EXPECT_EQ(type_code(cast_value(builtin_type_void, in_register)->type), TYPE_CODE_VOID);
}

TEST_F(value_operations_test, cast_to_an_array_of_undetermined_length)
{
  type *range = make_range_type(nullptr, builtin_type_int, 0, 0);
  type *open_array = make_array_type(nullptr, builtin_type_int, range);
  // This marks the upper bound as open, which makes the cast work out the element count from the
  // object's size.
  open_array->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
  struct row {
    unsigned length;
    std::int64_t elements;
    bool warned;
  };
  // With 4-byte elements, 12 bytes give exactly 3. Ten bytes give 2 with 2 left over, and the
  // remainder causes the warning.
  for (const row &r : {row{12, 3, false}, row{10, 2, true}}) {
    value_object *object = new_value_of_type(struct_of(r.length, {}));
    value_object *v = nullptr;
    std::string warnings = warnings_of([&] { v = cast_value(open_array, object); });
    type *t = resolve_typedef(v->type);
    std::int64_t low = -1;
    std::int64_t high = -1;
    // Field 0 of an array type is its index range. The bounds mean something only if this call
    // succeeds, so it is asserted before they are used.
    ASSERT_GE(discrete_bounds(type_field_at(t, 0).field_type, &low, &high), 0);
    EXPECT_EQ(high - low + 1, r.elements) << r.length;
    EXPECT_EQ(warnings.find("array element type size does not divide object size in cast") !=
                  std::string::npos,
              r.warned)
        << r.length;
  }
}

TEST_F(value_operations_test, derived_pointer_to_base_pointer_moves_by_the_base)
{
  type *base = struct_of(4, {{0, 0, builtin_type_int, "b"}});
  base->core->name = "Base";
  type *other = struct_of(4, {{0, 0, builtin_type_int, "o"}});
  other->core->name = "Other";
  // Base comes second on purpose: its bit position 32 is byte 4, so a cast that forgot to move the
  // pointer would show. As the first base it would sit at offset 0.
  type *derived = struct_of(12, {{0, 0, other, "Other"}, {32, 0, base, "Base"},
                                 {64, 0, builtin_type_int, "d"}});
  derived->core->name = "Derived";
  // The type needs class data of its own before the base count is written into it. The count of 2
  // makes the first two fields bases and leaves "d" an ordinary member.
  ensure_own_class_data(derived);
  type_cplus(derived)->n_baseclasses = 2;

  program().set_memory(0x3000, nullptr, 12);
  value_object *p = value_from_target_address(pointer_type_to(derived), 0x3000);
  value_object *as_base = cast_value(pointer_type_to(base), p);
  EXPECT_EQ(value_to_address(as_base), 0x3004u);
  // And back: the base's position is taken off again.
  EXPECT_EQ(value_to_address(cast_value(pointer_type_to(derived), as_base)), 0x3000u);
  // A null pointer is only retyped.
  value_object *null = value_from_target_address(pointer_type_to(derived), 0);
  // Adding the base's offset would turn null into address 4, so a null pointer has to skip the
  // adjustment.
  EXPECT_EQ(value_to_address(cast_value(pointer_type_to(base), null)), 0u);
}

TEST_F(value_operations_test, bitfield_assignment_stores_and_reads_back)
{
  // The signed field takes bits 0 to 2 and the unsigned one bits 3 to 5, both in the first byte.
  type *fields = struct_of(4, {{0, 3, builtin_type_int, "s"}, {3, 3, builtin_type_unsigned_int, "u"}});
  program().set_memory(0x4000, {0, 0, 0, 0});
  struct row {
    int field;
    std::int64_t assigned;
    std::int64_t result;
    std::uint8_t byte;
    bool warned;
  };
  // The bits 101 read as -3 in the signed field and as 5 in the unsigned one, where they are
  // stored as 5 << 3 = 0x28. Storing 5 in the signed field does not warn, since it fits in three
  // bits. The number 9 is binary 1001: its low three bits leave 1, and the lost bit warns.
  // Assigning -1 stores 111, again without a warning.
  const row rows[] = {
      {0, 5, -3, 0x05, false},
      {1, 5, 5, 0x28, false},
      {0, 9, 1, 0x01, true},
      {0, -1, -1, 0x07, false},
  };
  for (const row &r : rows) {
    // The word is cleared for each row, so the byte compared below comes from that row's
    // assignment alone.
    program().set_memory(0x4000, {0, 0, 0, 0});
    value_object *object = in_memory(fields, 0x4000);
    value_object *field = field_value(object, r.field);
    value_object *result = nullptr;
    std::string warnings = warnings_of([&] { result = assign_value(field, int_value(r.assigned)); });
    // The result is what the field now holds, which may differ from the number assigned.
    EXPECT_EQ(value_to_integer(result), r.result) << r.assigned;
    EXPECT_EQ(program().memory_at(0x4000, 1)[0], r.byte) << r.assigned;
    EXPECT_EQ(warnings.find("Value does not fit in 3 bits.") != std::string::npos, r.warned)
        << r.assigned;
  }
}

TEST_F(value_operations_test, memory_assignment_tells_the_front_end)
{
  memory_changed_hook = [](core_addr address, int length) {
    memory_changes.emplace_back(address, length);
  };
  program().set_memory(0x5000, nullptr, 8);
  value_object *target = in_memory(builtin_type_short, 0x5002);
  value_object *result = nullptr;
  // The text "(no error)" is what error_of returns when the body finishes normally.
  EXPECT_EQ(error_of([&] { result = assign_value(target, int_value(0x1234)); }), "(no error)");
  EXPECT_EQ(program().memory_at(0x5002, 2), (std::vector<std::uint8_t>{0x34, 0x12}));
  EXPECT_EQ(result->type, builtin_type_short);
  EXPECT_EQ(value_to_integer(result), 0x1234);
  // One assignment makes one notice, with the address and the length of the target's type, 2
  // bytes, and not the length of the int assigned.
  ASSERT_EQ(memory_changes.size(), 1u);
  EXPECT_EQ(memory_changes[0], (std::pair<core_addr, int>{0x5002, 2}));
  EXPECT_EQ(target_changes, 1);
}

TEST_F(value_operations_test, assignment_to_a_value_over_two_registers)
{
  fresh_registers();
  set_register(0, 0x11111111);
  set_register(1, 0x22222222);
  set_register(2, 0x33333333);
  frame_record *frame = get_selected_frame();
  // Both registers as a frame keeps them: the value names the first and
  // the frame's stack base.
  value_object *wide = value_from_register(builtin_type_long_long, 0, frame);
  // The value is turned into one found through its frame: the assignment has to look the frame up
  // again by the stack base stored here, then write from register 0 onward.
  wide->lval_kind = lv_frame_register;
  wide->location = 0;
  wide->frame_base = frame_base_of(frame);
  // The hook reuses the memory change list and puts the register number in the second place.
  register_changed_hook = [](int regnum) { memory_changes.emplace_back(0, regnum); };
  assign_value(wide, value_from_integer(builtin_type_long_long, 0x0102030405060708));
  // The eight bytes fill two 4-byte registers, low word first. Register 2 has to keep its old
  // contents, which shows that the write stops at the value's end.
  EXPECT_EQ(read_register_unsigned(0), 0x05060708u);
  EXPECT_EQ(read_register_unsigned(1), 0x01020304u);
  EXPECT_EQ(read_register_unsigned(2), 0x33333333u);
  ASSERT_EQ(memory_changes.size(), 1u);
  // A write over several registers is announced once, with -1 in place of a single register
  // number.
  EXPECT_EQ(memory_changes[0].second, -1);

  // A frame whose stack base no frame has any more.
  value_object *gone = duplicate_value(wide);
  // The shifted stack base matches no frame, so the lookup fails and the assignment is refused.
  gone->frame_base += 0x100;
  EXPECT_EQ(error_of([&] { assign_value(gone, int_value(1)); }),
            "Value being assigned to is no longer active.");
}

TEST_F(value_operations_test, assignment_refusals_and_convenience_variables)
{
  EXPECT_EQ(error_of([&] { assign_value(int_value(1), int_value(2)); }),
            "Left operand of assignment is not an lvalue.");
  value_object *history = in_memory(builtin_type_int, 0x6000);
  // This value does have a place in memory, so the refusal comes from the flag alone and has its
  // own message.
  history->modifiable = 0;
  EXPECT_EQ(error_of([&] { assign_value(history, int_value(2)); }),
            "Left operand of assignment is not a modifiable lvalue.");

  // A variable takes the new value's type, not its old one.
  convenience_var *var = find_or_create_convenience_var("v");
  set_convenience_var(var, int_value(3));
  value_object *result =
      assign_value(convenience_var_value(var), value_from_double(builtin_type_double, 1.5));
  EXPECT_EQ(result->type, builtin_type_double);
  EXPECT_EQ(convenience_var_value(var)->type, builtin_type_double);
}

TEST_F(value_operations_test, repetition_over_memory)
{
  put_words(0x7000, {1, 2, 3});
  value_object *array = repeat_value(in_memory(builtin_type_int, 0x7000), 3);
  EXPECT_EQ(array->lval_kind, lv_memory);
  EXPECT_EQ(value_type_length(array), 12);
  // The new array counts from 0, so index 2 is the third word.
  EXPECT_EQ(value_to_integer(element_of_value(array, int_value(2), 0)), 3);

  EXPECT_EQ(error_of([&] { repeat_value(in_memory(builtin_type_int, 0x7000), 0); }),
            "Invalid number 0 of repetitions.");
  EXPECT_EQ(error_of([&] { repeat_value(int_value(1), 2); }),
            "Only values in memory can be extended with '@'.");
  // An array longer than a type's length may be.
  EXPECT_EQ(error_of([&] { repeat_value(in_memory(builtin_type_int, 0x7000), 0x40000001); }),
            "Invalid number 1073741825 of repetitions.");
}

TEST_F(value_operations_test, addresses_and_indirection)
{
  put_words(0x1000, {42});
  // A plain integer is taken as the address of an int, so no pointer cast is needed first.
  value_object *v = value_ind(value_from_integer(builtin_type_int, 0x1000));
  EXPECT_EQ(v->type, builtin_type_int);
  EXPECT_EQ(value_to_integer(v), 42);

  value_object *pointer = address_of_value(in_memory(builtin_type_int, 0x1000));
  EXPECT_EQ(value_to_address(pointer), 0x1000u);
  EXPECT_EQ(value_to_integer(value_ind(pointer)), 42);

  EXPECT_EQ(error_of([&] { value_ind(value_from_double(builtin_type_double, 1)); }),
            "Attempt to take contents of a non-pointer value.");
  EXPECT_EQ(error_of([&] { address_of_value(int_value(1)); }),
            "Attempt to take address of value not located in memory.");
  // The address is readable, but void gives no size or type to read there.
  EXPECT_EQ(error_of([&] {
              value_ind(value_from_target_address(pointer_type_to(builtin_type_void), 0x1000));
            }),
            "Attempt to dereference a generic pointer.");
}

TEST_F(value_operations_test, slices)
{
  type *range = make_range_type(nullptr, builtin_type_int, 1, 4);
  type *array_type = make_array_type(nullptr, builtin_type_short, range);
  program().set_memory(0x8000, {1, 0, 2, 0, 3, 0, 4, 0});
  value_object *array = in_memory(array_type, 0x8000);
  // The arguments are the first index and the count. The array starts at index 1, so index 2 lies
  // (2 - 1) * 2 = 2 bytes in.
  value_object *slice = slice_value(array, 2, 2);
  EXPECT_EQ(value_type_length(slice), 4);
  EXPECT_EQ(slice->offset, 2);
  // The slice keeps the indexes of its source: its low bound is 2, which is passed as the last
  // argument, and index 2 is its first element.
  EXPECT_EQ(value_to_integer(element_of_value(slice, int_value(2), 2)), 2);
  // A count of 0 is allowed and gives an empty slice.
  EXPECT_EQ(value_type_length(slice_value(array, 1, 0)), 0);
  // Both ends are checked: two elements from 4 would reach index 5, beyond 4, and the next slice
  // starts at 0, below the low bound 1.
  EXPECT_EQ(error_of([&] { slice_value(array, 4, 2); }), "slice out of range");
  EXPECT_EQ(error_of([&] { slice_value(array, 0, 1); }), "slice out of range");
  EXPECT_EQ(error_of([&] { slice_value(int_value(1), 0, 1); }), "cannot take slice of non-array");
}

TEST_F(value_operations_test, complex_values)
{
  type *complex = builtin_type_complex;
  value_object *c = cast_value(complex, int_value(2));
  type *part = type_target(resolve_typedef(complex));
  const unsigned length = resolve_typedef(part)->length;
  // The real part comes first and the imaginary part one part-length later. A plain number fills
  // the first and leaves the second zero.
  EXPECT_EQ(bytes_to_double(part, value_contents(c)), 2.0);
  EXPECT_EQ(bytes_to_double(part, value_contents(c) + length), 0.0);
  EXPECT_EQ(error_of([&] { cast_value(complex, value_from_target_address(pointer_type_to(builtin_type_int), 1)); }),
            "cannot cast non-number to complex");
}

}  // namespace

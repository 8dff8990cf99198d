// Calls into the program with a scripted run: the run shows the test the
// pc it would start at and the stack the call built, fills the return
// registers and answers as scripted (0 returned, 1 signalled, 2 stopped).
// The argument images are checked slot by slot under the return address.

#include "values/value_fixture.h"

#include "arch/i386/i386_tdep.h"
#include "core/errors.h"
#include "values/inferior_calls.h"
#include "values/value_operation_settings.h"
#include "values/value_operations.h"

namespace {

// Register numbers of the i386. Integer results come back in eax, with edx as the second word of
// an eight-byte one.
constexpr int eax = 0;
constexpr int edx = 2;
constexpr int esp = 4;
// The value of esp before each call. The stack grows down, so whatever lies between esp during the
// run and this address was put there by the call.
constexpr core_addr stack_top = 0x9000;
constexpr core_addr function_address = 0x08048100;

// What the scripted run saw and does.
struct script {
  // The answer and the two register values are set by the test before a call; pc, sp and stack are
  // filled in by scripted_run for the test to check afterwards.
  int answer = 0;
  std::uint32_t eax_value = 0;
  std::uint32_t edx_value = 0;
  core_addr pc = 0;
  core_addr sp = 0;
  std::vector<std::uint8_t> stack;
};
// scripted_run gets no pointer to the test, so it finds the script here. SetUp points it at the
// fixture's own script and TearDown clears it before that script is gone.
script *current_script = nullptr;

// Stands in for running the program. It records the state the call prepared, and then acts as the
// function would by leaving results in the registers.
int scripted_run(core_addr pc, regcache *return_registers)
{
  script &s = *current_script;
  s.pc = pc;
  s.sp = program_access.read_sp();
  // Takes in all that the call pushed: with one int argument esp is 0x8ff8, which gives eight
  // bytes, the return address and the argument.
  s.stack.resize(stack_top - s.sp);
  program_access.read_memory(s.sp, s.stack.data(), static_cast<int>(s.stack.size()));
  // The function's return leaves its results in eax and edx.
  regcache_raw_write_unsigned(current_regcache, eax, s.eax_value);
  regcache_raw_write_unsigned(current_regcache, edx, s.edx_value);
  // Must follow both writes, as the copy is what the caller reads the function's result from.
  regcache_cpy(return_registers, current_regcache);
  return s.answer;
}

class inferior_calls_test : public value_fixture {
protected:
  void SetUp() override
  {
    value_fixture::SetUp();
    saved_coerce = coerce_float_to_double;
    saved_convention = struct_return_convention;
    fresh_registers();
    set_register(esp, stack_top);
    // Covers 0x8f00 to 0x8fff, so what a call pushes in these tests has to fit in 256 bytes.
    program().set_memory(stack_top - 0x100, nullptr, 0x100);
    program_access.target_has_execution = [] { return 1; };
    program_access.run_call_dummy_to_completion = scripted_run;
    save_registers_alone_over_calls();
    current_script = &run;
  }
  // The two settings are globals that tests change, so they go back to the values SetUp found.
  void TearDown() override
  {
    coerce_float_to_double = saved_coerce;
    struct_return_convention = saved_convention;
    current_script = nullptr;
    value_fixture::TearDown();
  }

  // A function at function_address returning RESULT with PARAMETERS.
  static value_object *function(type *result, std::initializer_list<type *> parameters,
                                bool prototyped)
  {
    // The flag tells the call whether the declared parameter types count as a prototype, which
    // decides if a float argument may be widened to double.
    type *t = create_type(TYPE_CODE_FUNC, 1, prototyped ? TYPE_FLAG_PROTOTYPED : 0, nullptr, nullptr);
    t->core->target_type = result;
    t->core->nfields = static_cast<std::int16_t>(parameters.size());
    t->core->fields = type_storage_new<type_field>(nullptr, parameters.size());
    int i = 0;
    for (type *p : parameters)
      t->core->fields[i++].field_type = p;
    value_object *f = new_value_of_type(t);
    // The value stands for the code at this address, and the call takes its starting pc from it.
    f->lval_kind = lv_memory;
    f->location = function_address;
    return f;
  }
  value_object *call(value_object *f, std::vector<value_object *> args)
  {
    // The argument array ends with a null that is not counted: two arguments make an array of
    // three and a count of 2.
    args.push_back(nullptr);
    return call_function_in_inferior(f, static_cast<int>(args.size()) - 1, args.data());
  }
  // The stack from the return address up, as 32-bit words.
  std::vector<std::uint32_t> stack_words() const
  {
    std::vector<std::uint32_t> words;
    // Puts each word together from its lowest byte up, as the i386 stores it. Word 0 is the return
    // address, since the copy starts at esp, and the arguments follow.
    for (std::size_t i = 0; i + 4 <= run.stack.size(); i += 4)
      words.push_back(static_cast<std::uint32_t>(run.stack[i] | run.stack[i + 1] << 8 |
                                                 run.stack[i + 2] << 16 | run.stack[i + 3] << 24));
    return words;
  }

  script run;

private:
  int saved_coerce = 1;
  const char *saved_convention = nullptr;
};

// Each row makes one call and compares the whole stack, so a slot too many or too few fails as
// well as a wrong value.
TEST_F(inferior_calls_test, argument_images)
{
  const std::uint32_t return_address = wyrarch_call_dummy_address(current_wyrarch);
  // 1.5 as a double is 3ff8000000000000, pushed with its low word at the lower address. Kept as a
  // float it is the single word 3fc00000.
  const std::uint32_t one_and_a_half_low = 0x00000000, one_and_a_half_high = 0x3ff80000;
  struct row {
    const char *what;
    bool prototyped;
    // Null means that the function declares no parameter, so the argument is an extra one.
    type *const *parameter;
    // A function rather than a value, so each argument is made when its row runs.
    std::function<value_object *()> argument;
    int coerce;
    std::vector<std::uint32_t> image;
  };
  // The float is widened to two words just when there is no prototype and the setting is on. The
  // char -2 is extended with its sign to fffffffe, and a short with no declared parameter takes a
  // full word.
  const row rows[] = {
      {"unprototyped float as a double", false, &builtin_type_float,
       [] { return value_from_double(builtin_type_float, 1.5); }, 1,
       {return_address, one_and_a_half_low, one_and_a_half_high}},
      {"unprototyped float kept", false, &builtin_type_float,
       [] { return value_from_double(builtin_type_float, 1.5); }, 0, {return_address, 0x3fc00000}},
      {"prototyped float kept", true, &builtin_type_float,
       [] { return value_from_double(builtin_type_float, 1.5); }, 1, {return_address, 0x3fc00000}},
      {"char as an int", true, &builtin_type_char,
       [] { return value_from_integer(builtin_type_char, -2); }, 1, {return_address, 0xfffffffe}},
      {"extra argument promoted", false, nullptr,
       [] { return value_from_integer(builtin_type_short, 7); }, 1, {return_address, 7}},
  };
  for (const row &r : rows) {
    coerce_float_to_double = r.coerce;
    std::initializer_list<type *> none{};
    // Both lists are named because a list in braces can't be a branch of the conditional below.
    // Without a parameter this one holds a null, but then the empty list is passed.
    std::initializer_list<type *> one{r.parameter != nullptr ? *r.parameter : nullptr};
    value_object *f = function(builtin_type_int, r.parameter != nullptr ? one : none, r.prototyped);
    run.eax_value = 5;
    value_object *result = call(f, {r.argument()});
    EXPECT_EQ(value_to_integer(result), 5) << r.what;
    EXPECT_EQ(run.pc, function_address) << r.what;
    EXPECT_EQ(stack_words(), r.image) << r.what;
    // The registers of before the call are back.
    EXPECT_EQ(read_register_unsigned(esp), stack_top) << r.what;
  }

  // Two arguments go last to first: the first nearest the return address.
  value_object *f = function(builtin_type_int, {builtin_type_int, builtin_type_int}, true);
  call(f, {int_value(1), int_value(2)});
  EXPECT_EQ(stack_words(), (std::vector<std::uint32_t>{return_address, 1, 2}));
}

// Most of these calls must be refused; an integer, by contrast, is accepted as the address of a
// function, while a double is not.
TEST_F(inferior_calls_test, refusals)
{
  value_object *f = function(builtin_type_int, {builtin_type_int, builtin_type_int}, true);
  EXPECT_EQ(error_of([&] { call(f, {int_value(1)}); }), "too few arguments in function call");
  EXPECT_EQ(error_of([&] { call(int_value(0x1234), {}); }) , "(no error)");
  EXPECT_EQ(error_of([&] { call(value_from_double(builtin_type_double, 1), {}); }),
            "Invalid data type for function to be called.");
  // Comes last because it takes the process away for the rest of the test. The argument count is
  // right this time, so the missing process is the reason for the error.
  program_access.target_has_execution = [] { return 0; };
  EXPECT_EQ(error_of([&] { call(f, {int_value(1), int_value(2)}); }),
            "You can't do that without a process to debug.");
}

TEST_F(inferior_calls_test, structure_results)
{
  type *twelve = struct_of(12, {{0, 0, builtin_type_int, "a"}, {32, 0, builtin_type_int, "b"},
                                {64, 0, builtin_type_int, "c"}});
  // The result must be read from where eax points, so the three words are put at 0x7000, away from
  // the room the call reserves on the stack.
  put_words(0x7000, {10, 20, 30});
  run.eax_value = 0x7000;
  value_object *result = call(function(twelve, {}, true), {});
  EXPECT_EQ(value_type_length(result), 12);
  EXPECT_EQ(value_to_integer(field_value(result, 2)), 30);
  // The address the function is to fill goes above the return address.
  ASSERT_GE(stack_words().size(), 2u);
  // Twelve bytes are reserved at the top of the stack, from 0x8ff4, and their address is passed as
  // a hidden first argument.
  EXPECT_EQ(stack_words()[1], stack_top - 12);

  type *eight = struct_of(8, {{0, 0, builtin_type_int, "a"}, {32, 0, builtin_type_int, "b"}});
  // Under this convention an eight-byte structure comes back in registers: its first word from
  // eax, its second from edx.
  struct_return_convention = reg_struct_convention;
  run.eax_value = 111;
  run.edx_value = 222;
  result = call(function(eight, {}, true), {});
  EXPECT_EQ(value_to_integer(field_value(result, 0)), 111);
  EXPECT_EQ(value_to_integer(field_value(result, 1)), 222);
}

// When the run doesn't end with a return, the call raises an error and esp is not restored, unlike
// after a normal return.
TEST_F(inferior_calls_test, stops_inside_the_call)
{
  value_object *f = function(builtin_type_int, {}, true);
  run.answer = 2;
  EXPECT_EQ(error_of([&] { call(f, {}); }),
            "The program being debugged stopped while in a function called from WYR.\n"
            "When the function (at 0x8048100) is done executing, WYR will silently\n"
            "stop (instead of continuing to evaluate the expression containing\n"
            "the function call).");
  // The program is left where the call put it.
  EXPECT_EQ(read_register_unsigned(esp), run.sp);

  // The stopped call left esp lower down. Without this the next call would build its stack from
  // there, still holding the words of the first.
  set_register(esp, stack_top);
  run.answer = 1;
  EXPECT_NE(error_of([&] { call(f, {}); }).find("WYR remains in the frame where the signal was received."),
            std::string::npos);
}

}  // namespace

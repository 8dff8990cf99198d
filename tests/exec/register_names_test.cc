// Register names as expressions write them: the vector's raw and pseudo
// registers, then the built-in ones, compared over the token's length only.

#include "arch/i386_vector_fixture.h"

#include "exec/builtin_registers.h"
#include "exec/exec.h"
#include "values/expression.h"
#include "values/value_environment.h"

namespace {

using register_names_test = i386_vector_fixture;

TEST_F(register_names_test, names_map_to_the_vectors_numbers)
{
  struct row {
    const char *name;
    int length;
    int regnum;
  };
  const row rows[] = {
      {"eax", 3, 0},  {"ebp", 3, 5},   {"eip", 3, 8},  {"gs", 2, 15},
      {"st0", 3, 16}, {"mm0", 3, 32},  {"eaxx", 3, 0}, {"ea", 2, -1},
      {"eaxx", 4, -1}, {"EAX", 3, -1}, {"", 0, -1},
  };
  for (const row &r : rows)
    EXPECT_EQ(frame_map_name_to_regnum(r.name, r.length), r.regnum) << r.name << "/" << r.length;

  // Start-up adds the built-in registers and gives expressions the names.
  expression_environment saved = expression_env;
  program_access_operations saved_access = program_access;
  init_standard_registers_module();
  EXPECT_EQ(frame_map_name_to_regnum("pc", 2), builtin_register_number("pc", 2));
  EXPECT_GT(builtin_register_number("pc", 2), 39) << "after the raw and pseudo registers";
  EXPECT_EQ(expression_env.register_number("esp", 3), 4);
  EXPECT_EQ(expression_env.register_number("sp", 2), builtin_register_number("sp", 2));
  expression_env = saved;
  program_access = saved_access;
}

}  // namespace

// Register names as expressions write them: the vector's raw and pseudo
// registers, compared over the token's length only.

#include "arch/i386_vector_fixture.h"

#include "exec/frame.h"
#include "values/expression.h"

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

  expression_environment saved = expression_env;
  install_expression_frame_hooks();
  EXPECT_EQ(expression_env.register_number("esp", 3), 4);
  expression_env = saved;
}

}  // namespace

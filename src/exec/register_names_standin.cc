// Register names as expressions use them ("$eax"), until frames have their
// own register lookup: the vector's raw and pseudo registers by name.
// Expression building reaches it through its environment.

#include "exec/frame.h"

#include "arch/arch.h"
#include "values/expression.h"

#include <cstring>

int frame_map_name_to_regnum(const char *name, int length)
{
  wyrarch *arch = current_wyrarch;
  int count = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  for (int regnum = 0; regnum < count; regnum++) {
    const char *register_name = wyrarch_register_name(arch, regnum);
    if (register_name != nullptr && static_cast<int>(std::strlen(register_name)) == length &&
        std::strncmp(register_name, name, static_cast<std::size_t>(length)) == 0)
      return regnum;
  }
  return -1;
}

void install_expression_frame_hooks()
{
  expression_env.register_number = frame_map_name_to_regnum;
}

// The built-in register table and its standard rows.  Where the
// architecture has a frame-pointer or pc register, $fp and $pc are those;
// otherwise they are data pointers holding the frame's base or pc.  $sp
// and $ps exist only where the architecture has such registers.

#include "exec/builtin_registers.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "exec/exec.h"
#include "exec/frame.h"
#include "values/builtin_types.h"
#include "values/value_object.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives names and numbers to registers that are computed by a function instead of being read
// directly by architecture number. The rows sit in one shared table, and a row's number is its
// index plus the architecture's count of real and pseudo registers. Name lookups try the
// architecture first and then this table; a number found either way can be turned back into a
// name, and a built-in number into a value for a frame. The standard rows must be added by
// init_standard_registers_module before they can be found.
struct builtin_register {
  std::string name;
  builtin_register_fn value_of;
};

std::vector<builtin_register> &builtin_registers()
{
  static std::vector<builtin_register> table;
  return table;
}

int first_builtin_number()
{
  // Computed on each call, so built-in numbers shift with the current architecture. With 16 real
  // and 4 pseudo registers, the standard rows fp, pc, sp and ps are 20 to 23.
  return wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
}

bool name_is(const char *candidate, const char *name, int length)
{
  // The wanted name comes with a length and need not end in a null character. Comparing lengths
  // first keeps "sp" from matching a longer name such as "spr", and a null candidate simply fails
  // to match.
  return candidate != nullptr && static_cast<int>(std::strlen(candidate)) == length &&
         std::strncmp(candidate, name, static_cast<std::size_t>(length)) == 0;
}

// A data pointer holding ADDRESS, or zero without a frame.
value_object *data_pointer_value(frame_record *frame, core_addr (*address_of)(frame_record *))
{
  value_object *v = new_value_of_type(builtin_type_void_data_ptr);
  if (frame != nullptr)
    wyrarch_address_to_pointer(current_wyrarch, builtin_type_void_data_ptr, value_contents_raw(v),
                               address_of(frame));
  return v;
}

value_object *builtin_fp(frame_record *frame)
{
  const int regnum = wyrarch_fp_regnum(current_wyrarch);
  // Register number 0 is valid, so only a negative number selects the computed pointer.
  if (regnum >= 0)
    return register_value_in_frame(regnum, frame);
  return data_pointer_value(frame, frame_base_of);
}

value_object *builtin_pc(frame_record *frame)
{
  const int regnum = wyrarch_pc_regnum(current_wyrarch);
  if (regnum >= 0)
    return register_value_in_frame(regnum, frame);
  return data_pointer_value(frame, frame_pc_of);
}

value_object *builtin_sp(frame_record *frame)
{
  const int regnum = wyrarch_sp_regnum(current_wyrarch);
  // There is no computed substitute for this register, so a missing one is an error for the user.
  if (regnum < 0)
    report_error("Standard register ``$sp'' is not available for this target");
  return register_value_in_frame(regnum, frame);
}

value_object *builtin_ps(frame_record *frame)
{
  const int regnum = wyrarch_ps_regnum(current_wyrarch);
  if (regnum < 0)
    report_error("Standard register ``$ps'' is not available for this target");
  return register_value_in_frame(regnum, frame);
}

}  // namespace

void add_builtin_register(const char *name, builtin_register_fn value_of)
{
  // The position in the table fixes the number, so new rows go at the end. Growing the table may
  // move the strings, so a name pointer obtained earlier must not be kept across this call.
  builtin_registers().push_back(builtin_register{name, value_of});
}

int builtin_register_number(const char *name, int length)
{
  const auto &table = builtin_registers();
  // The first match wins, so a later row with the same name cannot be reached by name.
  for (std::size_t i = 0; i < table.size(); i++)
    if (name_is(table[i].name.c_str(), name, length))
      return first_builtin_number() + static_cast<int>(i);
  return -1;
}

const char *builtin_register_name(int number)
{
  const int index = number - first_builtin_number();
  const auto &table = builtin_registers();
  // An unknown number is an ordinary outcome here and yields null, whereas value_of_builtin_reg
  // treats it as an internal error.
  if (index < 0 || index >= static_cast<int>(table.size()))
    return nullptr;
  return table[static_cast<std::size_t>(index)].name.c_str();
}

value_object *value_of_builtin_reg(int number, frame_record *frame)
{
  const int index = number - first_builtin_number();
  const auto &table = builtin_registers();
  if (index < 0 || index >= static_cast<int>(table.size()))
    report_internal_error("builtin-regs", __LINE__, "%s%sAssertion `%s' failed.",
                          "value_of_builtin_reg", ": ", "reg >= 0 && reg < nr_builtin_regs");
  return table[static_cast<std::size_t>(index)].value_of(frame);
}

int frame_map_name_to_regnum(const char *name, int length)
{
  wyrarch *arch = current_wyrarch;
  const int count = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  // Architecture names are searched first, so a real register called "pc" hides the built-in row
  // of that name.
  for (int regnum = 0; regnum < count; regnum++)
    if (name_is(wyrarch_register_name(arch, regnum), name, length))
      return regnum;
  return builtin_register_number(name, length);
}

const char *frame_map_regnum_to_name(int regnum)
{
  wyrarch *arch = current_wyrarch;
  // The bound equals first_builtin_number, so each number belongs either to the architecture or to
  // the table. Neither side claims a negative number, and the result is then null.
  if (regnum >= 0 && regnum < wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch))
    return wyrarch_register_name(arch, regnum);
  return builtin_register_name(regnum);
}

void init_standard_registers_module()
{
  // Clearing first lets the setup run again without doubling the rows. It also drops any register
  // added before this call.
  builtin_registers().clear();
  add_builtin_register("fp", builtin_fp);
  add_builtin_register("pc", builtin_pc);
  add_builtin_register("sp", builtin_sp);
  add_builtin_register("ps", builtin_ps);
}

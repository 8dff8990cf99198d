// The value layer's neighbours as a debugger without a program, symbol
// tables or languages answers: memory cannot be read, there are no
// registers or frames, and no symbol is found.

#include "values/value_environment.h"

#include "core/errors.h"

namespace {

void no_memory(core_addr address, void *, int)
{
  report_error("Cannot access memory at address %s", hex_short_0x(address));
}

[[noreturn]] void no_registers()
{
  report_error("The program has no registers now.");
}

void no_frame_register(frame_record *, int, int *, int *, core_addr *, int *, void *)
{
  no_registers();
}

int register_unavailable(int)
{
  return -1;
}

int no_register_size()
{
  return 0;
}

core_addr no_frame_base(frame_record *)
{
  return 0;
}

value_object *no_builtin_register(int, frame_record *)
{
  no_registers();
}

frame_record *no_frame()
{
  return nullptr;
}

regcache *no_regcache()
{
  no_registers();
}

unsigned char *no_register_bytes(regcache *)
{
  no_registers();
}

int no_thread_local_address(objfile *, core_addr, core_addr *)
{
  return 0;
}

int not_executing()
{
  return 0;
}

core_addr no_pc()
{
  no_registers();
}

symbol *no_frame_function(frame_record *)
{
  return nullptr;
}

symbol *no_symbol(const char *)
{
  return nullptr;
}

int needs_no_frame(symbol *)
{
  return 0;
}

value_object *no_symbol_value(symbol *, frame_record *)
{
  return nullptr;
}

int no_function_start(symbol *, core_addr *)
{
  return 0;
}

int no_minimal_symbol(const char *, core_addr *, kaz_section **)
{
  return 0;
}

int c_arrays()
{
  return 1;
}

int zero_lower_bound()
{
  return 0;
}

int no_language_unpacking(type *, const void *, std::int64_t *)
{
  return 0;
}

}  // namespace

program_access_operations program_access = {
    .read_memory = no_memory,
    .frame_register = no_frame_register,
    .register_validity = register_unavailable,
    .largest_raw_register_size = no_register_size,
    .frame_base_of = no_frame_base,
    .value_of_builtin_reg = no_builtin_register,
    .selected_frame = no_frame,
    .current_regcache = no_regcache,
    .register_cache_bytes = no_register_bytes,
    .thread_local_address = no_thread_local_address,
    .target_has_execution = not_executing,
    .current_pc = no_pc,
    .frame_function = no_frame_function,
};

value_environment value_env = {
    .lookup_variable = no_symbol,
    .symbol_needs_frame = needs_no_frame,
    .symbol_value = no_symbol_value,
    .function_start = no_function_start,
    .minimal_symbol_address = no_minimal_symbol,
    .c_style_arrays = c_arrays,
    .string_lower_bound = zero_lower_bound,
    .language_unpack_integer = no_language_unpacking,
};

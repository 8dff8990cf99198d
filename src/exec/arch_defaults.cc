// The architecture defaults of execution control that belong to no other
// file (dummy-frame tests, register sizes and groups, the older
// return-value methods, the quoting of program arguments), and their
// installation with those of the register display, breakpoint and memory
// files.

#include "exec/arch_defaults.h"

#include "arch/arch.h"
#include "arch/reggroups.h"
#include "arch/wyrarch_generic.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/pager.h"
#include "exec/frame.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"
#include "values/types.h"

#include <cstring>
#include <vector>

// Fits pc_inside_dummy_frame to the three-argument shape of the deprecated_pc_in_call_dummy
// method; the two trailing parameters stay unnamed because the pc alone decides.
int pc_in_dummy_frame_code(core_addr pc, core_addr, core_addr)
{
  return pc_inside_dummy_frame(pc);
}

char *quote_program_arguments(wyrarch *, int argc, char **argv)
{
  // Bytes that get a backslash when they occur in a word, blanks included, so that a word holding
  // a blank is still read as one word.
  static const char special[] = "\"!#$&*()\\|[]{}<>?'`~^; \t\n";
  std::size_t size = 1;
  for (int i = 0; i < argc; i++) {
    std::size_t length = std::strlen(argv[i]);
    size += length == 0 ? 3 : 2 * length + 1;
  }
  char *result = static_cast<char *>(alloc_or_die(size));
  char *out = result;
  for (int i = 0; i < argc; i++) {
    if (i > 0)
      *out++ = ' ';
    if (argv[i][0] == '\0') {
      *out++ = '\'';
      *out++ = '\'';
      continue;
    }
    // Stops at the terminator before strchr sees it; strchr would find a zero byte at the end of
    // the special list and count it as a match.
    for (const char *c = argv[i]; *c; c++) {
      if (std::strchr(special, *c))
        *out++ = '\\';
      *out++ = *c;
    }
  }
  *out = '\0';
  return result;
}

int generic_register_size(int regnum)
{
  check_register_number("generic_register_size", regnum, true);
  return static_cast<int>(register_type_of(current_wyrarch, regnum)->length);
}

int generic_register_byte(int regnum)
{
  check_register_number("generic_register_byte", regnum, true);
  int byte = 0;
  // Adds up the sizes of the lower-numbered registers on each call, so register 0 lies at 0 and,
  // with 4-byte registers, register 3 at 12. It agrees with the buffer only while registers lie in
  // number order without gaps.
  for (int i = 0; i < regnum; i++)
    byte += generic_register_size(i);
  return byte;
}

void extract_return_value_from_buffer(type *value_type, regcache *cache, void *valbuf)
{
  wyrarch_deprecated_extract_return_value(current_wyrarch, value_type,
                                          reinterpret_cast<char *>(register_cache_bytes(cache)),
                                          static_cast<char *>(valbuf));
}

void legacy_store_return_value(type *value_type, regcache *regcache, const void *valbuf)
{
  // The older method takes no cache argument, so a store meant for another cache could not be
  // passed on to it.
  wyr_assert(regcache == current_regcache);
  // The older method may write to the buffer it is given.
  std::vector<char> scratch(value_type->length);
  std::memcpy(scratch.data(), valbuf, scratch.size());
  wyrarch_deprecated_store_return_value(current_wyrarch, value_type, scratch.data());
}

core_addr default_init_frame_pc(int fromleaf, frame_record *prev)
{
  frame_record *inner = next_inner_frame(prev);
  // Without an inner frame fromleaf has no effect, and the pc comes from the current one.
  if (fromleaf && inner != nullptr)
    return wyrarch_saved_pc_after_call(current_wyrarch, inner);
  if (inner != nullptr)
    return wyrarch_deprecated_frame_saved_pc(current_wyrarch, inner);
  return read_current_pc();
}

int default_register_group_member(wyrarch *arch, int regnum, register_group *group)
{
  const char *name = wyrarch_register_name(arch, regnum);
  // This test precedes the one for reggroup_all, so an unnamed register is left out even of that
  // group.
  if (name == nullptr || name[0] == '\0')
    return 0;
  if (group == reggroup_all)
    return 1;
  type *register_type = register_type_of(arch, regnum);
  bool is_float = type_code(register_type) == TYPE_CODE_FLT;
  bool is_vector = (type_flags(register_type) & TYPE_FLAG_VECTOR) != 0;
  // Register numbers below wyrarch_num_regs are raw; those from that count upwards are left out of
  // save and restore.
  bool is_raw = regnum < wyrarch_num_regs(arch);
  if (group == reggroup_float)
    return is_float;
  if (group == reggroup_vector)
    return is_vector;
  if (group == reggroup_general)
    return !is_float && !is_vector;
  if (group == reggroup_save || group == reggroup_restore)
    return is_raw;
  // A group not tested above gets no members by default; an architecture that wants them must
  // supply its own method.
  return 0;
}

void install_arch_defaults()
{
  wyrarch_method_defaults defaults;
  defaults.read_pc = generic_target_read_pc;
  defaults.write_pc = generic_target_write_pc;
  defaults.read_fp = generic_target_read_fp;
  defaults.read_sp = generic_target_read_sp;
  defaults.write_sp = generic_target_write_sp;
  defaults.register_byte = generic_register_byte;
  defaults.register_raw_size = generic_register_size;
  // Raw and virtual sizes share one function, so by default a register takes the same number of
  // bytes in both forms.
  defaults.register_virtual_size = generic_register_size;
  defaults.print_registers_info = print_registers_default;
  defaults.deprecated_pc_in_call_dummy = pc_in_dummy_frame_code;
  defaults.extract_return_value = extract_return_value_from_buffer;
  defaults.store_return_value = legacy_store_return_value;
  defaults.memory_insert_breakpoint = default_memory_insert_breakpoint;
  defaults.memory_remove_breakpoint = default_memory_remove_breakpoint;
  defaults.frame_args_address = frame_base_of;
  defaults.frame_locals_address = frame_base_of;
  defaults.construct_inferior_arguments = quote_program_arguments;
  defaults.register_reggroup_p = default_register_group_member;
  install_method_defaults(defaults);
  // The callbacks are matched by position, so their order must follow the record's fields: read
  // memory, report a memory error, print an address.
  installed_disasm_memory_access = {read_memory_for_disassembler, report_memory_error_for_disassembler,
                                    print_address_for_disassembler};
}

// The generic method implementations that new_wyrarch installs as
// defaults, and the default floating-point formats of a byte order.  Each
// reads the architecture through current_wyrarch.

#include "arch/arch.h"
#include "arch/wyrarch_generic.h"

#include "core/errors.h"
#include "support/floatformat.h"

#include <cstring>

// The assertions name the register counts as the rest of the system reads
// them.
void check_register_number(const char *function, int regnum, bool with_pseudo)
{
  // The limit is exclusive and counts raw registers first, pseudo ones after them. With 32 raw and
  // 4 pseudo registers, 35 passes when with_pseudo is set and 36 fails; without it, 32 already
  // fails.
  int limit = wyrarch_num_regs(current_wyrarch);
  if (with_pseudo)
    limit += wyrarch_num_pseudo_regs(current_wyrarch);
  if (regnum < 0 || regnum >= limit)
    report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", function, ": ",
                          with_pseudo ? "regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS"
                                      : "regnum >= 0 && regnum < NUM_REGS");
}

int identity_register_number(int regnum)
{
  return regnum;
}

core_addr identity_address(core_addr addr)
{
  return addr;
}

// Prefers the frame pointer and falls back to the stack pointer. A number outside the raw range,
// such as a negative one, counts as the architecture having no such register; if both are out of
// range there is no answer to give and an internal error is raised. The offset is 0 because the
// register itself is the base.
void frame_register_or_sp(core_addr, int *frame_regnum, long long *frame_offset)
{
  int num_regs = wyrarch_num_regs(current_wyrarch);
  int fp = wyrarch_fp_regnum(current_wyrarch);
  int sp = wyrarch_sp_regnum(current_wyrarch);
  if (fp >= 0 && fp < num_regs)
    *frame_regnum = fp;
  else if (sp >= 0 && sp < num_regs)
    *frame_regnum = sp;
  else
    report_internal_error(__FILE__, __LINE__, "No virtual frame pointer available");
  *frame_offset = 0;
}

const char *legacy_register_name(int)
{
  report_internal_error(__FILE__, __LINE__, "legacy_register_name: called.");
}

type *register_type_of(wyrarch *arch, int regnum)
{
  return wyrarch_register_type_p(arch) ? wyrarch_register_type(arch, regnum)
                                       : wyrarch_register_virtual_type(arch, regnum);
}

// The range check comes first and admits raw registers only, so a pseudo number is an internal
// error, not -2. A raw register whose name is null or empty gives -2, and the others keep their
// own number.
int legacy_register_sim_regno(int regnum)
{
  check_register_number("legacy_register_sim_regno", regnum, false);
  const char *name = wyrarch_register_name(current_wyrarch, regnum);
  if (name == nullptr || name[0] == '\0')
    return -2;
  return regnum;
}

// A prologue skipper that returns PC unchanged found nothing to skip, which is what counts as
// frameless here.
int generic_prologue_frameless_p(core_addr pc)
{
  return wyrarch_skip_prologue(current_wyrarch, pc) == pc ? 1 : 0;
}

// Null together with length 0 means there is no instruction to plant; the address is left as it
// was.
const unsigned char *no_breakpoint_bytes(core_addr *, int *length)
{
  *length = 0;
  return nullptr;
}

void same_remote_address(core_addr wyr_addr, int wyr_len, core_addr *rem_addr, int *rem_len)
{
  *rem_addr = wyr_addr;
  *rem_len = wyr_len;
}

int (*legacy_disassembler_hook)(core_addr addr, disasm_info_record *info) = nullptr;

int legacy_print_insn(core_addr addr, disasm_info_record *info)
{
  // Nothing installs the hook; calling through null would crash.
  if (legacy_disassembler_hook == nullptr)
    report_error("No disassembler is available for this architecture.");
  return legacy_disassembler_hook(addr, info);
}

// When the vector supplies bounds they decide alone and the name is ignored. The range is
// half-open: with a start of 0x100 and an end of 0x120, 0x11f is inside and 0x120 is not.
int default_pc_in_sigtramp(core_addr pc, const char *name)
{
  if (wyrarch_sigtramp_start_p(current_wyrarch))
    return wyrarch_sigtramp_start(current_wyrarch, pc) <= pc &&
                   pc < wyrarch_sigtramp_end(current_wyrarch, pc)
               ? 1
               : 0;
  // Without bounds only the function name can tell, and it may be null when PC has no known
  // function.
  return name != nullptr && std::strcmp(name, "_sigtramp") == 0 ? 1 : 0;
}

// The comparison is strict, so equal addresses give 0.
int address_less_than(core_addr a, core_addr b)
{
  return a < b ? 1 : 0;
}

int convertible_register_p(int regnum)
{
  return wyrarch_register_convertible(current_wyrarch, regnum);
}

void register_to_value_by_conversion(int regnum, type *value_type, char *from, char *to)
{
  wyrarch_register_convert_to_virtual(current_wyrarch, regnum, value_type, from, to);
}

void value_to_register_by_conversion(type *value_type, int regnum, const char *from, char *to)
{
  wyrarch_register_convert_to_raw(current_wyrarch, value_type, regnum, from, to);
}

// Works from ARCH and not from current_wyrarch, which is null while wyrarch_update_p runs a
// builder. Only 0 (big) and 1 (little) select a format; the unset order 2 ends in the internal
// error.
const floatformat *default_float_format(wyrarch *arch)
{
  switch (arch->byte_order) {
  case 0:
    return &floatformat_ieee_single_big;
  case 1:
    return &floatformat_ieee_single_little;
  }
  report_internal_error(__FILE__, __LINE__, "default_float_format: bad byte order");
}

const floatformat *default_double_format(wyrarch *arch)
{
  switch (arch->byte_order) {
  case 0:
    return &floatformat_ieee_double_big;
  case 1:
    return &floatformat_ieee_double_little;
  }
  report_internal_error(__FILE__, __LINE__, "default_double_format: bad byte order");
}

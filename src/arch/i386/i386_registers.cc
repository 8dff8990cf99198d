// i386 registers: the classes of register numbers, names, the stabs and
// DWARF numberings, value types, the conversions between x87 registers and
// values, the MMX pseudo registers and register-group membership.

#include "arch/i386/i386_tdep.h"

#include "arch/reggroups.h"
#include "core/errors.h"
#include "exec/arch_defaults.h"
#include "exec/regcache.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/types.h"

#include <cstring>
#include <vector>

namespace {

// Indexed by register number, so the order is fixed: entry 8 is eip, 16 is st0 and 24 is fctrl.
// The SSE and MMX names below are indexed from the first register of their class.
constexpr const char *raw_register_names[] = {
    "eax",   "ecx",   "edx",   "ebx",   "esp",   "ebp",   "esi",   "edi",
    "eip",   "eflags", "cs",   "ss",    "ds",    "es",    "fs",    "gs",
    "st0",   "st1",   "st2",   "st3",   "st4",   "st5",   "st6",   "st7",
    "fctrl", "fstat", "ftag",  "fiseg", "fioff", "foseg", "fooff", "fop",
};
constexpr const char *sse_register_names[] = {"xmm0", "xmm1", "xmm2", "xmm3",
                                              "xmm4", "xmm5", "xmm6", "xmm7"};
constexpr const char *mmx_register_names[] = {"mm0", "mm1", "mm2", "mm3",
                                              "mm4", "mm5", "mm6", "mm7"};

int num_xmm_regs(wyrarch *arch)
{
  return i386_private_of(arch)->num_xmm_regs;
}

// The classes for a given vector; the public tests ask the current one.
bool fp_data_register(wyrarch *arch, int regnum)
{
  // An fp0 of 0 stands for a vector without x87 registers; number 0 is eax, so it could not be a
  // real st0.
  const int fp0 = wyrarch_fp0_regnum(arch);
  return fp0 != 0 && regnum >= fp0 && regnum < fp0 + 8 && regnum < wyrarch_num_regs(arch);
}

// The layout counts up from fp0: eight data registers, eight control registers, the SSE registers,
// then mxcsr. With fp0 at 16 and eight SSE registers that is 16-23, 24-31, 32-39 and 40.
bool fpu_control_register(wyrarch *arch, int regnum)
{
  const int fp0 = wyrarch_fp0_regnum(arch);
  return regnum < wyrarch_num_regs(arch) && regnum >= fp0 + 8 && regnum < fp0 + 16;
}

bool sse_register(wyrarch *arch, int regnum)
{
  const int first = wyrarch_fp0_regnum(arch) + 16;
  return regnum < wyrarch_num_regs(arch) && regnum >= first &&
         regnum < first + num_xmm_regs(arch);
}

bool mxcsr_register(wyrarch *arch, int regnum)
{
  // With 32 raw registers and no SSE ones, fp0 + 16 is 32, the number of mm0; the bound by
  // num_regs keeps it from passing for mxcsr.
  return regnum < wyrarch_num_regs(arch) &&
         regnum == wyrarch_fp0_regnum(arch) + 16 + num_xmm_regs(arch);
}

bool mmx_register(wyrarch *arch, int regnum)
{
  const int first = wyrarch_num_regs(arch);
  return regnum >= first && regnum < first + i386_num_mmx_regs;
}

// One past the last pseudo register: a number that i386_name_of_register answers with null, which
// the maps use for anything they cannot place.
int no_register(wyrarch *arch)
{
  return wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
}

bool is_float_type(type *value_type)
{
  return value_type->core->code == TYPE_CODE_FLT;
}

[[noreturn]] void not_an_fp_register(const char *function)
{
  report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", function, ": ",
                        "i386_fp_regnum_p (regnum)");
}

}  // namespace

i386_arch_private *i386_private_of(wyrarch *arch)
{
  return static_cast<i386_arch_private *>(wyrarch_tdep(arch));
}

int i386_fp_regnum_p(int regnum)
{
  return fp_data_register(current_wyrarch, regnum);
}

int i386_is_fpu_control_regnum(int regnum)
{
  return fpu_control_register(current_wyrarch, regnum);
}

int i386_is_sse_regnum(int regnum)
{
  return sse_register(current_wyrarch, regnum);
}

int i386_is_mxcsr_regnum(int regnum)
{
  return mxcsr_register(current_wyrarch, regnum);
}

int i386_is_mmx_regnum(int regnum)
{
  return mmx_register(current_wyrarch, regnum);
}

// Only registers the vector has are named: the number the maps answer for
// "no register" must not find one.
const char *i386_name_of_register(int regnum)
{
  wyrarch *arch = current_wyrarch;
  if (regnum < 0)
    return nullptr;
  if (mmx_register(arch, regnum))
    return mmx_register_names[regnum - wyrarch_num_regs(arch)];
  if (sse_register(arch, regnum))
    return sse_register_names[regnum - wyrarch_fp0_regnum(arch) - 16];
  if (mxcsr_register(arch, regnum))
    return "mxcsr";
  if (regnum < wyrarch_num_regs(arch) && regnum < i386_num_regs)
    return raw_register_names[regnum];
  return nullptr;
}

int i386_map_stabs_regnum(int regnum)
{
  wyrarch *arch = current_wyrarch;
  // A negative number becomes a large unsigned one, misses each range below and ends as no
  // register.
  const unsigned n = static_cast<unsigned>(regnum);
  if (n <= 7)
    return regnum;
  if (n >= 12 && n <= 19)
    return wyrarch_fp0_regnum(arch) + static_cast<int>(n - 12);
  // Numbers of SSE registers the vector does not have name no register.
  if (n >= 21 && n <= 28 && static_cast<int>(n - 21) < num_xmm_regs(arch))
    return wyrarch_fp0_regnum(arch) + 16 + static_cast<int>(n - 21);
  if (n >= 29 && n <= 36)
    return wyrarch_num_regs(arch) + static_cast<int>(n - 29);
  return no_register(arch);
}

int i386_map_dwarf_regnum(int regnum)
{
  wyrarch *arch = current_wyrarch;
  if (regnum >= 0 && regnum <= 9)
    return regnum;
  if (regnum >= 11 && regnum <= 18)
    return wyrarch_fp0_regnum(arch) + (regnum - 11);
  // From 21 up both numberings agree, 21 being xmm0 and 29 mm0, so the stabs map finishes the job.
  // Numbers 10, 19 and 20 name no register.
  if (regnum > 20)
    return i386_map_stabs_regnum(regnum);
  return no_register(arch);
}

type *i386_register_value_type(int regnum)
{
  wyrarch *arch = current_wyrarch;
  if (regnum == wyrarch_pc_regnum(arch) || regnum == wyrarch_fp_regnum(arch) ||
      regnum == wyrarch_sp_regnum(arch))
    return builtin_type_void_data_ptr;
  if (fp_data_register(arch, regnum))
    return builtin_type_i387_ext;
  if (sse_register(arch, regnum))
    return builtin_type_vec128i;
  if (mmx_register(arch, regnum))
    return builtin_type_vec64i;
  return builtin_type_int;
}

void i386_register_convert_to_virtual(int regnum, type *value_type, char *from, char *to)
{
  if (!i386_fp_regnum_p(regnum))
    not_an_fp_register(__func__);
  // Other types are not converted: a warning is given and the result is zeroed over its full
  // length, so the caller gets defined bytes and not an error.
  if (!is_float_type(value_type)) {
    report_warning("Cannot convert floating-point register value to non-floating-point type.");
    std::memset(to, 0, value_type->length);
    return;
  }
  convert_typed_floating(from, builtin_type_i387_ext, to, value_type);
}

void i386_register_convert_to_raw(type *value_type, int regnum, const char *from, char *to)
{
  if (!i386_fp_regnum_p(regnum))
    not_an_fp_register(__func__);
  if (!is_float_type(value_type)) {
    report_warning("Cannot convert non-floating-point type to floating-point register value.");
    // Ten bytes are the whole x87 register: 64 bits of significand and 16 of sign and exponent.
    std::memset(to, 0, 10);
    return;
  }
  convert_typed_floating(from, value_type, to, builtin_type_i387_ext);
}

// MMX registers name fixed physical x87 registers while st numbers count from the top of the
// stack, so the top has to be taken off. It sits in bits 11 to 13 of fstat, the register at fp0 +
// 9. With fstat 0x3000 the top is 6 and mm0 is (0 - 6 + 8) % 8 = 2, st2; the added 8 keeps the
// remainder from being negative.
int i386_mmx_to_fp_regnum(regcache *cache, int regnum)
{
  wyrarch *arch = current_wyrarch;
  std::uint64_t fstat = 0;
  regcache_raw_read_unsigned(cache, wyrarch_fp0_regnum(arch) + 9, &fstat);
  const int top = static_cast<int>((fstat >> 11) & 7);
  const int k = regnum - wyrarch_num_regs(arch);
  return wyrarch_fp0_regnum(arch) + (k - top + 8) % 8;
}

namespace {
constexpr int mmx_register_size = 8;
}

void i386_read_pseudo_register(wyrarch *arch, regcache *cache, int regnum, void *buf)
{
  if (!mmx_register(arch, regnum)) {
    regcache_raw_read(cache, regnum, buf);
    return;
  }
  // An x87 register is wider than the 8 bytes an MMX value takes, so it is read into scratch space
  // first; reading it straight into buf could overrun the caller's buffer.
  std::vector<unsigned char> scratch(static_cast<std::size_t>(largest_raw_register_size()));
  regcache_raw_read(cache, i386_mmx_to_fp_regnum(cache, regnum), scratch.data());
  std::memcpy(buf, scratch.data(), mmx_register_size);
}

void i386_write_pseudo_register(wyrarch *arch, regcache *cache, int regnum, const void *buf)
{
  if (!mmx_register(arch, regnum)) {
    regcache_raw_write(cache, regnum, buf);
    return;
  }
  const int fp_regnum = i386_mmx_to_fp_regnum(cache, regnum);
  std::vector<unsigned char> scratch(static_cast<std::size_t>(largest_raw_register_size()));
  // The old contents are read first because the MMX value replaces just the low 8 bytes; the sign
  // and exponent bytes above them are written back unchanged.
  regcache_raw_read(cache, fp_regnum, scratch.data());
  std::memcpy(scratch.data(), buf, mmx_register_size);
  regcache_raw_write(cache, fp_regnum, scratch.data());
}

// One pair of groups is shared by the i386 vectors. i386_register_in_group compares group
// pointers, so creating the pair again would leave earlier vectors holding groups that no longer
// match.
register_group *i386_sse_reggroup = nullptr;
register_group *i386_mmx_reggroup = nullptr;

void create_i386_register_groups()
{
  if (i386_sse_reggroup != nullptr)
    return;
  i386_sse_reggroup = new_register_group("sse", user_register_group);
  i386_mmx_reggroup = new_register_group("mmx", user_register_group);
}

void add_i386_register_groups(wyrarch *arch)
{
  create_i386_register_groups();
  register_group *const groups[] = {i386_sse_reggroup, i386_mmx_reggroup, reggroup_general,
                                    reggroup_float,    reggroup_all,      reggroup_save,
                                    reggroup_restore,  reggroup_vector,   reggroup_system};
  for (register_group *group : groups)
    add_arch_register_group(arch, group);
}

int i386_register_in_group(wyrarch *arch, int regnum, register_group *group)
{
  // Only named registers are in groups: unnamed numbers are not registers.
  const char *name = wyrarch_register_name(arch, regnum);
  if (name == nullptr || *name == '\0')
    return 0;
  const bool mmx = mmx_register(arch, regnum);
  // mxcsr counts as SSE and the x87 control registers as floating point, so neither turns up in
  // the general group, which takes what the three classes leave over.
  const bool sse = sse_register(arch, regnum) || mxcsr_register(arch, regnum);
  const bool fp = fp_data_register(arch, regnum) || fpu_control_register(arch, regnum);
  if (group == i386_mmx_reggroup)
    return mmx;
  if (group == i386_sse_reggroup)
    return sse;
  if (group == reggroup_vector)
    return mmx || sse;
  if (group == reggroup_float)
    return fp;
  if (group == reggroup_general)
    return !fp && !mmx && !sse;
  // Groups with no rule of their own here, such as all, save and restore, are left to the default
  // membership.
  return default_register_group_member(arch, regnum, group);
}

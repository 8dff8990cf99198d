// Values returned by i386 functions: floating values on top of the x87
// stack, others in %eax and %edx, and the rule under the
// "struct-convention" setting for which structures come back through
// memory at an address the caller passes.

#include "arch/i386/i386_tdep.h"

#include "core/errors.h"
#include "exec/regcache.h"
#include "values/builtin_types.h"
#include "values/float_conversion.h"
#include "values/types.h"

#include <cstring>
#include <vector>

namespace {

// A structure of one member is returned as that member would be.
type *returned_type(type *value_type)
{
  while (type_code(value_type) == TYPE_CODE_STRUCT && type_nfields(value_type) == 1)
    value_type = type_field_at(value_type, 0).field_type;
  return value_type;
}

std::vector<unsigned char> register_buffer()
{
  return std::vector<unsigned char>(static_cast<std::size_t>(largest_raw_register_size()));
}

}  // namespace

void i386_fetch_return_value(type *value_type, regcache *cache, void *valbuf)
{
  wyrarch *arch = current_wyrarch;
  value_type = returned_type(value_type);
  const int length = static_cast<int>(value_type->length);
  auto *out = static_cast<unsigned char *>(valbuf);

  if (type_code(value_type) == TYPE_CODE_FLT) {
    if (wyrarch_fp0_regnum(arch) <= 0) {
      report_warning("Cannot find floating-point return value.");
      std::memset(out, 0, length);
      return;
    }
    std::vector<unsigned char> st0 = register_buffer();
    regcache_raw_read(cache, wyrarch_fp0_regnum(arch), st0.data());
    convert_typed_floating(st0.data(), builtin_type_i387_ext, out, value_type);
    return;
  }

  const int eax_size = wyrarch_register_raw_size(arch, i386_eax_regnum);
  const int edx_size = wyrarch_register_raw_size(arch, i386_edx_regnum);
  std::vector<unsigned char> word = register_buffer();
  if (length <= eax_size) {
    regcache_raw_read(cache, i386_eax_regnum, word.data());
    std::memcpy(out, word.data(), length);
  } else if (length <= eax_size + edx_size) {
    regcache_raw_read(cache, i386_eax_regnum, word.data());
    std::memcpy(out, word.data(), eax_size);
    regcache_raw_read(cache, i386_edx_regnum, word.data());
    std::memcpy(out + eax_size, word.data(), length - eax_size);
  } else {
    report_internal_error(__FILE__, __LINE__, "Cannot extract return value of %d bytes long.",
                          length);
  }
}

void i386_set_return_value(type *value_type, regcache *cache, const void *valbuf)
{
  wyrarch *arch = current_wyrarch;
  value_type = returned_type(value_type);
  const int length = static_cast<int>(value_type->length);
  const auto *in = static_cast<const unsigned char *>(valbuf);

  if (type_code(value_type) == TYPE_CODE_FLT) {
    const int fp0 = wyrarch_fp0_regnum(arch);
    if (fp0 <= 0) {
      report_warning("Cannot set floating-point return value.");
      return;
    }
    std::vector<unsigned char> st0 = register_buffer();
    convert_typed_floating(in, value_type, st0.data(), builtin_type_i387_ext);
    regcache_raw_write(cache, fp0, st0.data());
    // The value is the only one on the stack: top 7, st0 valid and the
    // other seven empty.
    std::uint64_t fstat = 0;
    regcache_raw_read_unsigned(cache, fp0 + 9, &fstat);
    regcache_raw_write_unsigned(cache, fp0 + 9, fstat | 0x3800);
    regcache_raw_write_unsigned(cache, fp0 + 10, 0x3FFF);
    return;
  }

  const int eax_size = wyrarch_register_raw_size(arch, i386_eax_regnum);
  const int edx_size = wyrarch_register_raw_size(arch, i386_edx_regnum);
  if (length <= eax_size) {
    regcache_raw_write_part(cache, i386_eax_regnum, 0, length, in);
  } else if (length <= eax_size + edx_size) {
    regcache_raw_write(cache, i386_eax_regnum, in);
    regcache_raw_write_part(cache, i386_edx_regnum, 0, length - eax_size, in + eax_size);
  } else {
    report_internal_error(__FILE__, __LINE__, "Cannot store return value of %d bytes long.",
                          length);
  }
}

core_addr i386_struct_return_address(regcache *cache)
{
  std::uint64_t eax = 0;
  regcache_raw_read_unsigned(cache, i386_eax_regnum, &eax);
  return static_cast<core_addr>(eax);
}

// Registers may carry a structure of 1, 2, 4 or 8 bytes when the
// convention allows them; everything else goes through memory.
int i386_struct_return_in_memory(int, type *value_type)
{
  bool registers_allowed;
  if (struct_return_convention == reg_struct_convention)
    registers_allowed = true;
  else if (struct_return_convention == default_struct_convention)
    registers_allowed = i386_private_of(current_wyrarch)->struct_return == 1;
  else
    registers_allowed = false;
  const unsigned length = value_type->length;
  const bool fits = length == 1 || length == 2 || length == 4 || length == 8;
  return registers_allowed && fits ? 0 : 1;
}

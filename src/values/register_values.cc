// Values of registers as a frame sees them: one register in its own type,
// and a value of any type held in one register or spread over consecutive
// registers, which lives in the register cache, in memory where the frame
// saved it, or partly in each.

#include "values/value_object.h"

#include "arch/arch.h"
#include "arch/wyrarch_generic.h"
#include "core/errors.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Room for one raw register of the current architecture, and more.
std::size_t raw_register_room(std::size_t more)
{
  // At least 16 bytes are allowed for a register, however small the architecture reports its
  // largest. For an 8-byte value and a largest register of 4 bytes this gives 24.
  const int largest = program_access.largest_raw_register_size();
  return more + static_cast<std::size_t>(std::max(largest, 16));
}

struct register_place {
  int optimized = 0;
  int lval = 0;
  core_addr address = 0;
  int realnum = 0;
};

// Copies the raw bytes of the register into BUFFER, which must have room for them, and returns
// where they came from.
register_place fetch_frame_register(frame_record *frame, int regnum, unsigned char *buffer)
{
  register_place place;
  program_access.frame_register(frame, regnum, &place.optimized, &place.lval, &place.address,
                                &place.realnum, buffer);
  return place;
}

}  // namespace

value_object *register_value_in_frame(int regnum, frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  // Numbers past the real and pseudo registers are handed to value_of_builtin_reg: with 16 real
  // and 2 pseudo registers, 18 is the first of them.
  if (regnum >= wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch))
    return program_access.value_of_builtin_reg(regnum, frame);
  std::vector<unsigned char> raw(raw_register_room(0));
  const register_place place = fetch_frame_register(frame, regnum, raw.data());
  // A negative validity means there is no value to show, and the null result has to be checked by
  // the caller.
  if (program_access.register_validity(regnum) < 0)
    return nullptr;
  type *register_type = register_type_of(arch, regnum);
  value_object *v = new_value_of_type(register_type);
  const int raw_size = wyrarch_register_raw_size(arch, regnum);
  const int virtual_size = wyrarch_register_virtual_size(arch, regnum);
  // A convertible register has a raw form that differs from its virtual one, and the conversion
  // writes the value's bytes itself. Without a conversion the two sizes must be equal for a plain
  // copy to make sense.
  if (wyrarch_register_convertible(arch, regnum)) {
    wyrarch_register_convert_to_virtual(arch, regnum, register_type,
                                        reinterpret_cast<char *>(raw.data()),
                                        reinterpret_cast<char *>(value_contents_raw(v)));
  } else if (raw_size == virtual_size) {
    std::memcpy(value_contents_raw(v), raw.data(),
                std::min<std::size_t>(static_cast<std::size_t>(raw_size), v->contents_size));
  } else {
    report_internal_error("findvar", __LINE__,
                          "Register \"%s\" (%d) has conflicting raw (%d) and virtual (%d) size",
                          wyrarch_register_name(arch, regnum), regnum, raw_size, virtual_size);
  }
  v->regno = static_cast<std::int16_t>(regnum);
  // The location has to be read together with the lvalue kind, which says what sort of place it
  // names.
  v->lval_kind = static_cast<lvalue_kind>(place.lval);
  v->location = place.address;
  v->optimized_out = static_cast<std::uint8_t>(place.optimized);
  return v;
}

// A value that fits one register is taken from it directly, by conversion or copy. A longer one is
// gathered from consecutive registers, and the places of the pieces then decide its lvalue kind.
// Null is returned when a register is unavailable or the registers run out.
value_object *value_from_register(type *t, int regnum, frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  value_object *v = new_value_of_type(t);
  v->regno = static_cast<std::int16_t>(regnum);
  const int length = static_cast<int>(resolve_typedef(t)->length);
  const bool one_location = length <= wyrarch_register_virtual_size(arch, regnum);
  std::vector<unsigned char> buffer(raw_register_room(static_cast<std::size_t>(length)));

  if (one_location) {
    const register_place place = fetch_frame_register(frame, regnum, buffer.data());
    if (program_access.register_validity(regnum) == -1)
      return nullptr;
    v->optimized_out = static_cast<std::uint8_t>(place.optimized);
    v->lval_kind = static_cast<lvalue_kind>(place.lval);
    v->location = place.address;
    const int raw_size = wyrarch_register_raw_size(arch, regnum);
    if (wyrarch_convert_register_p(arch, regnum)) {
      wyrarch_register_to_value(arch, regnum, t, reinterpret_cast<char *>(buffer.data()),
                                reinterpret_cast<char *>(value_contents_raw(v)));
    } else {
      // With byte order 0 a short value sits at the end of the register: 2 bytes in a 4-byte
      // register are read from offset 2. The offset is kept in the value as well, so that it still
      // names the right bytes.
      if (wyrarch_byte_order(arch) == 0 && length < raw_size)
        v->offset = raw_size - length;
      std::memcpy(value_contents_raw(v), buffer.data() + v->offset,
                  std::min<std::size_t>(static_cast<std::size_t>(length), v->contents_size));
    }
    return v;
  }

  // The registers from REGNUM on, each in its own raw size, until the
  // value's bytes are covered.  The value lies in memory only when every
  // register went to memory right after the one before it.
  int register_storage = 0;
  int memory_storage = 0;
  bool memory_tracking = true;
  core_addr first_address = 0;
  core_addr next_address = 0;
  int optimized = 0;
  const int register_count = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  // Counts whole raw registers. A 6-byte value in 4-byte registers goes 0, 4, 8 and uses two of
  // them; the final copy takes just the first 6 bytes.
  for (int copied = 0, n = regnum; copied < length; n++) {
    const int raw_size = n < register_count ? wyrarch_register_raw_size(arch, n) : 0;
    if (raw_size <= 0)
      return nullptr;  // the registers end before the value does
    // Growing may move the buffer, so this must come before the pointer for the fetch is formed.
    if (static_cast<std::size_t>(copied + raw_size) > buffer.size())
      buffer.resize(static_cast<std::size_t>(copied + raw_size));
    const register_place place = fetch_frame_register(frame, n, buffer.data() + copied);
    optimized = place.optimized;
    if (program_access.register_validity(n) == -1)
      return nullptr;
    if (n == regnum)
      first_address = place.address;
    if (place.lval == lv_register) {
      register_storage++;
    } else {
      memory_storage++;
      // With 4-byte registers, one saved at 0x100 must be followed by one at 0x104. Any other
      // address marks the value as scattered for good.
      memory_tracking = memory_tracking && (n == regnum || place.address == next_address);
    }
    next_address = place.address + static_cast<core_addr>(raw_size);
    copied += raw_size;
  }
  // No single address describes pieces that are scattered or split between registers and memory.
  // Such a value records the frame and its first register number instead, so here the location is
  // not an address.
  if ((register_storage && memory_storage) || (memory_storage && !memory_tracking)) {
    v->lval_kind = lv_frame_register;
    v->frame_base = program_access.frame_base_of(frame);
    v->location = static_cast<core_addr>(regnum);
  } else if (memory_storage) {
    v->lval_kind = lv_memory;
    v->location = first_address;
  } else if (register_storage) {
    v->lval_kind = lv_register;
    v->location = first_address;
  } else {
    report_internal_error("findvar", __LINE__, "value_from_register: Value not stored anywhere!");
  }
  v->optimized_out = static_cast<std::uint8_t>(optimized);
  // The last register may have delivered more bytes than the value has, so the copy is limited to
  // the value's length.
  std::memcpy(value_contents_raw(v), buffer.data(),
              std::min<std::size_t>(static_cast<std::size_t>(length), v->contents_size));
  return v;
}

// Assignment: the new value cast to the target's type and stored where the
// target lives (a convenience variable or a part of one, memory, a
// register, or the registers and stack slots a frame keeps it in).  After
// memory or registers change the frame chain is rebuilt and the selected
// frame found again by its key.

#include "values/value_operations.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/observer.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cstring>
#include <vector>

namespace {

// What is stored: the bytes of FROM, or the raw register image a register
// that needs conversion takes.
struct stored_bytes {
  // Owns nothing: it points into IMAGE or into the source value's contents, so whichever holds the
  // bytes must outlive the write.
  const unsigned char *bytes;
  std::vector<unsigned char> image;
};

void write_memory_target(value_object *to, value_object *from, const stored_bytes &what,
                         type *to_type)
{
  const core_addr address = to->location + to->offset;
  int length;
  if (to->bitsize != 0) {
    // Counts the bytes from ADDRESS through the field's last bit: bitpos 6 with bitsize 5 gives
    // (11 + 7) / 8 = 2.
    length = (to->bitpos + to->bitsize + 7) / 8;
    // Must come before the read, as the buffer holds 8 bytes. A field of 58 bits at bitpos 7 would
    // need 9.
    if (length > 8)
      report_error("Can't handle bitfields which don't fit in a %d bit word.", 64);
    unsigned char buffer[8];
    // The old bytes are read first so that the neighbouring bits sharing them are written back
    // unchanged.
    program_access.read_memory(address, buffer, length);
    store_bitfield_bytes(buffer, value_to_integer(from), to->bitpos, to->bitsize);
    program_access.write_memory(address, buffer, length);
  } else {
    length = static_cast<int>(to_type->length);
    program_access.write_memory(address, what.bytes, length);
  }
  // LENGTH is by now the number of bytes really written, which for a bit-field can differ from the
  // size of its type.
  if (memory_changed_hook != nullptr)
    memory_changed_hook(address, length);
  target_changed_event();
}

// The frame whose registers hold TO: the innermost for a register, else
// the first outwards whose stack base is TO's.
frame_record *frame_holding(value_object *to)
{
  frame_record *frame = program_access.innermost_frame();
  // A value of kind lv_register skips the walk and uses the innermost frame. For a frame register
  // the walk may run off the outermost frame, which leaves null and means the frame is gone.
  if (to->lval_kind == lv_frame_register)
    while (frame != nullptr && program_access.frame_base_of(frame) != to->frame_base)
      frame = program_access.get_prev_frame(frame);
  if (frame == nullptr)
    report_error("Value being assigned to is no longer active.");
  return frame;
}

void write_register_target(value_object *to, value_object *from, const stored_bytes &what,
                           type *to_type)
{
  wyrarch *arch = current_wyrarch;
  frame_record *frame = frame_holding(to);
  int regnum = to->lval_kind == lv_register ? to->regno : value_frame_regnum(to);
  const int register_count = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  // Checks the number at each use, so the loops below, which step from register to register, stop
  // with an error instead of running past the last one.
  auto raw_size = [&](int r) {
    if (r < 0 || r >= register_count)
      report_error("Value being assigned to is no longer active.");
    return wyrarch_register_raw_size(arch, r);
  };
  int byte_offset = to->offset;
  // Moves to the register where the value really begins. With 4-byte registers an offset of 10
  // becomes 6, then 2: two registers further on, at byte 2.
  while (byte_offset >= raw_size(regnum)) {
    byte_offset -= raw_size(regnum);
    regnum++;
  }
  // Counted from the start of the first register, not of the value. Byte offset 2 and a 4-byte
  // type give 6, so two 4-byte registers are read.
  const int covered = to->bitsize != 0 ? byte_offset + (to->bitpos + to->bitsize + 7) / 8
                                       : byte_offset + static_cast<int>(to_type->length);

  std::vector<unsigned char> buffer;
  const int first = regnum;
  // Whole registers are gathered, so the bytes around the value keep their contents when the
  // registers are written back.
  for (int r = first; static_cast<int>(buffer.size()) < covered; r++) {
    const std::size_t at = buffer.size();
    buffer.resize(at + static_cast<std::size_t>(raw_size(r)));
    program_access.read_frame_register_bytes(frame, r, buffer.data() + at);
  }
  if (to->bitsize != 0) {
    if ((to->bitpos + to->bitsize + 7) / 8 > 8)
      report_error("Can't handle bitfields which don't fit in a %d bit word.", 64);
    store_bitfield_bytes(buffer.data() + byte_offset, value_to_integer(from), to->bitpos,
                         to->bitsize);
  } else {
    std::memcpy(buffer.data() + byte_offset, what.bytes, to_type->length);
  }

  // Receives the register's present contents, which are not used; the query below is made for the
  // location. The size falls back to 16 when no largest size is known, and the loop enlarges it
  // when a register needs more.
  std::vector<unsigned char> scratch(static_cast<std::size_t>(
      program_access.largest_raw_register_size() > 0 ? program_access.largest_raw_register_size()
                                                     : 16));
  int done = 0;
  for (int r = first; done < static_cast<int>(buffer.size()); r++) {
    const int size = raw_size(r);
    if (static_cast<std::size_t>(size) > scratch.size())
      scratch.resize(static_cast<std::size_t>(size));
    int optimized = 0;
    int lval = 0;
    core_addr address = 0;
    int realnum = -1;
    // In an outer frame a register may have been saved on the stack or may still sit in a real
    // register, perhaps under another number. The write therefore goes to the place reported here,
    // not to R.
    program_access.frame_register(frame, r, &optimized, &lval, &address, &realnum, scratch.data());
    if (optimized)
      report_error("Attempt to assign to a value that was optimized out.");
    if (lval == lv_memory)
      program_access.write_memory(address, buffer.data() + done, size);
    else if (lval == lv_register)
      program_access.write_register(realnum, buffer.data() + done);
    else
      report_error("Attempt to assign to an unmodifiable value.");
    done += size;
  }
  // The hook is given -1 instead of a register number, however many registers were written.
  if (register_changed_hook != nullptr)
    register_changed_hook(-1);
  target_changed_event();
}

// A bit-field assignment's value: the stored bits, read back as the field
// reads them.
value_object *bits_as_stored(value_object *from, type *to_type, int bitsize)
{
  auto bits = static_cast<std::uint64_t>(value_to_integer(from));
  // BITSIZE must be from 1 to 63, which the caller checks, or the shifts are undefined. For a
  // 3-bit field, 9 is stored as 1. The bits of 5 are 101: an unsigned field reads 5, but a signed
  // one has its top bit set and reads -3.
  bits &= (std::uint64_t{1} << bitsize) - 1;
  if (!type_unsigned(to_type) && (bits & (std::uint64_t{1} << (bitsize - 1))) != 0)
    bits |= ~((std::uint64_t{1} << bitsize) - 1);
  return value_from_integer(to_type, static_cast<std::int64_t>(bits));
}

}  // namespace

value_object *assign_value(value_object *to, value_object *from)
{
  if (!to->modifiable)
    report_error("Left operand of assignment is not a modifiable lvalue.");
  to = follow_reference(to);
  // A convenience variable takes on the type of what is assigned to it, so its new value is only
  // coerced. Other targets keep their type and the value is cast to it.
  if (to->lval_kind != lv_convenience)
    from = cast_value(to->type, from);
  else
    from = usual_coercions(from);
  type *to_type = resolve_typedef(to->type);

  stored_bytes what{nullptr, {}};
  wyrarch *arch = current_wyrarch;
  // A negative regno means no register is involved. The conversion starts from the type FROM has
  // after the cast above.
  if (to->regno >= 0 && wyrarch_convert_register_p(arch, to->regno)) {
    what.image.resize(static_cast<std::size_t>(wyrarch_register_raw_size(arch, to->regno)));
    wyrarch_value_to_register(arch, resolve_typedef(from->type), to->regno,
                              reinterpret_cast<const char *>(value_contents(from)),
                              reinterpret_cast<char *>(what.image.data()));
    what.bytes = what.image.data();
  } else {
    what.bytes = value_contents(from);
  }

  // The key is taken before anything is written, since the write may change what the frame chain
  // is built from and the frame record itself may not survive the rebuild.
  const frame_key selected = program_access.frame_id_of_frame(program_access.selected_frame());

  switch (to->lval_kind) {
  // Returns at once with the variable's value as read back, because no target state changed and
  // the frames need no rebuilding.
  case lv_convenience: {
    set_convenience_var(to->location_var, from);
    value_object *result = convenience_var_value(to->location_var);
    result = change_enclosing_type(result, from->enclosing_type);
    result->embedded_offset = from->embedded_offset;
    result->pointed_to_offset = from->pointed_to_offset;
    return result;
  }
  case lv_convenience_part:
    set_convenience_var_part(to->location_var, to->offset, to->bitpos, to->bitsize, from);
    break;
  case lv_memory:
    write_memory_target(to, from, what, to_type);
    break;
  case lv_register:
  case lv_frame_register:
    write_register_target(to, from, what, to_type);
    break;
  default:
    report_error("Left operand of assignment is not an lvalue.");
  }

  if (to->lval_kind == lv_memory || to->lval_kind == lv_register ||
      to->lval_kind == lv_frame_register) {
    // Frames are worked out from memory and registers, so they may be stale after the write. When
    // no frame has the old key, no selection is made here.
    program_access.rebuild_frame_chain();
    if (frame_record *frame = program_access.find_frame_with_id(selected))
      program_access.set_selected_frame(frame);
  }

  // The result must show what the field can hold, not what was assigned. A full 64-bit field loses
  // nothing and would make the mask's shift undefined.
  if (to->bitsize > 0 && to->bitsize < 64)
    from = bits_as_stored(from, to_type, to->bitsize);

  // The result starts as a duplicate of the target and then takes the new contents, with the
  // dynamic type details coming from FROM.
  value_object *result = duplicate_value(to);
  result->type = to_type;
  result = change_enclosing_type(result, from->enclosing_type);
  result->embedded_offset = from->embedded_offset;
  result->pointed_to_offset = from->pointed_to_offset;
  // The two buffers may differ in size, so the shorter one limits the copy.
  const std::size_t length = result->contents_size < from->contents_size ? result->contents_size
                                                                         : from->contents_size;
  std::memcpy(result->contents, value_contents_all(from), length);
  // Without this, a lazy target would make the result fetch its bytes again over those just
  // copied.
  result->lazy = 0;
  return result;
}

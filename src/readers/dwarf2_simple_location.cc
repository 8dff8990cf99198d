// The simple location decoder: reduces the location expressions that name
// a fixed place (an address, a register, a register or the frame base plus
// an offset, a member offset) to one value, with flags telling which kind
// of place it is.  Anything richer is left to the expression machine.

#include "readers/dwarf2.h"

#include "symtab/objfiles.h"

namespace {

// Runs a small stack machine over a location expression and returns the top entry. The number
// alone is ambiguous, so global flags tell whether it is a register number, an offset from a
// register or a plain value; a caller must read them before the next decoding resets them. The
// frame base globals flow the other way: read_frame_base sets them for a function, and DW_OP_fbreg
// consumes them here. Member offsets take the same route when they are given as a block.
constexpr int simple_stack_size = 64;

}  // namespace

bool loc_in_register;
bool loc_register_relative;
// Meaningful only while loc_register_relative is set; it is not cleared between calls.
int loc_base_register;
bool loc_dereferenced;
// Register 0 is a valid base, so -1 stands for none.
int fb_register = -1;
std::int32_t fb_offset;

core_addr decode_location_simple(const attr_block *blk, objfile *file, const unit_header &header)
{
  loc_in_register = false;
  loc_register_relative = false;
  loc_dereferenced = false;
  // An empty expression yields 0 with the three flags clear, which looks the same as address 0.
  if (blk == nullptr || blk->size == 0)
    return 0;

  kaz_file *kfile = file->obkaz;
  // The bottom entry is 0 and stays: an expression that would pop it, or
  // push past the top, is more than this decoder reduces.
  core_addr stack[simple_stack_size];
  int top = 0;
  stack[0] = 0;
  bool too_complex = false;
  auto push = [&](core_addr value) {
    // top is the index of the last entry, so 63 values fit above the bottom zero and the next push
    // is refused.
    if (top + 1 >= simple_stack_size) {
      too_complex = true;
      return;
    }
    stack[++top] = value;
  };

  dwarf2_cursor c = cursor_over(blk->data, blk->data + blk->size);
  while (c.remaining() > 0 && !too_complex) {
    std::uint8_t op = get_u8(kfile, c);
    // Taken after the opcode and before its operands, so it is true when the opcode is the final
    // byte.
    bool last = c.remaining() == 0;
    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      push(op - DW_OP_lit0);
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      loc_in_register = true;
      push(op - DW_OP_reg0);
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      loc_register_relative = true;
      loc_base_register = op - DW_OP_breg0;
      // For DW_OP_breg5 with operand -8 the base is register 5 and -8 is pushed. The cast wraps it
      // to a large unsigned value, and later additions still come out right.
      std::int32_t offset = get_sleb128(c);
      if (!c.overrun)
        push(static_cast<core_addr>(offset));
    } else {
      switch (op) {
      case DW_OP_regx: {
        loc_in_register = true;
        std::uint32_t reg = get_uleb128(c);
        // A truncated operand reads as 0, which would pass for a real value, so nothing is pushed
        // after an overrun.
        if (!c.overrun)
          push(reg);
        break;
      }
      case DW_OP_bregx: {
        loc_register_relative = true;
        loc_base_register = static_cast<int>(get_uleb128(c));
        std::int32_t offset = get_sleb128(c);
        if (!c.overrun)
          push(static_cast<core_addr>(offset));
        break;
      }
      case DW_OP_fbreg: {
        std::int32_t offset = get_sleb128(c);
        if (c.overrun)
          break;
        push(static_cast<core_addr>(offset));
        // If the push was refused, top still names an older entry, which must not receive the
        // frame offset.
        if (too_complex)
          break;
        if (fb_register >= 0) {
          loc_register_relative = true;
          loc_base_register = fb_register;
          // With a frame base of register 5 plus 16, operand -20 becomes -4 from register 5.
          stack[top] += static_cast<core_addr>(fb_offset);
        } else {
          dwarf2_complaint("DW_AT_frame_base missing for DW_OP_fbreg");
        }
        break;
      }
      case DW_OP_addr: {
        core_addr address = read_address(kfile, c, header);
        if (!c.overrun)
          push(address);
        break;
      }
      case DW_OP_const1u: {
        std::uint8_t v = get_u8(kfile, c);
        if (!c.overrun)
          push(v);
        break;
      }
      case DW_OP_const1s: {
        std::int8_t v = get_s8(kfile, c);
        if (!c.overrun)
          push(static_cast<core_addr>(v));
        break;
      }
      case DW_OP_const2u: {
        std::uint16_t v = get_u16(kfile, c);
        if (!c.overrun)
          push(v);
        break;
      }
      case DW_OP_const2s: {
        std::int16_t v = get_s16(kfile, c);
        if (!c.overrun)
          push(static_cast<core_addr>(v));
        break;
      }
      case DW_OP_const4u: {
        std::uint32_t v = get_u32(kfile, c);
        if (!c.overrun)
          push(v);
        break;
      }
      case DW_OP_const4s: {
        std::int32_t v = get_s32(kfile, c);
        if (!c.overrun)
          push(static_cast<core_addr>(v));
        break;
      }
      case DW_OP_constu: {
        std::uint32_t v = get_uleb128(c);
        if (!c.overrun)
          push(v);
        break;
      }
      case DW_OP_consts: {
        std::int32_t v = get_sleb128(c);
        if (!c.overrun)
          push(static_cast<core_addr>(v));
        break;
      }
      case DW_OP_dup:
        push(stack[top]);
        break;
      case DW_OP_plus:
      case DW_OP_minus:
        if (top < 1) {
          too_complex = true;
          break;
        }
        // The entry below the top is the left operand.
        stack[top - 1] = op == DW_OP_plus ? stack[top - 1] + stack[top] : stack[top - 1] - stack[top];
        top--;
        break;
      case DW_OP_plus_uconst: {
        std::uint32_t v = get_uleb128(c);
        // Adds in place without a push. In a member location this is often the sole operation:
        // operand 12 on the bottom zero gives offset 12.
        if (!c.overrun)
          stack[top] += v;
        break;
      }
      case DW_OP_deref:
      case DW_OP_ZUB_push_tls_address:
        // No memory is read: the value stays the address to load from, and the flag tells the
        // caller so. Further operations would need the loaded value, hence the complaint unless
        // this one is last.
        if (op == DW_OP_deref)
          loc_dereferenced = true;
        if (!last)
          complain_location_too_complex();
        break;
      default:
        dwarf2_complaint("unsupported stack op: '%s'", op_name_of(op));
        // Gives back what has been reduced so far, with the flags as they stand.
        return stack[top];
      }
    }
    // Ends the loop on a truncated operand; the entry that was on top before it is still returned,
    // after a complaint.
    if (c.overrun)
      too_complex = true;
  }
  if (too_complex)
    complain_location_too_complex();
  return stack[top];
}

core_addr decode_member_location(const die_attribute *attr, objfile *file,
                                 const unit_header &header)
{
  // A member without a location attribute sits at offset 0, as the members of a union do.
  if (attr == nullptr)
    return 0;
  // The decoder's bottom zero takes the place of the object's address, so the result is the offset
  // within the object.
  if (const attr_block *blk = attribute_block(attr))
    return decode_location_simple(blk, file, header);
  // A constant form holds the offset itself.
  std::uint32_t offset = 0;
  attribute_number(attr, &offset);
  return offset;
}

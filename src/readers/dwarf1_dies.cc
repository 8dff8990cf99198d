// DWARF 1 DIEs: their length and tag, the attributes the reader keeps
// (each form's size from the low four bits of its code), integers in the
// file's byte order, a DIE's extent, location atoms and the unit language.
// Every read stays inside the DIE, and the DIE inside the image.

#include "readers/dwarf1.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/objfiles.h"
#include "symtab/symfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Turns raw bytes of the current image into dwarf1_die_info records and the values derived from
// them. A caller runs dwarf1_die_basics first, which clears the record and finds its length and
// tag, then dwarf1_die_attributes, which sizes each value before storing it; the extent, location
// and element readers work from the fields so filled. Text and block fields point into the image
// instead of copying it, so a record is usable only while those bytes stay in memory. The image
// pointer, its size and offset, dwarf1_objfile and dwarf1_base_address must be set before the
// first DIE is read.
const unsigned char *dwarf1_image;
std::uint32_t dwarf1_image_size;
std::uint32_t dwarf1_image_offset;
objfile *dwarf1_objfile;
core_addr dwarf1_base_address;
int dwarf1_language;
const language_definition *dwarf1_language_record;
int dwarf1_die_count;
type *dwarf1_fundamental_types[dwarf1_fundamental_type_count];
std::vector<type *> dwarf1_user_types;

namespace {

// Slot 0 holds the starting zero, so 63 pushes fit and the 64th is refused.
constexpr int location_stack_size = 64;

// OP_REG through OP_CONST must stay consecutive: dwarf1_location_value tests that range to decide
// whether an operand follows the atom.
enum location_atom : std::uint8_t {
  OP_end = 0,
  OP_REG = 1,
  OP_BASEREG = 2,
  OP_ADDR = 3,
  OP_CONST = 4,
  OP_DEREF2 = 5,
  OP_DEREF4 = 6,
  OP_ADD = 7,
};

// The target's long, in bytes: enumerator values, bounds and operands.
int long_size()
{
  return wyrarch_long_bit(current_wyrarch) / 8;
}

// Width of FORM_ADDR values. It follows current_wyrarch, so the architecture must be selected
// before DIEs are read.
int pointer_size()
{
  return wyrarch_ptr_bit(current_wyrarch) / 8;
}

const unsigned char *image_end()
{
  return dwarf1_image + dwarf1_image_size;
}

// The size of an attribute's value at AT, its length fields included; -1
// when it cannot be known.  ROOM is what the DIE has left.
long attribute_size(const dwarf1_die_info &die, unsigned code, const unsigned char *at,
                    std::size_t room)
{
  // The form alone decides the size, so attributes the reader does not keep can still be stepped
  // over. AT_name, 0x0038, gives 8, a string; AT_low_pc, 0x0111, gives 1, an address.
  switch (code & 0xf) {
  case FORM_ADDR:
    return pointer_size();
  case FORM_REF:
  case FORM_DATA4:
    return 4;
  case FORM_BLOCK2:
    // A stored length of 5 gives 7, the length field included. With under 2 bytes left the length
    // is not read; the answer 2 exceeds ROOM, and the caller's overrun test ends the attributes.
    return room < 2 ? 2 : 2 + static_cast<long>(dwarf1_target_integer(die, at, 2, false));
  case FORM_BLOCK4:
    return room < 4 ? 4 : 4 + static_cast<long>(dwarf1_target_integer(die, at, 4, false));
  case FORM_DATA2:
    return 2;
  case FORM_DATA8:
    return 8;
  case FORM_STRING: {
    const void *nul = std::memchr(at, 0, room);
    // Text without a terminator inside the DIE is reported one byte larger than ROOM, so the
    // caller rejects it. "ab" with its NUL counts 3.
    return nul == nullptr ? static_cast<long>(room) + 1
                          : static_cast<const unsigned char *>(nul) - at + 1;
  }
  default:
    dwarf1_die_complaint(die, "unknown attribute form (0x%x)", code & 0xf);
    return -1;
  }
}

// Reads the length without a bounds test of its own: the caller has already checked, through
// attribute_size, that the length field and the whole block lie inside the DIE.
dwarf1_block block_at(const dwarf1_die_info &die, const unsigned char *at, unsigned code)
{
  int length_size = (code & 0xf) == FORM_BLOCK4 ? 4 : 2;
  auto size = static_cast<std::uint32_t>(dwarf1_target_integer(die, at, length_size, false));
  return {at + length_size, size};
}

void keep_attribute(dwarf1_die_info *die, unsigned code, const unsigned char *at)
{
  const dwarf1_die_info &d = *die;
  auto text = reinterpret_cast<const char *>(at);
  // Matches the whole code, form bits included. A known attribute in another form falls to the
  // default and is dropped, which is what lets each case read a fixed width.
  switch (code) {
  case AT_sibling:
    die->at_sibling = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    break;
  case AT_location:
    die->at_location = block_at(d, at, code);
    break;
  case AT_name:
    die->at_name = text;
    break;
  case AT_fund_type:
    die->at_fund_type = static_cast<std::uint16_t>(dwarf1_target_integer(d, at, 2, false));
    break;
  case AT_mod_fund_type:
    die->at_mod_fund_type = block_at(d, at, code);
    break;
  case AT_user_def_type:
    die->at_user_def_type = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    break;
  case AT_mod_u_d_type:
    die->at_mod_u_d_type = block_at(d, at, code);
    break;
  case AT_ordering:
    die->at_ordering = static_cast<std::uint16_t>(dwarf1_target_integer(d, at, 2, false));
    break;
  case AT_subscr_data:
    die->at_subscr_data = block_at(d, at, code);
    break;
  case AT_byte_size:
    die->at_byte_size = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    // The flag tells a stored size of zero from a missing attribute, since the field itself starts
    // at zero.
    die->has_at_byte_size = true;
    break;
  case AT_bit_offset:
    die->at_bit_offset = static_cast<std::uint16_t>(dwarf1_target_integer(d, at, 2, false));
    break;
  case AT_bit_size:
    die->at_bit_size = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    break;
  case AT_element_list:
    die->at_element_list = block_at(d, at, code);
    die->short_element_list = true;
    break;
  case AT_element_list_long:
    die->at_element_list = block_at(d, at, code);
    break;
  case AT_stmt_list:
    die->at_stmt_list = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    die->has_at_stmt_list = true;
    break;
  case AT_low_pc:
    // Relocated as it is stored, so users of at_low_pc and at_high_pc must not add the base
    // address again.
    die->at_low_pc = static_cast<core_addr>(dwarf1_target_integer(d, at, pointer_size(), false)) +
                     dwarf1_base_address;
    die->has_at_low_pc = true;
    break;
  case AT_high_pc:
    die->at_high_pc = static_cast<core_addr>(dwarf1_target_integer(d, at, pointer_size(), false)) +
                      dwarf1_base_address;
    break;
  case AT_language:
    die->at_language = static_cast<std::uint32_t>(dwarf1_target_integer(d, at, 4, false));
    break;
  case AT_comp_dir: {
    // Keeps what follows the last colon: "host:/src" becomes "/src", and text without a colon is
    // kept whole.
    const char *colon = std::strrchr(text, ':');
    die->at_comp_dir = colon != nullptr ? colon + 1 : text;
    break;
  }
  case AT_producer:
    die->at_producer = text;
    break;
  case AT_prototyped:
    die->at_prototyped = text;
    break;
  default:
    break;
  }
}

}  // namespace

void dwarf1_complaint(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vcomplaint(&symfile_complaints, nullptr, 0, fmt, args);
  va_end(args);
}

void dwarf1_die_complaint(const dwarf1_die_info &die, const char *fmt, ...)
{
  // The caller's text is formatted first so that it can follow the DIE prefix as one string;
  // anything beyond 511 characters is cut off.
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  dwarf1_complaint("DIE @ 0x%x \"%s\", %s", die.die_ref, die.at_name != nullptr ? die.at_name : "",
                   text);
}

// DIE serves only to label the complaint about an unsupported size, so a caller without one may
// pass a blank record. That case yields 0.
std::int64_t dwarf1_target_integer(const dwarf1_die_info &die, const unsigned char *at, int size,
                                   bool is_signed)
{
  const kaz_target_vector *vector = dwarf1_objfile->obkaz->file_vector;
  switch (size) {
  case 1:
    return is_signed ? static_cast<std::int8_t>(*at) : *at;
  case 2:
    return is_signed ? vector->load16_signed(at) : vector->load16(at);
  case 4:
    return is_signed ? vector->load32_signed(at) : vector->load32(at);
  case 8:
    return is_signed ? vector->load64_signed(at) : static_cast<std::int64_t>(vector->load64(at));
  default:
    dwarf1_die_complaint(die, "no kaz support for %d byte data object", size);
    return 0;
  }
}

void dwarf1_die_basics(dwarf1_die_info *die, const unsigned char *pos)
{
  *die = dwarf1_die_info{};
  // Position and reference are set before the length is checked, because the complaint below
  // prints the reference.
  die->position = pos;
  // Section offset, not image offset: with an image that starts at 0x200, a DIE 0x10 bytes in gets
  // 0x210.
  die->die_ref = dwarf1_image_offset + static_cast<std::uint32_t>(pos - dwarf1_image);
  std::size_t room = static_cast<std::size_t>(image_end() - pos);
  std::int64_t length = room >= 4 ? dwarf1_target_integer(*die, pos, 4, false) : 0;
  // A length must cover its own 4 bytes and stay inside the image. Zero is stored otherwise, and
  // callers must test for it, since the start of the next DIE is then unknown.
  if (length < 4 || static_cast<std::uint64_t>(length) > room) {
    dwarf1_die_complaint(*die, "malformed DIE, bad length (%ld bytes)", static_cast<long>(length));
    die->length = 0;
    return;
  }
  die->length = static_cast<std::uint32_t>(length);
  // A DIE of 4 or 5 bytes has no room for a tag and counts as padding.
  die->tag = length < 6 ? std::uint16_t{TAG_padding}
                        : static_cast<std::uint16_t>(dwarf1_target_integer(*die, pos + 4, 2, false));
}

void dwarf1_die_attributes(dwarf1_die_info *die)
{
  dwarf1_die_count++;
  const unsigned char *end = die->position + die->length;
  // Skips the 4-byte length and the 2-byte tag. DIE must have come through dwarf1_die_basics with
  // a good length.
  const unsigned char *at = die->position + 6;
  while (end - at >= 2) {
    auto code = static_cast<unsigned>(dwarf1_target_integer(*die, at, 2, false));
    at += 2;
    auto room = static_cast<std::size_t>(end - at);
    long size = attribute_size(*die, code, at, room);
    // Without a size the next attribute cannot be found. Those already stored are kept.
    if (size < 0) {
      dwarf1_die_complaint(*die, "unknown attribute length, skipped remaining attributes");
      return;
    }
    // A value, block or text that runs past the DIE ends the attributes.
    if (static_cast<std::size_t>(size) > room) {
      dwarf1_die_complaint(*die, "attribute 0x%x runs past the end of the DIE, skipped "
                                 "remaining attributes",
                           code);
      return;
    }
    keep_attribute(die, code, at);
    at += size;
  }
}

const unsigned char *dwarf1_die_extent_end(const dwarf1_die_info &die)
{
  // Used when there is no sibling: the extent then holds no children, and DIEs that follow are
  // walked as peers.
  const unsigned char *own_end = die.position + die.length;
  if (die.at_sibling == 0)
    return own_end;
  std::uint64_t offset = die.at_sibling;
  // The reference is relative to the section, so the image's offset is taken off. The image's end
  // itself is accepted, as the last DIE's sibling may point there: with offset 0x200 and size
  // 0x100, 0x300 passes and 0x301 does not.
  if (offset > dwarf1_image_offset && offset - dwarf1_image_offset <= dwarf1_image_size) {
    const unsigned char *sibling = dwarf1_image + (offset - dwarf1_image_offset);
    // A sibling at or before the DIE would send the walk backwards and could loop forever.
    if (sibling > die.position)
      return sibling;
  }
  dwarf1_die_complaint(die, "reference to DIE (0x%x) outside compilation unit", die.at_sibling);
  return own_end;
}

// Runs the location atoms on a small stack and returns its top, with flags that say how to read
// the number: a register, an offset from basereg, or an address when none is set. For OP_BASEREG
// 5, OP_CONST 8, OP_ADD the result is 8 with offreg set and basereg 5.
core_addr dwarf1_location_value(dwarf1_die_info *die)
{
  const dwarf1_block &loc = die->at_location;
  std::int64_t stack[location_stack_size];
  int top = 0;
  stack[0] = 0;
  // Stays true for an empty block; the first atom clears it.
  die->optimized_out = true;
  int operand_size = long_size();
  const unsigned char *at = loc.data;
  const unsigned char *end = loc.data + loc.size;
  // Gives up on the whole expression: the flags are reset so that a half-evaluated location reads
  // as optimized out, not as a register or an offset.
  auto too_complex = [&] {
    dwarf1_die_complaint(*die, "location expression too complex");
    die->optimized_out = true;
    die->isreg = false;
    die->offreg = false;
    return 0;
  };
  while (at < end) {
    std::uint8_t atom = *at++;
    die->optimized_out = false;
    if (atom == OP_end)
      break;
    std::int64_t operand = 0;
    if (atom >= OP_REG && atom <= OP_CONST) {
      if (end - at < operand_size)
        return too_complex();
      operand = dwarf1_target_integer(*die, at, operand_size, true);
      at += operand_size;
    }
    switch (atom) {
    case OP_REG:
    case OP_BASEREG:
    case OP_ADDR:
    case OP_CONST:
      if (top + 1 >= location_stack_size)
        return too_complex();
      if (atom == OP_REG) {
        die->isreg = true;
        stack[++top] = wyrarch_dwarf_reg_to_regnum(current_wyrarch, static_cast<int>(operand));
      } else if (atom == OP_BASEREG) {
        die->offreg = true;
        die->basereg = static_cast<std::uint16_t>(operand);
        // Pushes zero in place of the register's contents, which are not known here, so that a
        // later OP_ADD leaves just the offset.
        stack[++top] = 0;
      } else {
        stack[++top] = operand;
      }
      break;
    case OP_DEREF2:
      dwarf1_die_complaint(*die, "OP_DEREF2 address 0x%lx not handled",
                           static_cast<unsigned long>(stack[top]));
      break;
    case OP_DEREF4:
      dwarf1_die_complaint(*die, "OP_DEREF4 address 0x%lx not handled",
                           static_cast<unsigned long>(stack[top]));
      break;
    case OP_ADD:
      // One pushed value is enough, as it is added to the zero in slot 0.
      if (top < 1)
        return too_complex();
      stack[top - 1] += stack[top];
      top--;
      break;
    default:
      break;
    }
  }
  return static_cast<core_addr>(stack[top]);
}

void dwarf1_read_elements(const dwarf1_die_info &die,
                          const std::function<void(std::int32_t, const char *)> &body)
{
  const dwarf1_block &list = die.at_element_list;
  int value_size = long_size();
  const unsigned char *at = list.data;
  const unsigned char *end = list.data + list.size;
  // Needs at least one byte beyond the value for the name's terminator. The null test covers a DIE
  // without an element list.
  while (at != nullptr && end - at > value_size) {
    // Narrowed to 32 bits even where the target's long has 8 bytes.
    auto value = static_cast<std::int32_t>(dwarf1_target_integer(die, at, value_size, true));
    at += value_size;
    const void *nul = std::memchr(at, 0, static_cast<std::size_t>(end - at));
    // Elements before the damaged one have already reached BODY.
    if (nul == nullptr) {
      dwarf1_die_complaint(die, "element list runs past its block");
      return;
    }
    body(value, reinterpret_cast<const char *>(at));
    at = static_cast<const unsigned char *>(nul) + 1;
  }
}

void dwarf1_set_language(std::uint32_t language, const char *file_name)
{
  switch (language) {
  case 1:
  case 2:
    dwarf1_language = language_c;
    break;
  case 4:
    dwarf1_language = language_cplus;
    break;
  case 7:
  case 8:
    dwarf1_language = language_fortran;
    break;
  case 10:
    dwarf1_language = language_m2;
    break;
  // These codes give an unknown language even when the file name would suggest one. The name is
  // consulted only for codes outside 1 to 10, among them the 0 left by a missing AT_language.
  case 3:
  case 5:
  case 6:
  case 9:
    dwarf1_language = language_unknown;
    break;
  default:
    dwarf1_language = file_name != nullptr ? language_of_file_name(file_name) : language_unknown;
    break;
  }
  dwarf1_language_record = language_record_for_id(static_cast<language_id>(dwarf1_language));
  if (dwarf1_language_record == nullptr)
    dwarf1_language_record = language_record_for_id(language_unknown);
}

// The x87 registers of the current register cache against the memory
// images of FSAVE and FXSAVE.  Both images keep the data registers in
// stack order; FXSAVE abridges the tag word to one bit per register.

#include "arch/i386/i387_tdep.h"

#include "arch/arch.h"
#include "arch/i386/i387_fields.h"
#include "exec/regcache.h"
#include "exec/target_memory.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Where a register lives in an image and how wide its field is.
struct image_slot {
  int offset;
  int width;
};

// Indexed by register number - fp0_regnum: st0 ... st7, then fctrl ... fop.
constexpr image_slot fsave_slots[] = {
    {28, 10}, {38, 10}, {48, 10}, {58, 10}, {68, 10}, {78, 10}, {88, 10}, {98, 10},
    {0, 2},   {4, 2},   {8, 2},   {16, 2},  {12, 4},  {24, 2},  {20, 4},  {18, 2},
};

// The same, then xmm0 ... xmm7 and mxcsr.
constexpr image_slot fxsave_slots[] = {
    {32, 10},  {48, 10},  {64, 10},  {80, 10},  {96, 10},  {112, 10}, {128, 10}, {144, 10}, {0, 2},
    {2, 2},    {4, 2},    {12, 2},   {8, 4},    {20, 2},   {16, 4},   {6, 2},    {160, 16}, {176, 16},
    {192, 16}, {208, 16}, {224, 16}, {240, 16}, {256, 16}, {272, 16}, {24, 4},
};

constexpr unsigned fop_mask = 0x7ff;

// How many registers from fp0_regnum an image of SLOTS covers.
int covered_registers(int slot_count)
{
  return slot_count > 16 && i387_vector_has_sse() ? slot_count : 16;
}

// A control register with a 16-bit field and a 32-bit register.
bool is_short_control(int offset)
{
  return offset >= i387_fctrl_offset && offset != i387_fioff_offset && offset != i387_fooff_offset &&
         offset < i387_xmm0_offset;
}

int register_size(int regnum)
{
  return wyrarch_register_raw_size(current_wyrarch, regnum);
}

// The register's bytes from IMAGE: copied as they stand, or a 16-bit field
// zero-extended (the opcode to its 11 bits).
void supply_register(int offset, const image_slot &slot, const unsigned char *image)
{
  const int regnum = i387_fp0_regnum() + offset;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(register_size(regnum)) + 16, 0);
  if (is_short_control(offset)) {
    std::uint32_t value = i387_read_le(image + slot.offset, 2);
    if (offset == i387_fop_offset)
      value &= fop_mask;
    store_target_unsigned(bytes.data(), 4, value);
  } else {
    std::memcpy(bytes.data(), image + slot.offset, slot.width);
  }
  fill_register_from_target(regnum, bytes.data());
}

void collect_register(int offset, const image_slot &slot, unsigned char *image)
{
  const int regnum = i387_fp0_regnum() + offset;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(register_size(regnum)) + 16, 0);
  copy_register_out(regnum, bytes.data());
  if (!is_short_control(offset)) {
    std::memcpy(image + slot.offset, bytes.data(), slot.width);
    return;
  }
  std::uint32_t value = static_cast<std::uint32_t>(extract_target_unsigned(bytes.data(), 4)) & 0xffff;
  if (offset == i387_fop_offset)
    value = (i387_read_le(image + slot.offset, 2) & ~fop_mask) | (value & fop_mask);
  i387_write_le(image + slot.offset, 2, value);
}

void supply_image(const unsigned char *image, const image_slot *slots, int slot_count)
{
  const int count = covered_registers(slot_count);
  for (int offset = 0; offset < count; offset++) {
    if (image == nullptr)
      fill_register_from_target(i387_fp0_regnum() + offset, nullptr);
    else
      supply_register(offset, slots[offset], image);
  }
}

// Every register of the image but the one at SKIPPED (-1: none), or only
// REGNUM.
void collect_image(unsigned char *image, int regnum, const image_slot *slots, int slot_count,
                   int skipped = -1)
{
  const int count = covered_registers(slot_count);
  for (int offset = 0; offset < count; offset++)
    if (offset != skipped && (regnum == -1 || regnum == i387_fp0_regnum() + offset))
      collect_register(offset, slots[offset], image);
}

// The full tag word from the abridged byte: an empty register stays
// empty, any other is classified from the value stored for it.
std::uint32_t expand_abridged_tags(const unsigned char *image)
{
  const unsigned abridged = image[fxsave_slots[i387_ftag_offset].offset];
  const int top = i387_top_of(i387_read_le(image + fxsave_slots[i387_fstat_offset].offset, 2));
  std::uint32_t tags = 0;
  for (int physical = 7; physical >= 0; physical--) {
    int tag = 3;
    if ((abridged >> physical) & 1) {
      const int stack_slot = (physical - top + 8) % 8;
      tag = classify_i387_value(image + fxsave_slots[stack_slot].offset);
    }
    tags |= static_cast<std::uint32_t>(tag) << (2 * physical);
  }
  return tags;
}

}  // namespace

void supply_fsave_image(const unsigned char *image)
{
  supply_image(image, fsave_slots, std::size(fsave_slots));
}

void collect_fsave_image(unsigned char *image, int regnum)
{
  collect_image(image, regnum, fsave_slots, std::size(fsave_slots));
}

void supply_fxsave_image(const unsigned char *image)
{
  supply_image(image, fxsave_slots, std::size(fxsave_slots));
  if (image == nullptr)
    return;
  unsigned char tags[16] = {0};
  store_target_unsigned(tags, 4, expand_abridged_tags(image));
  fill_register_from_target(i387_fp0_regnum() + i387_ftag_offset, tags);
}

void collect_fxsave_image(unsigned char *image, int regnum)
{
  const int ftag_regnum = i387_fp0_regnum() + i387_ftag_offset;
  // The tag word is abridged below; everything else is copied plainly.
  collect_image(image, regnum, fxsave_slots, std::size(fxsave_slots), i387_ftag_offset);
  if (regnum != -1 && regnum != ftag_regnum)
    return;
  unsigned char bytes[16] = {0};
  copy_register_out(ftag_regnum, bytes);
  const auto tags = static_cast<std::uint32_t>(extract_target_unsigned(bytes, 4));
  unsigned abridged = 0;
  for (int physical = 0; physical < 8; physical++)
    if (((tags >> (2 * physical)) & 3) != 3)
      abridged |= 1u << physical;
  i387_write_le(image + fxsave_slots[i387_ftag_offset].offset, 2, abridged);
}

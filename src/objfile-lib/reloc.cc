// The relocation engine: field sizes and overflow checks, applying one
// canonical relocation to section data (for a final result or for
// relocatable output), the field-level helper the linkers use, howto
// lookup, and the names of the library's relocation codes.  Every field is
// written only when it lies wholly inside its section.

#include "objfile-lib/kaz_reloc.h"

#include <cstring>

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

// Describes a plain 32-bit absolute field. With both masks all ones, the word already in the data
// is added to the value even though addend_in_place is false. At this width the bitfield check
// finds no bits above the field, so it cannot report an overflow.
constinit const kaz_howto kaz_howto_32 = {
    .howto_code = 0,
    .right_shift = 0,
    .size_code = 2,
    .bit_width = 32,
    .is_pc_relative = false,
    .bit_offset = 0,
    .overflow_kind = overflow_bitfield,
    .special_fn = nullptr,
    .howto_name = "VRT32",
    .addend_in_place = false,
    .source_mask = 0xffffffff,
    .field_mask = 0xffffffff,
    .pc_offset_included = true,
};

namespace {

struct code_name {
  unsigned code;
  const char *name;
};

// Each row of the included list expands through the macro into a number and its spelled-out name,
// so a code is added in the list and not here.
constexpr code_name code_names[] = {
#define KAZ_RELOC_CODE(suffix, number) {number, "KAZ_RELOC_" #suffix},
#include "objfile-lib/reloc_codes.def"
#undef KAZ_RELOC_CODE
};

// The mask of the N low bits, in 32 bits with shift counts modulo 32: 0
// bits gives all ones, so a field of no bits never overflows.
constexpr std::uint32_t n_ones(unsigned n)
{
  // Shifting by n - 1 and then once more by 1 avoids a shift by 32, which C++ leaves undefined.
  // For n = 8: 0x80 - 1 = 0x7f, then 0x7f << 1 | 1 = 0xff. For n = 0 the count wraps to 31, the
  // same as for n = 32.
  return ((std::uint32_t{1} << ((n - 1) & 31)) - 1) << 1 | 1;
}

static_assert(n_ones(8) == 0xff && n_ones(32) == 0xffffffff && n_ones(0) == 0xffffffff);

// Bytes of the field of SIZE_CODE, or -1 for a code no field has.
int field_bytes(int size_code)
{
  // A negative code has the width of its positive twin; the sign tells the storing code to negate
  // the value first. The codes are not in order of width: 3 is an empty field, 4 is 8 bytes and 8
  // is 16.
  switch (size_code) {
  case 0:
    return 1;
  case 1:
  case -1:
    return 2;
  case 2:
  case -2:
    return 4;
  case 3:
    return 0;
  case 4:
    return 8;
  case 8:
    return 16;
  default:
    return -1;
  }
}

// Whether the field at OFFSET (in target bytes) lies inside LIMIT bytes.
// Codes without a size take no room here; applying them fails later.
bool field_fits(kaz_vma offset, unsigned octets, const kaz_howto *howto, std::uint32_t limit)
{
  int bytes = field_bytes(howto->size_code);
  // The end is computed in 64 bits so that a large offset cannot wrap round and seem to fit. With
  // one octet per byte and a limit of 8, a 4-byte field at offset 4 ends at 8 and fits; at offset
  // 6 it ends at 10 and does not.
  std::uint64_t end = std::uint64_t{offset} * octets + static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes);
  return end <= limit;
}

std::uint32_t merge_field(std::uint32_t field, std::uint32_t value, const kaz_howto *howto)
{
  // Bits outside field_mask survive, the addend already in the field is picked out by source_mask,
  // and a carry out of the field is dropped. With both masks 0x00ffffff, field 0xab000010 and
  // value 0x20 give 0xab000030. A source_mask of 0 replaces the old field instead of adding to it.
  return (field & ~howto->field_mask) | (((field & howto->source_mask) + value) & howto->field_mask);
}

// The value a pc-relative howto is measured from: where SECTION lands.
kaz_vma section_place(const kaz_section *section)
{
  // A section with no output section is measured from its offset alone. Otherwise, an output
  // section at 0x1000 and an offset of 0x40 give 0x1040.
  const kaz_section *out = section->output_section_of;
  return (out != nullptr ? out->section_vma : 0) + section->offset_in_output;
}

bool is_relocatable_coff(const kaz_file *file)
{
  // The two vectors named here are COFF by family but have their addends settled like those of the
  // other formats.
  const kaz_target_vector *v = file->file_vector;
  return v->format_family == kaz_format_family::coff
         && std::strcmp(v->vector_name, "coff-Intel-little") != 0
         && std::strcmp(v->vector_name, "coff-Intel-big") != 0;
}

// Where the addend goes for an in-place howto of relocatable output.
std::uint32_t settle_addend(kaz_file *file, kaz_reloc *relocation, std::uint32_t value)
{
  // For a value of 0x120 that includes an addend of 0x20, the COFF branch leaves 0x100 for the
  // field and an addend of 0. The other branch puts 0x120 in both the field and the addend. The
  // subtraction must come before the addend is cleared.
  if (is_relocatable_coff(file)) {
    value -= static_cast<std::uint32_t>(relocation->reloc_addend);
    relocation->reloc_addend = 0;
  } else {
    relocation->reloc_addend = static_cast<std::int32_t>(value);
  }
  return value;
}

// The field of SIZE_CODE at PLACE, merged with VALUE in the file's data
// order; false for a code that stores no known field.
bool store_merged(kaz_file *file, int size_code, unsigned char *place, std::uint32_t value,
                  const kaz_howto *howto)
{
  const kaz_target_vector *v = file->file_vector;
  // Negative codes negate the value modulo 2^32 and then share the positive code's store: 5 under
  // code -1 becomes 0xfffffffb, whose low 16 bits are 0xfffb. Code 3 succeeds without touching
  // PLACE, while 8-byte and 16-byte fields are refused.
  switch (size_code) {
  case 0:
    *place = static_cast<unsigned char>(merge_field(*place, value, howto));
    return true;
  case -1:
    value = 0u - value;
    [[fallthrough]];
  case 1:
    v->store16(static_cast<std::uint16_t>(merge_field(v->load16(place), value, howto)), place);
    return true;
  case -2:
    value = 0u - value;
    [[fallthrough]];
  case 2:
    v->store32(merge_field(v->load32(place), value, howto), place);
    return true;
  case 3:
    return true;
  default:
    return false;
  }
}

} // namespace

// RELOCS needs room for COUNT + 1 pointers, because a null follows the last one stored. The
// pointers lead into the chain's own entries, so a change made through them changes the chain. A
// chain shorter than COUNT ends the loop early, and the result is the number really stored.
unsigned kaz_hand_out_reloc_chain(const kaz_reloc_chain *chain, unsigned count, kaz_reloc **relocs)
{
  unsigned stored = 0;
  for (; chain != nullptr && stored < count; chain = chain->next)
    relocs[stored++] = const_cast<kaz_reloc *>(&chain->relent);
  relocs[stored] = nullptr;
  return stored;
}

// Null means that no row has the code; if a code is listed twice, the first row wins.
const char *kaz_reloc_code_name(unsigned code)
{
  for (const code_name &row : code_names)
    if (row.code == code)
      return row.name;
  return nullptr;
}

unsigned kaz_get_reloc_size(const kaz_howto *howto)
{
  int bytes = field_bytes(howto->size_code);
  // An unknown code stops the program here, so callers never see -1, but they can get 0 for code
  // 3.
  if (bytes < 0)
    kaz_internal_abort("reloc", __LINE__, "kaz_get_reloc_size");
  return static_cast<unsigned>(bytes);
}

kaz_reloc_status kaz_check_overflow(kaz_overflow_kind kind, unsigned bit_width,
                                    unsigned right_shift, unsigned address_bits,
                                    std::uint32_t value)
{
  std::uint32_t field = n_ones(bit_width);
  // The field's own bits are added to the address mask, so a field wider than an address is still
  // checked over its whole width.
  std::uint32_t address = n_ones(address_bits) | field;
  switch (kind) {
  case overflow_none:
    return kaz_reloc_ok;
  // The sign bit and everything above it must be all zeros or all ones. For 8 bits without a
  // shift, 0x7f passes, 0x80 overflows, and 0xffffff80 (-128) passes because its upper bits are
  // all ones.
  case overflow_signed: {
    std::uint32_t a = (value & address) >> right_shift;
    std::uint32_t s = a & ~(field >> 1);
    if (s != 0 && s != ((address >> right_shift) & ~(field >> 1)))
      return kaz_reloc_overflow;
    return kaz_reloc_ok;
  }
  // Bits above the address width are dropped first; after that, a bit left above the field is an
  // overflow. For 8 bits, 0xff passes and 0x100 does not.
  case overflow_unsigned: {
    std::uint32_t a = (value & address) >> right_shift;
    return (a & ~field) != 0 ? kaz_reloc_overflow : kaz_reloc_ok;
  }
  // Accepts a value that fits either as signed or as unsigned, since only the bits above the field
  // have to agree. For 8 bits that allows -256 to 255, so 0xff and 0xffffff00 pass while 0x100
  // overflows.
  case overflow_bitfield: {
    std::uint32_t a = value >> right_shift;
    std::uint32_t s = a & ~field;
    if (s != 0 && s != ((0xffffffffu >> right_shift) & ~field))
      return kaz_reloc_overflow;
    return kaz_reloc_ok;
  }
  default:
    kaz_internal_abort("reloc", __LINE__, "kaz_check_overflow");
  }
}

kaz_reloc_status kaz_perform_relocation(kaz_file *file, kaz_reloc *relocation, void *data,
                                        kaz_section *section, kaz_file *output, char **message)
{
  unsigned octets = kaz_file_octets(file);
  kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  const kaz_howto *howto = relocation->reloc_howto;
  // Kept apart because relocatable output moves reloc_offset, while the bounds check, the pc
  // adjustment and the place in DATA all need the input section's offset.
  kaz_vma entry_offset = relocation->reloc_offset;

  // In relocatable output an absolute symbol does not move with the layout, so only the
  // relocation's position changes; the data and the addend stay as they are.
  if (symbol->symbol_section == &kaz_abs_section && output != nullptr) {
    relocation->reloc_offset += section->offset_in_output;
    return kaz_reloc_ok;
  }
  kaz_reloc_status status = kaz_reloc_ok;
  // Undefined is noted but does not stop the work: the field is still computed and stored, and the
  // status is returned at the end. Weak symbols and relocatable output do not raise it.
  if (symbol->symbol_section == &kaz_und_section && (symbol->symbol_flags & SYM_WEAK) == 0
      && output == nullptr)
    status = kaz_reloc_undefined;

  // The howto's own function may do the whole job. Any result but kaz_reloc_continue is final and
  // replaces an undefined status noted above.
  if (howto->special_fn != nullptr) {
    kaz_reloc_status special =
        howto->special_fn(file, relocation, symbol, data, section, output, message);
    if (special != kaz_reloc_continue)
      return special;
  }

  // The limit is final_size, so that must be set before the call;
  // kaz_generic_get_relocated_section_contents copies stored_size into it before its loop.
  if (!field_fits(entry_offset, octets, howto, section->final_size))
    return kaz_reloc_out_of_range;

  const kaz_section *symbol_section = symbol->symbol_section;
  std::uint32_t value =
      (symbol_section->section_flags & SECTION_IS_COMMON) != 0 ? 0 : symbol->symbol_value;
  const kaz_section *symbol_output = symbol_section->output_section_of;
  if (symbol_output != nullptr && (output == nullptr || howto->addend_in_place))
    value += symbol_output->section_vma;
  value += symbol_section->offset_in_output;
  value += static_cast<std::uint32_t>(relocation->reloc_addend);

  // For a target at 0x2000, a section landing at 0x1000 and a relocation at offset 0x10, the
  // distance is 0x1000, or 0xff0 when the howto also counts the offset.
  if (howto->is_pc_relative) {
    value -= section_place(section);
    if (howto->pc_offset_included)
      value -= entry_offset;
  }

  if (output != nullptr) {
    relocation->reloc_offset += section->offset_in_output;
    // When the addend lives in the relocation, the whole value goes there and the section data is
    // left alone.
    if (!howto->addend_in_place) {
      relocation->reloc_addend = static_cast<std::int32_t>(value);
      return status;
    }
    value = settle_addend(file, relocation, value);
  } else {
    relocation->reloc_addend = 0;
  }

  // The check is skipped after an undefined symbol so that an overflow cannot hide that status. An
  // overflow does not prevent the store below: the truncated value is written and the status
  // returned.
  if (howto->overflow_kind != overflow_none && status == kaz_reloc_ok)
    status = kaz_check_overflow(howto->overflow_kind, howto->bit_width, howto->right_shift,
                                kaz_address_width(file), value);

  value = (value >> howto->right_shift) << howto->bit_offset;
  // The place is where the relocation pointed on entry: DATA holds the
  // input section's bytes.
  auto *place = static_cast<unsigned char *>(data) + std::size_t{entry_offset} * octets;
  if (howto->size_code == 4)
    kaz_internal_abort("reloc", __LINE__, "kaz_perform_relocation");
  if (!store_merged(file, howto->size_code, place, value, howto))
    return kaz_reloc_other;
  return status;
}

// Relocatable output only: FILE itself is passed to the special function as the output. DATA_START
// holds the section's bytes from data_start_offset on, so places are found relative to that
// offset.
kaz_reloc_status kaz_apply_reloc_in_place(kaz_file *file, kaz_reloc *relocation,
                                          void *data_start, kaz_vma data_start_offset,
                                          kaz_section *section, char **message)
{
  unsigned octets = kaz_file_octets(file);
  kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  const kaz_howto *howto = relocation->reloc_howto;
  kaz_vma entry_offset = relocation->reloc_offset;

  if (symbol->symbol_section == &kaz_abs_section) {
    relocation->reloc_offset += section->offset_in_output;
    return kaz_reloc_ok;
  }
  if (howto->special_fn != nullptr) {
    auto *base = static_cast<unsigned char *>(data_start) - data_start_offset;
    kaz_reloc_status special =
        howto->special_fn(file, relocation, symbol, base, section, file, message);
    if (special != kaz_reloc_continue)
      return special;
  }
  // A field that starts before the window is refused. With a window from 0x100, a relocation at
  // octet 0x80 is out of range, and one at 0x120 lands 0x20 bytes into DATA_START.
  std::uint64_t place_octets = std::uint64_t{entry_offset} * octets;
  if (!field_fits(entry_offset, octets, howto, section->final_size) || place_octets < data_start_offset)
    return kaz_reloc_out_of_range;

  const kaz_section *symbol_section = symbol->symbol_section;
  std::uint32_t value =
      (symbol_section->section_flags & SECTION_IS_COMMON) != 0 ? 0 : symbol->symbol_value;
  const kaz_section *symbol_output = symbol_section->output_section_of;
  if (symbol_output != nullptr && howto->addend_in_place)
    value += symbol_output->section_vma;
  value += symbol_section->offset_in_output;
  value += static_cast<std::uint32_t>(relocation->reloc_addend);
  if (howto->is_pc_relative) {
    value -= section_place(section);
    // The offset is subtracted only for in-place howtos here, whereas kaz_perform_relocation
    // subtracts it whenever pc_offset_included is set.
    if (howto->pc_offset_included && howto->addend_in_place)
      value -= entry_offset;
  }

  relocation->reloc_offset += section->offset_in_output;
  if (!howto->addend_in_place) {
    relocation->reloc_addend = static_cast<std::int32_t>(value);
    return kaz_reloc_ok;
  }
  value = settle_addend(file, relocation, value);

  kaz_reloc_status status = kaz_reloc_ok;
  if (howto->overflow_kind != overflow_none)
    status = kaz_check_overflow(howto->overflow_kind, howto->bit_width, howto->right_shift,
                                kaz_address_width(file), value);
  value = (value >> howto->right_shift) << howto->bit_offset;
  auto *place = static_cast<unsigned char *>(data_start) + (place_octets - data_start_offset);
  // Eight-byte fields are merged here because store_merged works in 32 bits. The mask is widened
  // before it is inverted, so field bits above it are kept.
  if (howto->size_code == 4) {
    const kaz_target_vector *v = file->file_vector;
    std::uint64_t field = v->load64(place);
    std::uint64_t mask = howto->field_mask;
    std::uint64_t merged = (field & ~mask) | (((field & howto->source_mask) + value) & mask);
    v->store64(merged, place);
    return status;
  }
  if (howto->size_code == -1 || !store_merged(file, howto->size_code, place, value, howto))
    return kaz_reloc_other;
  return status;
}

// VALUE is the symbol's final address, and no relocation entry is read or changed. A value of
// 0x2000 plus addend 4, for a pc-relative field at offset 0x10 of a section landing at 0x1000,
// gives 0xff4 when the offset counts. The bound is stored_size, not final_size.
kaz_reloc_status kaz_link_relocate_field(const kaz_howto *howto, kaz_file *file,
                                         kaz_section *section, unsigned char *contents,
                                         kaz_vma offset, kaz_vma value, kaz_vma addend)
{
  unsigned octets = kaz_file_octets(file);
  if (!field_fits(offset, octets, howto, section->stored_size))
    return kaz_reloc_out_of_range;
  kaz_vma v = value + addend;
  if (howto->is_pc_relative) {
    v -= section_place(section);
    if (howto->pc_offset_included)
      v -= offset;
  }
  return _kaz_relocate_contents(howto, file, v, contents + std::size_t{offset} * octets);
}

// Has no section limit to check PLACE against, so the caller must have done so, as
// kaz_link_relocate_field does. Unlike kaz_check_overflow, the test here also covers the sum with
// the addend already in the field.
kaz_reloc_status _kaz_relocate_contents(const kaz_howto *howto, kaz_file *file,
                                        kaz_vma value, unsigned char *place)
{
  const kaz_target_vector *v = file->file_vector;
  // Negated before the overflow test, so the test judges the number that is really added.
  if (howto->size_code < 0)
    value = 0u - value;
  unsigned width = kaz_get_reloc_size(howto);
  std::uint32_t field;
  switch (width) {
  case 1:
    field = *place;
    break;
  case 2:
    field = v->load16(place);
    break;
  case 4:
    field = v->load32(place);
    break;
  default:
    kaz_internal_abort("reloc", __LINE__, "_kaz_relocate_contents");
  }

  bool overflow = false;
  if (howto->overflow_kind != overflow_none) {
    std::uint32_t mask = n_ones(howto->bit_width);
    std::uint32_t address = n_ones(kaz_address_width(file)) | mask;
    std::uint32_t b0 = field & howto->source_mask;
    // Finds the top bit of source_mask, used to sign-extend the stored addend. For mask 0xffff it
    // is 0x8000, and a stored 0xfffc becomes (0xfffc ^ 0x8000) - 0x8000 = -4.
    std::uint32_t sign = ((~howto->source_mask) >> 1) & howto->source_mask;
    unsigned shift = howto->right_shift;
    unsigned position = howto->bit_offset;
    switch (howto->overflow_kind) {
    case overflow_signed: {
      std::uint32_t a = (value & address) >> shift;
      std::uint32_t s = a & ~(mask >> 1);
      if (s != 0 && s != ((address >> shift) & ~(mask >> 1)))
        overflow = true;
      std::uint32_t b = (((b0 ^ sign) - sign) & address) >> position;
      // Two operands of the same sign whose sum has the other sign have overflowed. In 8 bits,
      // 0x70 + 0x20 = 0x90 sets the sign bit although each operand fits.
      std::uint32_t sum = a + b;
      if ((~(a ^ b) & (a ^ sum) & ((mask >> 1) + 1)) != 0)
        overflow = true;
      break;
    }
    case overflow_unsigned: {
      std::uint32_t a = (value & address) >> shift;
      std::uint32_t b = (b0 & address) >> position;
      std::uint32_t sum = (a + b) & address;
      // The operands are tested along with the sum, because a sum cut to the address width can
      // wrap to a small number. In 8 bits, 0xf0 + 0x20 = 0x110 is caught by the sum itself.
      if (((a | b | sum) & ~mask) != 0)
        overflow = true;
      break;
    }
    case overflow_bitfield: {
      std::uint32_t a = value >> shift;
      std::uint32_t s = a & ~mask;
      if (s != 0 && s != ((0xffffffffu >> shift) & ~mask))
        overflow = true;
      std::uint32_t b = ((b0 ^ sign) - sign) >> position;
      std::uint32_t sum = a + b;
      // Looks at the bit just above the field: in 8 bits, 0xf0 + 0x20 = 0x110 changes bit 8 and
      // overflows. Masking with the address lets a field as wide as an address wrap freely.
      if ((~(a ^ b) & (a ^ sum) & (mask + 1) & address) != 0)
        overflow = true;
      break;
    }
    default:
      kaz_internal_abort("reloc", __LINE__, "_kaz_relocate_contents");
    }
  }

  value = (value >> howto->right_shift) << howto->bit_offset;
  field = merge_field(field, value, howto);
  if (width == 1)
    *place = static_cast<unsigned char>(field);
  else if (width == 2)
    v->store16(static_cast<std::uint16_t>(field), place);
  else
    v->store32(field, place);
  return overflow ? kaz_reloc_overflow : kaz_reloc_ok;
}

const kaz_howto *kaz_howto_lookup(kaz_file *file, unsigned code)
{
  return file->file_vector->howto_for_code(file, code);
}

const kaz_howto *kaz_default_howto_lookup(kaz_file *file, unsigned code)
{
  // Only KAZ_RELOC_CTOR is answered; other codes report an assertion and give null, which the
  // caller must be ready for.
  if (code != KAZ_RELOC_CTOR) {
    kaz_report_assertion("reloc", __LINE__);
    return nullptr;
  }
  switch (kaz_address_width(file)) {
  case 32:
    return &kaz_howto_32;
  case 64:
    kaz_report_assertion("reloc", __LINE__);
    return &kaz_howto_32;
  default:
    kaz_report_assertion("reloc", __LINE__);
    return nullptr;
  }
}

// Changes nothing and clears *again, so a caller that repeats while it is set stops after this
// pass.
bool kaz_generic_relax_pass(kaz_file *, kaz_section *, kaz_link_context *, bool *again)
{
  *again = false;
  return true;
}

// Discards nothing and reports success.
bool kaz_generic_section_gc(kaz_file *, kaz_link_context *)
{
  return true;
}

bool kaz_generic_section_merge(kaz_file *, kaz_link_context *)
{
  return true;
}

// The i386 COFF relocation types as howto rows, the special function they
// share, and the ways from a library relocation code and from a linked
// relocation's type to a row.  Rows without a name hold the place of types
// the format never defined.

#include "objfile-lib/coff.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_link.h"
#include "objfile-lib/kaz_reloc.h"

namespace {

constexpr kaz_howto placeholder(unsigned type)
{
  return {type, 0, 0, 0, false, 0, overflow_none, nullptr, nullptr, false, 0, 0, false};
}

constexpr kaz_howto row(unsigned type, const char *name, int size_code, unsigned bits,
                        bool pc_relative, kaz_overflow_kind overflow, std::uint32_t mask,
                        bool pc_offset)
{
  return {type, 0,    size_code, bits, pc_relative, 0, overflow, coff_i386_reloc,
          name, true, mask,      mask, pc_offset};
}

constexpr std::uint32_t all = 0xffffffff;

constexpr kaz_howto howto_table[coff_i386_howto_count] = {
    placeholder(0),
    placeholder(1),
    placeholder(2),
    placeholder(3),
    placeholder(4),
    placeholder(5),
    row(6, "dir32", 2, 32, false, overflow_bitfield, all, true),
    row(7, "rva32", 2, 32, false, overflow_bitfield, all, false),
    placeholder(8),
    placeholder(9),
    placeholder(10),
    placeholder(11),
    placeholder(12),
    placeholder(13),
    placeholder(14),
    row(15, "8", 0, 8, false, overflow_bitfield, 0xff, false),
    row(16, "16", 1, 16, false, overflow_bitfield, 0xffff, false),
    row(17, "32", 2, 32, false, overflow_bitfield, all, false),
    row(18, "DISP8", 0, 8, true, overflow_signed, 0xff, false),
    row(19, "DISP16", 1, 16, true, overflow_signed, 0xffff, false),
    row(20, "DISP32", 2, 32, true, overflow_signed, all, false),
};

struct code_row {
  kaz_reloc_code code;
  unsigned type;
};

constexpr code_row code_rows[] = {
    {KAZ_RELOC_32, 6},        {KAZ_RELOC_16, 16},      {KAZ_RELOC_8, 15},  {KAZ_RELOC_32_PCREL, 20},
    {KAZ_RELOC_16_PCREL, 19}, {KAZ_RELOC_8_PCREL, 18}, {KAZ_RELOC_RVA, 7},
};

}  // namespace

const kaz_howto *coff_i386_howto_of_type(unsigned type)
{
  return type < coff_i386_howto_count ? &howto_table[type] : nullptr;
}

// The engine does the work; this only folds in what a relocatable link
// must keep in the field: a common symbol's size, and the addend.
kaz_reloc_status coff_i386_reloc(kaz_file *file, kaz_reloc *relocation, kaz_symbol *symbol,
                                 void *data, kaz_section *section, kaz_file *output, char **)
{
  if (output == nullptr)
    return kaz_reloc_continue;
  std::int64_t difference = relocation->reloc_addend;
  if (symbol != nullptr && symbol->symbol_section != nullptr &&
      (symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0)
    difference += symbol->symbol_value;
  if (difference == 0)
    return kaz_reloc_continue;

  const kaz_howto *howto = relocation->reloc_howto;
  // A field past the section is left for the engine to report.
  std::uint64_t end = std::uint64_t{relocation->reloc_offset} + kaz_get_reloc_size(howto);
  if (section != nullptr && end > section->final_size)
    return kaz_reloc_continue;
  auto *place = static_cast<unsigned char *>(data) + relocation->reloc_offset;
  auto patch = [&](std::uint32_t x) {
    return (x & ~howto->field_mask) |
           ((static_cast<std::uint32_t>((x & howto->source_mask) + difference)) &
            howto->field_mask);
  };
  const kaz_target_vector *vector = file->file_vector;
  switch (howto->size_code) {
  case 0:
    *place = static_cast<unsigned char>(patch(*place));
    break;
  case 1:
    vector->store16(static_cast<std::uint16_t>(patch(vector->load16(place))), place);
    break;
  case 2:
    vector->store32(patch(vector->load32(place)), place);
    break;
  default:
    kaz_internal_abort("coff_i386_relocs", __LINE__, "coff_i386_reloc");
  }
  return kaz_reloc_continue;
}

const kaz_howto *coff_i386_howto_for_code(kaz_file *, unsigned code)
{
  for (const code_row &entry : code_rows)
    if (entry.code == code)
      return &howto_table[entry.type];
  kaz_report_assertion("coff_i386_relocs", __LINE__);
  return nullptr;
}

const kaz_howto *coff_i386_howto_for_link(kaz_file *, kaz_section *section,
                                          const coff_reloc_record *relocation,
                                          kaz_link_entry *entry, const coff_symbol_record *symbol,
                                          kaz_vma *addend)
{
  const kaz_howto *howto = coff_i386_howto_of_type(relocation->r_type);
  if (howto == nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return nullptr;
  }
  if (howto->is_pc_relative)
    *addend += section->section_vma;
  if (symbol != nullptr && symbol->n_scnum == 0 && symbol->n_value != 0) {
    // A common symbol of this object: the link entry holds its final size.
    if (entry == nullptr)
      kaz_report_assertion("coff_i386_relocs", __LINE__);
    *addend -= symbol->n_value;
  }
  if (entry != nullptr && entry->link_kind == link_common)
    *addend += entry->u.common.common_size;
  return howto;
}

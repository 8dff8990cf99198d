// The i386 relocation types as howto rows, the way from an entry's type and
// from a library relocation code to its row, and the class of a dynamic
// relocation.  Rows 0 to 26 keep their addend in the contents and go
// through the generic ELF relocation function.

#include "objfile-lib/elf_i386_link.h"

namespace {

// Ignores its arguments and reports success, so applying the one row that uses it, type 251,
// changes no contents here.
kaz_reloc_status always_ok(kaz_file *, kaz_reloc *, kaz_symbol *, void *, kaz_section *,
                           kaz_file *, char **)
{
  return kaz_reloc_ok;
}

// One row of the table; the source and destination masks are the same.
constexpr kaz_howto row(unsigned type, const char *name, int size_code, unsigned bits,
                        bool pc_relative, kaz_overflow_kind overflow, kaz_reloc_special_fn fn,
                        bool in_place, std::uint32_t mask, bool pc_offset)
{
  return {type, 0, size_code, bits, pc_relative, 0, overflow, fn, name, in_place, mask, mask,
          pc_offset};
}

constexpr auto generic = kaz_elf_generic_reloc;
constexpr std::uint32_t all = 0xffffffff;

} // namespace

// A row's position is not its type: types 11 to 13, 24 to 31 and 38 to 249 have no row, so later
// ones move down. row_of_type and code_rows both hold these positions as plain numbers, so a row
// added or removed in the middle means changing both. In the size column 2 goes with 32-bit
// fields, 1 with 16-bit and 0 with 8-bit ones. constinit makes the compiler reject the table if it
// would need run-time initialization.
constinit const kaz_howto elf_i386_howto_table[29] = {
    row(0, "R_386_NONE", 0, 0, false, overflow_bitfield, generic, true, 0, false),
    row(1, "R_386_32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(2, "R_386_PC32", 2, 32, true, overflow_bitfield, generic, true, all, true),
    row(3, "R_386_GOT32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(4, "R_386_PLT32", 2, 32, true, overflow_bitfield, generic, true, all, true),
    row(5, "R_386_COPY", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(6, "R_386_GLOB_DAT", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(7, "R_386_JUMP_SLOT", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(8, "R_386_RELATIVE", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(9, "R_386_GOTOFF", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(10, "R_386_GOTPC", 2, 32, true, overflow_bitfield, generic, true, all, true),
    row(14, "R_386_TLS_TPOFF", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(15, "R_386_TLS_IE", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(16, "R_386_TLS_GOTIE", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(17, "R_386_TLS_LE", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(18, "R_386_TLS_GD", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(19, "R_386_TLS_LDM", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(20, "R_386_16", 1, 16, false, overflow_bitfield, generic, true, 0xffff, false),
    row(21, "R_386_PC16", 1, 16, true, overflow_bitfield, generic, true, 0xffff, true),
    row(22, "R_386_8", 0, 8, false, overflow_bitfield, generic, true, 0xff, false),
    row(23, "R_386_PC8", 0, 8, true, overflow_signed, generic, true, 0xff, true),
    row(32, "R_386_TLS_LDO_32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(33, "R_386_TLS_IE_32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(34, "R_386_TLS_LE_32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(35, "R_386_TLS_DTPMOD32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(36, "R_386_TLS_DTPOFF32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(37, "R_386_TLS_TPOFF32", 2, 32, false, overflow_bitfield, generic, true, all, false),
    row(250, "R_386_ZUB_VTINHERIT", 2, 0, false, overflow_none, nullptr, false, 0, false),
    row(251, "R_386_ZUB_VTENTRY", 2, 0, false, overflow_none, always_ok, false, 0, false),
};

namespace {

// The row of an entry's type, or -1 for a type the table lacks.
int row_of_type(unsigned type)
{
  // Types 0 to 10 sit at their own index; the argument is unsigned, so no lower bound is needed.
  if (type <= 10)
    return static_cast<int>(type);
  // Three types are skipped before this run, so type 14 becomes row 11 and type 23 row 20.
  if (type >= 14 && type <= 23)
    return static_cast<int>(type - 3);
  // Eight more are skipped, which makes the shift 11: type 32 becomes row 21 and type 37 row 26.
  if (type >= 32 && type <= 37)
    return static_cast<int>(type - 11);
  // The two vtable types close the table: 250 becomes row 27 and 251 row 28, the last index.
  if (type == 250 || type == 251)
    return static_cast<int>(type - 223);
  return -1;
}

// Pairs a library code with an index into elf_i386_howto_table, not with an i386 type:
// KAZ_RELOC_386_TLS_TPOFF holds 11, the row of type 14.
struct code_row {
  kaz_reloc_code code;
  unsigned row;
};

constexpr code_row code_rows[] = {
    {KAZ_RELOC_NONE, 0},
    {KAZ_RELOC_32, 1},
    {KAZ_RELOC_CTOR, 1},
    {KAZ_RELOC_32_PCREL, 2},
    {KAZ_RELOC_386_GOT32, 3},
    {KAZ_RELOC_386_PLT32, 4},
    {KAZ_RELOC_386_COPY, 5},
    {KAZ_RELOC_386_GLOB_DAT, 6},
    {KAZ_RELOC_386_JUMP_SLOT, 7},
    {KAZ_RELOC_386_RELATIVE, 8},
    {KAZ_RELOC_386_GOTOFF, 9},
    {KAZ_RELOC_386_GOTPC, 10},
    {KAZ_RELOC_386_TLS_TPOFF, 11},
    {KAZ_RELOC_386_TLS_IE, 12},
    {KAZ_RELOC_386_TLS_GOTIE, 13},
    {KAZ_RELOC_386_TLS_LE, 14},
    {KAZ_RELOC_386_TLS_GD, 15},
    {KAZ_RELOC_386_TLS_LDM, 16},
    {KAZ_RELOC_16, 17},
    {KAZ_RELOC_16_PCREL, 18},
    {KAZ_RELOC_8, 19},
    {KAZ_RELOC_8_PCREL, 20},
    {KAZ_RELOC_386_TLS_LDO_32, 21},
    {KAZ_RELOC_386_TLS_IE_32, 22},
    {KAZ_RELOC_386_TLS_LE_32, 23},
    {KAZ_RELOC_386_TLS_DTPMOD32, 24},
    {KAZ_RELOC_386_TLS_DTPOFF32, 25},
    {KAZ_RELOC_386_TLS_TPOFF32, 26},
    {KAZ_RELOC_VTABLE_INHERIT, 27},
    {KAZ_RELOC_VTABLE_ENTRY, 28},
};

} // namespace

// Returns null for a type without a row, such as 12, and prints nothing; elf_i386_rel_to_howto is
// the path that reports.
const kaz_howto *elf_i386_howto_of_type(unsigned type)
{
  int r = row_of_type(type);
  return r < 0 ? nullptr : &elf_i386_howto_table[r];
}

// Scans the pairs in order and returns null when none has the code; the file argument plays no
// part.
const kaz_howto *elf_i386_howto_for_code(kaz_file *, unsigned code)
{
  for (const code_row &r : code_rows)
    if (r.code == code)
      return &elf_i386_howto_table[r.row];
  return nullptr;
}

void elf_i386_rel_to_howto(kaz_file *file, kaz_reloc *relocation, const elf_reloc_fields *fields)
{
  // An ELF32 r_info keeps the type in its low byte and the symbol index above it: 0x502 is type 2
  // against symbol 5.
  unsigned type = fields->r_info & 0xff;
  int r = row_of_type(type);
  if (r < 0) {
    kaz_error_hook("%s: invalid relocation type %d", kaz_display_name(file), static_cast<int>(type));
    // After the report the entry falls back to row 0, R_386_NONE, so reloc_howto is set on this
    // path too. The caller gets no return value that tells it of the bad type.
    r = 0;
  }
  relocation->reloc_howto = &elf_i386_howto_table[r];
}

// Treats any call as an internal error: i386 entries keep their addends in the contents, and
// elf_i386_rel_to_howto handles that form.
void elf_i386_info_to_howto(kaz_file *, kaz_reloc *, const elf_reloc_fields *)
{
  kaz_internal_abort("elf32-i386", __LINE__, "elf_i386_info_to_howto");
}

elf_reloc_class elf_i386_reloc_class(const elf_reloc_fields *relocation)
{
  // Type 8 is R_386_RELATIVE, 7 R_386_JUMP_SLOT and 5 R_386_COPY; other types, those without a row
  // included, count as normal.
  switch (relocation->r_info & 0xff) {
  case 8:
    return reloc_class_relative;
  case 7:
    return reloc_class_plt;
  case 5:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

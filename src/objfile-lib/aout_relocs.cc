// a.out relocations: the standard 8-byte entries, whose addend lives in
// the contents, and the extended 12-byte entries with their own addend;
// their howto tables, the way from a library relocation code to a row, and
// the reading and writing of a section's table.  Which form a file uses is
// its reloc_entry_size.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "support/checked_memory.h"

namespace {

// Converts a.out relocations between file bytes and library records, in both directions. Both
// forms begin with a 4-byte address, a 3-byte index and a flags byte, and the last two are laid
// out by the header byte order; extended entries add a 4-byte addend. Loading reads a section's
// table, converts each entry through the form's reader and keeps the result on the section, from
// where pointers are handed out; writing runs the matching converter the other way. The compose,
// fields and retarget functions work on raw entries directly, without library records.
constexpr unsigned ext_entry_size = 12;
// One more than the highest row, BASEREL at 40. An entry's bits can select up to 3 + 4 + 8 + 16 +
// 32 = 63, so rows must be checked against this.
constexpr unsigned std_howto_count = 41;
constexpr unsigned ext_howto_count = 27;
constexpr unsigned no_type = 0xffffffff;

// Rows no entry form defines, and every row an entry's bits select past
// the end of its table.
constexpr kaz_howto empty_howto = {no_type, 0,       0,     0, false, 0,    overflow_none,
                                   nullptr, nullptr, false, 0, 0,     false};

// The mask is given twice because a standard addend is read from the same field of the contents
// that the result is stored in. ext_row passes 0 for the first, since its addend is in the entry.
constexpr kaz_howto std_row(unsigned row, const char *name, int size_code, unsigned bits,
                            bool pc_relative, kaz_overflow_kind overflow, bool in_place,
                            std::uint32_t mask)
{
  return {row,     0,    size_code, bits, pc_relative, 0,    overflow,
          nullptr, name, in_place,  mask, mask,        false};
}

struct std_table {
  kaz_howto rows[std_howto_count];
};

constexpr std_table make_std_table()
{
  std_table t{};
  // Rows 11 to 15, 17 to 31 and 33 to 39 stay like this; their null name is how
  // aout_32_std_reloc_in notices a combination with no meaning.
  for (kaz_howto &row : t.rows)
    row = empty_howto;
  // A row's position is built from an entry's flags: length, plus 4 if pc-relative, 8 if
  // base-relative, 16 for jump-table and 32 for relative. DISP32 is 2 + 4 = 6 and BASE32 is 2 + 8
  // = 10, so rows cannot be moved.
  t.rows[0] = std_row(0, "8", 0, 8, false, overflow_bitfield, true, 0xFF);
  t.rows[1] = std_row(1, "16", 1, 16, false, overflow_bitfield, true, 0xFFFF);
  t.rows[2] = std_row(2, "32", 2, 32, false, overflow_bitfield, true, 0xFFFFFFFF);
  t.rows[3] = std_row(3, "64", 4, 64, false, overflow_bitfield, true, 0xDEADDEAD);
  t.rows[4] = std_row(4, "DISP8", 0, 8, true, overflow_signed, true, 0xFF);
  t.rows[5] = std_row(5, "DISP16", 1, 16, true, overflow_signed, true, 0xFFFF);
  t.rows[6] = std_row(6, "DISP32", 2, 32, true, overflow_signed, true, 0xFFFFFFFF);
  t.rows[7] = std_row(7, "DISP64", 4, 64, true, overflow_signed, true, 0xFEEDFACE);
  t.rows[8] = std_row(8, "GOT_REL", 2, 0, false, overflow_bitfield, false, 0);
  t.rows[9] = std_row(9, "BASE16", 1, 16, false, overflow_bitfield, false, 0xFFFFFFFF);
  t.rows[10] = std_row(10, "BASE32", 2, 32, false, overflow_bitfield, false, 0xFFFFFFFF);
  t.rows[16] = std_row(16, "JMP_TABLE", 2, 0, false, overflow_bitfield, false, 0);
  t.rows[32] = std_row(32, "RELATIVE", 2, 0, false, overflow_bitfield, false, 0);
  t.rows[40] = std_row(40, "BASEREL", 2, 0, false, overflow_bitfield, false, 0);
  return t;
}

constexpr kaz_howto ext_row(unsigned type, const char *name, unsigned shift, int size_code,
                            unsigned bits, bool pc_relative, kaz_overflow_kind overflow,
                            std::uint32_t mask, bool pc_offset)
{
  return {type,    shift, size_code, bits, pc_relative, 0,        overflow,
          nullptr, name,  false,     0,    mask,        pc_offset};
}

constexpr auto bitfield = overflow_bitfield;
constexpr auto signed_ = overflow_signed;
constexpr auto none = overflow_none;

// Built at compile time, so rows can be used during static initialization, and pointers to them
// stay valid for the whole run.
constinit const std_table std_howtos = make_std_table();

// Indexed directly by the type in an entry, so order matters; the two R_SPARC_NONE rows fill 24
// and 25 to put REV32 at 26. The shift comes before the mask: for 0x12345678, HI22 stores 0x48D15
// and LO10 stores 0x278. LO10 has no overflow check because losing the high bits is its purpose.
constinit const kaz_howto ext_howtos[ext_howto_count] = {
    ext_row(0, "8", 0, 0, 8, false, bitfield, 0xFF, false),
    ext_row(1, "16", 0, 1, 16, false, bitfield, 0xFFFF, false),
    ext_row(2, "32", 0, 2, 32, false, bitfield, 0xFFFFFFFF, false),
    ext_row(3, "DISP8", 0, 0, 8, true, signed_, 0xFF, false),
    ext_row(4, "DISP16", 0, 1, 16, true, signed_, 0xFFFF, false),
    ext_row(5, "DISP32", 0, 2, 32, true, signed_, 0xFFFFFFFF, false),
    ext_row(6, "WDISP30", 2, 2, 30, true, signed_, 0x3FFFFFFF, false),
    ext_row(7, "WDISP22", 2, 2, 22, true, signed_, 0x3FFFFF, false),
    ext_row(8, "HI22", 10, 2, 22, false, bitfield, 0x3FFFFF, false),
    ext_row(9, "22", 0, 2, 22, false, bitfield, 0x3FFFFF, false),
    ext_row(10, "13", 0, 2, 13, false, bitfield, 0x1FFF, false),
    ext_row(11, "LO10", 0, 2, 10, false, none, 0x3FF, false),
    ext_row(12, "SFA_BASE", 0, 2, 32, false, bitfield, 0xFFFFFFFF, false),
    ext_row(13, "SFA_OFF13", 0, 2, 32, false, bitfield, 0xFFFFFFFF, false),
    ext_row(14, "BASE10", 0, 2, 10, false, none, 0x3FF, false),
    ext_row(15, "BASE13", 0, 2, 13, false, signed_, 0x1FFF, false),
    ext_row(16, "BASE22", 10, 2, 22, false, bitfield, 0x3FFFFF, false),
    ext_row(17, "PC10", 0, 2, 10, true, none, 0x3FF, true),
    ext_row(18, "PC22", 10, 2, 22, true, signed_, 0x3FFFFF, true),
    ext_row(19, "JMP_TBL", 2, 2, 30, true, signed_, 0x3FFFFFFF, false),
    ext_row(20, "SEGOFF16", 0, 2, 0, false, bitfield, 0, false),
    ext_row(21, "GLOB_DAT", 0, 2, 0, false, bitfield, 0, false),
    ext_row(22, "JMP_SLOT", 0, 2, 0, false, bitfield, 0, false),
    ext_row(23, "RELATIVE", 0, 2, 0, false, bitfield, 0, false),
    ext_row(0, "R_SPARC_NONE", 0, 0, 0, false, none, 0, true),
    ext_row(0, "R_SPARC_NONE", 0, 0, 0, false, none, 0, true),
    ext_row(26, "R_SPARC_REV32", 0, 2, 32, false, none, 0xFFFFFFFF, false),
};

struct code_row {
  kaz_reloc_code code;
  unsigned row;
};

// Several codes may share a row, as SPARC_GOT13 and SPARC_BASE13 do with 15. A code not listed has
// no howto in this form.
constexpr code_row ext_code_rows[] = {
    {KAZ_RELOC_8, 0},
    {KAZ_RELOC_16, 1},
    {KAZ_RELOC_32, 2},
    {KAZ_RELOC_32_PCREL_S2, 6},
    {KAZ_RELOC_SPARC_WDISP22, 7},
    {KAZ_RELOC_HI22, 8},
    {KAZ_RELOC_SPARC13, 10},
    {KAZ_RELOC_LO10, 11},
    {KAZ_RELOC_SPARC_GOT10, 14},
    {KAZ_RELOC_SPARC_GOT13, 15},
    {KAZ_RELOC_SPARC_BASE13, 15},
    {KAZ_RELOC_SPARC_GOT22, 16},
    {KAZ_RELOC_SPARC_PC10, 17},
    {KAZ_RELOC_SPARC_PC22, 18},
    {KAZ_RELOC_SPARC_WPLT30, 19},
    {KAZ_RELOC_SPARC_REV32, 26},
};

constexpr code_row std_code_rows[] = {
    {KAZ_RELOC_8, 0},          {KAZ_RELOC_16, 1},          {KAZ_RELOC_32, 2},
    {KAZ_RELOC_8_PCREL, 4},    {KAZ_RELOC_16_PCREL, 5},    {KAZ_RELOC_32_PCREL, 6},
    {KAZ_RELOC_16_BASEREL, 9}, {KAZ_RELOC_32_BASEREL, 10},
};

// The bits of an entry's index and flags byte, which sit differently in
// the two header byte orders.
struct entry_bits {
  // For an external entry this is a position in the symbol table; otherwise it is a type code such
  // as N_TEXT that names a section. The file gives it 24 bits.
  unsigned index;
  bool external;
  bool pc_relative;
  // The base-2 logarithm of the field's size in bytes: 0 for one byte, 2 for four.
  unsigned length;
  bool base_relative;
  bool jump_table;
  bool relative;
  // Extended entries.
  unsigned type;
};

bool big_headers(const kaz_file *file)
{
  return file->file_vector->header_order == kaz_byte_order::big;
}

// The bytes 00 01 02 give 0x000102 with big headers and 0x020100 with little ones.
unsigned load_index(const kaz_file *file, const unsigned char *bytes)
{
  if (big_headers(file))
    return unsigned{bytes[0]} << 16 | unsigned{bytes[1]} << 8 | bytes[2];
  return unsigned{bytes[2]} << 16 | unsigned{bytes[1]} << 8 | bytes[0];
}

void store_index(const kaz_file *file, unsigned index, unsigned char *bytes)
{
  // Only the low 24 bits fit, so an index of 0x1000000 or more would lose its top part without an
  // error.
  unsigned char high = static_cast<unsigned char>(index >> 16);
  unsigned char middle = static_cast<unsigned char>(index >> 8);
  unsigned char low = static_cast<unsigned char>(index);
  bool big = big_headers(file);
  bytes[0] = big ? high : low;
  bytes[1] = middle;
  bytes[2] = big ? low : high;
}

// The flag masks of a standard entry: pc-relative, external,
// base-relative, jump-table, relative, and the length's shift.
struct std_flag_layout {
  unsigned char pc_relative, external, base_relative, jump_table, relative;
  unsigned length_shift;
};
// An external, pc-relative entry of length 2 has flags 0x08 | 0x01 | 2 << 1 = 0x0D here, and 0x10
// | 0x80 | 2 << 5 = 0xD0 in the big layout.
constexpr std_flag_layout std_little = {0x01, 0x08, 0x10, 0x20, 0x40, 1};
constexpr std_flag_layout std_big = {0x80, 0x10, 0x08, 0x04, 0x02, 5};

const std_flag_layout &std_layout(const kaz_file *file)
{
  return big_headers(file) ? std_big : std_little;
}

entry_bits std_bits_in(const kaz_file *file, const unsigned char *entry)
{
  const std_flag_layout &l = std_layout(file);
  unsigned char flags = entry[7];
  // Starts with everything zero, so the type that only extended entries have reads as 0.
  entry_bits bits{};
  bits.index = load_index(file, entry + 4);
  bits.pc_relative = (flags & l.pc_relative) != 0;
  bits.length = (flags >> l.length_shift) & 3;
  bits.external = (flags & l.external) != 0;
  bits.base_relative = (flags & l.base_relative) != 0;
  bits.jump_table = (flags & l.jump_table) != 0;
  bits.relative = (flags & l.relative) != 0;
  return bits;
}

entry_bits ext_bits_in(const kaz_file *file, const unsigned char *entry)
{
  unsigned char flags = entry[7];
  entry_bits bits{};
  bits.index = load_index(file, entry + 4);
  // The type sits in the low five bits with big headers and the high five with little ones. An
  // external WDISP30, type 6, is 0x86 or 0x31.
  if (big_headers(file)) {
    bits.external = (flags & 0x80) != 0;
    bits.type = flags & 0x1F;
  } else {
    bits.external = (flags & 0x01) != 0;
    bits.type = flags >> 3;
  }
  return bits;
}

// The section a section entry's code names, or null for the absolute one.
kaz_section *section_of_code(const aout_file_data *data, unsigned code)
{
  // Bit 0 is the external bit of a.out types, so a code is matched with or without it. Any other
  // code ends up as the absolute section.
  switch (code & ~1u) {
  case aout_text_code:
    return data->text_section;
  case aout_data_code:
    return data->data_section;
  case aout_bss_code:
    return data->bss_section;
  default:
    return nullptr;
  }
}

// Points RELOCATION at its symbol by the entry's index: an external one at
// the index-th of SYMBOLS, a section one at its section's symbol.  An
// external index past the symbols is read as the absolute section.  Gives
// the address of the section a section entry names (0 for the others),
// which the addend is taken relative to.
kaz_vma point_at_symbol(kaz_file *file, const entry_bits &bits, kaz_reloc *relocation,
                        kaz_symbol **symbols, unsigned symbol_count)
{
  // The relocation keeps a pointer into the caller's symbol array, which must therefore outlive
  // it. Without an array, external entries are treated as absolute as well.
  if (bits.external && bits.index < symbol_count && symbols != nullptr) {
    relocation->reloc_symbol_slot = &symbols[bits.index];
    return 0;
  }
  unsigned code = bits.external ? unsigned{N_ABS} : bits.index;
  kaz_section *section = section_of_code(aout_data(file), code);
  if (section == nullptr) {
    relocation->reloc_symbol_slot = kaz_abs_section.section_symbol_slot;
    return 0;
  }
  relocation->reloc_symbol_slot = section->section_symbol_slot;
  return section->section_vma;
}

// The entry's index and whether it is external, for RELOCATION written out
// in the standard form.
void std_target_out(const kaz_reloc *relocation, unsigned *index, bool *external)
{
  kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  kaz_section *section = symbol->symbol_section;
  // A section not yet assigned to an output section stands for itself.
  kaz_section *output =
      section->output_section_of != nullptr ? section->output_section_of : section;
  // Only symbols in absolute, undefined or common sections can be written by symbol index. All
  // others, even globals, are written against their output section. The symbol index is taken from
  // symbol_user_data, which must have been filled in before relocations are written.
  bool special = output == &kaz_abs_section || output == &kaz_und_section ||
                 (output->section_flags & SECTION_IS_COMMON) != 0;
  if (special && symbol == *kaz_abs_section.section_symbol_slot) {
    *index = N_ABS;
    *external = false;
  } else if (special) {
    *index = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(symbol->symbol_user_data));
    *external = true;
  } else {
    *index = output->output_index;
    *external = false;
  }
}

bool is_object(const kaz_file *file)
{
  return file->file_format == kaz_format_object;
}

// The byte count of a standard section's relocation table, or false for
// a section a.out has no table for.
bool table_size_of(kaz_file *file, const kaz_section *section, std::uint32_t *size)
{
  // Sizes come straight from the exec header and are not checked here, so callers compare them
  // with the file. The bss section succeeds with size 0, since a.out stores no table for it.
  aout_file_data *data = aout_data(file);
  if (section == data->data_section)
    *size = data->exec_header->data_reloc_size;
  else if (section == data->text_section)
    *size = data->exec_header->text_reloc_size;
  else if (section == data->bss_section)
    *size = 0;
  else
    return false;
  return true;
}

}  // namespace

const kaz_howto *aout_32_howto_for_code(kaz_file *file, unsigned code)
{
  // A constructor relocation is an address-sized word, so it is first turned into the plain code
  // of that width. Neither code table lists KAZ_RELOC_64, so 64-bit addresses get null.
  if (code == KAZ_RELOC_CTOR)
    code = kaz_arch_record_of(file)->address_bits == 64 ? KAZ_RELOC_64 : KAZ_RELOC_32;
  bool extended = aout_data(file)->reloc_entry_size == ext_entry_size;
  if (extended) {
    for (const code_row &entry : ext_code_rows)
      if (entry.code == code)
        return &ext_howtos[entry.row];
    return nullptr;
  }
  for (const code_row &entry : std_code_rows)
    if (entry.code == code)
      return &std_howtos.rows[entry.row];
  return nullptr;
}

void aout_32_std_reloc_in(kaz_file *file, const void *entry, kaz_reloc *relocation,
                          kaz_symbol **symbols, unsigned symbol_count)
{
  const auto *bytes = static_cast<const unsigned char *>(entry);
  relocation->reloc_offset = file->file_vector->hdr_load32(bytes);
  entry_bits bits = std_bits_in(file, bytes);
  unsigned row = bits.length + 4 * bits.pc_relative + 8 * bits.base_relative +
                 16 * bits.jump_table + 32 * bits.relative;
  // Flags come from the file and may combine in ways the table does not cover. The relocation
  // still gets a howto, so later code does not find a null pointer there.
  if (row >= std_howto_count) {
    kaz_report_assertion("aoutx", 2367);
    relocation->reloc_howto = &empty_howto;
  } else {
    relocation->reloc_howto = &std_howtos.rows[row];
    if (relocation->reloc_howto->howto_name == nullptr)
      kaz_report_assertion("aoutx", 2369);
  }
  // Base-relative entries always name a symbol.
  if (bits.base_relative)
    bits.external = true;
  kaz_vma base = point_at_symbol(file, bits, relocation, symbols, symbol_count);
  // The contents hold the full address, so the section's own address is taken off. With data at
  // 0x2000 and 0x2010 in the contents, an addend of -0x2000 leaves offset 0x10 from the section
  // symbol.
  relocation->reloc_addend = -static_cast<std::int32_t>(base);
}

void aout_32_ext_reloc_in(kaz_file *file, const void *entry, kaz_reloc *relocation,
                          kaz_symbol **symbols, unsigned symbol_count)
{
  const auto *bytes = static_cast<const unsigned char *>(entry);
  const kaz_target_vector *vector = file->file_vector;
  relocation->reloc_offset = static_cast<kaz_vma>(vector->hdr_load32_signed(bytes));
  entry_bits bits = ext_bits_in(file, bytes);
  // The five type bits reach 31 but the table ends at 26; types 27 to 31 get the empty howto.
  relocation->reloc_howto = bits.type < ext_howto_count ? &ext_howtos[bits.type] : &empty_howto;
  // The base-relative types always name a symbol.
  if (bits.type >= 14 && bits.type <= 16)
    bits.external = true;
  std::int32_t stored = vector->hdr_load32_signed(bytes + 8);
  kaz_vma base = point_at_symbol(file, bits, relocation, symbols, symbol_count);
  // The subtraction is unsigned so that it wraps instead of overflowing. A stored 0x2010 against a
  // section at 0x2000 becomes 0x10, and a symbol entry has base 0 and keeps its addend.
  relocation->reloc_addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(stored) - base);
}

// Writes all 8 bytes of a standard entry. There is no room for an addend, so the caller must put
// that in the section contents.
void aout_std_reloc_compose(const kaz_file *file, const kaz_howto *howto, kaz_vma address,
                            unsigned index, bool external, unsigned char *bytes)
{
  file->file_vector->hdr_store32(address, bytes);
  store_index(file, index, bytes + 4);
  const std_flag_layout &l = std_layout(file);
  // A standard howto's code is its row number, so testing bits 8, 16 and 32 recovers flags from
  // it: BASE32, code 10, has bit 8 set and is marked base-relative.
  unsigned type = howto->howto_code;
  unsigned char flags = static_cast<unsigned char>((howto->size_code & 3) << l.length_shift);
  if (external)
    flags |= l.external;
  if (howto->is_pc_relative)
    flags |= l.pc_relative;
  if ((type & 8) != 0)
    flags |= l.base_relative;
  if ((type & 16) != 0)
    flags |= l.jump_table;
  if ((type & 32) != 0)
    flags |= l.relative;
  bytes[7] = flags;
}

// Writes all 12 bytes. The type has to be below 32 to fit its five bits.
void aout_ext_reloc_compose(const kaz_file *file, unsigned type, kaz_vma address, unsigned index,
                            bool external, std::uint32_t addend, unsigned char *bytes)
{
  file->file_vector->hdr_store32(address, bytes);
  store_index(file, index, bytes + 4);
  if (big_headers(file))
    bytes[7] = static_cast<unsigned char>((external ? 0x80 : 0) | (type & 0x1F));
  else
    bytes[7] = static_cast<unsigned char>((external ? 0x01 : 0) | (type << 3));
  file->file_vector->hdr_store32(addend, bytes + 8);
}

// Takes an entry apart without looking up a howto or a symbol. The type of a standard entry is its
// row number, unchecked, and its addend stays 0 because the real one is in the contents.
aout_reloc_fields aout_reloc_fields_in(const kaz_file *file, const unsigned char *entry)
{
  bool extended = aout_data(file)->reloc_entry_size == ext_entry_size;
  entry_bits bits = extended ? ext_bits_in(file, entry) : std_bits_in(file, entry);
  aout_reloc_fields f{};
  f.address = file->file_vector->hdr_load32(entry);
  f.index = bits.index;
  f.external = bits.external;
  if (extended) {
    f.type = bits.type;
    f.addend = file->file_vector->hdr_load32_signed(entry + 8);
  } else {
    f.type = bits.length + 4 * bits.pc_relative + 8 * bits.base_relative + 16 * bits.jump_table
             + 32 * bits.relative;
  }
  return f;
}

// Changes only the index and the external bit; the address, type bits and any addend remain. A
// caller that moves an entry to another symbol or section has to adjust the addend itself.
void aout_reloc_retarget(const kaz_file *file, unsigned char *entry, unsigned index,
                         bool external)
{
  store_index(file, index, entry + 4);
  unsigned char bit;
  if (aout_data(file)->reloc_entry_size == ext_entry_size)
    bit = big_headers(file) ? 0x80 : 0x01;
  else
    bit = std_layout(file).external;
  entry[7] = static_cast<unsigned char>(external ? entry[7] | bit : entry[7] & ~bit);
}

// Null means past the end of the table. An undefined row inside it still gives a howto, but one
// with a null name.
const kaz_howto *aout_std_howto_row(unsigned row)
{
  return row < std_howto_count ? &std_howtos.rows[row] : nullptr;
}

// Takes the type straight from an entry, where values up to 31 can occur, so callers must expect
// null for 27 and above.
const kaz_howto *aout_ext_howto_row(unsigned type)
{
  return type < ext_howto_count ? &ext_howtos[type] : nullptr;
}

// The relocation's addend is not written, since this form has no field for it; the contents must
// already include it.
void aout_32_std_reloc_out(kaz_file *file, const kaz_reloc *relocation, void *entry)
{
  unsigned index;
  bool external;
  std_target_out(relocation, &index, &external);
  aout_std_reloc_compose(file, relocation->reloc_howto, relocation->reloc_offset, index,
                         external, static_cast<unsigned char *>(entry));
}

void aout_32_ext_reloc_out(kaz_file *file, const kaz_reloc *relocation, void *entry)
{
  auto *bytes = static_cast<unsigned char *>(entry);
  kaz_symbol *symbol = *relocation->reloc_symbol_slot;
  kaz_section *section = symbol->symbol_section;
  kaz_section *output =
      section->output_section_of != nullptr ? section->output_section_of : section;
  bool section_symbol = (symbol->symbol_flags & SYM_SECTION) != 0;
  std::uint32_t addend = static_cast<std::uint32_t>(relocation->reloc_addend);
  // An entry against a section holds an address, not an offset, so the output section's address is
  // added. aout_32_ext_reloc_in subtracts it again when the entry is read.
  if (section_symbol)
    addend += output->section_vma;

  unsigned index;
  bool external = false;
  if (section == &kaz_abs_section) {
    index = N_ABS;
  } else if (!section_symbol) {
    index = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(symbol->symbol_user_data));
    external = section == &kaz_und_section || (symbol->symbol_flags & SYM_GLOBAL) != 0;
  } else {
    index = output->output_index;
  }
  aout_ext_reloc_compose(file, relocation->reloc_howto->howto_code, relocation->reloc_offset,
                         index, external, addend, bytes);
}

bool aout_32_load_relocs(kaz_file *file, kaz_section *section, kaz_symbol **symbols)
{
  // A table is converted once, so SYMBOLS has no effect on later calls, and the relocations keep
  // pointing into the array given first. Constructor sections have no table in the file; theirs is
  // the chain on the section.
  if (section->input_relocs != nullptr || (section->section_flags & SECTION_CONSTRUCTOR) != 0)
    return true;
  std::uint32_t size;
  if (!table_size_of(file, section, &size)) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  aout_file_data *data = aout_data(file);
  unsigned entry_size = data->reloc_entry_size;
  unsigned count = size / entry_size;
  // A partial entry at the end is not read.
  std::size_t bytes = std::size_t{count} * entry_size;
  // The size comes from the header and can be anything, so it is compared with the file before
  // memory is requested for it.
  if (bytes != 0 && (section->relocs_pos < 0 ||
                     !kaz_fits_in_file(file, static_cast<std::uint64_t>(section->relocs_pos), count,
                                       entry_size))) {
    kaz_record_error(kaz_err_truncated);
    return false;
  }
  // Both buffers free themselves on an early return, and the section is not touched until
  // everything has been read, so a failed load can be tried again.
  std::unique_ptr<kaz_reloc, free_deleter> relocs(
      static_cast<kaz_reloc *>(kaz_zalloc(sizeof(kaz_reloc) * (count == 0 ? 1 : count))));
  std::unique_ptr<unsigned char, free_deleter> raw(
      static_cast<unsigned char *>(kaz_alloc(bytes == 0 ? 1 : bytes)));
  if (relocs == nullptr || raw == nullptr)
    return false;
  if (bytes != 0 &&
      !kaz_read_at(file, static_cast<std::uint64_t>(section->relocs_pos), raw.get(), bytes))
    return false;
  auto convert = entry_size == ext_entry_size ? aout_32_ext_reloc_in : aout_32_std_reloc_in;
  // Without symbols the count is 0, which sends every external entry to the absolute section.
  unsigned symbol_count = symbols != nullptr ? file->symbol_count : 0;
  for (unsigned i = 0; i < count; i++)
    convert(file, raw.get() + std::size_t{i} * entry_size, &relocs.get()[i], symbols, symbol_count);
  // The section takes over the array. Even an empty table leaves a non-null pointer here, which is
  // what marks the section as loaded.
  section->input_relocs = relocs.release();
  section->reloc_total = count;
  return true;
}

// Gives the bytes needed for the pointer array that aout_32_read_reloc_table fills, including one
// more for its closing null: 3 relocations need room for 4 pointers.
long aout_32_reloc_space(kaz_file *file, kaz_section *section)
{
  if (!is_object(file)) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  if ((section->section_flags & SECTION_CONSTRUCTOR) != 0)
    return static_cast<long>((std::size_t{section->reloc_total} + 1) * sizeof(kaz_reloc *));
  std::uint32_t size;
  if (!table_size_of(file, section, &size)) {
    kaz_record_error(kaz_err_bad_operation);
    return -1;
  }
  // The bss section has no relocations, so only the closing null needs room.
  if (section == aout_data(file)->bss_section)
    return sizeof(kaz_reloc *);
  // As the load will, a table the file cannot hold is refused before
  // anyone allocates for it.
  unsigned entry_size = aout_data(file)->reloc_entry_size;
  std::uint32_t count = size / entry_size;
  if (count != 0 && (section->relocs_pos < 0
                     || !kaz_fits_in_file(file, static_cast<std::uint64_t>(section->relocs_pos),
                                          count, entry_size))) {
    kaz_record_error(kaz_err_truncated);
    return -1;
  }
  return static_cast<long>((std::size_t{count} + 1) * sizeof(kaz_reloc *));
}

// RELOCS must have the room aout_32_reloc_space asks for. Returns the count without the closing
// null, or -1 when the load fails.
long aout_32_read_reloc_table(kaz_file *file, kaz_section *section, kaz_reloc **relocs,
                              kaz_symbol **symbols)
{
  if (section == aout_data(file)->bss_section) {
    relocs[0] = nullptr;
    return 0;
  }
  if (!aout_32_load_relocs(file, section, symbols))
    return -1;
  // Constructor relocations are linked in a chain, not an array, so they are handed out by the
  // shared helper.
  if ((section->section_flags & SECTION_CONSTRUCTOR) != 0)
    return kaz_hand_out_reloc_chain(section->ctor_chain, section->reloc_total, relocs);
  unsigned count = section->reloc_total;
  // These point into the array the section holds, so the caller must not free them one by one.
  for (unsigned i = 0; i < count; i++)
    relocs[i] = &section->input_relocs[i];
  relocs[count] = nullptr;
  return count;
}

bool aout_32_write_relocs(kaz_file *file, kaz_section *section)
{
  // Having nothing to write counts as success, and the file is left alone.
  if (section->output_relocs == nullptr || section->reloc_total == 0)
    return true;
  unsigned entry_size = aout_data(file)->reloc_entry_size;
  std::size_t bytes = std::size_t{section->reloc_total} * entry_size;
  auto *buffer = static_cast<unsigned char *>(kaz_pool_zalloc(file, bytes));
  if (buffer == nullptr)
    return false;
  // Must be the same choice as when reading, because the converter's entry length has to match the
  // step used in the buffer.
  auto convert = entry_size == ext_entry_size ? aout_32_ext_reloc_out : aout_32_std_reloc_out;
  for (unsigned i = 0; i < section->reloc_total; i++)
    convert(file, section->output_relocs[i], buffer + std::size_t{i} * entry_size);
  // Writes at the file's current position, so the caller has to seek to the section's table first.
  // A short write is reported as failure, after the buffer has been given back.
  bool written = kaz_write_bytes(buffer, bytes, file) == bytes;
  kaz_pool_release(file, buffer);
  return written;
}

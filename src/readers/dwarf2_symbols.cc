// Full symbols from DIEs: one symbol per named object with its namespace,
// address class and value; constants, variable locations and computed
// locations; and the code range of a DIE from its pc attributes or its
// .debug_ranges list.

#include "readers/dwarf2.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "languages/languages.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/target_integers.h"
#include "values/types.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns named DIEs into symbols and works out the code range a DIE covers. dwarf2_new_symbol
// allocates a zeroed record on the object file's symbol obstack, fills in name, type and line,
// then chooses by tag the helper that sets the address class and value and puts the symbol on a
// pending list, either scope_list or global_symbol_list. Constants, variable locations and
// parameters each have their own decoder, and a location too complex for a fixed address is kept
// as an expression to be evaluated later. die_pc_range stands apart from this: it reads the pc
// attributes or a ranges list and makes no symbol.
symbol *new_symbol_record(objfile *file)
{
  auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  return sym;
}

// Room for a constant of LENGTH bytes read at the type's length: at least
// that many, zero-filled past the constant.
unsigned char *constant_bytes(objfile *file, std::size_t length, const type *t)
{
  // A 2-byte constant for a 4-byte type gets 4 bytes, the last two zero. Without a type the
  // constant's own length decides.
  std::size_t room = std::max<std::size_t>(length, t != nullptr ? t->length : 0);
  auto *bytes = static_cast<unsigned char *>(obstack_take(&file->symbol_obstack, room));
  std::memset(bytes, 0, room);
  return bytes;
}

// Reports and does no more; the caller stores the constant anyway. A symbol without a type expects
// 0 bytes, so a constant of any other length is reported.
void complain_length_mismatch(const symbol *sym, std::size_t got)
{
  int expected = sym->type != nullptr ? static_cast<int>(sym->type->length) : 0;
  if (static_cast<int>(got) != expected)
    dwarf2_complaint("const value length mismatch for '%s', got %d, expected %d",
                     symbol_readable_name(sym), static_cast<int>(got), expected);
}

// Addresses and blocks become target bytes on the symbol obstack, and the numeric forms become a
// value in the symbol itself. Each path sets both value and aclass, because readers of the symbol
// pick the member of value by its class.
void read_constant_value(const die_attribute *attr, symbol *sym, objfile *file,
                         const unit_header &header)
{
  int bits = 0;
  switch (attr->form) {
  case DW_FORM_addr: {
    complain_length_mismatch(sym, header.addr_size);
    unsigned char *bytes = constant_bytes(file, header.addr_size, sym->type);
    address_to_target_bytes(bytes, header.addr_size, attr->u.addr);
    sym->value.bytes = bytes;
    sym->aclass = loc_const_bytes;
    return;
  }
  case DW_FORM_block1:
  case DW_FORM_block2:
  case DW_FORM_block4:
  case DW_FORM_block: {
    const attr_block *blk = attr->u.blk;
    complain_length_mismatch(sym, blk->size);
    unsigned char *bytes = constant_bytes(file, blk->size, sym->type);
    // memcpy must not be given a null pointer, even for zero bytes.
    if (blk->size != 0)
      std::memcpy(bytes, blk->data, blk->size);
    sym->value.bytes = bytes;
    sym->aclass = loc_const_bytes;
    return;
  }
  case DW_FORM_data1:
    bits = 8;
    break;
  case DW_FORM_data2:
    bits = 16;
    break;
  case DW_FORM_data4:
  case DW_FORM_data8:
    // Values keep their low 32 bits, so both are as wide as the value word.
    bits = 32;
    break;
  case DW_FORM_sdata:
  case DW_FORM_udata:
    // These forms have no fixed width, so there is no sign bit position to extend from and the
    // number is taken as it is.
    sym->value.ivalue = attr->u.snd;
    sym->aclass = loc_const;
    return;
  default:
    dwarf2_complaint("unsupported const value attribute form: '%s'", form_name_of(attr->form));
    // An unknown form still leaves a well-defined symbol, a constant of zero.
    sym->value.ivalue = 0;
    sym->aclass = loc_const;
    return;
  }
  std::uint32_t value = attr->u.unsnd;
  // Narrow constants are extended by the signedness of the symbol's type. With DW_FORM_data1, 0xff
  // becomes 255 for an unsigned type and -1 for a signed one or for no type. At 32 bits there is
  // nothing to extend, and shifting by the full width would be undefined.
  if (bits < 32) {
    std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    value &= mask;
    bool is_unsigned = sym->type != nullptr && type_unsigned(sym->type);
    if (!is_unsigned && (value & (std::uint32_t{1} << (bits - 1))) != 0)
      value |= ~mask;
  }
  sym->value.ivalue = static_cast<std::int32_t>(value);
  sym->aclass = loc_const;
}

void decode_variable_location(const die_attribute *attr, symbol *sym, objfile *file,
                              const unit_header &header)
{
  const attr_block *blk = attribute_block(attr);
  // A location list needs the expression machine, and even then a pc.
  if (blk == nullptr) {
    complain_location_too_complex();
    sym->aclass = loc_optimized_out;
    return;
  }
  // An empty expression says the variable exists but has no place.
  if (blk->size == 0) {
    sym->aclass = loc_optimized_out;
    return;
  }
  // The short form is exactly one DW_OP_addr and its operand, 5 bytes for 4-byte addresses.
  // Anything longer does more than name an address and is left to the expression machine.
  if (blk->size == header.addr_size + 1u && blk->data[0] == DW_OP_addr) {
    dwarf2_cursor c = cursor_over(blk->data + 1, blk->data + blk->size);
    sym->value.address = read_address(file->obkaz, c, header);
    // The section index has to be known before it selects the offset added below, which moves the
    // address from its place in the file to where the section was loaded.
    ensure_symbol_section(sym, file);
    if (sym->section < 0)
      report_internal_error(__FILE__, __LINE__, "Section index is uninitialized");
    sym->aclass = loc_static;
    sym->value.address += section_offset_at(file, sym->section);
    return;
  }
  attach_location_expression(attr, sym, header, file);
  sym->aclass = loc_computed;
}

void add_to(symbol *sym, pending_symbol_chunk **list)
{
  add_pending_symbol(sym, list);
}

// A location is decoded into one of several parameter classes, and the symbol joins the current
// scope whatever was found, so the order of parameters is kept.
void make_parameter(die_record *die, symbol *sym, objfile *file, const unit_header &header)
{
  if (die_attribute *attr = die_attribute_of(die, DW_AT_location)) {
    const attr_block *blk = attribute_block(attr);
    if (blk == nullptr) {
      // A location list gives no one place; nothing may evaluate it.
      complain_location_too_complex();
      sym->aclass = loc_optimized_out;
    } else {
      // decode_location_simple returns a number and tells its meaning through the loc_ globals, so
      // these have to be read before anything else is decoded.
      core_addr value = decode_location_simple(blk, file, header);
      // The order of the tests matters: a register first, then a plain offset, then an offset from
      // a register, whose dereferenced form has to be caught before the general one.
      if (loc_in_register) {
        sym->aclass = loc_regparm;
        sym->value.ivalue =
            wyrarch_dwarf2_reg_to_regnum(current_wyrarch, static_cast<int>(value));
      } else if (!loc_register_relative) {
        sym->aclass = loc_arg;
        sym->value.ivalue = static_cast<std::int32_t>(value);
      } else if (loc_dereferenced) {
        sym->aclass = loc_ref_arg;
        sym->value.ivalue = static_cast<std::int32_t>(value);
        // loc_ref_arg keeps an offset but no register, so a base other than the frame base cannot
        // be expressed.
        if (loc_base_register != fb_register)
          complain_location_too_complex();
      } else {
        sym->aclass = loc_basereg_arg;
        sym->value.ivalue = static_cast<std::int32_t>(value);
        sym->aux_value.basereg = static_cast<std::int16_t>(
            wyrarch_dwarf2_reg_to_regnum(current_wyrarch, loc_base_register));
      }
    }
  }
  // Read after the location, so a constant value wins when a DIE has both.
  if (die_attribute *constant = die_attribute_of(die, DW_AT_const_value))
    read_constant_value(constant, sym, file, header);
  add_to(sym, scope_list);
}

void make_variable(die_record *die, symbol *sym, objfile *file, const unit_header &header)
{
  // die_declared_type answers void for a missing DW_AT_type. Such a variable is shown as a target
  // int, 4 bytes where int has 32 bits.
  if (sym->type != nullptr && type_code(sym->type) == TYPE_CODE_VOID)
    sym->type = create_type(TYPE_CODE_INT, wyrarch_int_bit(current_wyrarch) / 8, 0,
                            "<variable, no debug info>", file);
  bool external = die_flag(die, DW_AT_external);
  // External variables are visible across the program; the others belong to the scope being read.
  pending_symbol_chunk **list = external ? &global_symbol_list : scope_list;
  if (die_attribute *constant = die_attribute_of(die, DW_AT_const_value)) {
    read_constant_value(constant, sym, file, header);
    add_to(sym, list);
  } else if (die_attribute *location = die_attribute_of(die, DW_AT_location)) {
    decode_variable_location(location, sym, file, header);
    // With no constant, no location and no typed external declaration, the symbol goes on no list,
    // though dwarf2_new_symbol still returns it.
    add_to(sym, list);
  } else if (external && die_attribute_of(die, DW_AT_type) != nullptr) {
    // Its address comes later, from the minimal symbols.
    sym->aclass = loc_unresolved;
    add_to(sym, &global_symbol_list);
  }
}

void make_type_name_symbol(symbol *sym, objfile *file)
{
  sym->aclass = loc_typedef;
  sym->name_space = struct_namespace;
  add_to(sym, scope_list);
  if (unit_language != language_cplus)
    return;
  // In C++ a tag is also an ordinary type name, so a second record with the same type goes into
  // the variable namespace. It has to be a separate record, as the two differ in name_space.
  symbol *copy = new_symbol_record(file);
  *copy = *sym;
  copy->name_space = var_namespace;
  add_to(copy, scope_list);
  // Structures arrive with a tag name but no ordinary name, which is supplied here.
  if (sym->type != nullptr && type_name(sym->type) == nullptr)
    sym->type->core->name = type_storage_copy_text(file, sym->name);
}

// A ranges list at OFFSET widens LOW and HIGH; the result as die_pc_range's.
int ranges_pc_range(std::uint32_t offset, core_addr *lowpc, core_addr *highpc,
                    const unit_header &header, kaz_file *kfile)
{
  const dwarf2_section_buffer &ranges = dwarf2_sections.ranges;
  if (ranges.contents == nullptr) {
    dwarf2_complaint("DW_AT_ranges without a .debug_ranges section");
    return 0;
  }
  if (offset >= ranges.size) {
    dwarf2_complaint("DW_AT_ranges offset 0x%lx lies outside .debug_ranges",
                     static_cast<unsigned long>(offset));
    return 0;
  }
  // The largest address of the unit's width marks a base selection entry: 0xffff for 2-byte
  // addresses.
  core_addr all_ones = header.addr_size >= 4 ? ~core_addr{0}
                                              : (core_addr{1} << (8 * header.addr_size)) - 1;
  const die_record *unit = header.dies;
  bool base_known = false;
  core_addr base = 0;
  std::uint32_t base_value;
  // List entries are offsets from the unit's base, which is its entry pc or, failing that, its low
  // pc.
  if (unit != nullptr && (attribute_number(die_attribute_of(unit, DW_AT_entry_pc), &base_value) ||
                          attribute_number(die_attribute_of(unit, DW_AT_low_pc), &base_value))) {
    base_known = true;
    base = base_value;
  }

  dwarf2_cursor c = cursor_over(ranges.contents + offset, ranges.contents + ranges.size);
  bool any = false;
  // Start values that any pair replaces: low at the maximum, high at zero.
  core_addr low = ~core_addr{0}, high = 0;
  for (;;) {
    core_addr start = read_address(kfile, c, header);
    core_addr end = read_address(kfile, c, header);
    // Tested before the pair is used, since a read past the end yields no real addresses.
    if (c.overrun) {
      dwarf2_complaint("DW_AT_ranges list at offset 0x%lx runs past the end of .debug_ranges",
                       static_cast<unsigned long>(offset));
      return 0;
    }
    if (start == 0 && end == 0)
      break;
    // Not a range: the second word is the base for the entries that follow.
    if ((start & all_ones) == all_ones) {
      base = end;
      base_known = true;
      continue;
    }
    if (!base_known) {
      dwarf2_complaint("Invalid .debug_ranges data (no base address)");
      return 0;
    }
    // With base 0x1000, the pairs 0x10-0x20 and 0x40-0x60 give low 0x1010 and high 0x1060. The gap
    // between them is not recorded.
    start += base;
    end += base;
    if (start < low)
      low = start;
    if (end > high)
      high = end;
    any = true;
  }
  if (!any)
    return 0;
  *lowpc = low;
  *highpc = high;
  // Tells the caller that the bounds enclose a list of ranges, which may have holes.
  return -1;
}

}  // namespace

// Returns 1 for a plain low and high pc, -1 for bounds taken from a ranges list and 0 for no
// usable range. The out parameters are written on success alone, so a caller's old values survive
// a 0.
int die_pc_range(const die_record *die, core_addr *lowpc, core_addr *highpc, objfile *file,
                 const unit_header &header)
{
  core_addr low = 0, high = 0;
  int result = 0;
  std::uint32_t value;
  // DW_AT_high_pc takes precedence over DW_AT_ranges and is read as an address, not as a length;
  // without a low pc it counts for nothing.
  if (attribute_number(die_attribute_of(die, DW_AT_high_pc), &value)) {
    high = value;
    if (!attribute_number(die_attribute_of(die, DW_AT_low_pc), &value))
      return 0;
    low = value;
    result = 1;
  } else if (attribute_number(die_attribute_of(die, DW_AT_ranges), &value)) {
    result = ranges_pc_range(value, &low, &high, header, file->obkaz);
    if (result == 0)
      return 0;
  } else {
    return 0;
  }
  if (high < low)
    return 0;
  // A function at 0 in a linked file is one the linker discarded.
  if (low == 0 && (file->obkaz == nullptr || (file->obkaz->file_flags & FILE_HAS_RELOCS) == 0))
    return 0;
  *lowpc = low;
  *highpc = high;
  return result;
}

// Stores what later evaluation needs. The baton lies on the symbol obstack, but its data points
// into the DIE's block without a copy, so those bytes have to live as long as the symbol. The
// address class is left for the caller to set.
void attach_location_expression(const die_attribute *attr, symbol *sym, const unit_header &,
                                objfile *file)
{
  const attr_block *blk = attribute_block(attr);
  if (blk == nullptr) {
    complain_location_too_complex();
    return;
  }
  auto *baton = static_cast<dwarf2_location_baton *>(
      obstack_take(&file->symbol_obstack, sizeof(dwarf2_location_baton)));
  baton->data = blk->data;
  baton->size = blk->size;
  baton->file = file;
  sym->ops = &dwarf2_computed_location_ops;
  sym->aux_value.baton = baton;
}

// GIVEN_TYPE, when not null, replaces the type the DIE declares; type DIEs pass their own type
// this way, and enumerators that of their enumeration. A DIE without a name gives null, so callers
// have to expect that.
symbol *dwarf2_new_symbol(die_record *die, type *given_type, objfile *file,
                          const unit_header &header)
{
  const char *name = die_linkage_name(die);
  if (name == nullptr)
    return nullptr;
  symbol *sym = new_symbol_record(file);
  sym->language = unit_language;
  intern_symbol_names(sym, name, static_cast<int>(std::strlen(name)), file);
  // A name the unit gives as a link name is mangled: it keeps its
  // demangled form even where the shared name block has none.
  if (unit_language == language_cplus && sym->demangled_name == nullptr &&
      die_string(die, DW_AT_linkage_name_vendor) != nullptr)
    init_demangled_name(sym, &file->symbol_obstack);
  sym->name_space = var_namespace;
  // A starting class that most tags replace below.
  sym->aclass = loc_static;
  sym->type = given_type != nullptr ? given_type : die_declared_type(die, file, header);
  sym->line = static_cast<std::uint16_t>(die_number(die, DW_AT_decl_line, 0));
  ++file->stats.n_syms;

  switch (die->tag) {
  case DW_TAG_label:
    sym->aclass = loc_label;
    // The label's pc is moved by the unit's base address; the symbol goes on no list.
    sym->value.address = die_number(die, DW_AT_low_pc, 0) + unit_base_address;
    break;
  case DW_TAG_subprogram:
    sym->aclass = loc_block;
    add_to(sym, die_flag(die, DW_AT_external) ? &global_symbol_list : scope_list);
    break;
  case DW_TAG_variable:
    make_variable(die, sym, file, header);
    break;
  case DW_TAG_formal_parameter:
    make_parameter(die, sym, file, header);
    break;
  case DW_TAG_unspecified_parameters:
    break;
  case DW_TAG_typedef:
  case DW_TAG_base_type:
    sym->aclass = loc_typedef;
    sym->name_space = var_namespace;
    add_to(sym, scope_list);
    break;
  case DW_TAG_class_type:
  case DW_TAG_structure_type:
  case DW_TAG_union_type:
  case DW_TAG_enumeration_type:
    make_type_name_symbol(sym, file);
    break;
  case DW_TAG_enumerator:
    // Without a constant the enumerator is 0, from the zeroed record.
    if (die_attribute *constant = die_attribute_of(die, DW_AT_const_value))
      read_constant_value(constant, sym, file, header);
    else
      sym->aclass = loc_const;
    add_to(sym, scope_list);
    break;
  default:
    dwarf2_complaint("unsupported tag: '%s'", tag_name_of(die->tag));
    break;
  }
  return sym;
}

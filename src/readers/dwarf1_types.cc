// DWARF 1 types: fundamental-type codes, modifier lists, the unit's table
// of user types (one slot per 4 bytes, so that a forward reference gets an
// empty type its DIE fills in later), structures, enumerations, arrays by
// their subscript items, and pointer, string and subroutine types.

#include "readers/dwarf1.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "languages/languages.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/fundamental_type_ids.h"
#include "values/types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// DWARF 1 fundamental-type codes and the language's ids they stand for.
struct fund_type_row {
  unsigned code;
  int id;
};
// The table is searched from top to bottom by dwarf1_fund_type. Code 0x000d is left out because it
// names a pointer, which has to be built from ft_void and has no id of its own here.
constexpr fund_type_row fund_type_rows[] = {
    {0x0001, ft_char},
    {0x0002, ft_signed_char},
    {0x0003, ft_unsigned_char},
    {0x0004, ft_short},
    {0x0005, ft_signed_short},
    {0x0006, ft_unsigned_short},
    {0x0007, ft_integer},
    {0x0008, ft_signed_integer},
    {0x0009, ft_unsigned_integer},
    {0x000a, ft_long},
    {0x000b, ft_signed_long},
    {0x000c, ft_unsigned_long},
    {0x000e, ft_float},
    {0x000f, ft_dbl_prec_float},
    {0x0010, ft_ext_prec_float},
    {0x0011, ft_complex},
    {0x0012, ft_dbl_prec_complex},
    {0x0014, ft_void},
    {0x0015, ft_boolean},
    {0x0016, ft_ext_prec_complex},
    {0x8008, ft_long_long},
    {0x8108, ft_signed_long_long},
    {0x8208, ft_unsigned_long_long},
};
constexpr unsigned ft_pointer_to_void = 0x000d;

// Each modifier is one byte in front of the base type. dwarf1_modified_type acts on the pointer
// and reference codes and drops the other two with a complaint.
enum : std::uint8_t {
  MOD_pointer_to = 0x01,
  MOD_reference_to = 0x02,
  MOD_const = 0x03,
  MOD_volatile = 0x04,
};

// Format bytes that open a subscript item. FMT_FT_C_C is followed by a fundamental type code for
// the index and two constant bounds; FMT_ET is followed by the element type and ends the list.
enum : std::uint8_t {
  FMT_FT_C_C = 0x0,
  FMT_ET = 0x8,
};

// Array bounds are stored in the target's long, so their width comes from the current architecture
// and not from the host's own long.
int long_size()
{
  return wyrarch_long_bit(current_wyrarch) / 8;
}

objfile *owner()
{
  return dwarf1_objfile;
}

// The unit's bytes are freed when its read-in ends, while the types live on with the object file,
// so names are copied into type storage. A null name stays null.
const char *copy_name(const char *name)
{
  return name != nullptr ? type_storage_copy_text(owner(), name) : nullptr;
}

// The slot of DIE_REF in the unit's table, or null outside the unit.
type **user_type_slot(std::uint32_t die_ref)
{
  // Both numbers are unsigned: without this test a reference below the unit would wrap round to a
  // huge index.
  if (die_ref < dwarf1_image_offset)
    return nullptr;
  // With the unit at 0x100, a reference to 0x10c gives 12 / 4, slot 3. References 0x10c to 0x10f
  // share that slot, which works because a DIE takes up at least the four bytes of its length.
  std::size_t index = (die_ref - dwarf1_image_offset) / 4;
  // The reference has to lie within the unit's bytes and its slot within the table; the two are
  // tested apart because the table's size is kept separately.
  if (die_ref - dwarf1_image_offset >= dwarf1_image_size || index >= dwarf1_user_types.size())
    return nullptr;
  return &dwarf1_user_types[index];
}

// The type DIE's slot holds, made empty when there is none; the integer
// type outside the unit.
type *slot_type_of(const dwarf1_die_info &die)
{
  // For a reference outside the unit the result is the shared integer type. The scope readers pass
  // it through already_defined first, so that they don't write a structure or enumeration over it.
  type *t = dwarf1_lookup_user_type(die, die.die_ref);
  return t != nullptr ? t : dwarf1_alloc_user_type(die, die.die_ref, nullptr);
}

// Reports a slot that a complete type already fills.
bool already_defined(const dwarf1_die_info &die, const type *t)
{
  // TYPE_CODE_UNDEF marks a slot made for a forward reference and not yet filled in. Callers that
  // get true must leave the type as it is, since others may already point to it.
  if (type_code(t) == TYPE_CODE_UNDEF)
    return false;
  dwarf1_die_complaint(die, "internal error: duplicate user type definition");
  return true;
}

// A name that starts with '~' or '.' yields no tag name, just as a missing name does; the type
// itself is still made.
const char *tag_name_unless_special(const char *name)
{
  if (name == nullptr || name[0] == '~' || name[0] == '.')
    return nullptr;
  return copy_name(name);
}

// Gives a type's name a second symbol in the ordinary namespace. The structure and enumeration
// readers call it for C++, where a tag can be used as a type name without its keyword. Unnamed
// types get none.
void typedef_symbol(const dwarf1_die_info &die, type *t)
{
  if (die.at_name == nullptr)
    return;
  auto *sym = static_cast<symbol *>(obstack_take(&owner()->symbol_obstack, sizeof(symbol)));
  // Memory from the obstack comes uncleared, so the record is zeroed before the few fields that
  // matter are set.
  std::memset(sym, 0, sizeof *sym);
  intern_symbol_names(sym, die.at_name, static_cast<int>(std::strlen(die.at_name)), owner());
  sym->language = static_cast<language_id>(dwarf1_language);
  sym->name_space = var_namespace;
  sym->aclass = loc_typedef;
  sym->type = t;
  dwarf1_add_to_scope(sym);
}

// The element type of an array: an attribute code and its value.
type *element_type(const dwarf1_die_info &die, const unsigned char *at, const unsigned char *end)
{
  // Null says that not even the two-byte attribute code is there; decode_subscripts replaces it
  // with the integer type when it comes from a nested item.
  if (end - at < 2)
    return nullptr;
  auto code = static_cast<unsigned>(dwarf1_target_integer(die, at, 2, false));
  at += 2;
  // Counts what is left after the attribute code. Each case checks it before reading its value,
  // and a value that doesn't fit leaves the switch for the complaint below it.
  std::size_t room = static_cast<std::size_t>(end - at);
  switch (code) {
  case AT_fund_type:
    if (room >= 2)
      return dwarf1_fund_type(die, static_cast<unsigned>(dwarf1_target_integer(die, at, 2, false)));
    break;
  case AT_user_def_type:
    if (room >= 4) {
      auto ref = static_cast<std::uint32_t>(dwarf1_target_integer(die, at, 4, false));
      type *t = dwarf1_lookup_user_type(die, ref);
      // An element type defined further on in the unit gets an empty type now. Its own DIE fills
      // in the same record later, so the array made here needs no correction.
      return t != nullptr ? t : dwarf1_alloc_user_type(die, ref, nullptr);
    }
    break;
  case AT_mod_fund_type:
  case AT_mod_u_d_type:
    if (room >= 2) {
      auto length = static_cast<std::size_t>(dwarf1_target_integer(die, at, 2, false));
      // The room test above keeps the subtraction from wrapping. A block of length 4 under
      // AT_mod_fund_type holds 4 - 2 = 2 modifiers and a two-byte code; a length below the base's
      // size gives a negative count, which dwarf1_modified_type turns down.
      if (length <= room - 2) {
        int base_size = code == AT_mod_fund_type ? 2 : 4;
        return dwarf1_modified_type(die, at + 2, static_cast<int>(length) - base_size, code);
      }
    }
    break;
  default:
    dwarf1_die_complaint(die, "bad array element type attribute 0x%x", code);
    return dwarf1_fundamental_type(ft_integer);
  }
  dwarf1_die_complaint(die, "can't decode subscript data items");
  return dwarf1_fundamental_type(ft_integer);
}

// Stands in for an array whose subscripts are missing or can't be decoded: one integer element,
// with the index range 0 to 0.
type *int_array_over_zero()
{
  type *range = make_range_type(nullptr, dwarf1_fundamental_type(ft_integer), 0, 0);
  return make_array_type(nullptr, dwarf1_fundamental_type(ft_integer), range);
}

// Decodes one item and calls itself for the rest, so the innermost dimension is built first. For
// int a[2][3] the items are bounds 0..1, bounds 0..2 and the element type: the last call returns
// int, the middle one an array 0..2 of int, the first an array 0..1 of those. Each nested call
// starts further into the data, which bounds the depth.
type *decode_subscripts(const dwarf1_die_info &die, const unsigned char *at,
                        const unsigned char *end)
{
  if (at >= end) {
    dwarf1_die_complaint(die, "can't decode subscript data items");
    return dwarf1_fundamental_type(ft_integer);
  }
  std::uint8_t format = *at++;
  int value_size = long_size();
  switch (format) {
  case FMT_FT_C_C: {
    // After the format byte come a two-byte index type and two bounds: 10 bytes for a four-byte
    // long, 18 for an eight-byte one. A shorter rest is not read at all.
    if (end - at < 2 + 2 * value_size) {
      dwarf1_die_complaint(die, "can't decode subscript data items");
      return int_array_over_zero();
    }
    auto index_code = static_cast<unsigned>(dwarf1_target_integer(die, at, 2, false));
    at += 2;
    // Bounds are read as signed numbers, so that a range such as -1..5 keeps its lower bound.
    auto low = static_cast<int>(dwarf1_target_integer(die, at, value_size, true));
    at += value_size;
    auto high = static_cast<int>(dwarf1_target_integer(die, at, value_size, true));
    at += value_size;
    type *elements = decode_subscripts(die, at, end);
    // A nested item too short for its attribute code yields null. The dimension decoded at this
    // level is still kept, with integers as its elements.
    if (elements == nullptr) {
      dwarf1_die_complaint(die, "can't decode subscript data items");
      elements = dwarf1_fundamental_type(ft_integer);
    }
    type *range = make_range_type(nullptr, dwarf1_fund_type(die, index_code), low, high);
    return make_array_type(nullptr, elements, range);
  }
  // The element type closes the list: bytes after it are not looked at.
  case FMT_ET:
    return element_type(die, at, end);
  default:
    if (format < FMT_ET)
      dwarf1_die_complaint(die, "array subscript format 0x%x not handled yet", format);
    else
      dwarf1_die_complaint(die, "unknown array subscript format %x", format);
    return int_array_over_zero();
  }
}

}  // namespace

// Makes each of the language's basic types on first use and keeps it by id, so that later
// references share one record. The id is checked first because it indexes the cache.
type *dwarf1_fundamental_type(int id)
{
  if (id < 0 || id >= dwarf1_fundamental_type_count)
    report_error("internal error - invalid fundamental type id %d", id);
  if (dwarf1_fundamental_types[id] == nullptr) {
    // A type not yet in the cache can only come from the language record, so the language has to
    // be set before the first lookup.
    if (dwarf1_language_record == nullptr ||
        dwarf1_language_record->create_fundamental_type == nullptr)
      report_error("internal error - invalid fundamental type id %d", id);
    dwarf1_fundamental_types[id] = dwarf1_language_record->create_fundamental_type(owner(), id);
  }
  return dwarf1_fundamental_types[id];
}

// Maps a code to a type and falls back to integer, so callers get a type for any code. The table
// is searched before the range test: 0x8008 is found there, 0x8300 becomes integer silently, and
// 0x0013 becomes integer with a complaint.
type *dwarf1_fund_type(const dwarf1_die_info &die, unsigned code)
{
  if (code == ft_pointer_to_void)
    return pointer_type_to(dwarf1_fundamental_type(ft_void));
  for (const fund_type_row &row : fund_type_rows)
    if (row.code == code)
      return dwarf1_fundamental_type(row.id);
  // Codes from 0x8000 on belong to the producer.
  if (code < 0x8000)
    dwarf1_die_complaint(die, "unexpected fundamental type 0x%x", code);
  return dwarf1_fundamental_type(ft_integer);
}

// The block holds COUNT modifier bytes and then the base, a two-byte fundamental code or a
// four-byte DIE reference. COUNT is the block's size less the base's, so callers may pass a
// negative one for a damaged block.
type *dwarf1_modified_type(const dwarf1_die_info &die, const unsigned char *modifiers, int count,
                           unsigned base_attribute)
{
  // A block too short for its own base: no modifiers, and no base.
  if (count < 0) {
    dwarf1_die_complaint(die, "botched modified type decoding (mtype 0x%x)", base_attribute);
    return dwarf1_fundamental_type(ft_integer);
  }
  // A count of zero or more means that the block is long enough for its base, which makes the
  // reads below stay inside it.
  const unsigned char *base = modifiers + count;
  type *t = nullptr;
  if (base_attribute == AT_mod_fund_type) {
    t = dwarf1_fund_type(die, static_cast<unsigned>(dwarf1_target_integer(die, base, 2, false)));
  } else if (base_attribute == AT_mod_u_d_type) {
    auto ref = static_cast<std::uint32_t>(dwarf1_target_integer(die, base, 4, false));
    t = dwarf1_lookup_user_type(die, ref);
    // Pointers and references made over this empty type remain valid, because the DIE it stands
    // for fills in the same record.
    if (t == nullptr)
      t = dwarf1_alloc_user_type(die, ref, nullptr);
  } else {
    dwarf1_die_complaint(die, "botched modified type decoding (mtype 0x%x)", base_attribute);
    return dwarf1_fundamental_type(ft_integer);
  }
  // The modifier nearest the base applies first. With bytes 0x02 0x01 over an integer, the loop
  // makes a pointer to integer and then a reference to that pointer.
  for (int i = count - 1; i >= 0; i--) {
    std::uint8_t modifier = modifiers[i];
    switch (modifier) {
    case MOD_pointer_to:
      t = pointer_type_to(t);
      break;
    case MOD_reference_to:
      t = reference_type_to(t);
      break;
    case MOD_const:
      dwarf1_die_complaint(die, "type modifier 'const' ignored");
      break;
    case MOD_volatile:
      dwarf1_die_complaint(die, "type modifier 'volatile' ignored");
      break;
    default:
      // Unknown modifiers leave the type unchanged; those from 0x80 on are passed over without a
      // complaint.
      if (modifier < 0x80)
        dwarf1_die_complaint(die, "unknown type modifier %u", modifier);
      break;
    }
  }
  return t;
}

// Null has two meanings: a reference outside the unit, already complained of, or a slot nobody has
// filled. Callers needn't tell them apart, as dwarf1_alloc_user_type deals with both.
type *dwarf1_lookup_user_type(const dwarf1_die_info &die, std::uint32_t die_ref)
{
  type **slot = user_type_slot(die_ref);
  if (slot == nullptr) {
    dwarf1_die_complaint(die, "reference to DIE (0x%x) outside compilation unit", die_ref);
    return nullptr;
  }
  return *slot;
}

// Puts GIVEN, or a new empty type when GIVEN is null, into the slot. Callers must use the returned
// type: outside the unit it is the integer type and nothing is stored.
type *dwarf1_alloc_user_type(const dwarf1_die_info &die, std::uint32_t die_ref, type *given)
{
  type **slot = user_type_slot(die_ref);
  if (slot == nullptr) {
    dwarf1_die_complaint(die, "reference to DIE (0x%x) outside compilation unit", die_ref);
    return dwarf1_fundamental_type(ft_integer);
  }
  // A filled slot is kept, since earlier references hold its type; GIVEN is then left aside.
  if (*slot != nullptr) {
    dwarf1_die_complaint(die, "internal error: duplicate user type allocation");
    return *slot;
  }
  *slot = given != nullptr ? given : new_type_record(owner());
  return *slot;
}

// The first attribute found decides, in the order tested here. A zero code or reference and a
// block without data count as absent. A DIE with none of the four has type void, as for a function
// that returns nothing.
type *dwarf1_die_type(dwarf1_die_info *die)
{
  if (die->at_fund_type != 0)
    return dwarf1_fund_type(*die, die->at_fund_type);
  // Bytes the base takes at the end of a modifier block: a three-byte AT_mod_fund_type block
  // carries 3 - 2 = 1 modifier.
  const int fund_size = 2;
  const int user_size = 4;
  if (die->at_mod_fund_type.data != nullptr)
    return dwarf1_modified_type(*die, die->at_mod_fund_type.data,
                                static_cast<int>(die->at_mod_fund_type.size) - fund_size,
                                AT_mod_fund_type);
  if (die->at_user_def_type != 0) {
    type *t = dwarf1_lookup_user_type(*die, die->at_user_def_type);
    return t != nullptr ? t : dwarf1_alloc_user_type(*die, die->at_user_def_type, nullptr);
  }
  if (die->at_mod_u_d_type.data != nullptr)
    return dwarf1_modified_type(*die, die->at_mod_u_d_type.data,
                                static_cast<int>(die->at_mod_u_d_type.size) - user_size,
                                AT_mod_u_d_type);
  return dwarf1_fundamental_type(ft_void);
}

// Fills in the type in the DIE's slot, which forward references may already share, then reads the
// children up to END for its fields. The type is in its slot before any member is read, so a
// member that points back to the structure finds it.
void dwarf1_structure_scope(dwarf1_die_info *die, const unsigned char *end, objfile *file)
{
  type *t = slot_type_of(*die);
  if (already_defined(*die, t))
    return;
  t->core->type_specific.cplus = &default_cplus_stuff;
  switch (die->tag) {
  case TAG_class_type:
  case TAG_structure_type:
    t->core->code = TYPE_CODE_STRUCT;
    break;
  case TAG_union_type:
    t->core->code = TYPE_CODE_UNION;
    break;
  default:
    t->core->code = TYPE_CODE_UNDEF;
    dwarf1_die_complaint(*die, "missing class, structure, or union tag");
    break;
  }
  t->core->tagname = tag_name_unless_special(die->at_name);
  t->length = die->at_byte_size;

  // The number of members isn't known until the children have been walked, so fields gather here
  // and are copied to the file's storage in one piece.
  std::vector<type_field> fields;
  bool little_endian = wyrarch_byte_order(current_wyrarch) == 1;
  const unsigned char *pos = die->position + die->length;
  while (pos < end) {
    dwarf1_die_info member;
    dwarf1_die_basics(&member, pos);
    // A DIE needs four bytes of length and two of tag; a shorter one ends the list of children.
    if (member.length < 6)
      break;
    dwarf1_die_attributes(&member);
    const unsigned char *member_end = dwarf1_die_extent_end(member);
    // A child that claims to reach past its parent is cut off at the parent's end.
    if (member_end > end)
      member_end = end;
    // Other children, such as nested types or member functions, are processed as DIEs of their
    // own, together with everything below them, and add no field.
    if (member.tag != TAG_member) {
      dwarf1_process_dies(pos, member_end, file);
      pos = member_end;
      continue;
    }
    type_field field{};
    field.name = copy_name(member.at_name);
    field.field_type = dwarf1_die_type(&member);
    // The byte offset is signed and widened to 64 bits before the multiplication by 8, so that a
    // large offset doesn't overflow there.
    auto bit_position = static_cast<std::int64_t>(8) * static_cast<std::int32_t>(
                                                            dwarf1_location_value(&member));
    field.bitsize = member.at_bit_size;
    if (member.at_bit_size != 0) {
      // The offset of a bit-field is relative to its storage unit, whose size is the member's own
      // byte size if given and otherwise that of its declared type.
      std::int64_t size = member.has_at_byte_size ? member.at_byte_size
                                                  : field.field_type->length;
      // The DIE counts bits from the most significant end of the storage unit, while bitpos on a
      // little-endian target counts from the least significant. Three bits at bit offset 29 of a
      // four-byte unit at byte 0 give 32 - 29 - 3 = 0; on a big-endian target the position is 29.
      if (little_endian)
        bit_position += size * 8 - member.at_bit_offset - member.at_bit_size;
      else
        bit_position += member.at_bit_offset;
    }
    field.bitpos = static_cast<std::int32_t>(bit_position);
    fields.push_back(field);
    pos = member_end;
  }
  // A structure without data members is marked as a stub and leaves below without a symbol.
  if (fields.empty()) {
    t->core->flags |= TYPE_FLAG_STUB;
  } else {
    // The field count is a signed 16-bit number, so members past 32767 are dropped.
    std::size_t count = std::min<std::size_t>(fields.size(), INT16_MAX);
    t->core->nfields = static_cast<std::int16_t>(count);
    t->core->fields = type_storage_new<type_field>(file, count);
    std::memcpy(t->core->fields, fields.data(), count * sizeof(type_field));
  }
  if (type_stub(t))
    return;
  if (symbol *sym = dwarf1_new_symbol(die, file))
    sym->type = t;
  if (dwarf1_language == language_cplus)
    typedef_symbol(*die, t);
}

// Fills in the type in the DIE's slot and gives each enumerator both a field, with its value in
// bitpos, and a constant symbol in the current scope.
void dwarf1_enumeration_scope(dwarf1_die_info *die, objfile *file)
{
  type *t = slot_type_of(*die);
  if (already_defined(*die, t))
    return;
  t->core->code = TYPE_CODE_ENUM;
  t->core->tagname = tag_name_unless_special(die->at_name);
  // Without a size in the DIE the length of the slot's type is left alone.
  if (die->has_at_byte_size)
    t->length = die->at_byte_size;

  std::vector<type_field> fields;
  bool negative = false;
  dwarf1_read_elements(*die, [&](std::int32_t value, const char *name) {
    type_field field{};
    field.name = copy_name(name);
    field.bitpos = value;
    fields.push_back(field);
    // A single negative value is enough to keep the type signed.
    negative |= value < 0;

    auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
    std::memset(sym, 0, sizeof *sym);
    intern_symbol_names(sym, name, static_cast<int>(std::strlen(name)), file);
    sym->language = static_cast<language_id>(dwarf1_language);
    sym->name_space = var_namespace;
    sym->aclass = loc_const;
    sym->type = t;
    sym->value.ivalue = value;
    dwarf1_add_to_scope(sym);
  });
  // The list runs from the last enumerator to the first.
  std::size_t count = std::min<std::size_t>(fields.size(), INT16_MAX);
  if (count > 0) {
    t->core->nfields = static_cast<std::int16_t>(count);
    t->core->fields = type_storage_new<type_field>(file, count);
    // Elements read as C, B, A are stored as A, B, C. If the count was cut, the ones kept are
    // those read first.
    for (std::size_t i = 0; i < count; i++)
      t->core->fields[i] = fields[count - 1 - i];
  }
  if (!negative)
    t->core->flags |= TYPE_FLAG_UNSIGNED;
  if (symbol *sym = dwarf1_new_symbol(die, file))
    sym->type = t;
  if (dwarf1_language == language_cplus)
    typedef_symbol(*die, t);
}

void dwarf1_array_type(dwarf1_die_info *die)
{
  // Another ordering brings just the complaint; the subscripts are decoded as row major all the
  // same.
  if (die->at_ordering != 0)
    dwarf1_die_complaint(*die, "array not row major; not handled correctly");
  const dwarf1_block &subscripts = die->at_subscr_data;
  type *array = subscripts.data != nullptr
                    ? decode_subscripts(*die, subscripts.data, subscripts.data + subscripts.size)
                    : int_array_over_zero();
  // The slot decides what happens to the array: an unused one takes it as it is, an empty forward
  // type gets its contents, and a complete type stays, with a complaint.
  type *existing = dwarf1_lookup_user_type(*die, die->die_ref);
  if (existing == nullptr) {
    dwarf1_alloc_user_type(*die, die->die_ref, array);
  } else if (type_code(existing) == TYPE_CODE_UNDEF) {
    // Those who referred to the slot early see the array too.
    *existing->core = *array->core;
    existing->length = array->length;
  } else {
    already_defined(*die, existing);
  }
}

void dwarf1_pointer_type(dwarf1_die_info *die)
{
  // The target comes before the slot is looked up, because resolving it may create types: a DIE
  // that refers to itself has its own slot filled by this call.
  type *target = dwarf1_die_type(die);
  type *existing = dwarf1_lookup_user_type(*die, die->die_ref);
  if (existing == nullptr) {
    dwarf1_alloc_user_type(*die, die->die_ref, pointer_type_to(target));
  } else if (type_code(existing) == TYPE_CODE_UNDEF) {
    // The record is completed by hand because earlier references hold it and a new pointer type
    // would not reach them. With 32-bit pointers its length becomes 32 / 8 = 4.
    existing->core->target_type = target;
    existing->core->code = TYPE_CODE_PTR;
    existing->core->flags |= TYPE_FLAG_UNSIGNED;
    existing->length = static_cast<unsigned>(wyrarch_ptr_bit(current_wyrarch) / 8);
    // The target keeps a link to one pointer type; a link already set is not replaced.
    if (target->pointer_type == nullptr)
      target->pointer_type = existing;
  } else {
    already_defined(*die, existing);
  }
}

// A string of byte size 10 gets the index range 0..9; one without a size gets 0..1. The type is
// built within the slot's record, so earlier references see it too.
void dwarf1_string_type(dwarf1_die_info *die)
{
  int high = die->has_at_byte_size ? static_cast<int>(die->at_byte_size) - 1 : 1;
  type *range = make_range_type(nullptr, dwarf1_fundamental_type(ft_integer), 0, high);
  type *existing = slot_type_of(*die);
  if (already_defined(*die, existing))
    return;
  make_string_type(existing, range);
}

void dwarf1_subroutine_type(dwarf1_die_info *die)
{
  // Resolved before the slot is looked up, as in dwarf1_pointer_type, since this call may itself
  // fill the slot.
  type *return_type = dwarf1_die_type(die);
  type *existing = dwarf1_lookup_user_type(*die, die->die_ref);
  if (existing == nullptr) {
    dwarf1_alloc_user_type(*die, die->die_ref, function_type_returning(return_type));
  } else if (type_code(existing) == TYPE_CODE_UNDEF) {
    existing->core->target_type = return_type;
    existing->core->code = TYPE_CODE_FUNC;
    existing->length = 1;
  } else {
    already_defined(*die, existing);
  }
}

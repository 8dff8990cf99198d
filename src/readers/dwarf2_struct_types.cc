// Structures, classes and unions: data members with their bit positions,
// static members, base classes, accessibility, member functions grouped by
// name, and the field that holds the virtual-table pointer.

#include "readers/dwarf2.h"

#include "arch/arch.h"
#include "languages/languages.h"
#include "symtab/objfiles.h"
#include "values/types.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the in-memory type for a structure, class or union from its DIE. dwarf2_struct_type makes
// the type, caches it on the DIE and walks the children, while add_field and add_member_function
// collect what they find in one class_members record that lives for that walk. The attach
// functions then copy the collected vectors into the object file's type storage, because the
// counts are not known until the last child has been read. Fields have to be attached before
// find_vptr_field runs, since it searches the finished type, and a member function's own type has
// to exist before add_member_function looks at it.
struct member_field {
  std::uint32_t accessibility;
  std::uint32_t virtuality;
  type_field field;
};

// Groups the overloads that share one source name. The name still points at the DIE's string;
// attach_member_functions makes the lasting copy.
struct member_function_list {
  const char *name;
  std::vector<method_variant> variants;
};

// What one structure's children give while they are read.
struct class_members {
  std::vector<member_field> fields;
  // attach_fields takes this many leading entries of fields to be the base classes, so the bases
  // have to be collected ahead of the data members.
  int n_baseclasses = 0;
  // While this stays false, attach_fields allocates no accessibility bits and does not look at the
  // members' codes.
  bool non_public = false;
  std::vector<member_function_list> functions;
};

// A null text becomes an empty string, so a caller can hand on the result of die_string without
// testing it.
const char *copied(objfile *file, const char *text)
{
  return type_storage_copy_text(file, text != nullptr ? text : "");
}

// Keeps the low 32 bits of a position computed in 64, so a huge byte offset wraps instead of
// overflowing: 0x20000000 * 8 is 0x100000000, which becomes 0. A small negative position such as
// -8 comes through unchanged.
std::int32_t bit_position(std::int64_t bits)
{
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// A base without an accessibility of its own is private; so is a member
// of a class, while one of a struct or union is public.
void add_field(die_record *die, class_members &members, objfile *file, const unit_header &header,
               std::uint32_t member_access)
{
  member_field added{};
  added.accessibility = die->tag == DW_TAG_inheritance ? DW_ACCESS_private : member_access;
  added.accessibility = die_number(die, DW_AT_accessibility, added.accessibility);
  added.virtuality = die_number(die, DW_AT_virtuality, DW_VIRTUALITY_none);
  type_field &field = added.field;

  // A member that is a full definition has a place inside the object; one that is a mere
  // declaration is a static member and goes to the next branch.
  if (die->tag == DW_TAG_member && !die_is_decl_only(die)) {
    field.field_type = die_declared_type(die, file, header);
    field.bitsize = die_number(die, DW_AT_bit_size, 0);
    // The location is in bytes and is widened before the multiplication, so the product cannot
    // overflow 32 bits.
    std::int64_t bits =
        8 * std::int64_t{decode_member_location(die_attribute_of(die, DW_AT_data_member_location),
                                                file, header)};
    std::uint32_t bit_offset;
    // DW_AT_bit_offset counts from the most significant bit of the storage unit, so the two byte
    // orders need different sums.
    if (attribute_number(die_attribute_of(die, DW_AT_bit_offset), &bit_offset)) {
      if (wyrarch_byte_order(current_wyrarch) == 0) {
        bits += bit_offset;
      } else {
        // Here bits are numbered from the other end. A 3-bit field with bit offset 29 in a 4-byte
        // unit at byte 4 gives 32 + 32 - 29 - 3 = 32, the unit's lowest bit. Without a byte size
        // the declared type's length stands for the unit.
        std::uint32_t size = die_number(die, DW_AT_byte_size, field.field_type->length);
        bits += std::int64_t{size} * 8 - bit_offset - die_number(die, DW_AT_bit_size, 0);
      }
    }
    field.bitpos = bit_position(bits);
    field.name = copied(file, die_string(die, DW_AT_name));
    if (die_attribute_of(die, DW_AT_artificial) != nullptr)
      added.accessibility = DW_ACCESS_private;
  } else if (die->tag == DW_TAG_member || die->tag == DW_TAG_variable) {
    const char *name = die_string(die, DW_AT_name);
    // A static member without a name is dropped, and nothing is added to the collected fields.
    if (name == nullptr)
      return;
    field.physname = copied(file, die_linkage_name(die));
    // A static member has no bit position; its linkage name is recorded instead.
    field.static_kind = field_static_physname;
    field.field_type = die_declared_type(die, file, header);
    field.name = copied(file, name);
  } else {
    field.bitpos = bit_position(
        8 * std::int64_t{decode_member_location(die_attribute_of(die, DW_AT_data_member_location),
                                                file, header)});
    field.bitsize = 0;
    field.field_type = die_declared_type(die, file, header);
    // A base class is stored as a field named after its type.
    field.name = type_name(field.field_type);
    members.n_baseclasses++;
  }
  if (added.accessibility != DW_ACCESS_public)
    members.non_public = true;
  members.fields.push_back(added);
}

// Gives room for at least count bits, and one byte even for a count of zero: 7 bits take 1 byte, 8
// take 2.
unsigned char *zeroed_bits(objfile *file, int count)
{
  return type_storage_new<unsigned char>(file, static_cast<std::size_t>(count / 8 + 1));
}

// Bit 10 lands in byte 1 under mask 4, as 10 >> 3 is 1 and 10 & 7 is 2.
void set_bit(unsigned char *bits, int i)
{
  bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
}

void attach_fields(type *t, die_record *die, class_members &members, objfile *file)
{
  int count = clamp_field_count(members.fields.size(), die);
  t->core->nfields = static_cast<std::int16_t>(count);
  t->core->fields = type_storage_new<type_field>(file, static_cast<std::size_t>(count));
  // The clamped field count may have cut off some bases, and the bits below are indexed by field
  // number.
  int bases = std::min(members.n_baseclasses, count);
  if (members.non_public || bases > 0)
    ensure_own_class_data(t);
  // Fetched after ensure_own_class_data, because the writes below have to reach data that belongs
  // to this type. With neither condition met, data is not written through.
  cplus_stuff *data = type_cplus(t);
  if (members.non_public) {
    data->private_field_bits = zeroed_bits(file, count);
    data->protected_field_bits = zeroed_bits(file, count);
    data->ignore_field_bits = zeroed_bits(file, count);
  }
  if (bases > 0) {
    data->virtual_field_bits = zeroed_bits(file, bases);
    data->n_baseclasses = static_cast<std::int16_t>(bases);
  }
  for (int i = 0; i < count; i++) {
    const member_field &member = members.fields[static_cast<std::size_t>(i)];
    t->core->fields[i] = member.field;
    if (members.non_public) {
      // A public member leaves both bits clear, and so does an unknown code after its complaint.
      switch (member.accessibility) {
      case DW_ACCESS_private:
        set_bit(data->private_field_bits, i);
        break;
      case DW_ACCESS_protected:
        set_bit(data->protected_field_bits, i);
        break;
      case DW_ACCESS_public:
        break;
      default:
        dwarf2_complaint("unsupported accessibility %d", static_cast<int>(member.accessibility));
        break;
      }
    }
    // virtual_field_bits has room for the bases alone, so i is tested first.
    if (i < bases && (member.virtuality == DW_VIRTUALITY_virtual ||
                      member.virtuality == DW_VIRTUALITY_pure_virtual))
      set_bit(data->virtual_field_bits, i);
  }
}

// A method without an accessibility of its own has MEMBER_ACCESS, as the
// data members of its class do.
void add_member_function(die_record *die, type *class_type, class_members &members,
                         objfile *file, const unit_header &header, std::uint32_t member_access)
{
  const char *name = die_string(die, DW_AT_name);
  if (name == nullptr)
    return;
  member_function_list *list = nullptr;
  // The search goes by exact name, so lists keep the order in which names first appear and
  // variants the order of their DIEs.
  for (member_function_list &candidate : members.functions)
    if (std::strcmp(candidate.name, name) == 0)
      list = &candidate;
  if (list == nullptr) {
    members.functions.push_back({name, {}});
    // Taken after push_back, which may move the vector's elements and leave an older pointer
    // dangling.
    list = &members.functions.back();
  }

  method_variant fn{};
  fn.physname = copied(file, die_linkage_name(die));
  fn.method_type = new_type_record(file);
  type *own = die->type;
  if (own != nullptr && type_code(own) == TYPE_CODE_FUNC) {
    int nparams = type_nfields(own);
    recast_as_method_type(fn.method_type, class_type, type_target(own), own->core->fields, nparams,
                          (type_flags(own) & TYPE_FLAG_VARARGS) != 0);
    // dwarf2_function_type sets reader_flag on artificial parameters, so the first parameter tells
    // whether there is a "this".
    if (nparams == 0 || own->core->fields[0].reader_flag == 0)
      fn.voffset = 1;  // no artificial "this": a static member function
  } else {
    dwarf2_complaint("member function type missing for '%s'", fn.physname);
  }
  if (die_attribute_of(die, DW_AT_containing_type) != nullptr)
    fn.fcontext = containing_type_of(die, file, header);
  // Public is shown by neither flag being set.
  switch (die_number(die, DW_AT_accessibility, member_access)) {
  case DW_ACCESS_protected:
    fn.is_protected = 1;
    break;
  case DW_ACCESS_private:
    fn.is_private = 1;
    break;
  default:
    break;
  }
  if (die_flag(die, DW_AT_artificial))
    fn.is_artificial = 1;
  if (die_attribute *attr = die_attribute_of(die, DW_AT_vtable_elem_location)) {
    // Values 0 and 1 already mean an ordinary and a static function, so virtual slots are stored
    // two higher: slot 0 becomes 2, slot 3 becomes 5. This replaces what was set above.
    if (attribute_is_block(attr))
      fn.voffset = static_cast<std::uint16_t>(decode_location_simple(attr->u.blk, file, header) + 2);
    else if (attr->form == DW_FORM_data4 || attr->form == DW_FORM_data8)
      complain_location_too_complex();
    else
      complain_invalid_attribute_form("DW_AT_vtable_elem_location", fn.physname);
  }
  list->variants.push_back(fn);
}

void attach_member_functions(type *t, die_record *die, class_members &members, objfile *file)
{
  // Needed again here: a class with public fields and no bases got no data of its own in
  // attach_fields.
  ensure_own_class_data(t);
  cplus_stuff *data = type_cplus(t);
  int lists = clamp_field_count(members.functions.size(), die);
  data->fn_fieldlists = type_storage_new<method_list>(file, static_cast<std::size_t>(lists));
  int total = 0;
  for (int i = 0; i < lists; i++) {
    const member_function_list &source = members.functions[static_cast<std::size_t>(i)];
    int length = clamp_field_count(source.variants.size(), die);
    method_list &list = data->fn_fieldlists[i];
    list.name = copied(file, source.name);
    list.length = length;
    list.variants = type_storage_new<method_variant>(file, static_cast<std::size_t>(length));
    std::copy(source.variants.begin(), source.variants.begin() + length, list.variants);
    total += length;
  }
  data->nfn_fields = static_cast<std::int16_t>(lists);
  // Each list is clamped by itself, yet the sum can still exceed 16 bits: 200 names with 200
  // variants each make 40000, stored as 32767.
  data->nfn_fields_total = static_cast<std::int16_t>(std::min(total, 0x7fff));
}

void find_vptr_field(type *t, die_record *die, objfile *file, const unit_header &header)
{
  type *base = containing_type_of(die, file, header);
  t->core->vptr_basetype = base;
  // The pointer lives in another class, so its field number is taken over from there and counts
  // within that class's fields, not those of t.
  if (base != t) {
    t->core->vptr_fieldno = base->core->vptr_fieldno;
    return;
  }
  // Runs from the last field down and stops short of the bases, which come first: with 5 fields
  // and 2 bases it tries 4, 3 and 2.
  for (int i = type_nfields(t) - 1; i >= type_n_baseclasses(t); i--) {
    const char *name = type_field_at(t, i).name;
    // Reading name[5] stays inside the string, since five matching characters leave at least the
    // terminator there.
    if (name != nullptr && std::strncmp(name, "_vptr", 5) == 0 && is_cxx_marker_char(name[5])) {
      t->core->vptr_fieldno = i;
      return;
    }
  }
  dwarf2_complaint("virtual function table pointer not found when defining class '%s'",
                   type_name(t) != nullptr ? type_name(t) : "");
}

}  // namespace

void dwarf2_struct_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type_kind code = die->tag == DW_TAG_union_type ? TYPE_CODE_UNION : TYPE_CODE_STRUCT;
  type *t = create_type(code, static_cast<int>(die_number(die, DW_AT_byte_size, 0)), 0, nullptr,
                        file);
  // The name goes to the tag name alone. For C++, make_type_name_symbol later fills in the
  // ordinary name if it is still null.
  if (const char *name = die_string(die, DW_AT_name))
    t->core->tagname = type_storage_copy_text(file, name);
  // Cached at once: members that point back at the structure find it.
  die->type = t;

  // A declaration, or a DIE with no children, ends here as a stub and gets no symbol.
  if (!die->has_children || die_is_decl_only(die)) {
    t->core->flags |= TYPE_FLAG_STUB;
    return;
  }
  class_members members;
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    switch (child->tag) {
    case DW_TAG_member:
    case DW_TAG_variable:
    case DW_TAG_inheritance:
      add_field(child, members, file, header,
                die->tag == DW_TAG_class_type ? DW_ACCESS_private : DW_ACCESS_public);
      break;
    case DW_TAG_subprogram:
      // Comes first because add_member_function reads child->type without making it, and complains
      // when it is null.
      process_die(child, file, header);
      add_member_function(child, t, members, file, header,
                          die->tag == DW_TAG_class_type ? DW_ACCESS_private : DW_ACCESS_public);
      break;
    default:
      process_die(child, file, header);
      break;
    }
  }
  attach_fields(t, die, members, file);
  if (!members.functions.empty()) {
    attach_member_functions(t, die, members, file);
    if (die_attribute_of(die, DW_AT_containing_type) != nullptr)
      find_vptr_field(t, die, file, header);
  }
  // The keyword the class was declared with: class, union or struct.
  if (type_cplus(t) != &default_cplus_stuff && type_cplus(t) != nullptr)
    type_cplus(t)->declared_type = die->tag == DW_TAG_class_type   ? 0
                                   : die->tag == DW_TAG_union_type ? 1
                                                                   : 2;
  dwarf2_new_symbol(die, t, file, header);
}

// Members of structure values: bit-fields become integers, base classes
// keep the whole object around them, plain members take their bytes (or
// stay lazy); static members and methods are found through the symbol
// tables.

#include "values/value_object.h"

#include "core/errors.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_operations.h"

#include <cstring>
#include <string>

namespace {

// Damaged debugging information may place a member outside its
// structure; its bytes would lie outside the value's own.
void check_member_bytes(const value_object *v, std::int64_t start, std::int64_t length,
                        const type_field &field)
{
  // START counts from the beginning of the contents, not from embedded_offset, so callers add that
  // offset themselves. The sum is formed in 64 bits, and a member that ends exactly at
  // contents_size is accepted.
  if (field.bitpos < 0 || start < 0 || length < 0 ||
      start + length > static_cast<std::int64_t>(v->contents_size))
    report_error("Member \"%s\" lies outside the bytes of its structure.",
                 field.name != nullptr ? field.name : "");
}

}  // namespace

void place_inside(value_object *part, const value_object *whole, int byte_offset)
{
  // A part of a convenience variable gets its own kind, since the variable holds the whole value;
  // a part of a part and the other kinds keep theirs.
  part->lval_kind = whole->lval_kind == lv_convenience ? lv_convenience_part : whole->lval_kind;
  part->location = whole->location;
  part->location_var = whole->location_var;
  part->regno = whole->regno;
  part->frame_base = whole->frame_base;
  part->section = whole->section;
  part->offset = whole->offset + byte_offset;
}

value_object *component_value(value_object *v, int byte_offset, int field_index,
                              type *struct_type)
{
  // Three cases follow: a bit-field is unpacked into an integer, a base class keeps the bytes of
  // the whole object, and any other member gets only its own bytes. The bit-field test comes
  // first.
  struct_type = resolve_typedef(struct_type);
  const type_field &field = type_field_at(struct_type, field_index);
  type *field_type = field.field_type;
  value_object *member;
  if (field.bitsize != 0) {
    const int first_bit = field.bitpos % 8;
    // Counts the bytes the field touches, rounded up. A field at bit 13 that is 6 bits wide starts
    // at bit 5 of byte 1 and touches (5 + 6 + 7) / 8 = 2 bytes.
    const int bytes = (first_bit + static_cast<int>(field.bitsize) + 7) / 8;
    const unsigned char *contents = value_contents(v);
    // Must come before the bits are unpacked, as it is what keeps that read within the contents.
    // embedded_offset is added here but not below, because value_contents already points past it.
    check_member_bytes(v, static_cast<std::int64_t>(v->embedded_offset) + byte_offset +
                              field.bitpos / 8,
                       bytes > 8 ? 8 : bytes, field);
    const std::int64_t bits = bitfield_from_bytes(struct_type, contents + byte_offset, field_index);
    // The contents now hold the unpacked number at the field type's full length; bitpos and
    // bitsize keep its place in the structure.
    member = value_from_integer(field_type, bits);
    member->bitpos = first_bit;
    member->bitsize = static_cast<int>(field.bitsize);
    member->offset = v->offset + byte_offset + field.bitpos / 8;
  } else if (field_index < type_n_baseclasses(struct_type)) {
    // The copy has room for the enclosing object, and only its type is narrowed to the base class.
    // The offset stays that of the whole object and embedded_offset moves instead: a base at bit
    // 64 of an outermost object gets 8.
    member = new_value_of_type(v->enclosing_type);
    member->type = field_type;
    if (v->lazy)
      member->lazy = 1;
    else
      std::memcpy(member->contents, v->contents,
                  member->contents_size < v->contents_size ? member->contents_size
                                                           : v->contents_size);
    member->offset = v->offset;
    member->embedded_offset = byte_offset + v->embedded_offset + field.bitpos / 8;
  } else {
    const int at = byte_offset + field.bitpos / 8;
    member = new_value_of_type(field_type);
    // Nothing is copied from a lazy structure, so the bounds check is needed only in the other
    // branch.
    if (v->lazy) {
      member->lazy = 1;
    } else {
      check_member_bytes(v, static_cast<std::int64_t>(v->embedded_offset) + at,
                         static_cast<std::int64_t>(member->contents_size), field);
      std::memcpy(member->contents, v->contents + v->embedded_offset + at, member->contents_size);
    }
    // A plain member does not keep the object around it, so embedded_offset goes into its offset.
    // With offset 0, embedded_offset 8 and a member at bit 32, the result is 12.
    member->offset = v->offset + at + v->embedded_offset;
  }
  // place_inside sets the offset again from the whole's, so it is given the difference, which
  // leaves the member's offset as computed above.
  place_inside(member, v, member->offset - v->offset);
  return member;
}

value_object *field_value(value_object *v, int field_index)
{
  return component_value(v, 0, field_index, v->type);
}

value_object *static_field_value(type *struct_type, int field_index)
{
  type_field &field = type_field_at(struct_type, field_index);
  // Once a static member has been found in memory, bitpos holds its address instead of a bit
  // position, and the symbol lookups are skipped.
  if (field.static_kind == field_static_physaddr)
    return value_at_address(field.field_type, static_cast<core_addr>(field.bitpos), nullptr);
  value_object *result = nullptr;
  symbol *sym = field.physname != nullptr ? value_env.lookup_variable(field.physname) : nullptr;
  // A member declared without its link name (the definition carries it)
  // is found by its class-qualified name.
  const char *class_name = type_tag_or_name(struct_type);
  // The second lookup is made only if the link name is missing or is just the plain name. Member
  // "count" of class "A" is then looked up as "A::count".
  if (sym == nullptr && field.name != nullptr && class_name != nullptr &&
      (field.physname == nullptr || std::strcmp(field.physname, field.name) == 0)) {
    const std::string qualified = std::string(class_name) + "::" + field.name;
    sym = value_env.lookup_variable(qualified.c_str());
  }
  if (sym != nullptr) {
    if (value_env.symbol_needs_frame(sym))
      report_warning("static field's value depends on the current frame - bad debug info?");
    result = value_env.symbol_value(sym, nullptr);
  } else {
    core_addr address = 0;
    kaz_section *section = nullptr;
    // Without a full symbol, the minimal symbols can supply only an address, so the type comes
    // from the field. A null result tells the caller that the member was not found.
    if (field.physname == nullptr ||
        !value_env.minimal_symbol_address(field.physname, &address, &section))
      return nullptr;
    result = value_at_address(field.field_type, address, section);
  }
  // Only a result in memory has an address worth keeping. The note is made in the structure type
  // itself, so it serves later lookups through other values of that type too.
  if (result != nullptr && result->lval_kind == lv_memory) {
    // Later reads go straight to the address.
    field.static_kind = field_static_physaddr;
    field.bitpos = static_cast<std::int32_t>(result->location);
  }
  return result;
}

value_object *method_value(value_object **receiver, method_list *list, int variant_index,
                           type *class_type)
{
  const method_variant &variant = list->variants[variant_index];
  core_addr address = 0;
  symbol *sym = value_env.lookup_variable(variant.physname);
  // A symbol without a known start falls back to the minimal symbols as well. If both fail, the
  // function returns before the receiver is touched.
  if (sym == nullptr || !value_env.function_start(sym, &address)) {
    kaz_section *section = nullptr;
    if (!value_env.minimal_symbol_address(variant.physname, &address, &section))
      return nullptr;
  }
  // A receiver of a derived class becomes its subobject of the method's
  // class, the object the method works on.
  if (receiver != nullptr && *receiver != nullptr && class_type != nullptr &&
      (*receiver)->lval_kind == lv_memory &&
      resolve_typedef((*receiver)->type) != resolve_typedef(class_type))
    *receiver = value_ind(cast_value(pointer_type_to(class_type), address_of_value(*receiver)));
  value_object *method = new_value_of_type(variant.method_type);
  // The method is identified by its location alone; no code bytes are read into its contents.
  method->location = address;
  return method;
}

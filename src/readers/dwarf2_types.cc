// Types from type DIEs: base types, pointers and references, const and
// volatile variants, typedefs, strings, functions, arrays with their
// subranges, enumerations and pointers to members.  Each type is made once
// and cached on its DIE, so every reference to the DIE yields the same
// type; structures and classes are in dwarf2_struct_types.cc.

#include "readers/dwarf2.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "symtab/objfiles.h"
#include "values/fundamental_type_ids.h"
#include "values/types.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// Makes a type for each kind of type DIE and keeps it in the DIE's type field. type_of_die is the
// entry: it returns the cached type or has read_type_die choose a builder by tag, and the builders
// come back to it through die_declared_type and containing_type_of for the types they refer to.
// Because that recursion can lead back to a DIE still being built, builders either cache their
// type before following references or test the field again afterwards. This table holds the
// current language's basic types by id, filled on first use by unit_fundamental_type.
type *unit_fundamental_types[dwarf2_fundamental_type_count];

namespace {

// The type a DIE's own chain leads back to while that DIE's type is being
// made: such input has no meaning, so it becomes an error type.
type *self_referent_type(die_record *die, objfile *file)
{
  dwarf2_complaint("type of the DIE at offset 0x%lx refers to itself",
                   static_cast<unsigned long>(die->offset));
  // The error type is not cached here; it becomes the target of whichever type asked for it.
  return create_type(TYPE_CODE_ERROR, 0, 0, "<self-referent type>", file);
}

// CACHED when its length is LENGTH; otherwise a type of its own, so that
// an odd size never changes the type every other DIE shares.
type *derived_of_length(type *cached, unsigned length, objfile *file)
{
  if (cached->length == length)
    return cached;
  type *own = create_type(type_code(cached), static_cast<int>(length), type_flags(cached),
                          nullptr, file);
  // create_type takes no target, so the copy would otherwise point to nothing.
  own->core->target_type = type_target(cached);
  return own;
}

// Accepts the forms whose value is a plain number, so that subrange_of may read it from the
// attribute directly.
bool is_constant_bound_form(std::uint32_t form)
{
  switch (form) {
  case DW_FORM_data1:
  case DW_FORM_data2:
  case DW_FORM_data4:
  case DW_FORM_data8:
  case DW_FORM_sdata:
  case DW_FORM_udata:
    return true;
  default:
    return false;
  }
}

void complain_bound_form(const die_attribute *attr)
{
  dwarf2_complaint("non-constant array bounds form '%s' ignored", form_name_of(attr->form));
}

// Bounds are worked out in 64 bits and narrowed at the end. With no bound given the range is 0 to
// -1, or 1 to -1 in Fortran, which stands for an unknown length.
type *subrange_of(die_record *child, objfile *file, const unit_header &header)
{
  type *index_type = die_declared_type(child, file, header);
  std::int64_t low = unit_language == language_fortran ? 1 : 0;
  std::int64_t high = -1;
  if (die_attribute *attr = die_attribute_of(child, DW_AT_lower_bound)) {
    if (is_constant_bound_form(attr->form)) {
      low = attr->u.snd;
    } else {
      complain_bound_form(attr);
      low = 0;
    }
  }
  if (die_attribute *attr = die_attribute_of(child, DW_AT_upper_bound)) {
    if (is_constant_bound_form(attr->form)) {
      high = attr->u.snd;
    } else if (attr->form == DW_FORM_block1) {
      high = -1;  // a length known only at run time
    } else {
      complain_bound_form(attr);
      // A form that cannot be read as a number is reported, and the bound falls back to 1.
      high = 1;
    }
  } else if (die_attribute *count = die_attribute_of(child, DW_AT_count)) {
    // The element count of newer producers gives the same bound.
    if (is_constant_bound_form(count->form))
      high = low + count->u.unsnd - 1;
    else
      complain_bound_form(count);
  }
  // make_range_type takes int, so larger bounds stop at the limit instead of wrapping: 4294967294
  // becomes 2147483647.
  auto clamp = [](std::int64_t v) {
    return static_cast<int>(std::max<std::int64_t>(std::numeric_limits<int>::min(),
                                                   std::min<std::int64_t>(v, std::numeric_limits<int>::max())));
  };
  return make_range_type(nullptr, index_type, clamp(low), clamp(high));
}

}  // namespace

// Makes each basic type at most once and then shares it, so nobody may change the length or flags
// of what it returns.
type *unit_fundamental_type(objfile *file, int id)
{
  // The id indexes the table next, so this relies on dwarf2_error not returning.
  if (id < 0 || id >= dwarf2_fundamental_type_count)
    dwarf2_error("internal error - invalid fundamental type id %d", id);
  if (unit_fundamental_types[id] == nullptr) {
    if (unit_language_record == nullptr || unit_language_record->create_fundamental_type == nullptr)
      dwarf2_error("no fundamental type %d for the unit's language", id);
    unit_fundamental_types[id] = unit_language_record->create_fundamental_type(file, id);
  }
  return unit_fundamental_types[id];
}

// Returns a type or raises an error, not null.
type *type_of_die(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return die->type;
  // A DIE may be entered twice while its type is being made; a third entry gets an error type. For
  // a pointer DIE that refers to itself, the second entry therefore builds a pointer to the error
  // type and caches it, and the first then finds the field filled and leaves it alone.
  if (die->type_visits >= 2)
    return self_referent_type(die, file);
  read_in_depth_guard guard(die);
  die->type_visits++;
  read_type_die(die, file, header);
  die->type_visits--;
  // Reached when read_type_die has no builder for the tag.
  if (die->type == nullptr) {
    print_die(die, err_stream);
    dwarf2_error("Cannot find type of die");
  }
  return die->type;
}

namespace {

// Null means that the DIE lacks the attribute and nothing else; a reference that leads nowhere is
// an error. The callers below differ in what they make of that null.
type *referenced_type(die_record *die, std::uint32_t name, const char *problem, objfile *file,
                      const unit_header &header)
{
  die_attribute *attr = die_attribute_of(die, name);
  if (attr == nullptr)
    return nullptr;
  std::uint32_t offset = die_ref_offset(attr);
  die_record *target = find_die_by_offset(offset);
  if (target == nullptr)
    dwarf2_error("Cannot find referent at offset %d", static_cast<int>(offset));
  type *t = type_of_die(target, file, header);
  if (t == nullptr) {
    print_die(target, err_stream);
    dwarf2_error("%s", problem);
  }
  return t;
}

}  // namespace

// A missing DW_AT_type means void, as for a function that returns nothing or a pointer DIE that
// describes void *.
type *die_declared_type(die_record *die, objfile *file, const unit_header &header)
{
  type *t = referenced_type(die, DW_AT_type, "Problem turning type die at offset into wyr type",
                            file, header);
  return t != nullptr ? t : unit_fundamental_type(file, ft_void);
}

// Unlike a declared type, a containing type has no default, so its absence is an error. Callers
// for which it is optional test for the attribute first.
type *containing_type_of(die_record *die, objfile *file, const unit_header &header)
{
  type *t = referenced_type(die, DW_AT_containing_type,
                            "Problem turning containing type into wyr type", file, header);
  if (t == nullptr) {
    print_die(die, err_stream);
    dwarf2_error("Problem turning containing type into wyr type");
  }
  return t;
}

// Builders return nothing and leave their result in die->type. An unsupported tag leaves that
// null, which type_of_die turns into an error.
type *read_type_die(die_record *die, objfile *file, const unit_header &header)
{
  switch (die->tag) {
  case DW_TAG_array_type:
    dwarf2_array_type(die, file, header);
    break;
  case DW_TAG_class_type:
  case DW_TAG_structure_type:
  case DW_TAG_union_type:
    dwarf2_struct_type(die, file, header);
    break;
  case DW_TAG_enumeration_type:
    dwarf2_enum_type(die, file, header);
    break;
  case DW_TAG_pointer_type:
    read_tag_pointer_type(die, file, header);
    break;
  case DW_TAG_reference_type:
    dwarf2_reference_type(die, file, header);
    break;
  case DW_TAG_string_type:
    dwarf2_string_type(die, file, header);
    break;
  case DW_TAG_subroutine_type:
  case DW_TAG_subprogram:
    dwarf2_function_type(die, file, header);
    break;
  case DW_TAG_typedef:
    dwarf2_typedef_type(die, file, header);
    break;
  case DW_TAG_ptr_to_member_type:
    dwarf2_member_pointer_type(die, file, header);
    break;
  case DW_TAG_base_type:
    dwarf2_base_type(die, file, header);
    break;
  case DW_TAG_const_type:
    dwarf2_const_type(die, file, header);
    break;
  case DW_TAG_volatile_type:
    dwarf2_volatile_type(die, file, header);
    break;
  default:
    dwarf2_complaint("unexepected tag in read_type_die: '%s'", tag_name_of(die->tag));
    break;
  }
  return die->type;
}

void dwarf2_base_type(die_record *die, objfile *file, const unit_header &)
{
  if (die->type != nullptr)
    return;
  std::uint32_t encoding = die_number(die, DW_AT_encoding, 0);
  std::uint32_t size = die_number(die, DW_AT_byte_size, 0);
  const char *name = die_string(die, DW_AT_name);
  // An unnamed base type has nothing to distinguish it, so a shared basic type is picked by
  // encoding and size. Signed with size 2 gives ft_signed_short; sizes other than 1 and 2 give
  // ft_signed_integer.
  if (name == nullptr) {
    int id;
    switch (encoding) {
    case DW_ATE_address:
      id = ft_void;
      break;
    case DW_ATE_boolean:
      id = ft_boolean;
      break;
    case DW_ATE_complex_float:
      id = size == 16 ? ft_dbl_prec_complex : ft_complex;
      break;
    case DW_ATE_float:
      id = size == 8 ? ft_dbl_prec_float : ft_float;
      break;
    case DW_ATE_signed:
      id = size == 1 ? ft_signed_char : size == 2 ? ft_signed_short : ft_signed_integer;
      break;
    case DW_ATE_signed_char:
      id = ft_signed_char;
      break;
    case DW_ATE_unsigned:
      id = size == 1 ? ft_unsigned_char : size == 2 ? ft_unsigned_short : ft_unsigned_integer;
      break;
    case DW_ATE_unsigned_char:
      id = ft_unsigned_char;
      break;
    default:
      id = ft_signed_integer;
      break;
    }
    die->type = unit_fundamental_type(file, id);
    return;
  }

  // A named type starts as a signed integer, and an unknown encoding keeps that after the
  // complaint.
  type_kind code = TYPE_CODE_INT;
  bool is_unsigned = false;
  switch (encoding) {
  case DW_ATE_address:
    code = TYPE_CODE_PTR;
    is_unsigned = true;
    break;
  case DW_ATE_boolean:
    code = TYPE_CODE_BOOL;
    is_unsigned = true;
    break;
  case DW_ATE_complex_float:
    code = TYPE_CODE_COMPLEX;
    break;
  case DW_ATE_float:
    code = TYPE_CODE_FLT;
    break;
  case DW_ATE_signed:
  case DW_ATE_signed_char:
    break;
  case DW_ATE_unsigned:
  case DW_ATE_unsigned_char:
    is_unsigned = true;
    break;
  default:
    dwarf2_complaint("unsupported DW_AT_encoding: '%s'", encoding_name_of(encoding));
    break;
  }
  type *t = create_type(code, static_cast<int>(size), is_unsigned ? TYPE_FLAG_UNSIGNED : 0, name,
                        file);
  if (encoding == DW_ATE_address)
    t->core->target_type = unit_fundamental_type(file, ft_void);
  else if (encoding == DW_ATE_complex_float) {
    // A complex number is two floats, so the target is the float of half the size: 8 bytes take
    // ft_float, 16 ft_dbl_prec_float. Other sizes get no target.
    if (size == 8)
      t->core->target_type = unit_fundamental_type(file, ft_float);
    else if (size == 16)
      t->core->target_type = unit_fundamental_type(file, ft_dbl_prec_float);
    else if (size == 32)
      t->core->target_type = unit_fundamental_type(file, ft_ext_prec_float);
  }
  die->type = t;
}

void read_tag_pointer_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *target = die_declared_type(die, file, header);
  if (die->type != nullptr)
    return;  // made meanwhile by a visit through the target
  // This is the target's common pointer type, so the size and class have to be checked before it
  // is used as it stands.
  type *pointer = pointer_type_to(target);
  std::uint32_t size = die_number(die, DW_AT_byte_size, header.addr_size);
  std::uint32_t address_class = die_number(die, DW_AT_address_class, 0);
  // The usual case, the unit's address size and no address class, skips all of this.
  if (size != pointer->length || address_class != 0) {
    if (wyrarch_address_class_type_flags_p(current_wyrarch)) {
      int type_flags = wyrarch_address_class_type_flags(current_wyrarch, static_cast<int>(size),
                                                        static_cast<int>(address_class));
      // The architecture may answer with address class flags alone; any other bit would alter
      // unrelated properties of the type.
      if ((type_flags & ~TYPE_FLAG_ADDRESS_CLASS_ALL) != 0)
        report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.",
                              "read_tag_pointer_type", ": ",
                              "(type_flags & ~TYPE_FLAG_ADDRESS_CLASS_ALL) == 0");
      pointer = type_in_address_space(pointer, type_flags);
      pointer->length = size;
    } else {
      if (size != pointer->length)
        dwarf2_complaint("invalid pointer size %d", static_cast<int>(size));
      // Without architecture support the address class is dropped and only the odd size is kept,
      // in a type of its own.
      pointer = derived_of_length(pointer, size, file);
    }
  }
  die->type = pointer;
}

void dwarf2_reference_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *target = die_declared_type(die, file, header);
  // Reading the target may have come back here and filled the field; the first type cached stays,
  // so that all references agree.
  if (die->type != nullptr)
    return;
  type *reference = reference_type_to(target);
  die->type = derived_of_length(reference, die_number(die, DW_AT_byte_size, header.addr_size),
                                file);
}

void dwarf2_const_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *base = die_declared_type(die, file, header);
  // The base's volatile flag is carried over. For const over volatile int, the inner DIE gives a
  // volatile int and this adds const to it, so neither qualifier is lost.
  if (die->type == nullptr)
    die->type = make_cv_type(1, type_volatile(base), base, nullptr);
}

void dwarf2_volatile_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *base = die_declared_type(die, file, header);
  // The mirror image of dwarf2_const_type: const is carried over and volatile added.
  if (die->type == nullptr)
    die->type = make_cv_type(type_const(base), 1, base, nullptr);
}

void dwarf2_member_pointer_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *domain = containing_type_of(die, file, header);
  type *target = die_declared_type(die, file, header);
  if (die->type != nullptr)
    return;
  // A pointer to a member: the member type (a method type for a member
  // function) and the pointer to it, as long as the member pointer is.
  type *member = new_type_record(file);
  // Typedefs are looked through to tell functions from data; a data member still keeps its
  // declared target.
  type *resolved = target != nullptr ? resolve_typedef(target) : nullptr;
  unsigned length = static_cast<unsigned>(wyrarch_ptr_bit(current_wyrarch) / 8);
  if (resolved != nullptr && type_code(resolved) == TYPE_CODE_FUNC) {
    recast_as_method_type(member, domain, type_target(resolved), resolved->core->fields,
                          type_nfields(resolved),
                          (type_flags(resolved) & TYPE_FLAG_VARARGS) != 0 ? 1 : 0);
    // With 8-byte pointers a member function pointer takes 16 bytes, a data member pointer 8.
    length *= 2;  // the function word and the adjustment of `this'
  } else {
    recast_as_member_type(member, domain, target);
  }
  type *t = pointer_type_to(member);
  // Set in place, which is harmless to other DIEs because member was made just above and no other
  // type points to it.
  t->length = die_number(die, DW_AT_byte_size, length);
  die->type = t;
}

void dwarf2_typedef_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  // Cached before its target is read, so that a visit through the target
  // finds it.  A target that leads back to the typedef (itself, or a
  // pointer or array of it) has no meaning: the typedef names an error
  // type, and no chain of targets becomes circular.
  type *t = create_type(TYPE_CODE_TYPEDEF, 0, TYPE_FLAG_TARGET_STUB, die_string(die, DW_AT_name),
                        file);
  die->type = t;
  type *target = die_declared_type(die, file, header);
  // For a typedef T declared as a pointer to T, the pointer's target is t itself. The chain
  // reaches t, so T gets an error type as its target.
  if (target_chain_reaches(target, t))
    target = self_referent_type(die, file);
  t->core->target_type = target;
}

void dwarf2_string_type(die_record *die, objfile *file, const unit_header &)
{
  if (die->type != nullptr)
    return;
  // The string length is preferred, then the byte size, then 1. Indexes start at 1, so a length of
  // 10 gives the range 1 to 10.
  std::uint32_t length =
      die_number(die, DW_AT_string_length, die_number(die, DW_AT_byte_size, 1));
  int high = static_cast<int>(std::min<std::uint32_t>(length, std::numeric_limits<int>::max()));
  type *range = make_range_type(nullptr, unit_fundamental_type(file, ft_integer), 1, high);
  die->type = make_string_type(nullptr, range);
}

void dwarf2_function_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *return_type = die_declared_type(die, file, header);
  if (die->type != nullptr)
    return;
  type *ftype = function_type_returning(return_type);
  // C++ has no unprototyped functions, so the flag is set there even when the producer left it
  // out.
  if (die_flag(die, DW_AT_prototyped) || unit_language == language_cplus)
    ftype->core->flags |= TYPE_FLAG_PROTOTYPED;
  // Parameters are gathered first because the field array is allocated at its final size. An
  // ellipsis adds no field and just sets the varargs flag.
  if (die->has_children) {
    std::vector<die_record *> parameters;
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      if (child->tag == DW_TAG_formal_parameter)
        parameters.push_back(child);
      else if (child->tag == DW_TAG_unspecified_parameters)
        ftype->core->flags |= TYPE_FLAG_VARARGS;
    }
    int count = clamp_field_count(parameters.size(), die);
    type_field *fields = type_storage_new<type_field>(file, static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
      fields[i].field_type = die_declared_type(parameters[i], file, header);
      // Marks compiler-made parameters such as "this"; add_member_function reads it to recognise
      // static member functions.
      fields[i].reader_flag = die_flag(parameters[i], DW_AT_artificial) ? 1 : 0;
    }
    ftype->core->nfields = static_cast<std::int16_t>(count);
    ftype->core->fields = count > 0 ? fields : nullptr;
  }
  // A parameter may refer to this same function type, and the visit through it may have cached one
  // already, which is then kept.
  if (die->type == nullptr)
    die->type = ftype;
}

void dwarf2_array_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *element = die_declared_type(die, file, header);
  if (die->type != nullptr)
    return;
  // No subrange at all: the range 0 to -1 stands for an unknown number of elements.
  if (!die->has_children) {
    type *range = make_range_type(nullptr, unit_fundamental_type(file, ft_integer), 0, -1);
    die->type = make_array_type(nullptr, element, range);
    return;
  }
  std::vector<type *> ranges;
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    if (child->tag == DW_TAG_subrange_type)
      ranges.push_back(subrange_of(child, file, header));
    else
      process_die(child, file, header);
  }
  // The first subrange is the outermost dimension.
  type *t = element;
  // Built from the innermost dimension outwards. For int a[2][3] the last range makes an array of
  // 3 ints, and the first makes an array of 2 of those.
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
    t = make_array_type(nullptr, t, *range);
  if (die_attribute_of(die, DW_AT_ZUB_vector) != nullptr)
    t->core->flags |= TYPE_FLAG_VECTOR;
  if (die->type == nullptr)
    die->type = t;
}

// Each enumerator becomes both a symbol and a field of the type. The type is cached before the
// children are read because their symbols are given it as their type.
void dwarf2_enum_type(die_record *die, objfile *file, const unit_header &header)
{
  if (die->type != nullptr)
    return;
  type *t = create_type(TYPE_CODE_ENUM, static_cast<int>(die_number(die, DW_AT_byte_size, 0)), 0,
                        die_string(die, DW_AT_name), file);
  die->type = t;
  std::vector<type_field> fields;
  bool negative = false;
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    // A nameless enumerator has to be turned away here: dwarf2_new_symbol returns null without a
    // name, and sym is used below without a test.
    if (child->tag != DW_TAG_enumerator || die_string(child, DW_AT_name) == nullptr) {
      process_die(child, file, header);
      continue;
    }
    symbol *sym = dwarf2_new_symbol(child, t, file, header);
    type_field field{};
    // For an enumeration, bitpos holds the enumerator's value, not a position. A constant stored
    // as bytes has no number to take, so it counts as 0.
    field.bitpos = sym->aclass == loc_const ? sym->value.ivalue : 0;
    field.name = sym->name;
    if (field.bitpos < 0)
      negative = true;
    fields.push_back(field);
  }
  int count = clamp_field_count(fields.size(), die);
  if (count > 0) {
    type_field *copy = type_storage_new<type_field>(file, static_cast<std::size_t>(count));
    std::copy(fields.begin(), fields.begin() + count, copy);
    t->core->fields = copy;
  }
  t->core->nfields = static_cast<std::int16_t>(count);
  // Values 0 and 5 make the enumeration unsigned; one value of -1 makes it signed. With no
  // children there is no evidence and the flag stays clear.
  if (die->has_children && !negative)
    t->core->flags |= TYPE_FLAG_UNSIGNED;
  // Comes last and enters the tag itself; an anonymous enumeration gets no symbol, and the null
  // result is ignored.
  dwarf2_new_symbol(die, t, file, header);
}

// Field counts are stored in 16 signed bits, so 40000 members become 32767. Callers have to size
// their arrays and limit their copies with the returned count, not with the vector's size, to keep
// the stored count and the array in step.
int clamp_field_count(std::size_t count, const die_record *die)
{
  constexpr std::size_t limit = std::numeric_limits<std::int16_t>::max();
  if (count <= limit)
    return static_cast<int>(count);
  dwarf2_complaint("the DIE at offset 0x%lx has more than %d members; the rest are ignored",
                   static_cast<unsigned long>(die->offset), static_cast<int>(limit));
  return static_cast<int>(limit);
}

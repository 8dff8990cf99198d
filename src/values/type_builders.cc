// Types derived from other types: pointers, references and functions (the
// first two cached per instance), qualified and address-space variants in
// the ring of a core, ranges, arrays, strings and sets, with the bounds of
// discrete types they are sized by.

#include "values/types.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/type_assert.h"

#include <cstring>
#include <limits>

namespace {

// The storage rule shared by the builders: reuse *STORAGE (reset, owner
// kept) when it holds a type, else make one in OWNER and store it there.
type *storage_or_new(type **storage, objfile *owner)
{
  // The reset wipes the owner along with the rest of the core, so it is saved first. The reused
  // record's own owner wins over OWNER.
  if (storage != nullptr && *storage != nullptr) {
    type *reused = *storage;
    objfile *kept = type_objfile(reused);
    reset_type_record(reused);
    reused->core->objfile = kept;
    reused->core->vptr_fieldno = -1;
    return reused;
  }
  type *made = new_type_record(owner);
  if (storage != nullptr)
    *storage = made;
  return made;
}

// Same for the builders that take the storage type itself.
type *storage_type_or_new(type *storage, objfile *owner)
{
  // This passes the address of the local parameter, so nothing reaches the caller's variable: a
  // newly made type is known only by the return value.
  return storage_or_new(storage != nullptr ? &storage : nullptr, owner);
}

// Target pointer size in bytes: 32 bits give 4.
unsigned pointer_length()
{
  return static_cast<unsigned>(wyrarch_ptr_bit(current_wyrarch) / 8);
}

// Pointer and reference types: one cached per instance.
type *build_cached_derived(type *t, type **storage, type *type::*cache, type_kind code,
                           unsigned flags)
{
  // The cached type answers when the caller gave no storage or an empty one, which is then filled.
  // When *STORAGE already holds a record, that very record must become the derived type, so it is
  // rebuilt below and takes over the cache.
  if (t->*cache != nullptr) {
    if (storage == nullptr)
      return t->*cache;
    if (*storage == nullptr) {
      *storage = t->*cache;
      return t->*cache;
    }
  }
  type *derived = storage_or_new(storage, type_objfile(t));
  derived->core->target_type = t;
  derived->core->code = code;
  derived->length = pointer_length();
  derived->core->flags |= flags;
  t->*cache = derived;
  return derived;
}

// Takes T out of the ring it is in, so that the ring stays closed when T
// joins another.
void unlink_from_ring(type *t)
{
  // The ring is linked one way, so the predecessor is found by going all the way round. A type
  // alone in its ring is its own predecessor and stays unchanged.
  type *before = t;
  while (before->type_chain != t)
    before = before->type_chain;
  before->type_chain = t->type_chain;
  t->type_chain = t;
}

// Links T, alone in its ring, into ANCHOR's ring right after ANCHOR.
void link_after(type *anchor, type *t)
{
  // T must take over ANCHOR's link before ANCHOR is changed, or the rest of the ring would be
  // lost. A ring A, B becomes A, T, B.
  t->type_chain = anchor->type_chain;
  anchor->type_chain = t;
}

}  // namespace

type *build_pointer_type(type *t, type **storage)
{
  return build_cached_derived(t, storage, &type::pointer_type, TYPE_CODE_PTR, TYPE_FLAG_UNSIGNED);
}

type *build_reference_type(type *t, type **storage)
{
  return build_cached_derived(t, storage, &type::reference_type, TYPE_CODE_REF, 0);
}

// Unlike pointers and references, function types are not cached: each call without storage makes a
// new one.
type *build_function_type(type *t, type **storage)
{
  type *function = storage_or_new(storage, type_objfile(t));
  function->core->target_type = t;
  function->core->code = TYPE_CODE_FUNC;
  function->length = 1;
  return function;
}

type *pointer_type_to(type *t) { return build_pointer_type(t, nullptr); }
type *reference_type_to(type *t) { return build_reference_type(t, nullptr); }
type *function_type_returning(type *t) { return build_function_type(t, nullptr); }

// Looks for a ring member whose instance flags match exactly, which may be T itself. STORAGE is
// used only when there is no match, so the caller must take the returned type and not assume it is
// STORAGE.
type *find_or_make_qualified_type(type *t, int instance_flags, type *storage)
{
  type *variant = t;
  do {
    if (variant->instance_flags == instance_flags)
      return variant;
    variant = variant->type_chain;
  } while (variant != t);

  // Storage already in T's ring would be linked twice.
  bool storage_in_ring = false;
  for (type *member = t; storage != nullptr;) {
    storage_in_ring |= member == storage;
    member = member->type_chain;
    if (member == t)
      break;
  }
  if (storage != nullptr && !storage_in_ring) {
    // STORAGE has to leave its old ring before it takes T's core, or that ring would mix instances
    // of two different cores.
    unlink_from_ring(storage);
    variant = storage;
    variant->core = t->core;
    variant->type_chain = variant;
  } else {
    variant = new_type_variant_record(t);
  }
  // Pointers and references cached for an earlier use of the record target another type. A pointer
  // to the new variant must be built afresh.
  variant->pointer_type = nullptr;
  variant->reference_type = nullptr;
  link_after(t, variant);
  variant->instance_flags = instance_flags;
  variant->length = t->length;
  return variant;
}

// Makes INSTANCE another member of VARIANT's ring with the same qualifiers and length. Its old
// core is dropped, while the record keeps its address, so existing pointers to it stay valid.
void join_variant_ring(type *instance, type *variant)
{
  unlink_from_ring(instance);
  instance->core = variant->core;
  instance->instance_flags = variant->instance_flags;
  instance->length = variant->length;
  link_after(variant, instance);
}

type *make_cv_type(int is_const, int is_volatile, type *t, type **storage)
{
  // Both qualifiers are replaced, not added to: a const volatile type asked for const alone loses
  // volatile. Address-space bits are kept.
  int flags = t->instance_flags & ~(TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE);
  if (is_const)
    flags |= TYPE_FLAG_CONST;
  if (is_volatile)
    flags |= TYPE_FLAG_VOLATILE;

  type *storage_type = nullptr;
  if (storage != nullptr && *storage != nullptr) {
    storage_type = *storage;
    type_assert(type_objfile(storage_type) == type_objfile(t) || type_stub(storage_type),
                "TYPE_OBJFILE (*typeptr) == TYPE_OBJFILE (type) || TYPE_STUB (*typeptr)");
    if (type_objfile(storage_type) != type_objfile(t)) {
      type_core *fresh = type_storage_new<type_core>(type_objfile(storage_type));
      *fresh = *t->core;
      storage_type->core = fresh;
    }
  }
  type *variant = find_or_make_qualified_type(t, flags, storage_type);
  // An existing variant wins over the storage passed in, so *STORAGE may now name a different
  // record.
  if (storage != nullptr)
    *storage = variant;
  return variant;
}

type *type_in_address_space(type *t, int space_flags)
{
  // The old space bits are cleared first, so that a type moved from code to data space does not
  // carry both. Const and volatile survive.
  int flags = (t->instance_flags & ~(TYPE_FLAG_CODE_SPACE | TYPE_FLAG_DATA_SPACE |
                                     TYPE_FLAG_ADDRESS_CLASS_ALL)) |
              space_flags;
  return find_or_make_qualified_type(t, flags, nullptr);
}

int address_space_name_to_flags(const char *space_name)
{
  if (std::strcmp(space_name, "code") == 0)
    return TYPE_FLAG_CODE_SPACE;
  if (std::strcmp(space_name, "data") == 0)
    return TYPE_FLAG_DATA_SPACE;
  int flags = 0;
  // The predicate tells whether the architecture supplies the conversion at all, and has to be
  // asked before the conversion is called.
  if (wyrarch_address_class_name_to_type_flags_p(current_wyrarch) &&
      wyrarch_address_class_name_to_type_flags(current_wyrarch, space_name, &flags))
    return flags;
  report_error("Unknown address space specifier: \"%s\"", space_name);
}

// Code is tested before data, and both before the architecture's classes. Null means there is no
// space name to show.
const char *address_space_flags_to_name(int space_flags)
{
  if (space_flags & TYPE_FLAG_CODE_SPACE)
    return "code";
  if (space_flags & TYPE_FLAG_DATA_SPACE)
    return "data";
  if ((space_flags & TYPE_FLAG_ADDRESS_CLASS_ALL) &&
      wyrarch_address_class_type_flags_to_name_p(current_wyrarch))
    return wyrarch_address_class_type_flags_to_name(current_wyrarch, space_flags);
  return nullptr;
}

// Returns 1 for a range with explicit bounds, 0 for bounds worked out from another discrete type,
// and -1 for types without usable bounds. On -1 neither output is written, so callers must supply
// their own values.
int discrete_bounds(type *t, std::int64_t *low, std::int64_t *high)
{
  t = resolve_typedef(t);
  switch (type_code(t)) {
  case TYPE_CODE_RANGE:
    *low = type_field_at(t, 0).bitpos;
    *high = type_field_at(t, 1).bitpos;
    return 1;
  case TYPE_CODE_ENUM:
    if (type_nfields(t) > 0) {
      *low = *high = type_field_at(t, 0).bitpos;
      // Enumerators may come in any order, so all are scanned: values 5, -2 and 3 give -2..5. An
      // enum without any gets 0..-1, which bound_count takes as empty.
      for (int i = 1; i < type_nfields(t); i++) {
        std::int64_t value = type_field_at(t, i).bitpos;
        if (value < *low)
          *low = value;
        if (value > *high)
          *high = value;
      }
      // Asking for the bounds also marks the enum as unsigned when no value is negative. The flag
      // sits in the core, so its variants see it too.
      if (*low >= 0)
        t->core->flags |= TYPE_FLAG_UNSIGNED;
    } else {
      *low = 0;
      *high = -1;
    }
    return 0;
  case TYPE_CODE_BOOL:
    *low = 0;
    *high = 1;
    return 0;
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR: {
    if (t->length > 8)
      return -1;
    // One byte gives 0..255 or, signed, -128..127. Eight bytes are handled apart because shifting
    // a 64-bit value by 64 is undefined; the unsigned maximum is then all ones, which reads as -1
    // in the signed output.
    unsigned bits = 8 * t->length;
    if (type_code(t) == TYPE_CODE_CHAR || type_unsigned(t)) {
      *low = 0;
      *high = bits == 64 ? -1 : static_cast<std::int64_t>((std::uint64_t{1} << bits) - 1);
    } else if (bits == 0) {
      *low = *high = 0;
    } else {
      *low = bits == 64 ? std::numeric_limits<std::int64_t>::min()
                        : -static_cast<std::int64_t>(std::uint64_t{1} << (bits - 1));
      *high = bits == 64 ? std::numeric_limits<std::int64_t>::max()
                         : static_cast<std::int64_t>((std::uint64_t{1} << (bits - 1)) - 1);
    }
    return 0;
  }
  default:
    return -1;
  }
}

type *make_range_type(type *storage, type *index_type, int low, int high)
{
  type *range = storage_type_or_new(storage, type_objfile(index_type));
  range->core->code = TYPE_CODE_RANGE;
  range->core->target_type = index_type;
  // The length of a stub index type is not known yet, so the range is flagged for its target
  // instead of copying a length.
  if (type_stub(index_type))
    range->core->flags |= TYPE_FLAG_TARGET_STUB;
  else
    range->length = resolve_typedef(index_type)->length;
  range->core->nfields = 2;
  range->core->fields = type_storage_new<type_field>(type_objfile(range), 2);
  // A range keeps its bounds in the bit positions of its two fields, low first, which is where
  // discrete_bounds reads them.
  range->core->fields[0].bitpos = low;
  range->core->fields[0].field_type = builtin_type_int;
  range->core->fields[1].bitpos = high;
  range->core->fields[1].field_type = builtin_type_int;
  if (low >= 0)
    range->core->flags |= TYPE_FLAG_UNSIGNED;
  return range;
}

namespace {

// The number of values LOW..HIGH, in 64 bits: none when HIGH is below LOW
// (such a type is sized later, like an empty one).
std::uint64_t bound_count(std::int64_t low, std::int64_t high)
{
  if (high < low)
    return 0;
  // The subtraction is done unsigned because a signed one could overflow. 0..9 gives 10; the full
  // 64-bit span wraps to 0, which callers recognise by HIGH not being below LOW.
  return static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1;
}

[[noreturn]] void too_large(const char *what, std::int64_t low, std::int64_t high)
{
  report_error("%s of %lld..%lld is too large.", what, static_cast<long long>(low),
               static_cast<long long>(high));
}

constexpr std::uint64_t max_length = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Dividing the limit by the element size avoids a product that could overflow. With 4-byte
// elements, up to 1073741823 elements pass.
unsigned array_length_for_bounds(std::int64_t low, std::int64_t high, unsigned element_length)
{
  std::uint64_t count = bound_count(low, high);
  // A full 64-bit span wraps to 0 values; lengths are never truncated.
  if ((count == 0 && high >= low) || (element_length != 0 && count > max_length / element_length))
    too_large("Array", low, high);
  return static_cast<unsigned>(count * element_length);
}

type *make_array_type(type *storage, type *element_type, type *range_type)
{
  std::int64_t low = 0, high = 0;
  // An index type without usable bounds is treated as 0..0, which makes an array of one element.
  if (discrete_bounds(range_type, &low, &high) < 0)
    low = high = 0;
  // The length is worked out before the storage is touched, so an array that is too large raises
  // its error with the caller's type still intact.
  unsigned length = array_length_for_bounds(low, high, resolve_typedef(element_type)->length);

  type *array = storage_type_or_new(storage, type_objfile(range_type));
  array->core->code = TYPE_CODE_ARRAY;
  array->core->target_type = element_type;
  array->length = length;
  array->core->nfields = 1;
  array->core->fields = type_storage_new<type_field>(type_objfile(array), 1);
  array->core->fields[0].field_type = range_type;
  array->core->vptr_fieldno = -1;
  if (length == 0)
    array->core->flags |= TYPE_FLAG_TARGET_STUB;
  return array;
}

// A string is built as an array of the environment's character type and then relabelled, so it
// gets the same bounds, length and size check.
type *make_string_type(type *storage, type *range_type)
{
  type *string = make_array_type(storage, type_env.string_char_type(), range_type);
  string->core->code = TYPE_CODE_STRING;
  return string;
}

type *make_set_type(type *storage, type *domain_type)
{
  type *set = storage_type_or_new(storage, type_objfile(domain_type));
  set->core->code = TYPE_CODE_SET;
  set->core->nfields = 1;
  set->core->fields = type_storage_new<type_field>(type_objfile(set), 1);
  set->core->fields[0].field_type = domain_type;
  // A stub domain has no bounds to size the set by, so its length is not computed here.
  if (!type_stub(domain_type)) {
    std::int64_t low = 0, high = 0;
    if (discrete_bounds(domain_type, &low, &high) < 0)
      low = high = 0;
    std::uint64_t bits = bound_count(low, high);
    if ((bits == 0 && high >= low) || bits / 8 >= max_length)
      too_large("Set", low, high);
    // One bit per possible member, rounded up to whole bytes: a domain of 0..9 needs 10 bits and
    // so 2 bytes. The check above keeps the rounded result within 32 bits.
    set->length = static_cast<unsigned>((bits + 7) / 8);
    if (low >= 0)
      set->core->flags |= TYPE_FLAG_UNSIGNED;
  }
  return set;
}

// The questions C++ support asks of class types: derivation, virtual
// tables and the count of virtual functions.  Damaged debugging
// information can make a class its own base, so each walk remembers the
// classes it has entered and never enters one twice.

#include "values/builtin_types.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using visited_classes = std::vector<const type_core *>;

bool first_visit(visited_classes &seen, const type *t)
{
  if (std::find(seen.begin(), seen.end(), t->core) != seen.end())
    return false;
  seen.push_back(t->core);
  return true;
}

bool base_is_virtual(const type *t, int i)
{
  const cplus_stuff *data = type_cplus(t);
  return data != nullptr && class_bit_set(data->virtual_field_bits, i);
}

type *base_class_at(const type *t, int i) { return type_field_at(t, i).field_type; }

bool derives_from(type *base, type *derived, visited_classes &seen)
{
  base = resolve_typedef(base);
  derived = resolve_typedef(derived);
  if (base == derived)
    return true;
  if (type_name(base) != nullptr && type_name(derived) != nullptr &&
      std::strcmp(type_name(base), type_name(derived)) == 0)
    return true;
  if (!first_visit(seen, derived))
    return false;
  for (int i = 0; i < type_n_baseclasses(derived); i++)
    if (base_class_at(derived, i) != nullptr && derives_from(base, base_class_at(derived, i), seen))
      return true;
  return false;
}

bool has_virtual_method(const type *t)
{
  const cplus_stuff *data = type_cplus(t);
  if (data == nullptr || data->fn_fieldlists == nullptr)
    return false;
  for (int i = 0; i < data->nfn_fields; i++) {
    const method_list &list = data->fn_fieldlists[i];
    if (list.length > 0 && list.variants != nullptr && list.variants[0].voffset > 1)
      return true;
  }
  return false;
}

bool has_vtable(type *t, visited_classes &seen)
{
  if (t == nullptr || type_code(t) != TYPE_CODE_STRUCT || !first_visit(seen, t))
    return false;
  const int bases = type_n_baseclasses(t);
  for (int i = 0; i < bases; i++)
    if (base_is_virtual(t, i))
      return true;
  if (has_virtual_method(t))
    return true;
  // Without the virtual bit vector nothing says which bases are plain.
  if (type_cplus(t) == nullptr || type_cplus(t)->virtual_field_bits == nullptr)
    return false;
  for (int i = 0; i < bases; i++)
    if (has_vtable(base_class_at(t, i), seen))
      return true;
  return false;
}

type *primary_base(type *t, visited_classes &seen)
{
  if (type_code(t) != TYPE_CODE_STRUCT)
    return nullptr;
  for (int i = 0; i < type_n_baseclasses(t); i++) {
    if (base_is_virtual(t, i))
      continue;
    // Every question starts afresh: only the own class is off limits.
    visited_classes vtable_walk = seen;
    if (has_vtable(base_class_at(t, i), vtable_walk))
      return base_class_at(t, i);
  }
  return nullptr;
}

int virtual_functions(type *t, visited_classes &seen)
{
  if (!first_visit(seen, t))
    return 0;
  int count = 0;
  if (type *primary = primary_base(t, seen))
    count = virtual_functions(primary, seen);
  const cplus_stuff *data = type_cplus(t);
  if (data == nullptr || data->fn_fieldlists == nullptr)
    return count;
  for (int i = 0; i < data->nfn_fields; i++) {
    const method_list &list = data->fn_fieldlists[i];
    for (int j = 0; j < list.length && list.variants != nullptr; j++)
      if (list.variants[j].voffset > 1)
        count++;
  }
  return count;
}

}  // namespace

int is_dereferenceable_pointer(type *t)
{
  // A value without a type (annotations of an unavailable value) is no
  // pointer.
  if (t == nullptr)
    return 0;
  t = resolve_typedef(t);
  return type_code(t) == TYPE_CODE_PTR && type_target(t) != nullptr &&
         type_code(type_target(t)) != TYPE_CODE_VOID;
}

bool is_base_class_of(type *base, type *derived)
{
  visited_classes seen;
  return derives_from(base, derived, seen);
}

bool class_has_vtable(type *t)
{
  visited_classes seen;
  return has_vtable(t, seen);
}

type *primary_base_class_of(type *t)
{
  visited_classes seen{t->core};
  return primary_base(t, seen);
}

int count_virtual_functions(type *t)
{
  visited_classes seen;
  return virtual_functions(t, seen);
}

// Resolution of a type to what it stands for: typedef layers (filling a
// missing target by name once), opaque and stub structs completed in place
// from the symbol tables, and lengths recomputed for arrays and ranges
// whose target was a stub.  Damaged information can make these chains
// cyclic, so each walk stops at an instance it has already seen.

#include "values/types.h"

#include "core/complaints.h"
#include "values/symbol_classes.h"

#include <algorithm>
#include <vector>

int symtab_reading_depth = 0;

int opaque_type_resolution = 1;

namespace {

// Instances on the current path of one resolution (targets resolve
// recursively).
using resolution_path = std::vector<const type *>;

bool on_path(const resolution_path &path, const type *t)
{
  return std::find(path.begin(), path.end(), t) != path.end();
}

type *struct_symbol_type(const char *name)
{
  type *found = nullptr;
  int address_class = 0;
  if (!type_env.symbol_type(name, nullptr, struct_namespace, &found, &address_class))
    return nullptr;
  return found;
}

bool is_opaque(const type *t)
{
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    return false;
  const cplus_stuff *data = type_cplus(t);
  return type_nfields(t) == 0 && (data == nullptr || data->nfn_fields == 0);
}

// Makes T, an opaque or stub instance, the variant of COMPLETE with T's
// qualifiers, and completes T itself in place, so that every holder of it
// (a pointer to it, a member of its type) sees the complete type.  A struct
// defined without fields belongs to its own objfile, and a definition in
// another cannot take over its storage: a complaint, and T stays.
type *complete_in_place(type *t, type *complete)
{
  if (type_objfile(t) != type_objfile(complete) && !type_stub(t)) {
    report_complaint(&symfile_complaints,
                     "type %s has no fields here and is defined in another objfile",
                     type_tag_or_name(t));
    return t;
  }
  type *instance = t;
  type *variant = make_cv_type(type_const(t), type_volatile(t), complete, &t);
  // When COMPLETE's ring already held that variant the instance is left as
  // it was; it joins the ring itself.
  if (variant != instance)
    join_variant_ring(instance, variant);
  return variant;
}

type *resolve_on_path(type *t, resolution_path &path)
{
  type *given = t;
  path.push_back(given);

  while (type_code(t) == TYPE_CODE_TYPEDEF) {
    if (type_target(t) == nullptr) {
      if (symtab_reading_depth != 0)
        return t;
      const char *name = type_tag_or_name(t);
      if (name == nullptr) {
        complain_stub_without_name();
        return t;
      }
      type *found = struct_symbol_type(name);
      t->core->target_type =
          found != nullptr ? found : create_type(TYPE_CODE_UNDEF, 0, 0, nullptr, nullptr);
    }
    type *target = type_target(t);
    if (on_path(path, target))
      break;
    path.push_back(target);
    t = target;
  }

  if (opaque_type_resolution && symtab_reading_depth == 0 && is_opaque(t)) {
    const char *name = type_tag_or_name(t);
    if (name == nullptr) {
      complain_stub_without_name();
      return t;
    }
    type *complete = type_env.complete_type_definition(name);
    if (complete != nullptr && complete->core != t->core)
      t = complete_in_place(t, complete);
  } else if (type_stub(t) && symtab_reading_depth == 0) {
    const char *name = type_tag_or_name(t);
    if (name == nullptr) {
      complain_stub_without_name();
      return t;
    }
    type *found = struct_symbol_type(name);
    if (found != nullptr && found->core != t->core)
      t = complete_in_place(t, found);
  }

  if (type_target_stub(t) && type_target(t) != nullptr && !on_path(path, type_target(t))) {
    type *target = resolve_on_path(type_target(t), path);
    if (!type_stub(target) && !type_target_stub(target)) {
      if (type_code(t) == TYPE_CODE_ARRAY && type_nfields(t) == 1 &&
          type_code(type_field_at(t, 0).field_type) == TYPE_CODE_RANGE) {
        const type *range = type_field_at(t, 0).field_type;
        t->length = array_length_for_bounds(type_field_at(range, 0).bitpos,
                                            type_field_at(range, 1).bitpos, target->length);
        t->core->flags &= ~TYPE_FLAG_TARGET_STUB;
      } else if (type_code(t) == TYPE_CODE_RANGE) {
        t->length = target->length;
        t->core->flags &= ~TYPE_FLAG_TARGET_STUB;
      }
    }
  }

  given->length = t->length;
  return t;
}

}  // namespace

type *resolve_typedef(type *t)
{
  // Most types stand for themselves; answer those before any bookkeeping.
  if (type_code(t) != TYPE_CODE_TYPEDEF &&
      (type_flags(t) & (TYPE_FLAG_STUB | TYPE_FLAG_TARGET_STUB)) == 0 &&
      !(opaque_type_resolution && symtab_reading_depth == 0 && is_opaque(t)))
    return t;
  resolution_path path;
  return resolve_on_path(t, path);
}

bool target_chain_reaches(const type *from, const type *object)
{
  constexpr int longest_chain = 10000;
  int steps = 0;
  for (const type *t = from; t != nullptr && steps < longest_chain;
       t = t->core->target_type, ++steps)
    if (t->core == object->core)
      return true;
  return false;
}

bool target_chain_is_circular(const type *t)
{
  // One walker steps twice as fast as the other: on a circular chain they
  // meet, on any other the fast one reaches the end.
  const type *slow = t;
  const type *fast = t;
  while (fast != nullptr && fast->core->target_type != nullptr) {
    fast = fast->core->target_type->core->target_type;
    slow = slow->core->target_type;
    if (fast != nullptr && fast->core == slow->core)
      return true;
  }
  return false;
}

void complain_stub_without_name()
{
  report_complaint(&symfile_complaints, "stub type has NULL name");
}

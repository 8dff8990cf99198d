// Making type records: new instances and cores, variants sharing a core,
// plain types by code and name, composite types built field by field, class
// data of their own, whole-type replacement and the per-objfile table of
// fundamental types.

#include "values/types.h"

#include "core/errors.h"
#include "values/type_assert.h"

#include <cstring>

// Class data shared by struct and union types until ensure_own_class_data gives one its own copy.
// Writing through type_cplus before that call would change every type still pointing here.
cplus_stuff default_cplus_stuff{};

int type_n_baseclasses(const type *t)
{
  type_kind code = type_code(t);
  if ((code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION) || type_cplus(t) == nullptr)
    return 0;
  return type_cplus(t)->n_baseclasses;
}

// A record is two allocations: the instance, with its length, instance flags and ring link, and
// the core that its variants share. The ring is circular, so a lone record links to itself; walks
// stop when they are back at their start.
type *new_type_record(objfile *owner)
{
  type *t = type_storage_new<type>(owner);
  t->core = type_storage_new<type_core>(owner);
  if (owner != nullptr)
    type_env.count_objfile_types(owner, 1);
  t->core->objfile = owner;
  t->core->vptr_fieldno = -1;
  t->type_chain = t;
  return t;
}

// The variant comes back alone in its own ring. Linking it and setting its length and instance
// flags is left to the caller.
type *new_type_variant_record(type *t)
{
  type *variant = type_storage_new<type>(type_objfile(t));
  variant->core = t->core;
  variant->type_chain = variant;
  return variant;
}

// The core is cleared in place, owner included, so a caller that needs the owner must save it
// first. Length and instance flags belong to the instance and stay as they were.
void reset_type_record(type *t)
{
  *t->core = type_core{};
  t->type_chain = t;
}

// Keeps the storage owner: a reset type stays where it was allocated.
static void reset_keeping_owner(type *t)
{
  objfile *owner = type_objfile(t);
  reset_type_record(t);
  t->core->objfile = owner;
  t->core->vptr_fieldno = -1;
}

type *create_type(type_kind code, int length, unsigned flags, const char *name, objfile *owner)
{
  type *t = new_type_record(owner);
  t->core->code = code;
  t->length = static_cast<unsigned>(length);
  t->core->flags |= flags;
  // The name is copied only when there is both a name and an owner. Otherwise the caller's pointer
  // is kept, and its text must live as long as the type.
  t->core->name = name != nullptr && owner != nullptr ? type_storage_copy_text(owner, name) : name;
  if (name != nullptr && std::strcmp(name, "char") == 0)
    t->core->flags |= TYPE_FLAG_NOSIGN;
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)
    t->core->type_specific.cplus = &default_cplus_stuff;
  return t;
}

// T is rewritten in place, so pointers to it held elsewhere now see the member type. The class
// goes into vptr_basetype.
void recast_as_member_type(type *t, type *domain, type *target_type)
{
  reset_keeping_owner(t);
  t->core->code = TYPE_CODE_MEMBER;
  t->length = 1;
  t->core->target_type = target_type;
  t->core->vptr_basetype = domain;
}

type *member_type_of(type *target_type, type *domain)
{
  type *t = new_type_record(type_objfile(target_type));
  recast_as_member_type(t, domain, target_type);
  return t;
}

void recast_as_method_type(type *t, type *domain, type *return_type, type_field *parameters,
                           int parameter_count, int varargs)
{
  reset_keeping_owner(t);
  t->core->code = TYPE_CODE_METHOD;
  t->length = 1;
  t->core->target_type = return_type;
  t->core->vptr_basetype = domain;
  // The parameter array is kept by pointer, not copied, so it must live as long as the type.
  t->core->fields = parameters;
  t->core->nfields = static_cast<std::int16_t>(parameter_count);
  if (varargs)
    t->core->flags |= TYPE_FLAG_VARARGS;
}

type *new_stub_method_type(type *return_type)
{
  type *t = create_type(TYPE_CODE_METHOD, 1, TYPE_FLAG_STUB, nullptr, type_objfile(return_type));
  t->core->target_type = return_type;
  return t;
}

type *init_composite_type(const char *tag_name, type_kind code)
{
  type_assert(code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION,
              "code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION");
  type *t = create_type(code, 0, 0, nullptr, nullptr);
  t->core->tagname = tag_name;
  return t;
}

// Fields are packed without alignment padding. In a struct, fields of 4 and 8 bytes get bit
// positions 0 and 32 and a total length of 12; in a union both stay at 0 and the length is 8.
void add_composite_field(type *t, const char *name, type *field_type)
{
  int count = type_nfields(t);
  type_field *grown = type_storage_new<type_field>(nullptr, static_cast<std::size_t>(count) + 1);
  if (count > 0)
    std::memcpy(grown, t->core->fields, sizeof(type_field) * static_cast<std::size_t>(count));
  t->core->fields = grown;
  t->core->nfields = static_cast<std::int16_t>(count + 1);
  type_field &added = grown[count];
  added.field_type = field_type;
  added.name = name;
  if (type_code(t) == TYPE_CODE_UNION) {
    if (field_type->length > t->length)
      t->length = field_type->length;
  } else {
    // Each field follows the one before it.
    t->length += field_type->length;
    if (count > 0)
      added.bitpos = grown[count - 1].bitpos +
                     static_cast<std::int32_t>(8 * grown[count - 1].field_type->length);
  }
}

void ensure_own_class_data(type *t)
{
  if (type_cplus(t) != &default_cplus_stuff)
    return;
  cplus_stuff *own = type_storage_new<cplus_stuff>(type_objfile(t));
  *own = default_cplus_stuff;
  t->core->type_specific.cplus = own;
}

void replace_type(type *new_type, type *t)
{
  *new_type->core = *t->core;
  type *chain = new_type;
  do {
    type_assert((chain->instance_flags & TYPE_FLAG_ADDRESS_CLASS_ALL) == 0,
                "TYPE_ADDRESS_CLASS_ALL (chain) == 0");
    // Length is kept per instance, so copying the core is not enough: each variant in the ring
    // needs the new length.
    chain->length = t->length;
    chain = chain->type_chain;
  } while (chain != new_type);
  type_assert(new_type->instance_flags == t->instance_flags,
              "TYPE_INSTANCE_FLAGS (ntype) == TYPE_INSTANCE_FLAGS (type)");
}

// The table is allocated on the first request and each entry is made on its own first request. The
// result is null while no creation hook is set and the entry is empty.
type *fundamental_type_of_objfile(objfile *owner, int id)
{
  if (id < 0 || id >= fundamental_type_count)
    report_error("internal error - invalid fundamental type id %d", id);
  type **&table = type_env.objfile_fundamental_types(owner);
  if (table == nullptr) {
    table = type_storage_new<type *>(owner, fundamental_type_count);
    type_env.count_objfile_types(owner, fundamental_type_count);
  }
  if (table[id] == nullptr && type_env.create_fundamental_type != nullptr)
    table[id] = type_env.create_fundamental_type(owner, id);
  return table[id];
}

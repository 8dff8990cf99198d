// Making values and the chain of all values.  Every new value goes to the
// head of one chain; a caller takes a mark and later frees every newer
// value at once.  A value taken off the chain belongs to whoever took it.

#include "values/value_object.h"

#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/value_environment.h"
#include "values/types.h"

#include <cstring>
#include <new>

namespace {

value_object *all_values;

std::size_t resolved_length(type *t)
{
  return t != nullptr ? resolve_typedef(t)->length : 0;
}

// A zero-filled record of TYPE inside ENCLOSING, with room for the
// enclosing type's length, not on the chain.
value_object *allocate_value_record(type *t, type *enclosing, std::size_t size)
{
  void *memory = ::operator new(sizeof(value_object) + size);
  std::memset(memory, 0, sizeof(value_object) + size);
  auto *v = static_cast<value_object *>(memory);
  v->type = t;
  v->enclosing_type = enclosing;
  v->lval_kind = lv_none;
  v->modifiable = 1;
  v->regno = -1;
  v->contents_size = size;
  return v;
}

void push_on_chain(value_object *v)
{
  v->next = all_values;
  all_values = v;
}

}  // namespace

void free_value(value_object *v)
{
  ::operator delete(v);
}

value_object *new_value_of_type(type *t)
{
  value_object *v = allocate_value_record(t, t, resolved_length(t));
  push_on_chain(v);
  return v;
}

value_object *new_repeat_array_value(type *element_type, int count)
{
  const int low = value_env.string_lower_bound();
  type *range = make_range_type(nullptr, builtin_type_int, low, low + count - 1);
  return new_value_of_type(make_array_type(nullptr, element_type, range));
}

value_object *value_chain_mark()
{
  return all_values;
}

void free_values_to_mark(value_object *mark)
{
  value_object *v = all_values;
  while (v != nullptr && v != mark) {
    value_object *next = v->next;
    free_value(v);
    v = next;
  }
  all_values = v;
}

void free_all_chained_values()
{
  free_values_to_mark(nullptr);
}

void unchain_value(value_object *v)
{
  for (value_object **link = &all_values; *link != nullptr; link = &(*link)->next)
    if (*link == v) {
      *link = v->next;
      v->next = nullptr;
      return;
    }
}

value_object *detach_values_after_mark(value_object *mark)
{
  value_object *newer = all_values;
  value_object **link = &all_values;
  while (*link != nullptr && *link != mark)
    link = &(*link)->next;
  if (*link == nullptr) {
    all_values = nullptr;
    return newer;
  }
  if (link == &all_values)
    return nullptr;
  // LINK is the next word of the last value newer than the mark.
  *link = nullptr;
  all_values = mark;
  return newer;
}

value_object *duplicate_value(value_object *v)
{
  value_object *copy = allocate_value_record(v->type, v->enclosing_type, v->contents_size);
  copy->lval_kind = v->lval_kind;
  copy->location = v->location;
  copy->location_var = v->location_var;
  copy->offset = v->offset;
  copy->bitpos = v->bitpos;
  copy->bitsize = v->bitsize;
  copy->frame_base = v->frame_base;
  copy->regno = v->regno;
  copy->lazy = v->lazy;
  copy->optimized_out = v->optimized_out;
  copy->embedded_offset = v->embedded_offset;
  copy->pointed_to_offset = v->pointed_to_offset;
  copy->section = v->section;
  copy->modifiable = v->modifiable;
  if (!v->lazy)
    std::memcpy(copy->contents, v->contents, v->contents_size);
  push_on_chain(copy);
  return copy;
}

value_object *change_enclosing_type(value_object *v, type *new_type)
{
  const std::size_t length = resolved_length(new_type);
  if (length <= v->contents_size) {
    v->enclosing_type = new_type;
    return v;
  }
  void *memory = ::operator new(sizeof(value_object) + length);
  std::memcpy(memory, v, sizeof(value_object) + v->contents_size);
  std::memset(static_cast<unsigned char *>(memory) + sizeof(value_object) + v->contents_size, 0,
              length - v->contents_size);
  auto *moved = static_cast<value_object *>(memory);
  moved->contents_size = length;
  moved->enclosing_type = new_type;
  // The moved record keeps the old one's place on the chain.
  for (value_object **link = &all_values; *link != nullptr; link = &(*link)->next)
    if (*link == v) {
      *link = moved;
      break;
    }
  free_value(v);
  return moved;
}

int value_type_length(const value_object *v)
{
  return static_cast<int>(resolved_length(v->type));
}

type_kind value_type_code(const value_object *v)
{
  return type_code(resolve_typedef(v->type));
}

unsigned char *value_contents_raw(value_object *v)
{
  return v->contents + v->embedded_offset;
}

unsigned char *value_contents(value_object *v)
{
  if (v->lazy)
    fetch_lazy_contents(v);
  return value_contents_raw(v);
}

unsigned char *value_contents_all(value_object *v)
{
  if (v->lazy)
    fetch_lazy_contents(v);
  return v->contents;
}

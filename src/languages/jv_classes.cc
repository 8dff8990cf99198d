// Types made from the Java runtime's class objects in the program: the
// runtime's structures are read through the members of their own debugging
// types (class name, superclass, fields, methods), and each class becomes a
// struct type kept by the symbol tables, so that later lookups by name find
// it again.  Objects lead to their run-time class through their virtual
// table.  Class objects come from program memory, which may be damaged:
// counts and names are checked before they size anything, and a chain of
// superclasses or element classes that comes back on itself is refused.

#include "languages/java.h"
#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

java_class_home java_class_table = {
    []() -> objfile * { return nullptr; },
    [](type *, core_addr) {},
    []() -> unsigned long { return 0; },
};

namespace {

// The runtime keeps its counts and name lengths in 16 bits.
constexpr std::int64_t largest_count = 65535;
// An instance bigger than this is no object of a sound heap.
constexpr std::int64_t largest_instance = std::int64_t{1} << 24;
// Class types nest through superclasses, element classes and field types;
// a damaged heap can chain class objects without end.
constexpr std::size_t deepest_nesting = 1000;

// The "java.lang.Object" type, until an object file (perhaps its owner)
// is destroyed.
type *cached_object_type = nullptr;
unsigned long cached_destroyed = 0;

type *valid_cached_object_type()
{
  if (cached_object_type != nullptr && cached_destroyed != java_class_table.objfiles_destroyed())
    cached_object_type = nullptr;
  return cached_object_type;
}

void cache_object_type(type *t)
{
  cached_object_type = t;
  cached_destroyed = java_class_table.objfiles_destroyed();
}

// A class whose type is being made, and whether it was reached as the
// superclass or element class of the class before it.
struct class_in_progress {
  core_addr address;
  type *made;
  bool reached_as_base;
};
std::vector<class_in_progress> in_progress;

struct progress_entry {
  explicit progress_entry(core_addr address, bool as_base)
  {
    in_progress.push_back({address, nullptr, as_base});
  }
  ~progress_entry() { in_progress.pop_back(); }
  progress_entry(const progress_entry &) = delete;
  progress_entry &operator=(const progress_entry &) = delete;
};

[[noreturn]] void corrupt_class(core_addr address)
{
  report_error(java_message("Java class structure at 0x%s is corrupt"),
               address_hex_short(address));
}

value_object *member(value_object *v, const char *name)
{
  value_object *object = v;
  return value_struct_elt(&object, nullptr, name, nullptr, "structure");
}

core_addr address_of(value_object *v)
{
  return v->location + static_cast<core_addr>(v->offset);
}

// Member NAME of the class at ADDRESS as a count of the runtime: 0 to
// 65535.
int checked_count(value_object *clas, const char *name, core_addr address)
{
  const std::int64_t n = value_to_integer(member(clas, name));
  if (n < 0 || n > largest_count)
    corrupt_class(address);
  return static_cast<int>(n);
}

// The text of the runtime's name string NAME_POINTER points at: its
// "length" member, then that many bytes, all of them readable.
std::string read_name(value_object *name_pointer, core_addr class_address)
{
  value_object *length = member(name_pointer, "length");
  const std::int64_t n = value_to_integer(length);
  if (n < 0 || n > largest_count)
    corrupt_class(class_address);
  std::string text(static_cast<std::size_t>(n), '\0');
  if (n > 0)
    program_access.read_memory(address_of(length) + static_cast<core_addr>(length->type->length),
                               text.data(), static_cast<int>(n));
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f)
      corrupt_class(class_address);
  return text;
}

// The entry INDEX of the table of consecutive entries the pointer TABLE
// points at.
value_object *table_entry(value_object *table, int index)
{
  type *entry = resolve_typedef(type_target(resolve_typedef(table->type)));
  return lazy_value_at_address(
      entry, value_to_address(table) + static_cast<core_addr>(index) * entry->length, nullptr);
}

bool is_struct(type *t)
{
  return t != nullptr && type_code(resolve_typedef(t)) == TYPE_CODE_STRUCT;
}

const char *struct_name(type *t)
{
  return type_name(t) != nullptr ? type_name(t) : t->core->tagname;
}

void set_bit(unsigned char *bits, int i)
{
  bits[i >> 3] = static_cast<unsigned char>(bits[i >> 3] | (1 << (i & 7)));
}

bool name_ends_in_brackets(const std::string &name)
{
  return name.size() > 2 && name.back() == ']';
}

type *class_type(value_object *clas, bool as_base);

// Field INDEX of T (after its bases) from the runtime's field entry.
void link_field(type *t, int index, value_object *entry, core_addr class_address,
                unsigned char *private_bits, unsigned char *protected_bits)
{
  objfile *owner = type_objfile(t);
  type_field &field = t->core->fields[index];
  field.name = type_storage_copy_text(owner, read_name(member(entry, "name"), class_address).c_str());
  const std::int64_t flags = value_to_integer(member(entry, "accflags"));
  if ((flags & 0x0002) != 0)
    set_bit(private_bits, index);
  if ((flags & 0x0004) != 0)
    set_bit(protected_bits, index);
  const std::int64_t offset = value_to_integer(member(member(entry, "info"), "boffset"));
  type *field_type = (flags & 0x8000) != 0 ? get_java_object_type()
                                           : class_type(member(entry, "type"), false);
  // A reference field holds a pointer to the object.
  if (is_struct(field_type))
    field_type = pointer_type_to(field_type);
  field.field_type = field_type;
  if ((flags & 0x0008) != 0) {
    field.static_kind = field_static_physaddr;
    field.bitpos = static_cast<std::int32_t>(offset);
    return;
  }
  // The printers read an instance field inside the object's bytes.
  const std::int64_t length = field_type != nullptr ? field_type->length : 0;
  if (offset < 0 || offset + length > t->length)
    corrupt_class(class_address);
  field.bitpos = static_cast<std::int32_t>(8 * offset);
}

// The methods of T by name: each name's overloads together, names in the
// order of their first method, overloads in table order.
void link_methods(type *t, value_object *clas, core_addr class_address,
                  const std::string &unqualified)
{
  objfile *owner = type_objfile(t);
  const int count = checked_count(clas, "method_count", class_address);
  if (count == 0)
    return;
  value_object *table = member(clas, "methods");
  std::vector<std::string> names;
  std::vector<std::vector<int>> lists;
  std::unordered_map<std::string, std::size_t> list_of_name;
  for (int i = 0; i < count; i++) {
    check_quit();
    std::string name = read_name(member(table_entry(table, i), "name"), class_address);
    if (name == "<init>")
      name = unqualified;
    auto [at, fresh] = list_of_name.try_emplace(name, lists.size());
    if (fresh) {
      names.push_back(name);
      lists.emplace_back();
    }
    lists[at->second].push_back(i);
  }
  cplus_stuff *cplus = type_cplus(t);
  cplus->fn_fieldlists = type_storage_new<method_list>(owner, lists.size());
  for (std::size_t l = 0; l < lists.size(); l++) {
    method_list &list = cplus->fn_fieldlists[l];
    list.name = type_storage_copy_text(owner, names[l].c_str());
    list.length = static_cast<std::int32_t>(lists[l].size());
    list.variants = type_storage_new<method_variant>(owner, lists[l].size());
    for (std::size_t k = 0; k < lists[l].size(); k++) {
      method_variant &variant = list.variants[k];
      variant.physname = "";
      variant.is_stub = 1;
      type *method = create_type(TYPE_CODE_METHOD, 1, 0, nullptr, owner);
      method->core->target_type = java_void_type;
      method->core->vptr_basetype = t;
      variant.method_type = method;
    }
  }
  cplus->nfn_fields = static_cast<std::int16_t>(lists.size());
  cplus->nfn_fields_total = static_cast<std::int16_t>(count);
}

// The class at *CLAS (a class object or a pointer to one) as a type; null
// for a null pointer.  AS_BASE: reached as a superclass or element class,
// where coming back to a class still being made is a cycle.
type *class_type(value_object *clas, bool as_base)
{
  if (type_code(resolve_typedef(clas->type)) == TYPE_CODE_PTR) {
    if (value_to_address(clas) == 0)
      return nullptr;
    clas = value_ind(clas);
  }
  const core_addr address = address_of(clas);
  // Back through the superclasses and element classes that led here: the
  // class again is a cycle.  Met anywhere else, it is a class whose field
  // refers to it, and its type is the one being made.
  bool on_base_run = as_base;
  for (auto it = in_progress.rbegin(); it != in_progress.rend(); ++it) {
    if (it->address == address) {
      if (on_base_run || it->made == nullptr)
        corrupt_class(address);
      return it->made;
    }
    on_base_run = on_base_run && it->reached_as_base;
  }
  if (in_progress.size() >= deepest_nesting)
    corrupt_class(address);
  if (java_class_is_primitive(clas))
    return java_primitive_type(static_cast<int>(value_to_integer(member(clas, "method_count"))));

  std::string name = read_name(member(clas, "name"), address);
  for (char &c : name)
    if (c == '/')
      c = '.';
  if (type *found = java_lookup_class(name.c_str()))
    return found;

  progress_entry entry(address, as_base);
  objfile *owner = java_class_table.dynamics_objfile();
  type *t = create_type(TYPE_CODE_STRUCT, 0, 0, nullptr, owner);
  t->core->type_specific.cplus = &default_cplus_stuff;
  ensure_own_class_data(t);
  in_progress.back().made = t;
  if (name[0] == '[') {
    char *demangled = java_demangle_type_descriptor(name.c_str());
    name = demangled;
    std::free(demangled);
    t->core->target_type = class_type(java_array_element_class(clas), true);
  }
  t->core->name = t->core->tagname = type_storage_copy_text(owner, name.c_str());
  java_link_class_type(t, clas);
  java_class_table.add_class_symbol(t, address);
  return t;
}

}  // namespace

type *java_object_type_if_known()
{
  if (type *t = valid_cached_object_type())
    return t;
  type *t = java_lookup_class("java.lang.Object");
  if (t != nullptr)
    cache_object_type(t);
  return t;
}

type *get_java_object_type()
{
  type *t = java_object_type_if_known();
  if (t == nullptr)
    report_error("%s", java_message("cannot find java.lang.Object"));
  return t;
}

int java_object_header_size()
{
  if (type *t = java_object_type_if_known())
    return static_cast<int>(t->length);
  return 2 * wyrarch_ptr_bit(current_wyrarch) / 8;
}

bool is_java_object_type(type *t)
{
  t = resolve_typedef(t);
  if (t == nullptr || type_code(t) != TYPE_CODE_PTR)
    return false;
  type *root = resolve_typedef(type_target(t));
  if (root == nullptr || type_code(root) != TYPE_CODE_STRUCT)
    return false;
  // Down the first bases to the class without one; damaged information
  // can make a class its own base.
  std::vector<type *> seen;
  while (type_n_baseclasses(root) > 0) {
    seen.push_back(root);
    root = resolve_typedef(type_field_at(root, 0).field_type);
    if (root == nullptr || std::find(seen.begin(), seen.end(), root) != seen.end())
      return false;
  }
  const char *name = struct_name(root);
  if (name != nullptr && std::strcmp(name, "java.lang.Object") == 0)
    return true;
  if (type_nfields(root) > 0 && type_field_at(root, 0).name != nullptr &&
      std::strcmp(type_field_at(root, 0).name, "vtable") == 0) {
    if (valid_cached_object_type() == nullptr)
      cache_object_type(root);
    return true;
  }
  return false;
}

value_object *java_class_from_object(value_object *object)
{
  type *t = resolve_typedef(object->type);
  if (type_code(t) == TYPE_CODE_PTR) {
    type *target = resolve_typedef(type_target(t));
    if (target != nullptr && type_code(target) == TYPE_CODE_STRUCT && target->length == 0)
      object = cast_value(pointer_type_to(get_java_object_type()), object);
  }
  return member(member(object, "vtable"), "class");
}

bool java_class_is_primitive(value_object *clas)
{
  const std::int64_t vtable = value_to_integer(member(clas, "vtable"));
  return (vtable & 0x7fffffff) == 0x7fffffff;
}

value_object *java_array_element_class(value_object *clas)
{
  if (type_code(resolve_typedef(clas->type)) == TYPE_CODE_PTR)
    clas = value_ind(clas);
  return cast_value(pointer_type_to(clas->type), member(clas, "methods"));
}

type *type_from_class(value_object *clas)
{
  return class_type(clas, false);
}

void java_link_class_type(type *t, value_object *clas)
{
  if (type_code(resolve_typedef(clas->type)) == TYPE_CODE_PTR)
    clas = value_ind(clas);
  const core_addr address = address_of(clas);
  objfile *owner = type_objfile(t);
  const std::string name = struct_name(t) != nullptr ? struct_name(t) : "";
  const std::size_t dot = name.rfind('.');
  const std::string unqualified = dot == std::string::npos ? name : name.substr(dot);

  const bool is_object_class = name == "java.lang.Object";
  type *super = nullptr;
  if (is_object_class) {
    super = java_object_type_if_known();
    if (super != nullptr && type_code(super) == TYPE_CODE_PTR)
      super = type_target(super);
    if (super == t)
      super = nullptr;
  } else {
    super = class_type(member(clas, "superclass"), true);
  }
  const int bases = super != nullptr ? 1 : 0;
  const int field_count = checked_count(clas, "field_count", address);
  const int n = field_count + bases + 1;

  cplus_stuff *cplus = type_cplus(t);
  t->core->fields = type_storage_new<type_field>(owner, static_cast<std::size_t>(n));
  t->core->nfields = static_cast<std::int16_t>(n);
  const std::size_t bit_bytes = static_cast<std::size_t>(n / 8 + 1);
  cplus->private_field_bits = type_storage_new<unsigned char>(owner, bit_bytes);
  cplus->protected_field_bits = type_storage_new<unsigned char>(owner, bit_bytes);
  cplus->ignore_field_bits = type_storage_new<unsigned char>(owner, bit_bytes);
  cplus->virtual_field_bits =
      type_storage_new<unsigned char>(owner, static_cast<std::size_t>(bases / 8 + 1));
  cplus->n_baseclasses = static_cast<std::int16_t>(bases);
  if (super != nullptr) {
    type_field &base = t->core->fields[0];
    base.field_type = super;
    base.name = struct_name(super);
    if (is_object_class)
      set_bit(cplus->private_field_bits, 0);
  }

  if (name_ends_in_brackets(name) && super != nullptr) {
    t->length = super->length + 4;
  } else {
    const std::int64_t size = value_to_integer(member(clas, "size_in_bytes"));
    if (size < 0 || size > largest_instance)
      corrupt_class(address);
    t->length = static_cast<unsigned>(size);
  }

  type_field &class_field = t->core->fields[n - 1];
  class_field.name = "class";
  class_field.field_type = clas->type;
  class_field.static_kind = field_static_physaddr;
  class_field.bitpos = static_cast<std::int32_t>(address);
  set_bit(cplus->private_field_bits, n - 1);

  if (field_count > 0) {
    value_object *table = member(clas, "fields");
    for (int i = 0; i < field_count; i++) {
      check_quit();
      link_field(t, bases + i, table_entry(table, i), address, cplus->private_field_bits,
                 cplus->protected_field_bits);
    }
  }
  link_methods(t, clas, address, unqualified);
}

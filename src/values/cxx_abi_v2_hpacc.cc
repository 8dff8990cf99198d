// What the zub-v2 and hpaCC ABIs read from objects: the run-time type of
// an object (zub-v2 from the linker symbol of its virtual table, hpaCC
// from the type information the table points at), the address of a
// virtual function, and, for both, the position of a base class found
// through the virtual-base pointer the object holds.

#include "values/cxx_abi.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "support/demangle.h"
#include "values/builtin_types.h"
#include "values/demangle_style.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_arithmetic.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/value_print.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using malloc_text = std::unique_ptr<char, decltype(&std::free)>;

// The 4-byte word of the program at ADDRESS, signed.
std::int64_t program_int(core_addr address)
{
  // The sign matters to hpacc_rtti_type, whose offset to the top may be negative: a word of all
  // one bits reads as -1. Callers that want an address cast the result.
  unsigned char word[4];
  program_access.read_memory(address, word, 4);
  return target_bytes_to_signed(word, 4);
}

// The NUL-terminated text at ADDRESS, at most LIMIT - 1 characters: the
// read stops at the first unreadable byte or at the limit, and the text is
// always terminated inside the buffer.
std::string program_text(core_addr address, int limit)
{
  std::string buffer(static_cast<std::size_t>(limit), '\0');
  int error = 0;
  const int got = read_memory_prefix(address, buffer.data(), limit - 1, &error);
  buffer.resize(static_cast<std::size_t>(got));
  // The first resize keeps only the bytes that were read, this one cuts at the first NUL among
  // them. If there is none, strlen stops at the terminator c_str() supplies.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// BASE must already be resolved from typedefs, since only POINTER is resolved here. Two distinct
// type records with the same tag or name count as one class; an unnamed class matches only by
// identity.
bool is_pointer_to(type *pointer, type *base)
{
  pointer = resolve_typedef(pointer);
  if (type_code(pointer) != TYPE_CODE_PTR || type_target(pointer) == nullptr)
    return false;
  type *target = resolve_typedef(type_target(pointer));
  if (target == base)
    return true;
  const char *a = type_tag_or_name(target);
  const char *b = type_tag_or_name(base);
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The field naming the virtual-base pointer to BASE_NAME: "_vb" with a
// marker character, or "__vb_", before the class name.
bool is_virtual_base_pointer_name(const char *field, const char *base_name)
{
  if (field == nullptr || base_name == nullptr)
    return false;
  // For a class Foo the names are "_vb", a marker and "Foo", so four characters are skipped, or
  // "__vb_Foo", where five are. The rest must equal the class name exactly.
  if (std::strncmp(field, "_vb", 3) == 0 && is_cxx_marker_char(field[3]))
    return std::strcmp(field + 4, base_name) == 0;
  if (std::strncmp(field, "__vb_", 5) == 0)
    return std::strcmp(field + 5, base_name) == 0;
  return false;
}

}  // namespace

int shared_baseclass_offset(type *t, int base_index, const char *contents, core_addr address)
{
  type *base = resolve_typedef(type_field_at(t, base_index).field_type);
  // A base that is not virtual has a fixed place in the class, so neither CONTENTS nor ADDRESS is
  // used: bitpos 64 gives 8.
  if (!class_bit_set(type_cplus(t)->virtual_field_bits, base_index))
    return type_field_at(t, base_index).bitpos / 8;

  const int nbases = type_n_baseclasses(t);
  const char *base_name = type_tag_or_name(base);
  // The first NBASES fields are the base classes themselves, so the search for the pointer starts
  // after them.
  for (int i = nbases; i < type_nfields(t); i++) {
    const type_field &field = type_field_at(t, i);
    if (!is_virtual_base_pointer_name(field.name, base_name))
      continue;
    if (!is_pointer_to(field.field_type, base))
      continue;
    // A pointer placed outside the object by damaged information is not
    // read.
    const std::int64_t end = std::int64_t{field.bitpos / 8} + resolve_typedef(field.field_type)->length;
    // The sum is done in 64 bits so that it cannot wrap. A 4-byte pointer at bitpos 64 ends at 12:
    // it is read in a 12-byte class and skipped in a 10-byte one.
    if (field.bitpos < 0 || end > std::int64_t{t->length})
      continue;
    // The object holds the base's address in the program, not a distance, so ADDRESS must be where
    // CONTENTS came from. An object at 0x1000 holding 0x1010 gives 16.
    const core_addr held = extract_typed_address(contents + field.bitpos / 8, field.field_type);
    return static_cast<int>(held - address);
  }
  // The pointer may sit in a later base of the class.
  for (int i = base_index + 1; i < nbases; i++) {
    const int offset = baseclass_offset(t, i, contents, address);
    if (offset != 0)
      return offset;
  }
  return -1;
}

// Views the object as the class that holds the method's table pointer, loads that pointer, picks
// the method's entry and returns it as a pointer to the method's type. *objp is replaced only at
// the end, so an error leaves the caller's pointer as it was.
value_object *zub_v2_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                      type *t, int)
{
  value_object *v = *objp;
  const method_variant &method = list->variants[variant_index];
  type *context = method.fcontext != nullptr ? method.fcontext : t->core->vptr_basetype;
  if (context == nullptr)
    report_error("Could not find virtual table pointer for class \"%s\".", "<unknown>");
  type *context_pointer = pointer_type_to(context);
  // The conversion goes through a pointer to the object and back. It is skipped when the value
  // already has the context type, and V is then still the caller's own value.
  if (type_target(context_pointer) != v->type)
    v = value_ind(cast_value(context_pointer, address_of_value(v)));

  // A negative number means the field is not known yet. The class and field number are read after
  // this call, and checked again because the search may find nothing.
  if (context->core->vptr_fieldno < 0)
    fill_in_vptr_field_number(context);
  type *vptr_base = context->core->vptr_basetype;
  const int fieldno = context->core->vptr_fieldno;
  if (vptr_base == nullptr || fieldno < 0 || fieldno >= type_nfields(vptr_base))
    report_error("Could not find virtual table pointer for class \"%s\".",
                 context->core->tagname != nullptr ? context->core->tagname : "<unknown>");
  value_object *vtable = component_value(v, 0, fieldno, vptr_base);

  // The stored voffset is 2 more than the table index: 5 stands for entry 3.
  // hpacc_virtual_fn_field subtracts the same 2.
  value_object *index = value_from_integer(builtin_type_int, static_cast<int>(method.voffset) - 2);
  type *vtable_type = resolve_typedef(vtable->type);
  value_object *entry;
  // The table field may be a pointer to an array of entries, which is followed and then indexed,
  // or a pointer to the first entry, which is advanced and then followed.
  if (type_code(vtable_type) == TYPE_CODE_PTR && type_target(vtable_type) != nullptr &&
      type_code(resolve_typedef(type_target(vtable_type))) == TYPE_CODE_ARRAY)
    entry = index_into_value(value_ind(vtable), index);
  else
    entry = value_ind(add_values(vtable, index));

  type *entry_type = resolve_typedef(entry->type);
  value_object *function;
  if (type_code(entry_type) == TYPE_CODE_STRUCT) {
    // {delta, index, function}: the delta moves `this' to the object the
    // function expects.
    v->offset += static_cast<int>(value_to_integer(field_value(entry, 0)));
    // Bytes already fetched belong to the old offset, so they are read again from the new one. A
    // value still lazy needs nothing, as its later fetch uses the changed offset.
    if (!v->lazy && v->lval_kind == lv_memory) {
      v->lazy = 1;
      fetch_lazy_contents(v);
    }
    function = field_value(entry, 2);
  } else if (type_code(entry_type) == TYPE_CODE_PTR) {
    function = entry;
  } else {
    report_error("I'm confused:  virtual function table has bad type");
  }
  // The type found in the table is generic; the method's own type is put in its place so the
  // caller has the right signature.
  function->type = pointer_type_to(method.method_type);
  *objp = v;
  return function;
}

// Goes from the object's table pointer to the linker symbol at that address, and from the symbol's
// demangled name to a type. A step that finds nothing answers null rather than raising an error
// itself.
type *zub_v2_rtti_type(value_object *v, int *full, int *top, int *using_enc)
{
  int full_answer = 0;
  int top_answer = -1;
  int enclosing_answer = 0;
  // Captures by reference, so every exit stores the answers as they stand at that moment. Callers
  // may pass null for results they don't want.
  auto answer = [&](type *found) {
    if (full != nullptr)
      *full = full_answer;
    if (top != nullptr)
      *top = top_answer;
    if (using_enc != nullptr)
      *using_enc = enclosing_answer;
    return found;
  };

  type *known = resolve_typedef(v->type);
  if (type_code(known) != TYPE_CODE_STRUCT)
    return answer(nullptr);
  if (known->core->vptr_fieldno < 0)
    fill_in_vptr_field_number(known);
  type *vptr_base = known->core->vptr_basetype;
  const int fieldno = known->core->vptr_fieldno;
  if (vptr_base == nullptr || fieldno < 0 || fieldno >= type_nfields(vptr_base))
    return answer(nullptr);
  // The table pointer belongs to another class, so the value is cast to that class before the
  // field is read, and using_enc is reported as 1 from here on, even with a null answer.
  if (vptr_base != known) {
    v = cast_value(vptr_base, v);
    enclosing_answer = 1;
  }
  const core_addr vtable = value_to_address(component_value(v, 0, fieldno, vptr_base));
  if (vtable == 0)
    return answer(nullptr);
  core_addr start = 0;
  const char *linkage = value_env.minimal_symbol_at_address(vtable, &start);
  // The address may fall under some unrelated symbol, so its name must pass the current ABI's
  // virtual table test before it is demangled.
  if (linkage == nullptr || !is_vtable_name(linkage))
    return answer(nullptr);
  malloc_text demangled(demangle_name(linkage, demangle_params | demangle_ansi), &std::free);
  if (demangled == nullptr)
    return answer(nullptr);
  std::string name = demangled.get();
  // Keeps the text before the first space: "Foo virtual table" becomes "Foo". Without a space,
  // find gives npos and the whole text is kept.
  name = name.substr(0, name.find(' '));
  type *run_time = find_type_by_name(name.c_str(), nullptr, 1);
  if (run_time == nullptr)
    return answer(nullptr);
  run_time = resolve_typedef(run_time);
  const int own_fieldno = run_time->core->vptr_fieldno;
  // With several bases, top is the byte position of the table pointer field in the run-time type,
  // and full is set only if that is above 0 and the known type is at least as long. Otherwise full
  // is 1 and top stays -1.
  if (type_n_baseclasses(run_time) > 1 && own_fieldno >= 0 && own_fieldno < type_nfields(run_time)) {
    top_answer = type_field_at(run_time, own_fieldno).bitpos / 8;
    if (top_answer > 0)
      full_answer = known->length >= run_time->length;
  } else {
    full_answer = 1;
  }
  return answer(run_time);
}

// Reads the table from program memory, not from the value's bytes, so the object must have an
// address there. *objp is left alone; the result is a lazy value at the function's address.
value_object *hpacc_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                     type *t, int)
{
  value_object *v = cast_value(t, *objp);
  const core_addr object = v->location + static_cast<core_addr>(v->offset);
  if (object == 0)
    report_error("Address of object is null; object may not have been created.");
  const core_addr vtable = static_cast<core_addr>(
      program_int(object + static_cast<core_addr>(v->embedded_offset)));
  if (vtable == 0)
    report_error("Virtual table pointer is null for object; object may not have been created.");
  const method_variant &method = list->variants[variant_index];
  // Entries start after four header words: voffset 5 gives index 3, so word 7, at vtable + 28.
  const int index = static_cast<int>(method.voffset) - 2;
  const core_addr function =
      static_cast<core_addr>(program_int(vtable + 4 * static_cast<core_addr>(index + 4)));
  if (function == 0)
    report_error("Address of virtual function is null; error in virtual table?");
  return lazy_value_at_address(method.method_type, function, nullptr);
}

type *hpacc_rtti_type(value_object *v, int *full, int *top, int *using_enc)
{
  // The defaults are stored before anything can fail, so the early null returns leave 0, -1 and 0
  // behind.
  if (full != nullptr)
    *full = 0;
  if (top != nullptr)
    *top = -1;
  if (using_enc != nullptr)
    *using_enc = 0;

  type *known = resolve_typedef(v->type);
  if (type_code(known) != TYPE_CODE_STRUCT)
    return nullptr;
  bool enclosing = false;
  // If the declared type has no table pointer, the enclosing type is tried, and the word is then
  // read at offset 0 instead of the embedded offset.
  if (known->core->vptr_fieldno < 0 && known->core->vptr_basetype == nullptr) {
    type *whole = resolve_typedef(v->enclosing_type);
    if (type_code(whole) != TYPE_CODE_STRUCT ||
        (whole->core->vptr_fieldno < 0 && whole->core->vptr_basetype == nullptr))
      return nullptr;
    enclosing = true;
  }
  // The value's bytes begin at its own offset in the object; a word that
  // would lie past them is not read.
  const int at = enclosing ? 0 : v->embedded_offset;
  // The negative test comes first because the cast would turn a negative offset into a huge one.
  // With 8 bytes of contents, offset 4 is accepted and 5 is not.
  if (at < 0 || static_cast<std::size_t>(at) + 4 > v->contents_size)
    return nullptr;
  const core_addr vtable = static_cast<core_addr>(
      target_bytes_to_signed(value_contents_all(v) + at, 4));
  if (vtable == 0)
    return nullptr;
  // Word 1 of the table is the offset to the top and word 2 the type information, whose own word 1
  // points at the class name. From here on a null pointer or unknown name is an error, not a null
  // answer.
  const std::int64_t top_offset = program_int(vtable + 4);
  const core_addr typeinfo = static_cast<core_addr>(program_int(vtable + 8));
  if (typeinfo == 0)
    report_error("Retrieved null typeinfo pointer in trying to determine run-time type");
  const core_addr name_address = static_cast<core_addr>(program_int(typeinfo + 4));
  const std::string name = program_text(name_address, 256);
  if (name.empty())
    report_error("Retrieved null type name from typeinfo");
  type *run_time = find_type_by_name(name.c_str(), nullptr, 1);
  if (run_time == nullptr)
    report_error("Could not find run-time type: invalid type name %s in typeinfo??", name.c_str());
  run_time = resolve_typedef(run_time);
  const unsigned enclosing_length = resolve_typedef(v->enclosing_type)->length;
  // Full needs the enclosing type to be as long as the run-time type, and the table's offset to
  // agree with where the value sits: 0 when the enclosing type was used, else the embedded offset.
  // Embedded offset 8, table offset 8 and both lengths 24 give 1.
  if (full != nullptr)
    *full = (top_offset == 0 && enclosing && enclosing_length == run_time->length) ||
            (top_offset == v->embedded_offset && !enclosing &&
             enclosing_length == run_time->length);
  if (top != nullptr)
    *top = static_cast<int>(top_offset);
  if (using_enc != nullptr)
    *using_enc = enclosing ? 1 : 0;
  return run_time;
}

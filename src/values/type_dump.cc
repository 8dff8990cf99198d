// The maintenance dump of a type graph: every field of the record, then the
// types it reaches, indented by depth.  A type with members is printed in
// full once per dump; so that damaged graphs end, so is any type that
// reaches itself through targets alone.

#include "values/builtin_types.h"

#include "core/pager.h"
#include "core/ui_file.h"
#include "support/floatformat.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// The table is indexed with the raw type code in dump_on, so each name must stand at the position
// equal to its code's value.
constexpr std::array type_code_names = {
    "TYPE_CODE_UNDEF",     "TYPE_CODE_PTR",      "TYPE_CODE_ARRAY",    "TYPE_CODE_STRUCT",
    "TYPE_CODE_UNION",     "TYPE_CODE_ENUM",     "TYPE_CODE_FUNC",     "TYPE_CODE_INT",
    "TYPE_CODE_FLT",       "TYPE_CODE_VOID",     "TYPE_CODE_SET",      "TYPE_CODE_RANGE",
    "TYPE_CODE_STRING",    "TYPE_CODE_BITSTRING", "TYPE_CODE_ERROR",   "TYPE_CODE_MEMBER",
    "TYPE_CODE_METHOD",    "TYPE_CODE_REF",      "TYPE_CODE_CHAR",     "TYPE_CODE_BOOL",
    "TYPE_CODE_COMPLEX",   "TYPE_CODE_TYPEDEF",  "TYPE_CODE_TEMPLATE", "TYPE_CODE_TEMPLATE_ARG",
};
// Only the count is compared here. A code inserted before the last one without a name stops the
// build, but two names in swapped order would still compile and mislabel types.
static_assert(type_code_names.size() == TYPE_CODE_TEMPLATE_ARG + 1);

// Indexed by the raw bound type in bound_line, under the same rule of order as the type codes.
constexpr std::array bound_type_names = {
    "BOUND_SIMPLE",           "BOUND_BY_VALUE_IN_REG",  "BOUND_BY_REF_IN_REG",
    "BOUND_BY_VALUE_ON_STACK", "BOUND_BY_REF_ON_STACK", "BOUND_CANNOT_BE_DETERMINED",
};
static_assert(bound_type_names.size() == BOUND_CANNOT_BE_DETERMINED + 1);

// Pairs a flag's mask with the text flag_line prints when that bit is set.
struct flag_name {
  unsigned bit;
  const char *name;
};

// These bits are read from the type record itself, while those in core_flag_names are read from
// its core. The two sets are printed on separate lines and must not be mixed.
constexpr flag_name instance_flag_names[] = {
    {TYPE_FLAG_CONST, "TYPE_FLAG_CONST"},
    {TYPE_FLAG_VOLATILE, "TYPE_FLAG_VOLATILE"},
    {TYPE_FLAG_CODE_SPACE, "TYPE_FLAG_CODE_SPACE"},
    {TYPE_FLAG_DATA_SPACE, "TYPE_FLAG_DATA_SPACE"},
    {TYPE_FLAG_ADDRESS_CLASS_1, "TYPE_FLAG_ADDRESS_CLASS_1"},
    {TYPE_FLAG_ADDRESS_CLASS_2, "TYPE_FLAG_ADDRESS_CLASS_2"},
};

constexpr flag_name core_flag_names[] = {
    {TYPE_FLAG_UNSIGNED, "TYPE_FLAG_UNSIGNED"},
    {TYPE_FLAG_NOSIGN, "TYPE_FLAG_NOSIGN"},
    {TYPE_FLAG_STUB, "TYPE_FLAG_STUB"},
    {TYPE_FLAG_TARGET_STUB, "TYPE_FLAG_TARGET_STUB"},
    {TYPE_FLAG_STATIC, "TYPE_FLAG_STATIC"},
    {TYPE_FLAG_PROTOTYPED, "TYPE_FLAG_PROTOTYPED"},
    {TYPE_FLAG_INCOMPLETE, "TYPE_FLAG_INCOMPLETE"},
    {TYPE_FLAG_VARARGS, "TYPE_FLAG_VARARGS"},
    {TYPE_FLAG_VECTOR, "TYPE_FLAG_VECTOR"},
};

// One top-level dump: the types printed in full so far, and the types
// whose dump is under way.
struct dump_state {
  // Holds types with fields or class methods only. Entries stay until the dump ends, so a second
  // meeting with such a type gives a one-line reference.
  std::vector<const type *> seen;
  // Used as a stack: dump_on pushes a type on entry and pops it at the end. A plain type is
  // therefore printed in full again once its earlier dump has finished, but not inside itself.
  std::vector<const type *> open;
};

// Types are compared by address, so two records that share one core count as different types.
bool listed(const std::vector<const type *> &list, const type *t)
{
  return std::find(list.begin(), list.end(), t) != list.end();
}

const char *name_or_null(const char *name) { return name != nullptr ? name : "<NULL>"; }

void address(const void *pointer) { print_host_address(pointer, out_stream); }

// "LABEL ADDRESS\n" at SPACES.
void address_line(int spaces, const char *label, const void *pointer)
{
  print_indented(spaces, "%s ", label);
  address(pointer);
  puts_paged("\n");
}

// "LABEL 'NAME' (ADDRESS)" at SPACES, without the end of the line.
void name_and_address(int spaces, const char *label, const char *name)
{
  print_indented(spaces, "%s '%s' (", label, name_or_null(name));
  address(name);
  puts_paged(")");
}

// The whole value comes first in hexadecimal, so bits that have no entry in the table can still be
// read from the dump.
void flag_line(int spaces, const char *label, unsigned flags, const flag_name *names, std::size_t count)
{
  print_indented(spaces, "%s 0x%x", label, flags);
  for (std::size_t i = 0; i < count; i++)
    if (flags & names[i].bit)
      print_paged(" %s", names[i].name);
  puts_paged("\n");
}

// The range test comes before the table is read, since a damaged record may hold a value outside
// the enumeration.
void bound_line(int spaces, const char *label, array_bound_type bound)
{
  const auto index = static_cast<std::size_t>(bound);
  print_indented(spaces, "%s 0x%x ", label, static_cast<unsigned>(bound));
  if (index < bound_type_names.size())
    print_paged("(%s)\n", bound_type_names[index]);
  else
    puts_paged("(unknown bound type)\n");
}

// Prints bit 0 first, with a space before each group of eight: ten set bits come out as " 11111111
// 11".
void bits(const unsigned char *vector, int count)
{
  for (int i = 0; i < count; i++) {
    if (i % 8 == 0)
      puts_paged(" ");
    puts_paged(class_bit_set(vector, i) ? "1" : "0");
  }
}

void bit_vector_line(int spaces, const char *label, const unsigned char *vector, int count)
{
  print_indented(spaces, "%s (%d bits at *", label, count);
  address(vector);
  puts_paged(")");
  bits(vector, count);
  puts_paged("\n");
}

// Declared ahead because the recursion is mutual: dump_on reaches the field and method helpers,
// and they call it for the types they find.
void dump_on(const type *t, int spaces, dump_state &state);

// Walks two levels: one list per method name, then the variants sharing that name. The caller has
// already made sure that the array of lists is not null.
void dump_method_lists(const cplus_stuff *data, int spaces, dump_state &state)
{
  address_line(spaces, "fn_fieldlists", data->fn_fieldlists);
  for (int i = 0; i < data->nfn_fields; i++) {
    const method_list &list = data->fn_fieldlists[i];
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid for the whole call.
    name_and_address(spaces + 2, ("[" + std::to_string(i) + "] name").c_str(), list.name);
    print_paged(" length %d\n", list.length);
    // A list with a length but no variants array still shows its name and length; the null test
    // only skips the entries.
    for (int j = 0; j < list.length && list.variants != nullptr; j++) {
      const method_variant &variant = list.variants[j];
      name_and_address(spaces + 4, ("[" + std::to_string(j) + "] physname").c_str(),
                       variant.physname);
      puts_paged("\n");
      address_line(spaces + 8, "type", variant.method_type);
      const type *method = variant.method_type;
      if (method != nullptr)
        dump_on(method, spaces + 10, state);
      // A method's arguments are the fields of its type, so the address of that field array stands
      // for the argument list.
      address_line(spaces + 8, "args", method != nullptr ? method->core->fields : nullptr);
      // Dumping the method type has already gone through these fields. Argument types with members
      // therefore shrink to a reference line here, while plain ones such as integers are printed
      // again.
      for (int k = 0; method != nullptr && k < type_nfields(method); k++)
        if (type_field_at(method, k).field_type != nullptr)
          dump_on(type_field_at(method, k).field_type, spaces + 2, state);
      address_line(spaces + 8, "fcontext", variant.fcontext);
      print_indented(spaces + 8, "is_const %d\n", variant.is_const);
      print_indented(spaces + 8, "is_volatile %d\n", variant.is_volatile);
      print_indented(spaces + 8, "is_private %d\n", variant.is_private);
      print_indented(spaces + 8, "is_protected %d\n", variant.is_protected);
      print_indented(spaces + 8, "is_stub %d\n", variant.is_stub);
      // The stored value is printed less two in unsigned arithmetic: 5 prints as 3, and with a
      // 32-bit unsigned, 0 wraps to 4294967294.
      print_indented(spaces + 8, "voffset %u\n", static_cast<unsigned>(variant.voffset) - 2u);
    }
  }
}

void dump_class_data(const type *t, int spaces, dump_state &state)
{
  const cplus_stuff *data = type_cplus(t);
  address_line(spaces, "cplus_stuff", data);
  // A struct without class data ends here, after its address line has shown that there is none.
  if (data == nullptr)
    return;
  print_indented(spaces, "n_baseclasses %d\n", data->n_baseclasses);
  print_indented(spaces, "nfn_fields %d\n", data->nfn_fields);
  print_indented(spaces, "nfn_fields_total %d\n", data->nfn_fields_total);
  // This vector has one bit per base class, whereas the private and protected vectors below have
  // one bit per field.
  if (data->n_baseclasses > 0)
    bit_vector_line(spaces, "virtual_field_bits", data->virtual_field_bits, data->n_baseclasses);
  if (type_nfields(t) > 0) {
    if (data->private_field_bits != nullptr)
      bit_vector_line(spaces, "private_field_bits", data->private_field_bits, type_nfields(t));
    if (data->protected_field_bits != nullptr)
      bit_vector_line(spaces, "protected_field_bits", data->protected_field_bits, type_nfields(t));
  }
  if (data->nfn_fields > 0 && data->fn_fieldlists != nullptr)
    dump_method_lists(data, spaces, state);
}

// Tells dump_on whether a type without fields must still be printed only once, because its method
// lists can lead to many further types.
bool has_class_methods(const type *t)
{
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    return false;
  const cplus_stuff *data = type_cplus(t);
  return data != nullptr && data->nfn_fields > 0;
}

// Writes each field's own record before descending into its type, so the nested dump stands under
// the line that refers to it. A field without a type gets its line and no descent.
void dump_fields(const type *t, int spaces, dump_state &state)
{
  print_indented(spaces, "nfields %d ", type_nfields(t));
  address(t->core->fields);
  puts_paged("\n");
  for (int i = 0; i < type_nfields(t); i++) {
    const type_field &field = type_field_at(t, i);
    print_indented(spaces + 2, "[%d] bitpos %d bitsize %d type ", i, field.bitpos,
                   static_cast<int>(field.bitsize));
    address(field.field_type);
    print_paged(" name '%s' (", name_or_null(field.name));
    address(field.name);
    puts_paged(")\n");
    if (field.field_type != nullptr)
      dump_on(field.field_type, spaces + 4, state);
  }
}

void dump_type_specific(const type *t, int spaces, dump_state &state)
{
  if (type_code(t) == TYPE_CODE_STRUCT) {
    dump_class_data(t, spaces, state);
  } else if (type_code(t) == TYPE_CODE_FLT) {
    const floatformat *format = t->core->type_specific.float_format;
    print_indented(spaces, "floatformat %s\n", format != nullptr ? format->layout_name : "(null)");
  } else {
    print_indented(spaces, "type_specific ");
    address(t->core->type_specific.other);
    if (t->core->type_specific.other != nullptr)
      puts_paged(" (unknown data form)");
    puts_paged("\n");
  }
}

// Prints one type and recurses through its target, fields, vptr_basetype and, for structs, method
// types. For a struct whose field points back to it, the struct is opened, then the pointer, and
// the pointer's target is found in both lists, so one reference line ends the descent.
void dump_on(const type *t, int spaces, dump_state &state)
{
  const bool shared = type_nfields(t) > 0 || has_class_methods(t);
  // The open list is checked for every type, which stops loops made of targets alone. The seen
  // list counts only for types with members, which keeps a widely shared class from being repeated
  // at each use.
  if (listed(state.open, t) || (shared && listed(state.seen, t))) {
    print_indented(spaces, "type node ");
    address(t);
    puts_paged(" <same as already seen type>\n");
    return;
  }
  if (shared)
    state.seen.push_back(t);
  // Both lists must be updated before the first recursive call, or a type that reaches itself
  // would never be recognised.
  state.open.push_back(t);

  const type_core *core = t->core;
  address_line(spaces, "type node", t);
  name_and_address(spaces, "name", core->name);
  puts_paged("\n");
  name_and_address(spaces, "tagname", core->tagname);
  puts_paged("\n");
  const auto code = static_cast<std::size_t>(core->code);
  print_indented(spaces, "code 0x%x (%s)\n", static_cast<unsigned>(core->code),
                 code < type_code_names.size() ? type_code_names[code] : "UNKNOWN TYPE CODE");
  print_indented(spaces, "length %d\n", static_cast<int>(t->length));
  bound_line(spaces, "upper_bound_type", core->upper_bound_type);
  bound_line(spaces, "lower_bound_type", core->lower_bound_type);
  address_line(spaces, "objfile", core->objfile);
  address_line(spaces, "target_type", core->target_type);
  if (core->target_type != nullptr)
    dump_on(core->target_type, spaces + 2, state);
  // These three links are shown as addresses and not followed, which keeps the dump to the types
  // this one is built on.
  address_line(spaces, "pointer_type", t->pointer_type);
  address_line(spaces, "reference_type", t->reference_type);
  address_line(spaces, "type_chain", t->type_chain);
  flag_line(spaces, "instance_flags", static_cast<unsigned>(t->instance_flags), instance_flag_names,
            std::size(instance_flag_names));
  flag_line(spaces, "flags", core->flags, core_flag_names, std::size(core_flag_names));
  dump_fields(t, spaces, state);
  address_line(spaces, "vptr_basetype", core->vptr_basetype);
  if (core->vptr_basetype != nullptr)
    dump_on(core->vptr_basetype, spaces + 2, state);
  print_indented(spaces, "vptr_fieldno %d\n", core->vptr_fieldno);
  dump_type_specific(t, spaces, state);

  // Matches the push above. A return added between the two would leave the type marked as open and
  // cut short its later dumps.
  state.open.pop_back();
}

}  // namespace

// Every top-level call starts its own record of what it has printed.
void dump_type_tree(type *t, int spaces)
{
  if (t == nullptr)
    return;
  dump_state state;
  dump_on(t, spaces, state);
}

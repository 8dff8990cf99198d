// Structure, union and C++ class bodies of stab type definitions: the
// size, base classes, data members (with the compilers' abbreviated
// virtual-table fields), member functions grouped by name with their
// variants, and the class that holds the virtual-table pointer.

#include "readers/stabs.h"

#include "arch/arch.h"
#include "core/complaints.h"
#include "languages/languages.h"
#include "support/demangle.h"
#include "values/cxx_abi.h"
#include "symtab/objfiles.h"
#include "values/demangle_style.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds one field as read, until the count is known and the type's array can be allocated. The
// visibility is kept as a character: '0' private, '1' protected, '2' public, '9' ignored. Base
// classes come first, then data members; attach_stab_fields copies them into the type and turns
// the characters into bits. Methods go through a similar staging afterwards, and the search for
// the virtual-table pointer comes last because it looks through the attached fields.
struct pending_field {
  char visibility;
  type_field field;
};

// One method name with its overloads. The name lies on the objfile's type obstack, so the list can
// be moved or dropped without freeing it.
struct pending_method_list {
  const char *name;
  std::vector<method_variant> variants;
};

// The staging area of one class body. The first n_baseclasses entries of the fields are the base
// classes, so the index of a field here is also its index in the finished type.
struct class_body {
  objfile *file;
  type *t;
  std::vector<pending_field> fields;
  int n_baseclasses = 0;
  std::vector<pending_method_list> methods;
};

// Names are slices of the stab string or temporary std::strings, so whatever the type keeps has to
// be copied to storage that lives with the objfile's types.
const char *type_copy(objfile *file, const char *text, std::size_t length)
{
  return obstack_copy_name(text, static_cast<int>(length), &file->type_obstack);
}

// Falls back from the type's name to its tag and then to "", so the result is never null and can
// be appended to a std::string directly.
const char *name_without_tag(const type *t)
{
  if (t == nullptr || t->core->name == nullptr)
    return t != nullptr && t->core->tagname != nullptr ? t->core->tagname : "";
  return t->core->name;
}

// One bit per field, lowest bit first. Count 7 gives one byte, 8 and 9 give two, and 0 still gives
// one. Callers only OR bits in, so they rely on the storage starting out zeroed.
unsigned char *class_bits(type *t, int count)
{
  return type_storage_new<unsigned char>(type_objfile(t), static_cast<std::size_t>(count / 8 + 1));
}

// Reads the optional base class list. In `!1,020,23;` the count is 1, then come '0' (not virtual),
// '2' (public), the offset `0,` and type 23 up to the semicolon. Without a '!' the cursor stays
// put and the result is true; false means a malformed list, which the caller turns into an error
// type.
bool read_base_classes(const char **pp, class_body &body)
{
  if (**pp != '!')
    return true;
  ++*pp;
  // The type still points at default_cplus_stuff, so it needs its own record before the count and
  // bits are written, or they would land in the shared defaults.
  ensure_own_class_data(body.t);
  int bits = 0;
  long count = read_stab_number(pp, ',', &bits);
  // Each base class takes several characters, so a count longer than the
  // rest of the string cannot be met.
  if (bits != 0 || count < 0 || static_cast<std::size_t>(count) > std::strlen(*pp) ||
      static_cast<std::size_t>(count) > max_type_fields)
    return false;
  cplus_stuff *cplus = type_cplus(body.t);
  cplus->n_baseclasses = static_cast<std::int16_t>(count);
  cplus->virtual_field_bits = class_bits(body.t, static_cast<int>(count));
  for (long i = 0; i < count; i++) {
    fetch_stab_continuation(pp, body.file);
    pending_field base{};
    switch (**pp) {
    case '0':
      break;
    case '1':
      // Base 10, for example, is bit 2 of byte 1.
      cplus->virtual_field_bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
      break;
    default:
      report_complaint(&symfile_complaints, "Unknown virtual character `%c' for baseclass", **pp);
      break;
    }
    // An unknown character is only complained about and stepped over, but a NUL must not be, since
    // the cursor would then leave the string.
    if (**pp == '\0')
      return false;
    ++*pp;
    base.visibility = **pp;
    // An unknown visibility is taken as public, so attach_stab_fields sets no bit for it and does
    // not complain a second time.
    if (base.visibility != '0' && base.visibility != '1' && base.visibility != '2') {
      report_complaint(&symfile_complaints, "Unknown visibility `%c' for baseclass", **pp);
      base.visibility = '2';
    }
    if (**pp == '\0')
      return false;
    ++*pp;
    long offset = read_stab_number(pp, ',', &bits);
    if (bits != 0)
      return false;
    base.field.bitpos = static_cast<std::int32_t>(offset);
    base.field.field_type = parse_stab_type(pp, body.file);
    // A base class becomes an ordinary field named after its type; only its place before
    // n_baseclasses tells it from a data member.
    base.field.name = name_without_tag(base.field.field_type);
    if (**pp != ';')
      return false;
    ++*pp;
    body.fields.push_back(base);
  }
  body.n_baseclasses = static_cast<int>(count);
  return true;
}

// Reads a compiler-made field, with the cursor on the marker. For `$vf23:24,0;`, where type 23 is
// named A, the result is a field `_vptr$A` of type 24 at bit 0; `$vb` gives `_vb$A` instead. On
// false the caller gives up on the whole class.
bool read_cxx_abbreviation(const char **pp, class_body &body, pending_field &field)
{
  const char *start = *pp;
  ++*pp;  // the marker
  if (**pp != 'v') {
    report_complaint(&symfile_complaints, "invalid C++ abbreviation `%s'", start);
    return false;
  }
  ++*pp;
  char kind = **pp;
  if (kind != '\0')
    ++*pp;
  // The context type is parsed even when the kind is unknown, because the cursor has to pass it to
  // reach the colon.
  type *context = parse_stab_type(pp, body.file);
  std::string name;
  switch (kind) {
  case 'f':
    name = std::string("_vptr$") + name_without_tag(context);
    break;
  case 'b':
    // Unlike the 'f' case this one does not fall back to the tag: a type without a name gets a
    // complaint and a placeholder, and the parse goes on.
    if (context->core->name != nullptr) {
      name = std::string("_vb$") + context->core->name;
    } else {
      report_complaint(&symfile_complaints, "C++ abbreviated type name unknown at symtab pos %d",
                       stabs_symbol_number);
      name = "FOO";
    }
    break;
  default:
    report_complaint(&symfile_complaints, "invalid C++ abbreviation `%s'", start);
    name = "INVALID_CPLUSPLUS_ABBREV";
    break;
  }
  field.field.name = type_copy(body.file, name.data(), name.size());
  if (**pp != ':') {
    report_complaint(&symfile_complaints, "invalid C++ abbreviation `%s'", start);
    return false;
  }
  ++*pp;
  field.field.field_type = parse_stab_type(pp, body.file);
  if (**pp != ',')
    return false;
  ++*pp;
  int bits = 0;
  field.field.bitpos = static_cast<std::int32_t>(read_stab_number(pp, ';', &bits));
  if (bits != 0)
    return false;
  field.field.bitsize = 0;
  // Marking the field private also makes attach_stab_fields give the class its own data, even when
  // all its other members are public.
  field.visibility = '0';
  return true;
}

// Reads what follows `name:`, which is an optional `/` and visibility, the type, and then either
// `,position,size;` or `:physname;` for a static member. Errors are complained about but not
// returned: the caller still appends the field and goes on from wherever the cursor was left.
void read_stab_field(const char **pp, const char *name, std::size_t length, class_body &body,
                     pending_field &field)
{
  field.field.name = type_copy(body.file, name, length);
  field.visibility = '2';
  if (**pp == '/') {
    ++*pp;
    field.visibility = **pp;
    if (**pp != '\0')
      ++*pp;
  }
  field.field.field_type = parse_stab_type(pp, body.file);
  if (**pp == ':') {
    ++*pp;
    const char *semi = std::strchr(*pp, ';');
    // With no semicolon left, the cursor runs to the end of the string, which ends the loop in
    // read_stab_fields instead of having it parse the remains as more fields.
    if (semi == nullptr) {
      stabs_general_complaint("bad structure-type format");
      while (**pp != '\0')
        ++*pp;
      return;
    }
    // A static member has no offset. Its slot holds the linkage name, by which the variable can be
    // looked up, and static_kind says which of the two is meant.
    field.field.physname = type_copy(body.file, *pp, static_cast<std::size_t>(semi - *pp));
    field.field.static_kind = field_static_physname;
    *pp = semi + 1;
    return;
  }
  if (**pp != ',') {
    stabs_general_complaint("bad structure-type format");
    return;
  }
  ++*pp;
  int bits = 0;
  long position = read_stab_number(pp, ',', &bits);
  if (bits != 0) {
    stabs_general_complaint("bad structure-type format");
    return;
  }
  long size = read_stab_number(pp, ';', &bits);
  if (bits != 0) {
    stabs_general_complaint("bad structure-type format");
    return;
  }
  field.field.bitpos = static_cast<std::int32_t>(position);
  field.field.bitsize = static_cast<unsigned>(size) & 0x1fffffff;
  // A member at position 0 with size 0 occupies nothing. The code '9' puts it among the ignored
  // fields, and the packing test below is skipped.
  if (position == 0 && size == 0) {
    field.visibility = '9';
    return;
  }
  type *resolved = field.field.field_type != nullptr ? resolve_typedef(field.field.field_type)
                                                     : nullptr;
  if (resolved == nullptr)
    return;
  type_kind code = type_code(resolved);
  // A bitsize of 0 means the field is not packed. Types other than these integral ones are never
  // bit fields, so the size given in the string is dropped.
  if (code != TYPE_CODE_INT && code != TYPE_CODE_ENUM && code != TYPE_CODE_RANGE &&
      code != TYPE_CODE_BOOL) {
    field.field.bitsize = 0;
  } else if ((static_cast<long>(field.field.bitsize) == 8L * resolved->length ||
              (code == TYPE_CODE_ENUM &&
               static_cast<long>(field.field.bitsize) == wyrarch_int_bit(current_wyrarch))) &&
             position % 8 == 0) {
    // The field fills its type and starts on a byte, so it is an ordinary member. A 4-byte int of
    // 32 bits at position 64 comes here; 3 bits at 64, or 32 bits at 5, stay packed. An enum also
    // counts as whole when its size is the architecture's int width, whatever its own length says.
    field.field.bitsize = 0;
  }
}

// Reads members until a ';', the end of the string, or a name followed by "::". In that last case
// the cursor stays on the name, so that read_stab_methods can read it. The final ';' is not
// consumed either; read_vtable_owner steps over it.
bool read_stab_fields(const char **pp, class_body &body)
{
  while (**pp != ';' && **pp != '\0') {
    fetch_stab_continuation(pp, body.file);
    // Tested again because the continuation may have replaced the string, and the new one may
    // start at the end of the list.
    if (**pp == ';' || **pp == '\0')
      break;
    pending_field field{};
    // A marker followed by '_' begins an ordinary member name, not an abbreviation.
    if (is_cxx_marker_char(**pp) && (*pp)[1] != '_') {
      if (!read_cxx_abbreviation(pp, body, field))
        return false;
      body.fields.push_back(field);
      continue;
    }
    const char *name = *pp;
    const char *colon = std::strchr(name, ':');
    if (colon == nullptr)
      return false;
    if (colon[1] == ':') {
      // The member functions start here.
      return true;
    }
    *pp = colon + 1;
    read_stab_field(pp, name, static_cast<std::size_t>(colon - name), body, field);
    body.fields.push_back(field);
  }
  return true;
}

// Copies the collected fields into the type and spreads the visibilities over bit vectors. The
// caller has checked the count against max_type_fields, so it fits the 16-bit nfields.
void attach_stab_fields(class_body &body)
{
  type *t = body.t;
  int count = static_cast<int>(body.fields.size());
  t->core->nfields = static_cast<std::int16_t>(count);
  t->core->fields = type_storage_new<type_field>(type_objfile(t), body.fields.size());
  bool non_public = false;
  // Bit vectors are allocated only if some field is not public. The cases below that use cplus are
  // '0', '1' and '9', and each of them makes this flag true, so cplus is not null there.
  for (const pending_field &f : body.fields)
    if (f.visibility != '2')
      non_public = true;
  cplus_stuff *cplus = nullptr;
  if (non_public) {
    ensure_own_class_data(t);
    cplus = type_cplus(t);
    cplus->private_field_bits = class_bits(t, count);
    cplus->protected_field_bits = class_bits(t, count);
    cplus->ignore_field_bits = class_bits(t, count);
  }
  for (int i = 0; i < count; i++) {
    const pending_field &f = body.fields[static_cast<std::size_t>(i)];
    t->core->fields[i] = f.field;
    unsigned char bit = static_cast<unsigned char>(1u << (i & 7));
    switch (f.visibility) {
    case '0':
      cplus->private_field_bits[i >> 3] |= bit;
      break;
    case '1':
      cplus->protected_field_bits[i >> 3] |= bit;
      break;
    case '9':
      cplus->ignore_field_bits[i >> 3] |= bit;
      break;
    case '2':
      break;
    default:
      // No bit is set, so a field of unknown visibility ends up public.
      report_complaint(&symfile_complaints, "Unknown visibility `%c' for field", f.visibility);
      break;
    }
  }
}

bool begins_with(const char *text, const char *prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Settles the final name of a finished method list and moves it into the body, so the caller must
// not use the list afterwards. The first case that fits wins: split, name from the physname,
// destructor prefix, operator name.
void finish_method_list(pending_method_list &list, class_body &body)
{
  // Lists under these names stand for extra copies of constructors and destructors. They are
  // dropped here and never reach the class.
  if (std::strcmp(list.name, "__base_ctor") == 0 || std::strcmp(list.name, "__base_dtor") == 0 ||
      std::strcmp(list.name, "__deleting_dtor") == 0)
    return;
  std::vector<method_variant> destructors, others;
  bool any_stub = false, any_v3 = false;
  for (const method_variant &v : list.variants) {
    if (is_destructor_name(v.physname))
      destructors.push_back(v);
    else
      others.push_back(v);
    if (v.is_stub)
      any_stub = true;
    if (begins_with(v.physname, "_Z"))
      any_v3 = true;
  }
  // Constructors and destructors arrived under one name. For a list `A` with two constructors and
  // one destructor, a list `~A` is added first and `A` keeps the two constructors. The destructors
  // go over in reverse order, the others keep theirs.
  if (!destructors.empty() && !others.empty()) {
    std::string name = std::string("~") + list.name;
    pending_method_list split{type_copy(body.file, name.data(), name.size()), {}};
    split.variants.assign(destructors.rbegin(), destructors.rend());
    body.methods.push_back(std::move(split));
    list.variants = others;
  } else if (any_v3) {
    // Only the first variant is asked for the name, as all variants of a list share it. If its
    // physname gives none, the name from the stab string stays.
    std::optional<std::string> method = physname_method_part(list.variants[0].physname);
    if (!method.has_value())
      report_complaint(&symfile_complaints, "Method has bad physname %s\n",
                       list.variants[0].physname);
    else if (*method != list.name)
      list.name = type_copy(body.file, method->data(), method->size());
  } else if (!destructors.empty() && list.name[0] != '~') {
    std::string name = std::string("~") + list.name;
    list.name = type_copy(body.file, name.data(), name.size());
  } else if (!any_stub) {
    char buffer[256];
    // The second call runs only if the first does not recognize the name. Either way the buffer
    // holds the operator's text, which is put behind "operator".
    if (demangle_operator_name(list.name, buffer, sizeof buffer, 2) != 0 ||
        demangle_operator_name(list.name, buffer, sizeof buffer, 0) != 0) {
      std::string name = std::string("operator") + buffer;
      list.name = type_copy(body.file, name.data(), name.size());
    }
  }
  body.methods.push_back(std::move(list));
}

// Reads method lists of the form `name::type:physname;` with visibility, qualifier and kind
// characters after it. `foo::24:_ZN1A3fooEv;2A.;;` is one public, unqualified, non-virtual `foo`;
// the first of the last two semicolons ends the list and the second ends the methods.
bool read_stab_methods(const char **pp, class_body &body)
{
  // A type already parsed after a virtual method that turned out to belong to the next overload;
  // the next turn of the loop uses it instead of parsing one.
  type *lookahead = nullptr;
  while (**pp != ';' && **pp != '\0') {
    fetch_stab_continuation(pp, body.file);
    const char *colon = std::strchr(*pp, ':');
    // Text without "::" ends the methods without an error; what follows is left to
    // read_vtable_owner.
    if (colon == nullptr || colon[1] != ':')
      break;
    pending_method_list list{};
    // In the operator form the name stands behind the "::" and ends at a dot, so `op$::+.` gives
    // the name `op$+`.
    if ((*pp)[0] == 'o' && (*pp)[1] == 'p' && is_cxx_marker_char((*pp)[2])) {
      *pp = colon + 2;
      fetch_stab_continuation(pp, body.file);
      const char *dot = std::strchr(*pp, '.');
      if (dot == nullptr)
        return false;
      std::string name = std::string("op$") + std::string(*pp, static_cast<std::size_t>(dot - *pp));
      list.name = type_copy(body.file, name.data(), name.size());
      *pp = dot + 1;
    } else {
      list.name = type_copy(body.file, *pp, static_cast<std::size_t>(colon - *pp));
      *pp = colon + 2;
    }
    do {
      fetch_stab_continuation(pp, body.file);
      method_variant v{};
      type *method_type = lookahead != nullptr ? lookahead : parse_stab_type(pp, body.file);
      lookahead = nullptr;
      if (**pp != ':')
        return false;
      ++*pp;
      const char *semi = std::strchr(*pp, ';');
      if (semi == nullptr)
        return false;
      v.physname = type_copy(body.file, *pp, static_cast<std::size_t>(semi - *pp));
      *pp = semi + 1;
      v.method_type = method_type;
      if (type_code(method_type) == TYPE_CODE_METHOD && type_stub(method_type)) {
        // A stub method type has no class of its own yet, so it gets this one; a class recorded
        // earlier is kept.
        if (method_type->core->vptr_basetype == nullptr)
          method_type->core->vptr_basetype = body.t;
        v.is_stub = 1;
      }
      switch (**pp) {
      case '0':
        v.is_private = 1;
        break;
      case '1':
        v.is_protected = 1;
        break;
      default:
        break;
      }
      if (**pp != '\0')
        ++*pp;
      // The qualifier letter may be absent. If the kind character is already here, nothing is
      // consumed, so that the next switch finds it.
      switch (**pp) {
      case 'A':
        ++*pp;
        break;
      case 'B':
        v.is_const = 1;
        ++*pp;
        break;
      case 'C':
        v.is_volatile = 1;
        ++*pp;
        break;
      case 'D':
        v.is_const = v.is_volatile = 1;
        ++*pp;
        break;
      case '*':
      case '?':
      case '.':
        break;
      default:
        report_complaint(&symfile_complaints, "const/volatile indicator missing, got '%c'", **pp);
        break;
      }
      switch (**pp) {
      case '*': {
        ++*pp;
        int bits = 0;
        long index = read_stab_number(pp, ';', &bits);
        // The table index is stored with 2 added, because 0 means not virtual and 1 means static.
        // Index 0 thus becomes 2, and 0xfffd is the largest that still fits 16 bits.
        if (bits != 0 || index < 0 || index > 0xfffd)
          return false;
        v.voffset = static_cast<std::uint16_t>(index + 2);
        if (**pp != ';' && **pp != '\0') {
          type *next = parse_stab_type(pp, body.file);
          // Only the character behind the type tells what it is: a colon means it is the next
          // overload's method type, anything else makes it the context class of this method, which
          // needs its own semicolon.
          if (**pp == ':') {
            lookahead = next;
          } else {
            v.fcontext = next;
            if (**pp != ';')
              return false;
            ++*pp;
          }
        }
        break;
      }
      case '?': {
        ++*pp;
        v.voffset = 1;
        // For a static method `foo`, a physname such as `foo__1Ai` counts as complete; one that
        // does not begin with `foo__` marks the variant as a stub.
        std::string own = std::string(list.name) + "__";
        if (!begins_with(v.physname, own.c_str()))
          v.is_stub = 1;
        break;
      }
      case '.':
        ++*pp;
        break;
      default:
        report_complaint(&symfile_complaints, "member function type missing, got '%c'", **pp);
        break;
      }
      list.variants.push_back(v);
    } while (**pp != ';' && **pp != '\0');
    if (**pp == ';')
      ++*pp;
    fetch_stab_continuation(pp, body.file);
    finish_method_list(list, body);
  }
  return true;
}

// Copies the method lists into the type's storage. Two names with 3 and 1 variants give nfn_fields
// 2 and nfn_fields_total 4. A class without methods returns early and may go on sharing the
// default class data.
void attach_stab_methods(class_body &body)
{
  if (body.methods.empty())
    return;
  type *t = body.t;
  ensure_own_class_data(t);
  cplus_stuff *cplus = type_cplus(t);
  auto *lists = type_storage_new<method_list>(type_objfile(t), body.methods.size());
  int total = 0;
  for (std::size_t i = 0; i < body.methods.size(); i++) {
    pending_method_list &m = body.methods[i];
    lists[i].name = m.name;
    lists[i].length = static_cast<std::int32_t>(m.variants.size());
    lists[i].variants = type_storage_new<method_variant>(type_objfile(t), m.variants.size());
    for (std::size_t j = 0; j < m.variants.size(); j++)
      lists[i].variants[j] = m.variants[j];
    total += lists[i].length;
  }
  cplus->fn_fieldlists = lists;
  cplus->nfn_fields = static_cast<std::int16_t>(body.methods.size());
  cplus->nfn_fields_total = static_cast<std::int16_t>(total);
}

// Reads the optional tail such as `;~%23;`, which names the class that holds the virtual-table
// pointer. It must run after attach_stab_fields, since it searches the type's own fields. A
// missing tail is no error.
bool read_vtable_owner(const char **pp, class_body &body)
{
  fetch_stab_continuation(pp, body.file);
  if (**pp == ';')
    ++*pp;
  if (**pp != '~')
    return true;
  ++*pp;
  if (**pp == '+' || **pp == '-' || **pp == '=')
    ++*pp;
  if (**pp != '%')
    return true;
  ++*pp;
  type *owner = parse_stab_type(pp, body.file);
  while (**pp != ';' && **pp != '\0')
    ++*pp;
  if (**pp == '\0')
    return false;
  ++*pp;
  type *t = body.t;
  t->core->vptr_basetype = owner;
  if (owner == t) {
    // The class holds the pointer itself, so the field made by read_cxx_abbreviation is searched
    // for, from the last member back to the first one after the base classes.
    for (int i = type_nfields(t) - 1; i >= body.n_baseclasses; --i) {
      const char *name = type_field_at(t, i).name;
      if (name != nullptr && std::strncmp(name, "_vptr", 5) == 0 && is_cxx_marker_char(name[5])) {
        t->core->vptr_fieldno = i;
        return true;
      }
    }
    report_complaint(&symfile_complaints,
                     "virtual function table pointer not found when defining class `%s'",
                     t->core->name != nullptr ? t->core->name : "");
    return false;
  }
  // The number is an index into the owner's fields, not into those of this class, and is copied as
  // the owner has it at this moment.
  t->core->vptr_fieldno = owner->core->vptr_fieldno;
  return true;
}

}  // namespace

// Fills T in place, so types that already refer to it see the finished class.
// `8x:1,0,32;y:1,32,32;;` is 8 bytes with two 32-bit members. A failure at any step yields the
// error type, by which time T may be partly filled.
type *read_stab_struct_type(const char **cursor, type *t, type_kind code, objfile *file)
{
  // A complete type keeps its first definition; only an undefined type or a stub is filled in.
  if (type_code(t) != TYPE_CODE_UNDEF && !type_stub(t)) {
    const char *prefix = "";
    const char *name;
    if (t->core->tagname != nullptr) {
      name = t->core->tagname;
      switch (type_code(t)) {
      case TYPE_CODE_STRUCT:
        prefix = "struct ";
        break;
      case TYPE_CODE_UNION:
        prefix = "union ";
        break;
      case TYPE_CODE_ENUM:
        prefix = "enum ";
        break;
      default:
        break;
      }
    } else {
      name = t->core->name != nullptr ? t->core->name : "<unknown>";
    }
    report_complaint(&symfile_complaints, "struct/union type gets multiply defined: %s%s", prefix,
                     name);
    // The body is not read again: the cursor skips to the end.
    while (**cursor != '\0')
      ++*cursor;
    return t;
  }
  // These resets come before the body is read, since members may refer back to T. The class data
  // starts as the shared default, and a vptr_fieldno of -1 stands for no known pointer field.
  t->core->type_specific.cplus = &default_cplus_stuff;
  t->core->code = code;
  t->core->flags &= ~TYPE_FLAG_STUB;
  t->core->vptr_fieldno = -1;
  int bits = 0;
  long size = read_stab_number(cursor, 0, &bits);
  if (bits != 0 || size < 0)
    return stab_error_type(cursor, file);
  t->length = static_cast<unsigned>(size);

  class_body body{file, t, {}, 0, {}};
  if (!read_base_classes(cursor, body) || !read_stab_fields(cursor, body))
    return stab_error_type(cursor, file);
  if (body.fields.size() > max_type_fields)
    return stab_error_type(cursor, file);
  attach_stab_fields(body);
  if (!read_stab_methods(cursor, body) || body.methods.size() > max_type_fields)
    return stab_error_type(cursor, file);
  // A damaged method list can define the class's own type number again, as
  // something else: nothing of the class is attached to what it became.
  if (t->core->code != code || type_cplus(t) == nullptr)
    return stab_error_type(cursor, file);
  attach_stab_methods(body);
  if (!read_vtable_owner(cursor, body))
    return stab_error_type(cursor, file);
  return t;
}

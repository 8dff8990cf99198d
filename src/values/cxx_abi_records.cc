// The C++ ABI records "zub-v2", "zub-v3" and "hpaCC": how each compiler
// names constructors, destructors, virtual tables and operators, and the
// operations on objects (virtual functions, run-time types, virtual bases)
// of their own files.

#include "values/cxx_abi.h"
#include "values/demangle_style.h"
#include "values/values.h"

#include "core/errors.h"
#include "support/demangle.h"
#include "support/demangle_v3.h"
#include "support/regex.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// A name shorter than the prefix answers false, because strncmp stops at the name's NUL.
bool starts_with(const char *name, const char *prefix)
{
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// What follows the prefix is not examined: "operator+" and "operator new" both answer 1.
int is_operator_prefix(const char *name)
{
  return starts_with(name, "operator") ? 1 : 0;
}

// zub-v2: "__" and a digit, 'Q' or 't' (a class name follows), or "__ct__".
int zub_v2_is_constructor_name(const char *name)
{
  // The tests run left to right and stop at the first failure, so a name of one or two characters
  // is not read past its NUL. The cast keeps isdigit away from negative char values. "__3Foo"
  // answers 1.
  if (name[0] == '_' && name[1] == '_' &&
      (std::isdigit(static_cast<unsigned char>(name[2])) || name[2] == 'Q' || name[2] == 't'))
    return 1;
  return starts_with(name, "__ct__") ? 1 : 0;
}

// Yes is 2 here, not 1, in both spellings; hpaCC's destructor test uses the same value.
int zub_v2_is_destructor_name(const char *name)
{
  if (name[0] == '_' && is_cxx_marker_char(name[1]) && name[2] == '_')
    return 2;
  return starts_with(name, "__dt__") ? 2 : 0;
}

int zub_v2_is_vtable_name(const char *name)
{
  // The two letters must agree in case: "_VT" or "_vt" and then a marker character, never "_Vt". A
  // name that starts with "__vt_" cannot pass this test, as its second character is '_', and is
  // left to the prefix test below.
  if (name[0] == '_' && ((name[1] == 'V' && name[2] == 'T') || (name[1] == 'v' && name[2] == 't')) &&
      is_cxx_marker_char(name[3]))
    return 1;
  return starts_with(name, "__vt_") ? 1 : 0;
}

// Hands on the kind that the demangling support reports, without reducing it to 0 or 1 as zub-v2's
// test does.
int zub_v3_is_constructor_name(const char *name)
{
  return v3_constructor_kind(name);
}

int zub_v3_is_destructor_name(const char *name)
{
  return v3_destructor_kind(name);
}

// "_ZTV3Foo" answers 1, while "_ZTI3Foo", the type information of the same class, answers 0.
int zub_v3_is_vtable_name(const char *name)
{
  return starts_with(name, "_ZTV") ? 1 : 0;
}

// The HP compiler's names are matched by patterns nobody filled in.
constexpr char hpacc_placeholder[] = "This will never match anything, please fill it in";
// These three must be compiled before hpacc_matches runs. init_hpacc_abi compiles them before it
// registers the record, so the ABI cannot be selected by name with empty patterns.
regex_pattern hpacc_constructor_pattern;
regex_pattern hpacc_destructor_pattern;
regex_pattern hpacc_operator_pattern;

bool hpacc_matches(regex_pattern &pattern, const char *name)
{
  // Zero is the matcher's answer for a match. No match positions are asked for, which fits the
  // REG_NOSUB used at compilation.
  return posix_regex_execute(pattern, name, 0, nullptr, 0) == 0;
}

int hpacc_is_constructor_name(const char *name)
{
  return hpacc_matches(hpacc_constructor_pattern, name) ? 1 : 0;
}

int hpacc_is_destructor_name(const char *name)
{
  return hpacc_matches(hpacc_destructor_pattern, name) ? 2 : 0;
}

int hpacc_is_operator_name(const char *name)
{
  return hpacc_matches(hpacc_operator_pattern, name) ? 1 : 0;
}

int hpacc_is_vtable_name(const char *name)
{
  // The terminating NUL is compared too: only the placeholder itself.
  return std::strncmp(name, hpacc_placeholder, sizeof hpacc_placeholder) == 0 ? 1 : 0;
}

cxx_abi_record zub_v2_abi = {
    .short_name = "zub-v2",
    .longname = "ZUB JOV++ Version 2 ABI",
    .doc = "JOV++ Version 2 ABI",
    .is_constructor_name = zub_v2_is_constructor_name,
    .is_destructor_name = zub_v2_is_destructor_name,
    .is_vtable_name = zub_v2_is_vtable_name,
    .is_operator_name = is_operator_prefix,
    .virtual_function_value = zub_v2_virtual_fn_field,
    .runtime_type = zub_v2_rtti_type,
    .baseclass_offset = shared_baseclass_offset,
};

cxx_abi_record zub_v3_abi = {
    .short_name = "zub-v3",
    .longname = "ZUB JOV++ Version 3 ABI",
    .doc = "JOV++ Version 3 ABI",
    .is_constructor_name = zub_v3_is_constructor_name,
    .is_destructor_name = zub_v3_is_destructor_name,
    .is_vtable_name = zub_v3_is_vtable_name,
    .is_operator_name = is_operator_prefix,
    .virtual_function_value = zub_v3_virtual_fn_field,
    .runtime_type = zub_v3_rtti_type,
    .baseclass_offset = zub_v3_baseclass_offset,
};

cxx_abi_record hpacc_abi = {
    .short_name = "hpaCC",
    .longname = "HP aCC ABI",
    .doc = "HP aCC ABI",
    .is_constructor_name = hpacc_is_constructor_name,
    .is_destructor_name = hpacc_is_destructor_name,
    .is_vtable_name = hpacc_is_vtable_name,
    .is_operator_name = hpacc_is_operator_name,
    .virtual_function_value = hpacc_virtual_fn_field,
    .runtime_type = hpacc_rtti_type,
    .baseclass_offset = shared_baseclass_offset,
};

}  // namespace

void init_zub_v2_abi()
{
  // The record has to be registered first: make_cxx_abi_auto_default looks it up by name and
  // reports an internal error if it is not there.
  add_cxx_abi(&zub_v2_abi);
  make_cxx_abi_auto_default("zub-v2");
}

void init_zub_v3_abi()
{
  // Done before registration, so the virtual table type is set up by the time "zub-v3" can be
  // found and selected.
  register_zub_v3_vtable_type();
  add_cxx_abi(&zub_v3_abi);
}

void init_hpacc_abi()
{
  // The anchors make the pattern match only a name equal to the whole placeholder, not one that
  // merely contains it.
  const std::string pattern = std::string("^") + hpacc_placeholder + "$";
  for (regex_pattern *p : {&hpacc_constructor_pattern, &hpacc_destructor_pattern, &hpacc_operator_pattern})
    posix_regex_compile(*p, pattern.c_str(), REG_NOSUB);
  add_cxx_abi(&hpacc_abi);
}

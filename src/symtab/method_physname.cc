// The link name of one overload of a C++ method in the older mangling
// scheme, built from the method's name, its class and the argument part
// the debugging information recorded.  Names already whole (the newer
// scheme, operators, destructors, full constructor names) are kept.

#include "symtab/symbol_lookup.h"

#include "values/types.h"
#include "values/cxx_abi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

char *build_method_physname(type *class_type, int list_index, int variant_index)
{
  const method_list &list = type_cplus(class_type)->fn_fieldlists[list_index];
  const method_variant &variant = list.variants[variant_index];
  const char *physname = variant.physname != nullptr ? variant.physname : "";
  const char *method_name = list.name != nullptr ? list.name : "";
  const char *class_name = type_name(class_type);

  if ((physname[0] == '_' && physname[1] == 'Z') || is_operator_name(method_name))
    return strdup(physname);
  const bool full_constructor = is_constructor_name(physname) != 0;
  const bool constructor =
      full_constructor || (class_name != nullptr && std::strcmp(method_name, class_name) == 0);
  const bool destructor = is_destructor_name(physname) || std::strncmp(physname, "__dt", 4) == 0;
  if (destructor || full_constructor)
    return strdup(physname);

  const char *const_prefix = variant.is_const ? "C" : "";
  const char *volatile_prefix = variant.is_volatile ? "V" : "";
  int length = class_name != nullptr ? static_cast<int>(std::strlen(class_name)) : 0;
  char buffer[32];
  if (length == 0) {
    std::snprintf(buffer, sizeof buffer, "__%s%s", const_prefix, volatile_prefix);
  } else if (physname[0] == 't' || physname[0] == 'Q') {
    // Template and qualified argument parts already name the class.
    std::snprintf(buffer, sizeof buffer, "__%s%s", const_prefix, volatile_prefix);
    class_name = nullptr;
  } else {
    std::snprintf(buffer, sizeof buffer, "__%s%s%d", const_prefix, volatile_prefix, length);
  }
  std::string result = constructor ? "" : method_name;
  result += buffer;
  if (class_name != nullptr)
    result += class_name;
  result += physname;
  return strdup(result.c_str());
}

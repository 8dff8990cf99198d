// The settings of C++ value printing under "set print": static members,
// virtual tables, and the run-time type of class objects.  The printers
// read their variables (values/print_settings.h).

#include "values/print_settings.h"
#include "values/values.h"

#include "cli/command_tables.h"
#include "cli/settings.h"

namespace {

struct cxx_print_setting {
  const char *name;
  int *variable;
  const char *doc;
};

constexpr cxx_print_setting cxx_print_settings[] = {
    {"static-members", &print_static_members, "Set printing of C++ static members."},
    {"vtbl", &print_vtbl, "Set printing of C++ virtual function tables."},
    {"object", &print_object, "Set printing of object's derived type based on vtable info."},
};

}  // namespace

void init_cxx_print_settings()
{
  command_roots &roots = command_list_roots;
  for (const cxx_print_setting &s : cxx_print_settings) {
    command_list_element *set = register_set_command(s.name, hc_support, var_on_off, s.variable,
                                                     s.doc, &roots.set_print_list);
    add_show_from_set(set, &roots.show_print_list);
  }
}

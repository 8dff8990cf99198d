// The user's choice of demangling scheme ("set demangle-style") and the
// method name inside a mangled member function's name.
#pragma once

#include <optional>
#include <string>

// Makes NAME the setting's text and applies it.  The symbol readers call it
// to switch the scheme for a program's compiler.
void choose_demangling_style(const char *name);
// Makes the style the setting's text names the one in force; an unknown
// name is reported with the list of styles and leaves the style in force.
void apply_demangling_style();

// The method name of PHYSNAME ("method" for a name demangling to
// "ns::Klass::method(int)"); none for a plain function or a name that does
// not demangle.
std::optional<std::string> physname_method_part(const char *physname);

// The characters old mangled names put between their parts ("_vptr$S").
constexpr bool is_cxx_marker_char(char c)
{
  return c == '$' || c == '.';
}

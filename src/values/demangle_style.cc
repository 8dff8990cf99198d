// "set demangle-style": the setting lists the rows of the demanglers' style
// table and applies the chosen one after every set.  Also the extraction of
// a method's name from its mangled physical name.

#include "values/demangle_style.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "support/demangle.h"
#include "values/values.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The allowed values: the table's names, null-terminated.
const char *style_names[demangle_style_count + 1];

// The setting's text, a row's name or, for a name no row has, a copy held
// here until the next choice.
const char *demangling_style_text = "";
std::string chosen_name;

void apply_after_set(const char *, int, command_list_element *)
{
  apply_demangling_style();
}

}  // namespace

void apply_demangling_style()
{
  for (std::size_t i = 0; i < demangle_style_count; ++i)
    if (std::strcmp(demangling_style_text, demangle_style_table[i].name) == 0) {
      set_demangle_style(demangle_style_table[i].style);
      demangling_style_text = demangle_style_table[i].name;
      return;
    }

  if (*demangling_style_text != '\0')
    print_paged("Unknown demangling style `%s'.\n", demangling_style_text);
  print_paged("The currently understood settings are:\n\n");
  for (std::size_t i = 0; i < demangle_style_count; ++i) {
    const demangle_style_row &row = demangle_style_table[i];
    print_paged("%-10s %s\n", row.name, row.description);
    // The setting goes on showing the style in force.
    if (row.style == active_demangle_style)
      demangling_style_text = row.name;
  }
  if (demangle_style_from_name(demangling_style_text) == 0) {
    set_demangle_style(demangle_style_table[0].style);
    demangling_style_text = demangle_style_table[0].name;
    report_warning("`%s' style demangling chosen as the default.\n", demangling_style_text);
  }
}

void choose_demangling_style(const char *name)
{
  chosen_name = name != nullptr ? name : "";
  demangling_style_text = chosen_name.c_str();
  apply_demangling_style();
}

void init_demangle_style_setting()
{
  for (std::size_t i = 0; i < demangle_style_count; ++i)
    style_names[i] = demangle_style_table[i].name;
  style_names[demangle_style_count] = nullptr;
  command_list_element *c = register_set_enum_command(
      "demangle-style", hc_support, style_names, &demangling_style_text,
      "Set the current C++ demangling style.\n"
      "Use `set demangle-style' without arguments for a list of demangling styles.",
      &command_list_roots.set_list);
  set_setshow_function(c, apply_after_set);
  add_show_from_set(c, &command_list_roots.show_list);
  choose_demangling_style("auto");
}

std::optional<std::string> physname_method_part(const char *physname)
{
  std::unique_ptr<char, decltype(&std::free)> demangled(
      demangle_name(physname, demangle_ansi | demangle_params), &std::free);
  if (demangled == nullptr)
    return std::nullopt;
  const char *text = demangled.get();
  const char *close = std::strrchr(text, ')');
  if (close == nullptr)
    return std::nullopt;

  // Back over the argument list to its opening parenthesis.
  const char *open = close;
  int depth = 1;
  while (depth > 0) {
    if (open == text)
      return std::nullopt;
    --open;
    if (*open == ')' || *open == '>')
      ++depth;
    else if (*open == '(' || *open == '<')
      --depth;
  }
  const char *colon = open;
  while (colon > text && *colon != ':')
    --colon;
  if (*colon != ':' || colon - 1 <= text || colon[-1] != ':')
    return std::nullopt;
  std::string method(colon + 1, open);
  while (!method.empty() && method.back() == ' ')
    method.pop_back();
  return method;
}

// The demangling styles: the table the "set demangle-style" setting lists,
// the active style, and the marker characters of the old scheme.

#include "support/demangle.h"

#include <cstring>

// Keeps the program-wide demangling style and marker characters, and finds styles by scanning one
// table by value or by name. The setter accepts only values listed there, while a lookup by name
// leaves the active style alone.
demangle_options active_demangle_style = demangle_style_auto;

// The extra all-null row ends the table for a reader that has no count. The searches below stop
// before it, so strcmp never receives its null name.
const demangle_style_row demangle_style_table[demangle_style_count + 1] = {
    {"none", demangle_style_none, "Demangling disabled"},
    {"auto", demangle_style_auto, "Automatic selection based on executable"},
    {"zub", demangle_style_zub, "ZUB (jov++) style demangling"},
    {"lucid", demangle_style_lucid, "Lucid (lcc) style demangling"},
    {"arm", demangle_style_arm, "ARM style demangling"},
    {"hp", demangle_style_hp, "HP (aCC) style demangling"},
    {"edg", demangle_style_edg, "EDG style demangling"},
    {"zub-v3", demangle_style_zub_v3, "ZUB (jov++) V3 ABI-style demangling"},
    {"java", demangle_style_java, "Java style demangling"},
    {"pelk", demangle_style_pelk, "PELK style demangling"},
    {nullptr, 0, nullptr},
};

char demangle_marker_chars[4] = {'$', '.', '$', '\0'};

demangle_options set_demangle_style(demangle_options style)
{
  // An unlisted style returns 0 and leaves the active one as it was.
  for (std::size_t i = 0; i < demangle_style_count; ++i)
    if (demangle_style_table[i].style == style) {
      active_demangle_style = style;
      return style;
    }
  return 0;
}

demangle_options demangle_style_from_name(const char *name)
{
  for (std::size_t i = 0; i < demangle_style_count; ++i)
    if (std::strcmp(demangle_style_table[i].name, name) == 0)
      return demangle_style_table[i].style;
  return 0;
}

void set_demangle_marker_char(char character) { demangle_marker_chars[0] = character; }

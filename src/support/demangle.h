// The one entry through which link names become source text, the demangling
// styles the "set demangle-style" setting offers, the marker characters of
// the old scheme and the conversions between old-scheme operator codes and
// operator text.
#pragma once

#include <cstddef>

// The flags word every caller passes.
using demangle_options = int;

inline constexpr demangle_options demangle_params = 0x1;  // argument lists, " static", member qualifiers
inline constexpr demangle_options demangle_ansi = 0x2;    // const, volatile, __restrict
inline constexpr demangle_options demangle_java = 0x4;    // Java spelling; also the "java" style
inline constexpr demangle_options demangle_verbose = 0x8; // V3 only
inline constexpr demangle_options demangle_types = 0x10;  // V3 only: a bare type is accepted
inline constexpr demangle_options demangle_style_auto = 0x100;
inline constexpr demangle_options demangle_style_zub = 0x200;
inline constexpr demangle_options demangle_style_lucid = 0x400;
inline constexpr demangle_options demangle_style_arm = 0x800;
inline constexpr demangle_options demangle_style_hp = 0x1000;
inline constexpr demangle_options demangle_style_edg = 0x2000;
inline constexpr demangle_options demangle_style_zub_v3 = 0x4000;
inline constexpr demangle_options demangle_style_pelk = 0x8000;
inline constexpr demangle_options demangle_style_java = demangle_java;
inline constexpr demangle_options demangle_style_none = -1;
inline constexpr demangle_options demangle_style_mask = 0xff04;

// Decodes MANGLED under OPTIONS and the active style: a new text (free()
// it) or null when no decoder accepts the name.  With the style "none" a
// copy of the name comes back.
char *demangle_name(const char *mangled, demangle_options options);

// The style used when a caller passes none; -1 is "none".  The
// "set demangle-style" setting writes it directly.
extern demangle_options active_demangle_style;

struct demangle_style_row {
  const char *name;
  demangle_options style;
  const char *description;
};
inline constexpr std::size_t demangle_style_count = 10;
// The styles in their listed order, then a row {nullptr, 0, nullptr}.
extern const demangle_style_row demangle_style_table[demangle_style_count + 1];

// Makes STYLE active when it is the style of a table row and returns it;
// otherwise returns 0 and changes nothing.
demangle_options set_demangle_style(demangle_options style);
// The style of the row named exactly NAME, or 0.
demangle_options demangle_style_from_name(const char *name);

// The old scheme's marker characters ("$", ".", "$"); the first may be replaced.
extern char demangle_marker_chars[4];
void set_demangle_marker_char(char character);

// Writes the operator text of an old-scheme operator function name ("__pl",
// "op$assign_plus", "type$i", "__opi") into BUFFER of SIZE bytes and returns
// 1.  A name that is no operator, or a text that does not fit, leaves the
// empty string (when SIZE allows one) and returns 0.
int demangle_operator_name(const char *mangled, char *buffer, std::size_t size, demangle_options options);
// The old-scheme code of operator TEXT in the rows whose ANSI flag matches
// OPTIONS (bit 0x2); null when there is none.
const char *mangle_operator_name(const char *text, demangle_options options);

// The Ada decoder behind the style "pelk": a new text (free() it) or null.
char *demangle_ada_name(const char *name);

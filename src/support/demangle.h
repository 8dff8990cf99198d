// The one entry through which link names become source text.
#pragma once

// Decodes MANGLED under OPTIONS and the active style: a new text (free()
// it) or null when the name is not one this style encodes.
char *demangle_name(const char *mangled, int options);

// The V3 ABI C++ name decoder: turns "_Z" link names into C++ or Java
// source spelling, and tells which constructor or destructor a name is.
// demangle_name reaches it for the auto and zub-v3 styles and the Java bit.
#pragma once

// Decodes MANGLED; a new text (free() it) or null when it does not decode.
// Option 0x8 asks for verbose text; with 0x10 a name that does not begin
// "_Z" is decoded as a bare type instead of being refused.
char *demangle_v3(const char *mangled, int options);

// Decodes MANGLED in Java spelling, with "JArray<T>" written "T[]".  A
// text that is not a "_Z" name comes back as an unchanged copy.
char *demangle_v3_java(const char *mangled);

// 1 complete-object, 2 base-object, 3 allocating constructor; 0 when the
// name does not decode or names no constructor.
int v3_constructor_kind(const char *mangled);

// 1 deleting, 2 complete-object, 3 base-object destructor; 0 otherwise.
int v3_destructor_kind(const char *mangled);

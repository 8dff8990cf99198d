// The printing of values beneath and around the languages' printers: the
// two entry points, integers in a format letter, floating values, byte
// strings in any radix, the array element loop with its repeats and limit,
// strings read from the program, scalars in a format, and addresses.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;
struct ui_file;
struct value_object;

// What printing asks of the active language, which sits above the values:
// the language table fills it from install_language_hooks.
struct language_printing {
  int (*val_print)(type *t, const char *contents, int embedded_offset, core_addr address,
                   ui_file *stream, int format, int deref_ref, int recurse, int pretty);
  int (*value_print)(value_object *v, ui_file *stream, int format, int pretty);
  void (*printstr)(ui_file *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses);
  // The language's printf format of a long long in radix LETTER ('d', 'o'
  // or 'x') with MODIFIER ("ll", "08ll"), in a buffer the next call reuses.
  const char *(*number_format)(int letter, const char *modifier);
  // The prefix and suffix the language writes around numbers of radix
  // LETTER ('t', 'o', 'd' or 'x').
  void (*radix_affixes)(int letter, const char **prefix, const char **suffix);
  // T declaring VARIABLE_NAME through the language's type printer, SHOW
  // levels of structure bodies deep.
  void (*print_type)(type *t, const char *variable_name, ui_file *stream, int show);
};
extern language_printing language_print;

// The value at CONTENTS + EMBEDDED_OFFSET of type T, living at ADDRESS,
// through the language's printer.  PRETTY 2 follows the "pretty" setting.
int print_typed_contents(type *t, const char *contents, int embedded_offset, core_addr address,
                         ui_file *stream, int format, int deref_ref, int recurse, int pretty);

void print_integer_contents(type *t, const void *contents, ui_file *stream);
void print_integer_in_format(ui_file *stream, int letter, int use_language, std::int64_t value);
void print_floating_contents(const void *contents, type *t, ui_file *stream);
void print_binary_bytes(ui_file *stream, const unsigned char *bytes, unsigned length);
void print_octal_bytes(ui_file *stream, const unsigned char *bytes, unsigned length);
void print_decimal_bytes(ui_file *stream, const unsigned char *bytes, unsigned length);
void print_hex_bytes(ui_file *stream, const unsigned char *bytes, unsigned length);
void print_array_elements(type *t, const char *contents, core_addr address, ui_file *stream,
                          int format, int deref_ref, int recurse, int pretty, unsigned first);
// The bytes readable from ADDRESS on, up to LENGTH; *ERROR the errno value
// of the read that failed, or 0.
int read_memory_prefix(core_addr address, char *buffer, int length, int *error);
// The string at ADDRESS (LENGTH characters, or -1 up to a NUL) of WIDTH
// bytes each; the characters fetched.
int print_string_from_memory(core_addr address, int length, int width, ui_file *stream);

// A scalar's bytes in a format letter and size letter (0 for none).
void print_scalar_in_format(const void *bytes, type *t, int format, int size, ui_file *stream);
// ADDRESS in hexadecimal, masked to the architecture's address width.
void print_address_hex(core_addr address, int use_language, ui_file *stream);
// The symbolic form "<NAME+OFFSET>" (with " at FILE:LINE" when asked) after
// LEAD_IN, when ADDRESS has one.
void print_address_as_symbol(core_addr address, ui_file *stream, int do_demangle,
                             const char *lead_in);
// ADDRESS in hexadecimal, then a blank and its symbolic form.
void print_address_with_symbol(core_addr address, ui_file *stream);
// "0" for 0; else as print_address_with_symbol, or the symbolic form alone
// when "print address" is off.
void print_address_demangled(core_addr address, ui_file *stream, int do_demangle);

// What the address printers ask of the symbol tables above: the symbolic
// form of an address (as describe_address_symbolically answers it).  The
// symbol tables install it; without them no address has one.
struct address_symbol_services {
  int (*describe)(core_addr address, int do_demangle, const char **name, int *offset,
                  const char **file_name, int *line, int *unmapped);
};
extern address_symbol_services address_symbols;

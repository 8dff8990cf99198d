// The format specifications "/FMT" of print, output, x and display, the
// printing of one value in a format, and memory examination with the
// state x keeps between commands ("$_", "$__", the next address).
#pragma once

#include "core/format_cells.h"

struct ui_file;
struct value_object;
struct kaz_section;

// {count, format letter, size letter}; 0 is "not given".
struct print_format {
  unsigned count = 1;
  char format = 0;
  char size = 0;
};

// The text after "/" at *CURSOR (which moves past it and the blanks after
// it), with the defaults for letters that are not given.
print_format parse_format_spec(const char **cursor, int default_format, int default_size);
// Refuses sizes, counts and the letters "i" and "s" for COMMAND.
void check_format_for_command(const print_format &format, const char *command);
// One value in FORMAT and SIZE (0 for none).
void print_value_in_format(value_object *v, int format, int size, ui_file *stream);
// The body of x: FORMAT.count units from ADDRESS on.
void examine_memory(const print_format &format, core_addr address, kaz_section *section);

// Where x goes without an address, also kept in "$_" as a data pointer.
void set_next_examine_address(core_addr address);
// The instruction at ADDRESS disassembled onto STREAM; its length.
int disassemble_one_for_examine(core_addr address, ui_file *stream);

// "info symbol": the lines for an address, 0 when there are none.  The
// symbol tables install it.
extern int (*describe_sections_hook)(core_addr address);

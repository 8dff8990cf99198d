// Built-in registers: names that expressions may use on every
// architecture ($fp, $pc, $sp, $ps), numbered after the architecture's raw
// and pseudo registers, each computed for a frame by a function of its
// own.
#pragma once

struct frame_record;
struct value_object;

using builtin_register_fn = value_object *(*)(frame_record *frame);

void add_builtin_register(const char *name, builtin_register_fn value_of);
// The number of the built-in register of exactly that name (LENGTH bytes of
// NAME), or -1.
int builtin_register_number(const char *name, int length);
// Null outside the table.
const char *builtin_register_name(int number);
value_object *value_of_builtin_reg(int number, frame_record *frame);

// The register named by LENGTH bytes of NAME: raw and pseudo registers
// first, then the built-in ones; -1 when none is.
int frame_map_name_to_regnum(const char *name, int length);
// The name of register REGNUM: a raw or pseudo register's, then a built-in
// one's; null when it has none.
const char *frame_map_regnum_to_name(int regnum);

// Values: the record of one value (its type, its bytes and where the object
// lives in the program), the chain on which every new value lives until a
// mark releases it, the value history ($1, $2, ...), the convenience
// variables ($name), the conversion of a value's bytes to host numbers,
// members and bit-fields, values made from host data, and the values a
// function returns.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct type;
enum type_kind : int;
struct kaz_section;
struct regcache;
struct frame_record;
struct method_list;
struct convenience_var;

enum lvalue_kind : int {
  lv_none = 0,              // not an lvalue
  lv_memory = 1,            // in target memory at location + offset
  lv_register = 2,          // in register regno of the current register cache
  lv_convenience = 3,       // a convenience variable
  lv_convenience_part = 4,  // a member or element of a convenience variable's value
  lv_frame_register = 5,    // spread over registers and memory of a frame
};

// One value.  The record and its contents are one allocation: CONTENTS has
// room for the enclosing type's length and is zero-filled when made.
struct value_object {
  lvalue_kind lval_kind;
  int modifiable;  // 0 for values that may not be assigned (history values)
  // lv_memory and lv_register: the target address (for a register a frame
  // saved in memory, that memory address); lv_frame_register: the first
  // register number (value_frame_regnum).
  core_addr location;
  // lv_convenience and lv_convenience_part: the variable.
  convenience_var *location_var;
  int offset;   // bytes from location (members and elements of a larger lvalue)
  int bitsize;  // width of a bit-field value; 0 otherwise
  int bitpos;   // bit of a bit-field within the byte at location + offset
  core_addr frame_base;  // lv_frame_register: the stack base of the frame
  struct type *type;
  // The whole object whose bytes CONTENTS holds; TYPE starts at
  // embedded_offset inside it.
  struct type *enclosing_type;
  int embedded_offset;
  int pointed_to_offset;  // pointers to a C++ subobject: where it lies in the full object
  value_object *next;     // the next older value of the chain
  std::int16_t regno;     // register lvalues; -1 otherwise
  std::uint8_t lazy;      // contents not read from the target yet
  std::uint8_t optimized_out;
  kaz_section *section;  // of the address, for overlays; may be null
  std::size_t contents_size;
  alignas(std::max_align_t) unsigned char contents[];
};

inline int value_frame_regnum(const value_object *v)
{
  return static_cast<int>(v->location);
}

// Frees a value that is not on the chain (history, variables, owners).
void free_value(value_object *v);
struct value_deleter {
  void operator()(value_object *v) const { free_value(v); }
};
using owned_value = std::unique_ptr<value_object, value_deleter>;

// Allocation and the chain of all values.
value_object *new_value_of_type(type *t);
value_object *new_repeat_array_value(type *element_type, int count);
value_object *value_chain_mark();
void free_values_to_mark(value_object *mark);
void free_all_chained_values();
void unchain_value(value_object *v);
// The values newer than MARK, cut off the chain as a null-terminated list.
value_object *detach_values_after_mark(value_object *mark);
value_object *duplicate_value(value_object *v);
value_object *change_enclosing_type(value_object *v, type *new_type);

// The value's bytes (the bytes of its type, from embedded_offset) and the
// whole enclosing object's bytes; both fetch a lazy value first.  The raw
// form does not fetch.
unsigned char *value_contents(value_object *v);
unsigned char *value_contents_all(value_object *v);
unsigned char *value_contents_raw(value_object *v);
// The resolved length of the value's type, and its resolved type code.
int value_type_length(const value_object *v);
type_kind value_type_code(const value_object *v);
// PART lives inside WHOLE, BYTE_OFFSET bytes further on: the same kind of
// lvalue (a part of a convenience variable for a whole variable), location,
// variable, register and frame.
void place_inside(value_object *part, const value_object *whole, int byte_offset);

// Reading target memory into values.
void fetch_lazy_contents(value_object *v);
value_object *value_at_address(type *t, core_addr address, kaz_section *section);
value_object *lazy_value_at_address(type *t, core_addr address, kaz_section *section);
value_object *coerce_array_to_pointer(value_object *v);
value_object *coerce_function_to_pointer(value_object *v);

// The value history.
int add_to_value_history(value_object *v);
value_object *value_history_entry(int n);
int value_history_count();
void empty_value_history();

// Convenience variables.
struct convenience_var {
  convenience_var *next;
  char *name;  // without the "$"
  owned_value value;
};
convenience_var *find_or_create_convenience_var(const char *name);
value_object *convenience_var_value(convenience_var *var);
void set_convenience_var(convenience_var *var, value_object *v);
void set_convenience_var_part(convenience_var *var, int byte_offset, int bitpos, int bitsize,
                              value_object *new_value);
const char *convenience_var_name(const convenience_var *var);
void clear_convenience_vars();
// The variables, newest first.
convenience_var *convenience_var_list();

// Conversions of a value's bytes.
std::int64_t unpack_long(type *t, const void *bytes);
long double bytes_to_double(type *t, const void *bytes);
core_addr pointer_bytes_to_address(type *t, const void *bytes);
std::int64_t value_to_integer(value_object *v);
// The lazy object a reference value refers to; any other value itself.
value_object *follow_reference(value_object *v);
long double value_to_double(value_object *v);
// D truncated toward zero for every input: a NaN gives 0 and a value
// outside 64 bits the nearest bound.
std::int64_t truncate_to_integer(long double d);
core_addr value_to_address(value_object *v);

// Members.
value_object *component_value(value_object *v, int byte_offset, int field_index,
                              type *struct_type);
value_object *field_value(value_object *v, int field_index);
value_object *static_field_value(type *struct_type, int field_index);
value_object *method_value(value_object **receiver, method_list *list, int variant_index,
                           type *class_type);
std::int64_t bitfield_from_bytes(type *struct_type, const void *bytes, int field_index);
void store_bitfield_bytes(void *bytes, std::int64_t field_value, int bitpos, int bitsize);

// Values from host data.
value_object *value_from_integer(type *t, std::int64_t number);
value_object *value_from_target_address(type *pointer_type, core_addr address);
value_object *value_from_double(type *t, long double number);
value_object *string_value_from_text(const char *text);

// Returned values.
value_object *fetch_returned_value(type *value_type, regcache *cache, int struct_return);
int returns_struct_in_memory(value_object *function, core_addr function_address,
                             type *value_type, int compiler_flag);
int default_struct_return_rule(int compiler_flag, type *value_type);
void write_function_return_value(value_object *v);

// Register values.
value_object *register_value_in_frame(int regnum, frame_record *frame);
value_object *value_from_register(type *t, int regnum, frame_record *frame);

// The whole-value printer of the show commands: integers in decimal,
// void as "void", anything else as a placeholder naming its type code.
struct ui_file;
int print_whole_value(value_object *v, ui_file *stream, int format, int pretty);

// Register "show values" and "show convenience".
void register_show_values_command();
void register_show_convenience_command();

// The printers of the pascal language record: values (string records,
// sets, records and objects with their bases), characters and strings in
// Pascal's quotes with #n for unprintable characters, and types in Pascal
// declaration syntax.
#pragma once

#include "core/format_cells.h"

struct type;
struct ui_file;
struct value_object;
struct objfile;

// Where a string record keeps its length and its characters: two fields
// "length" and "st", or three fields "Capacity", "length" and the array.
struct pascal_string_info {
  int length_offset;  // bytes
  int length_size;    // bytes
  int array_offset;   // bytes
  int char_size;
  const char *array_field_name;
  type *array_type;
};
// 2 or 3 (the layout's field count) with *INFO filled; 0 when T is no
// string record.
int pascal_string_layout(type *t, pascal_string_info *info);

// "set print pascal_static-members".
extern int pascal_print_static_members;

int pascal_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                     ui_file *stream, int format, int deref_ref, int recurse, int pretty);
int pascal_print_whole_value(value_object *v, ui_file *stream, int format, int pretty);

void pascal_print_char_quoted(int c, ui_file *stream, int *in_quotes);
void pascal_emit_one_char(int c, ui_file *stream, int quoter);
void pascal_put_char(int c, ui_file *stream);
void pascal_put_string(ui_file *stream, const char *bytes, unsigned length, int width,
                       int force_ellipses);
type *pascal_make_fundamental_type(objfile *owner, int id);

void pascal_print_declaration(type *t, const char *variable_name, ui_file *stream, int show,
                              int level);
void pascal_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr);
void pascal_print_type_base(type *t, ui_file *stream, int show, int level);
void pascal_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                      int demangled_args);
void pascal_print_parameter_list(type *t, ui_file *stream);
void pascal_print_method_args(const char *physname, const char *method_name, ui_file *stream);
void pascal_print_derivation(ui_file *stream, type *t);

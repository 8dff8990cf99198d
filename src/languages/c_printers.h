// The printers of the C family, which other languages' records share:
// characters and strings, types and declarations, values; and the operator
// table by which C expressions print back as text.
#pragma once

#include "core/format_cells.h"

struct type;
struct ui_file;
struct value_object;
struct operator_print_row;

extern const operator_print_row c_operator_table[];
// The C language's built-in types, which other records share.
extern type **const c_builtin_types[];

int c_preprocess_and_parse();

void c_emit_quoted_char(int c, ui_file *stream, int quoter);
void c_print_char_literal(int c, ui_file *stream);
void c_print_string(ui_file *stream, const char *string, unsigned length, int width,
                    int force_ellipses);
// LENGTH characters of WIDTH bytes each between QUOTE characters (escaped
// under inspect), runs longer than the repeat threshold written once
// through the language's printchar with their count, at most the elements
// limit of them, and "..." when cut or FORCE_ELLIPSES.
void print_quoted_string(ui_file *stream, const char *string, unsigned length, int width,
                         int force_ellipses, char quote);

// A declaration of VARSTRING (none: the type alone) of type T.  SHOW above
// 0 expands named types, 0 prints names, below 0 also abbreviates unnamed
// aggregates; LEVEL is the indentation of the enclosing aggregate.
void c_print_type_declaration(type *t, const char *varstring, ui_file *stream, int show,
                              int level);
void c_type_print_base_type(type *t, ui_file *stream, int show, int level);
void c_type_print_varspec_prefix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int need_post_space);
void c_type_print_varspec_suffix(type *t, ui_file *stream, int show, int passed_a_ptr,
                                 int demangled_args);
void c_type_print_qualifiers(type *t, ui_file *stream, int need_pre_space, int need_post_space);
// The text after the last "::" outside quotes and brackets.
const char *strip_qualifiers(const char *text);

int c_val_print(type *t, const char *contents, int embedded_offset, core_addr address,
                ui_file *stream, int format, int deref_ref, int recurse, int pretty);
int c_print_value(value_object *v, ui_file *stream, int format, int pretty);
// A function pointer as the code address it leads to, with its symbol.
void print_code_pointer(core_addr address, ui_file *stream);

// The C++ parts of values.  A class prints "{", its bases, its members
// and "}".  VBASE_SEGMENT is where the virtual bases printed for the
// enclosing value begin (-1: this value begins its own); STATICS_NESTED
// is set while a static member is printed, whose class members are then
// counted with the enclosing value's.
void print_class_fields(type *t, type *real_type, const char *contents, int offset,
                        core_addr address, ui_file *stream, int format, int recurse, int pretty,
                        int vbase_segment, int statics_nested);
// Member I of T from CONTENTS + OFFSET (at ADDRESS), one recursion level
// deeper: "<optimized out or zero length>" for an ignored member, a
// static one through PRINT_STATIC (or "<optimized out>" without a value),
// a bit-field as its integer, any other from its own bytes.
using static_member_printer = void (*)(type *field_type, value_object *v, ui_file *stream,
                                       int format, int recurse, int pretty);
void print_member_value(type *t, int i, const char *contents, int offset, core_addr address,
                        ui_file *stream, int format, int recurse, int pretty,
                        static_member_printer print_static);
// Starts member output of a class at RECURSE: ", " unless FIRST, the
// heading "members of CLASS_NAME: " before the first member of a class with
// bases under pretty printing, then a fresh indented line when PRETTY, else
// a wrap point with that indent.
void start_member_line(ui_file *stream, bool first, int nbases, int pretty, int recurse,
                       const char *class_name);
void print_member_function_pointer(const char *contents, type *pointer_type, ui_file *stream);
void print_data_member_pointer(const char *contents, type *class_type, ui_file *stream,
                               const char *prefix);
// The type of a virtual table's entries ("__vtbl_ptr_type"), and a
// pointer to a table of them.
bool is_vtbl_ptr_type(type *t);
bool is_vtbl_member(type *t);

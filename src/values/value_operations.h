// The operations the expression evaluator turns operators into: casts,
// assignment to every kind of lvalue, "@", address-of and indirection,
// values made from parts, slices and complex values; and the search of
// structure members and methods through base classes, overload
// resolution, member pointers, the complete object of a C++ value and
// "this".
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;
struct value_object;
struct symbol;
struct block;
struct method_variant;
struct type_field;

// Casts, assignment, indirection.
value_object *zero_value_of_type(type *t, int kind);
value_object *cast_value(type *t, value_object *v);
value_object *assign_value(value_object *to, value_object *from);
value_object *repeat_value(value_object *v, int count);
value_object *variable_value_in_block(symbol *sym, const block *b);
value_object *address_of_value(value_object *v);
value_object *value_ind(value_object *v);
// Reference following, then array coercion (C-style languages) and
// function coercion.
value_object *usual_coercions(value_object *v);

// Values made from parts.
value_object *array_value_from_elements(int low, int high, value_object **elements);
value_object *string_value_in_program(const char *bytes, int length);
value_object *bitstring_value_from_bytes(const char *bytes, int bit_count);
value_object *slice_value(value_object *array, int low, int length);
value_object *complex_value_from_parts(value_object *re, value_object *im, type *complex_type);
value_object *cast_into_complex(type *complex_type, value_object *v);

// Structure members and methods.  The searches answer null for "not
// found"; find_struct_method_value answers method_name_unmatched_args when
// the name exists but no variant takes the arguments.
value_object *find_struct_field_value(const char *name, value_object *v, int byte_offset, type *t,
                                      int base_only);
value_object *const method_name_unmatched_args = reinterpret_cast<value_object *>(-1);
value_object *find_struct_method_value(const char *name, value_object **objp, value_object **args,
                                       int byte_offset, int *static_out, type *t);
// Arguments are null-terminated; 0 when they match the parameters, else
// 1 + the index of the first that does not.
int argument_types_differ(int is_static, int varargs, int parm_count, type_field *parms,
                          value_object **args);
value_object *value_struct_elt(value_object **objp, value_object **args, const char *name,
                               int *static_out, const char *err);
method_variant *find_method_list(value_object **objp, const char *name, int byte_offset, type *t,
                                 int *count, type **class_out, int *offset_out);
method_variant *find_overload_method_list(value_object **objp, const char *name, int byte_offset,
                                          int *count, type **class_out, int *offset_out);
// The outcomes of overload resolution.
inline constexpr int overload_standard = 0;
inline constexpr int overload_non_standard = 10;
inline constexpr int overload_incompatible = 100;
int find_overload_match(type **arg_types, int nargs, const char *name, int is_method, int lax,
                        value_object **objp, symbol *fsym, value_object **valp, symbol **symp,
                        int *staticp);
bool is_destructor_of_class(const char *name, type *class_type);
bool class_has_member_named(type *t, const char *name);
bool check_field(value_object *v, const char *name);
value_object *value_struct_elt_for_reference(type *domain, int offset, type *class_type,
                                             const char *name, type *method_type);
// CLASS_TYPE::NAME for its type alone (whatis, ptype, no side effects): as
// value_struct_elt_for_reference, except that a method, virtual or not,
// gives its function (or a zeroed value of its method type when the
// program has none).
value_object *class_member_for_type(type *class_type, const char *name);
type *rtti_target_type_of_pointer(value_object *pointer, int *full, int *top, int *using_enc);
value_object *full_object_value(value_object *v, type *rtype, int full, int top, int using_enc);
value_object *value_of_local_name(const char *name, int complain);
value_object *value_of_this_pointer(int complain);

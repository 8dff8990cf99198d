// The C++ ABI: how the compiler names constructors, destructors, virtual
// tables and operators, finds virtual functions, the run-time type of an
// object and the position of a virtual base.  Every such question goes
// through the dispatchers below to the current ABI, a copy of the selected
// record; an operation the ABI lacks is an error (the two value-returning
// ones answer none instead).
#pragma once

#include "core/format_cells.h"

struct type;
struct value_object;
struct method_list;

struct cxx_abi_record {
  const char *short_name;
  const char *longname;
  const char *doc;
  int (*is_constructor_name)(const char *name);
  int (*is_destructor_name)(const char *name);
  int (*is_vtable_name)(const char *name);
  int (*is_operator_name)(const char *name);
  value_object *(*virtual_function_value)(value_object **objp, method_list *list, int variant_index,
                                          type *t, int offset);
  type *(*runtime_type)(value_object *v, int *full, int *top, int *using_enc);
  // The byte position of base BASE_INDEX of T in the object whose bytes
  // are CONTENTS at ADDRESS; -1 when it cannot be found.
  int (*baseclass_offset)(type *t, int base_index, const char *contents, core_addr address);
};

// The selected ABI's words.  Until an ABI is selected its name tests
// answer "no" and the other operations are absent.
extern cxx_abi_record current_cxx_abi;

int is_constructor_name(const char *name);
int is_destructor_name(const char *name);
int is_vtable_name(const char *name);
int is_operator_name(const char *name);
int baseclass_offset(type *t, int base_index, const char *contents, core_addr address);
value_object *cxx_virtual_function_value(value_object **objp, method_list *list, int variant_index,
                                         type *t, int offset);
type *cxx_runtime_type(value_object *v, int *full, int *top, int *using_enc);

// The registry: up to eight records, found by short name; selecting one
// copies its words into current_cxx_abi.  "auto" stands for the ABI the
// program was built with.
int add_cxx_abi(cxx_abi_record *record);
cxx_abi_record *find_cxx_abi_by_name(const char *short_name);
int select_cxx_abi(const char *short_name);
void make_cxx_abi_auto_default(const char *short_name);
int cxx_abi_registry_size();
cxx_abi_record *cxx_abi_at(int index);

// The V3 ABI: where an object's vptr points inside its virtual table, and
// its operations on objects.
int v3_vtable_address_point_offset();
void register_zub_v3_vtable_type();
int zub_v3_baseclass_offset(type *t, int base_index, const char *contents, core_addr address);
type *zub_v3_rtti_type(value_object *v, int *full, int *top, int *using_enc);
value_object *zub_v3_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                      type *t, int offset);

// The zub-v2 and hpaCC operations on objects; both find a virtual base
// through the pointer to it that the object holds.
int shared_baseclass_offset(type *t, int base_index, const char *contents, core_addr address);
type *zub_v2_rtti_type(value_object *v, int *full, int *top, int *using_enc);
value_object *zub_v2_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                      type *t, int offset);
type *hpacc_rtti_type(value_object *v, int *full, int *top, int *using_enc);
value_object *hpacc_virtual_fn_field(value_object **objp, method_list *list, int variant_index,
                                     type *t, int offset);

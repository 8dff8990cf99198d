// The Java runtime's structures (class objects, their field and method
// entries, name strings, virtual tables and the object header) as the
// program's debugging information would describe them, for the tests and
// the fuzz target that lay class objects out in a memory image.  Members
// follow each other: 4 bytes each but the name string's 2-byte hash and
// length.
#pragma once

#include "values/builtin_types.h"
#include "values/types.h"

struct runtime_types {
  type *utf8 = init_composite_type("_Jv_Utf8Const", TYPE_CODE_STRUCT);
  type *clas = init_composite_type("java.lang.Class", TYPE_CODE_STRUCT);
  type *vtable = init_composite_type("_Jv_VTable", TYPE_CODE_STRUCT);
  type *field = init_composite_type("_Jv_Field", TYPE_CODE_STRUCT);
  type *info = init_composite_type(nullptr, TYPE_CODE_UNION);
  type *method = init_composite_type("_Jv_Method", TYPE_CODE_STRUCT);
  type *object = init_composite_type("java.lang.Object", TYPE_CODE_STRUCT);

  runtime_types()
  {
    add_composite_field(utf8, "hash", builtin_type_short);
    add_composite_field(utf8, "length", builtin_type_unsigned_short);
    add_composite_field(vtable, "class", pointer_type_to(clas));
    add_composite_field(clas, "vtable", pointer_type_to(vtable));
    add_composite_field(clas, "superclass", pointer_type_to(clas));
    add_composite_field(clas, "name", pointer_type_to(utf8));
    add_composite_field(clas, "field_count", builtin_type_int);
    add_composite_field(clas, "size_in_bytes", builtin_type_int);
    add_composite_field(clas, "method_count", builtin_type_int);
    add_composite_field(clas, "methods", pointer_type_to(method));
    add_composite_field(clas, "fields", pointer_type_to(field));
    add_composite_field(info, "boffset", builtin_type_int);
    add_composite_field(field, "name", pointer_type_to(utf8));
    add_composite_field(field, "type", pointer_type_to(clas));
    add_composite_field(field, "accflags", builtin_type_int);
    add_composite_field(field, "info", info);
    add_composite_field(method, "name", pointer_type_to(utf8));
    add_composite_field(method, "ncode", builtin_type_int);
    object->core->name = "java.lang.Object";
    add_composite_field(object, "vtable", pointer_type_to(vtable));
    add_composite_field(object, "sync_info", builtin_type_int);
  }
};

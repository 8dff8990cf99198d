// The namespaces and address classes of symbols.  The type layer asks the
// symbol tables for a name in a namespace and learns its address class
// (type_environment in values/types.h); the symbol tables' records
// (symtab/symbols.h) sit above it and use the same numbers.
#pragma once

enum symbol_namespace : int {
  undef_namespace = 0,
  var_namespace = 1,
  struct_namespace = 2,
  label_namespace = 3,
};

enum address_class : int {
  loc_undef = 0,
  loc_const = 1,
  loc_static = 2,
  loc_register = 3,
  loc_arg = 4,
  loc_ref_arg = 5,
  loc_regparm = 6,
  loc_regparm_addr = 7,
  loc_local = 8,
  loc_typedef = 9,
  loc_label = 10,
  loc_block = 11,
  loc_const_bytes = 12,
  loc_local_arg = 13,
  loc_basereg = 14,
  loc_basereg_arg = 15,
  loc_unresolved = 16,
  loc_thread_local_reg = 17,
  loc_thread_local = 18,
  loc_optimized_out = 19,
  loc_indirect = 20,
  loc_computed = 21,
  loc_computed_arg = 22,
};

// The classes of a frame's locals as the listings show them.
constexpr bool is_local_storage_class(address_class c)
{
  return c == loc_static || c == loc_register || c == loc_local || c == loc_basereg ||
         c == loc_computed;
}

constexpr bool is_argument_class(address_class c)
{
  return c == loc_arg || c == loc_ref_arg || c == loc_regparm || c == loc_regparm_addr ||
         c == loc_local_arg || c == loc_basereg_arg || c == loc_computed_arg;
}

// The least of a type record: enough for the architecture methods' types
// and for sizing registers from their types.  The type system grows this
// record in place into the full one.
#pragma once

// The part that all variants of one type share.
struct type_core {
  int code;
  unsigned flags;
};

struct type {
  int instance_flags;
  // Size in target bytes of an object of this type.
  unsigned length;
  type_core *core;
};

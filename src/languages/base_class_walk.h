// The walk over a class value's base classes that the C++ and Pascal
// record printers share: each virtual base once per printed value, a base
// that leads back into the classes being printed refused, each base's
// offset found through the C++ ABI, and a base that lies beyond the bytes
// at hand read from the program.  Each printer gives its own lists and
// prints the base's fields through a callback.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <functional>
#include <vector>

struct type;
struct ui_file;

// What one printer keeps across a value: the virtual bases printed so far
// and the classes whose bases are being printed.
struct base_class_walk_state {
  std::vector<type *> &virtual_bases_printed;
  std::vector<type *> &base_path;
};

// The lists a record printer keeps while it prints one value: the virtual
// bases printed so far, the addresses of the static members of class type
// printed (those of the value being printed from static_members_segment
// on), and the classes whose bases are being printed (damaged information
// can make a class its own base).  A print that starts a value opens its
// own segment and cuts the lists back when it ends, by an error too.
struct record_print_state {
  std::vector<type *> virtual_bases_printed;
  std::vector<core_addr> static_members_printed;
  std::size_t static_members_segment = 0;
  std::vector<type *> base_path;

  base_class_walk_state walk_state() { return {virtual_bases_printed, base_path}; }
};

// Whether the static member of class type at ADDRESS was printed before in
// the value being printed: then "<same as static member of an already seen
// type>" stands for it; else it is remembered and false is the answer.
bool static_member_seen(record_print_state &state, core_addr address, ui_file *stream);

// When a base's bytes are read from the program rather than taken from the
// object's: only a virtual base that starts at or past the object's end,
// or any base that does not end inside the object.
enum class base_read_rule { virtual_past_end, any_past_end };

// The base's bytes: CONTENTS at OFFSET, for the base at ADDRESS.
struct base_class_part {
  type *base;
  const char *contents;
  int offset;
  core_addr address;
};

// Prints "<Base> = " and the fields of each base class of T (whose bytes
// are CONTENTS at OFFSET, the object at ADDRESS) through PRINT_FIELDS, or
// "<invalid address>", each followed by ", ", a pretty line opening each.
// VBASE_SEGMENT is where this value's virtual bases begin in the list, -1
// for a value of its own; PRINT_FIELDS gets it for the bases' own bases.
void print_base_class_parts(type *t, const char *contents, int offset, core_addr address,
                            ui_file *stream, int recurse, int pretty, int vbase_segment,
                            base_class_walk_state state, base_read_rule rule,
                            const std::function<void(const base_class_part &, int)> &print_fields);

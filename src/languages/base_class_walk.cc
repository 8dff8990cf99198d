// The base-class walk of the C++ and Pascal record printers: virtual bases
// printed once, circular bases refused, offsets through the ABI.

#include "languages/base_class_walk.h"
#include "languages/print_segments.h"

#include "core/errors.h"
#include "core/pager.h"
#include "values/cxx_abi.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <algorithm>
#include <memory>

// Prints the base-class parts of a class value and keeps repeated or circular ones from being
// printed again. print_base_class_parts walks the direct bases, works out where each one's bytes
// are and hands them to the callback, which may call it again for that base's own bases. The
// shared lists carry what was printed across those nested calls. static_member_seen searches only
// the current value's segment of its list, so members printed for an enclosing value do not count.
bool static_member_seen(record_print_state &state, core_addr address, ui_file *stream)
{
  std::vector<core_addr> &printed = state.static_members_printed;
  auto first = printed.begin() + static_cast<std::ptrdiff_t>(state.static_members_segment);
  if (std::find(first, printed.end(), address) != printed.end()) {
    fputs_paged("<same as static member of an already seen type>", stream);
    return true;
  }
  printed.push_back(address);
  return false;
}

void print_base_class_parts(type *t, const char *contents, int offset, core_addr address,
                            ui_file *stream, int recurse, int pretty, int vbase_segment,
                            base_class_walk_state state, base_read_rule rule,
                            const std::function<void(const base_class_part &, int)> &print_fields)
{
  std::vector<type *> &printed = state.virtual_bases_printed;
  std::vector<type *> &path = state.base_path;
  std::unique_ptr<stack_rewind<type *>> rewind;
  // A negative segment opens a new value at the list's current end. Nested walks pass the index on
  // and add to the same segment, so a virtual base reached by two branches is printed once.
  if (vbase_segment < 0) {
    rewind = std::make_unique<stack_rewind<type *>>(printed);
    vbase_segment = static_cast<int>(printed.size());
  }
  stack_rewind<type *> path_rewind(path);
  path.push_back(t);
  cplus_stuff *data = type_cplus(t);
  for (int i = 0; i < type_n_baseclasses(t); i++) {
    check_quit();
    type *base = resolve_typedef(type_field_at(t, i).field_type);
    const bool is_virtual = data != nullptr && class_bit_set(data->virtual_field_bits, i);
    if (is_virtual) {
      // Computed afresh from the index each time, because pushes here and in nested walks may move
      // the vector's storage.
      auto first = printed.begin() + vbase_segment;
      if (std::find(first, printed.end(), base) != printed.end())
        continue;
      printed.push_back(base);
    }
    // Damaged information can make a class a base of itself.
    const bool circular = std::find(path.begin(), path.end(), base) != path.end();
    // -1 is the invalid offset, so a circular base is named but never descended into.
    const int base_offset = circular ? -1 : baseclass_offset(t, i, contents + offset, address);
    bool printable = base_offset != -1 && base_offset + offset >= 0;
    // Under any_past_end, an 8-byte base at offset 12 of a 16-byte object gives 20 > 16 and is
    // read from the program.
    const bool past_end =
        rule == base_read_rule::virtual_past_end
            ? is_virtual && base_offset + offset >= static_cast<int>(t->length)
            : base_offset + static_cast<int>(base->length) > static_cast<int>(t->length);
    // Declared at loop level because the part points into it until print_fields has returned.
    std::vector<char> copy;
    base_class_part part{base, contents, offset + base_offset,
                         address + static_cast<core_addr>(base_offset)};
    if (printable && past_end) {
      copy.resize(base->length);
      if (!copy.empty() &&
          program_access.read_memory_quietly(part.address, copy.data(),
                                             static_cast<int>(copy.size())) != 0)
        printable = false;
      part.contents = copy.data();
      part.offset = 0;
    }
    if (pretty) {
      fputs_paged("\n", stream);
      print_spaces_paged_to(2 * recurse, stream);
    }
    fputs_paged("<", stream);
    const char *name = type_name(base) != nullptr ? type_name(base) : base->core->tagname;
    fputs_paged(name != nullptr ? name : "", stream);
    fputs_paged("> = ", stream);
    if (!printable)
      fputs_paged("<invalid address>", stream);
    else
      print_fields(part, vbase_segment);
    fputs_paged(", ", stream);
  }
}

// A frame's location line until the stack commands print frames in full:
// "#" and the level, the address when the pc is not at a line's start, the
// function and its file and line; no source listing and no arguments.

#include "exec/frame_print.h"

#include "exec/frame.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/ui_out.h"
#include "symtab/line_locations.h"
#include "symtab/symbols.h"

namespace {

struct frame_request {
  frame_record *frame;
  int level;
  int mode;
};

int print_location(ui_out *out, void *data)
{
  const auto &request = *static_cast<const frame_request *>(data);
  frame_record *frame = request.frame;
  const int level = request.level;
  const int mode = request.mode;
  const core_addr pc = frame_pc_of(frame);
  const line_location where = line_location_for_pc(frame_lookup_address(frame), 0);
  if (mode == -1 && where.symtab != nullptr)
    return 1;
  cleanup_entry *tuple = begin_tuple_with_cleanup(out, "frame");
  if (level >= 0) {
    emit_text(out, "#");
    emit_int_field_aligned(out, 2, ui_alignment::left, "level", level);
  }
  if (where.symtab == nullptr || where.pc != pc || mode == 2) {
    emit_address_field(out, "addr", pc);
    emit_text(out, " in ");
  }
  const char *name = nullptr;
  function_bounds_for_pc(pc, &name, nullptr, nullptr);
  emit_string_field(out, "func", name != nullptr && *name != '\0' ? name : "??");
  emit_text(out, " ()");
  if (where.symtab != nullptr && where.symtab->filename != nullptr) {
    emit_text(out, " at ");
    emit_string_field(out, "file", where.symtab->filename);
    emit_text(out, ":");
    emit_int_field(out, "line", where.line);
  }
  run_cleanups(tuple);
  emit_text(out, "\n");
  return 1;
}

}  // namespace

void display_stack_frame(frame_record *frame, int level, int mode)
{
  frame_request request = {frame, level, mode};
  catch_exceptions(uiout, print_location, &request, "", 2);
}

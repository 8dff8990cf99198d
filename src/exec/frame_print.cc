// Printing one frame: a dummy or signal-trampoline frame as its marker, any
// other as its location line and, by mode, its source line; the location
// names the function (the minimal symbol's name when the debugging
// information stops short of it), the arguments, file and line.

#include "exec/frame_print.h"

#include "exec/breakpoint.h"
#include "exec/frame.h"

#include "arch/arch.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "symtab/current_source.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/source_files.h"
#include "symtab/symbols.h"
#include "values/frame_arguments.h"
#include "values/print_settings.h"

#include <algorithm>

namespace {

void print_level(ui_out *out, int level)
{
  if (level < 0)
    return;
  emit_text(out, "#");
  // Left-aligned in two columns, so level 3 prints as "#3 " and lines up with "#12".
  emit_int_field_aligned(out, 2, ui_alignment::left, "level", level);
}

// "<function called from wyr>" or "<signal handler called>".
void print_special_frame(ui_out *out, frame_record *frame, int level)
{
  cleanup_entry *tuple = begin_tuple_with_cleanup(out, "frame");
  annot_frame_begin(level < 0 ? 0 : level, frame_pc_of(frame));
  print_level(out, level);
  if (uiout_is_machine_like(out)) {
    annot_frame_address();
    emit_address_field(out, "addr", frame_pc_of(frame));
    annot_frame_address_end();
  }
  // The caller has ruled out ordinary frames, so a frame that is no dummy is taken for a signal
  // trampoline.
  if (get_frame_type(frame) == DUMMY_FRAME) {
    annot_function_call();
    emit_string_field(out, "func", "<function called from wyr>");
  } else {
    annot_signal_handler_caller();
    emit_string_field(out, "func", "<signal handler called>");
  }
  emit_text(out, "\n");
  annot_frame_end();
  run_cleanups(tuple);
}

// The function's name at FRAME, and its symbol when the debugging
// information has one.
const char *frame_function_name(frame_record *frame, symbol **function)
{
  const core_addr address = frame_lookup_address(frame);
  symbol *sym = frame_function_symbol(frame);
  minimal_symbol *msym = minimal_symbol_at_pc(address);
  *function = sym;
  if (sym != nullptr) {
    // A symbol without a block gets a start of 0, so a minimal symbol at a nonzero address then
    // gives the name.
    const core_addr start = sym->aclass == loc_block && sym->value.block != nullptr
                                ? sym->value.block->start
                                : 0;
    // A minimal symbol that begins above the function's block is nearer to the address. With the
    // block at 0x1000 and the minimal symbol at 0x1040, an address of 0x1050 takes the minimal
    // symbol's name; at equal starts the full symbol's name is used.
    if (msym != nullptr && msymbol_address(msym) > start)
      return symbol_readable_name(msym);
    return symbol_readable_name(sym);
  }
  if (msym != nullptr)
    return symbol_readable_name(msym);
  return nullptr;
}

// Bundles what print_arguments_caught needs, since catch_exceptions hands its callback a single
// pointer.
struct argument_request {
  symbol *function;
  frame_record *frame;
};

int print_arguments_caught(ui_out *, void *data)
{
  const auto &request = *static_cast<const argument_request *>(data);
  wyrarch *arch = current_wyrarch;
  // -1 stands for an architecture with no method to count the argument words.
  const int words =
      arch->frame_num_args != nullptr ? wyrarch_frame_num_args(arch, request.frame) : -1;
  print_frame_args(request.function, request.frame, words, out_stream);
  return 0;
}

void print_frame_location(ui_out *out, frame_record *frame, int level, int mode, int print_args,
                          const line_location &where)
{
  symbol *function = nullptr;
  const char *name = frame_function_name(frame, &function);
  const core_addr pc = frame_pc_of(frame);

  annot_frame_begin(level < 0 ? 0 : level, pc);
  cleanup_entry *tuple = begin_tuple_with_cleanup(out, "frame");
  print_level(out, level);
  // The address is left out when the pc is exactly where a known line begins. With the line
  // starting at 0x1000, a pc of 0x1000 prints none and 0x1004 does; print_location_and_address
  // shows it in both cases.
  if (print_addresses && (where.symtab == nullptr || where.pc != pc || mode == print_location_and_address)) {
    annot_frame_address();
    emit_address_field(out, "addr", pc);
    annot_frame_address_end();
    emit_text(out, " in ");
  }
  annot_frame_function_name();
  emit_string_field(out, "func", name != nullptr && *name != '\0' ? name : "??");
  emit_wrap_hint(out, "   ");
  annot_frame_args();
  emit_text(out, " (");
  if (print_args && function != nullptr) {
    argument_request request = {function, frame};
    cleanup_entry *list = begin_list_with_cleanup(out, "args");
    // The arguments have a catch of their own, so an error in one still lets the closing
    // parenthesis, file and line be printed.
    catch_exceptions(out, print_arguments_caught, &request, "", 2);
    run_cleanups(list);
    check_quit();
  }
  emit_text(out, ")");
  if (where.symtab != nullptr && where.symtab->filename != nullptr) {
    annot_frame_source_begin();
    emit_wrap_hint(out, "   ");
    emit_text(out, " at ");
    annot_frame_source_file();
    emit_string_field(out, "file", where.symtab->filename);
    annot_frame_source_file_end();
    emit_text(out, ":");
    annot_frame_source_line();
    emit_int_field(out, "line", where.line);
    annot_frame_source_end();
  }
  run_cleanups(tuple);
  emit_text(out, "\n");
}

// WHERE must have a symtab: it is dereferenced here without a test, which print_frame_position
// makes beforehand.
void print_source_of_frame(ui_out *out, const line_location &where, core_addr pc, int mode)
{
  const bool mid_statement = where.pc != pc;
  if (annotation_level > 0) {
    annot_source(where.symtab->filename, where.line, 0, mid_statement, pc);
  } else if (test_uiout_flags(out, uiout_source_lines)) {
    // In this mode no location line came before, so an address in the middle of a statement has to
    // be shown here.
    if (mode == print_source_only && print_addresses && mid_statement) {
      emit_address_field(out, "addr", pc);
      emit_text(out, "\t");
    }
    print_source_line_range(where.symtab, where.line, where.line + 1, 0);
  }
  const int half = static_cast<int>(std::min<unsigned>(lines_to_list, 0x7fffffff) / 2);
  current_source_symtab = where.symtab;
  current_source_line = std::max(where.line - half, 1);
}

struct frame_request {
  frame_record *frame;
  int level;
  int mode;
};

int print_frame_caught(ui_out *, void *data)
{
  const auto &request = *static_cast<const frame_request *>(data);
  print_frame_position(request.frame, request.level, request.mode, 1);
  return 0;
}

}  // namespace

int shown_frame_level(frame_record *frame)
{
  const int level = frame_level_of(frame);
  return level < 0 ? 0 : level;
}

void print_frame_position(frame_record *frame, int level, int mode, int print_args)
{
  ui_out *out = uiout;
  // Marker frames end here: no source line is looked up, and the default breakpoint location stays
  // as it was.
  if (get_frame_type(frame) != ORDINARY_FRAME) {
    print_special_frame(out, frame, level);
    return;
  }
  frame_record *inner = next_inner_frame(frame);
  // A frame that called an ordinary frame has a return address as its pc, which may already belong
  // to the next line. A frame interrupted by a signal stopped at its pc itself, so the flag stays
  // 0.
  const int caller = inner != nullptr && get_frame_type(inner) == ORDINARY_FRAME;
  const core_addr pc = frame_pc_of(frame);
  const line_location where = line_location_for_pc(pc, caller);

  // Source-only mode falls back to the location line when there is no source to show.
  if (mode != print_source_only || where.symtab == nullptr)
    print_frame_location(out, frame, level, mode, print_args, where);
  if ((mode == print_source_only || mode == print_source_and_location) && where.symtab != nullptr)
    print_source_of_frame(out, where, pc, mode);
  if (mode != print_location_only)
    remember_default_breakpoint_location(true, pc, where.symtab != nullptr ? where.symtab->filename : nullptr,
                                         where.line);
  annot_frame_end();
  flush_uiout(out);
}

void display_stack_frame(frame_record *frame, int level, int mode)
{
  frame_request request = {frame, level, mode};
  catch_exceptions(uiout, print_frame_caught, &request, "", 2);
}

// "info frame": the selected frame (or the frame of a specification) in
// detail: its pc and caller's pc, its neighbours, language, argument and
// local areas, and where it saved the caller's registers.

#include "exec/stack.h"

#include "exec/frame.h"
#include "exec/frame_print.h"
#include "exec/target.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "languages/languages.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/symbols.h"
#include "values/frame_arguments.h"
#include "values/value_object.h"

namespace {

// Prints the report of "info frame" in one pass, from the frame's address down to its saved
// registers. The command resolves the frame, its inner neighbour, source line and function first,
// then prints piece by piece, and the helpers continue the text where the last one stopped. Commas
// and newlines are therefore shared between the pieces, and moving one changes the layout of the
// next. An address of 0 from the architecture's argument or locals method is shown as unknown.
void print_address_text(core_addr address)
{
  print_paged("0x%s", address_hex_short(address));
}

// Stores the full symbol through FUNCTION, or null when only a minimal symbol, or nothing,
// matches; the result may thus be a name without a symbol, or null.
const char *function_name_at(frame_record *frame, symbol **function)
{
  *function = frame_function_symbol(frame);
  if (*function != nullptr)
    return symbol_readable_name(*function);
  minimal_symbol *msym = minimal_symbol_at_pc(frame_lookup_address(frame));
  return msym != nullptr ? symbol_readable_name(msym) : nullptr;
}

void print_argument_area(frame_record *frame, symbol *function)
{
  const core_addr args = wyrarch_frame_args_address(current_wyrarch, frame);
  if (args == 0) {
    print_paged(" Arglist at unknown address.\n");
    return;
  }
  print_paged(" Arglist at ");
  print_address_text(args);
  print_paged(",");
  // A negative count means the number is not known, so the heading carries none; 3 gives " 3 args:
  // ". The same count is passed on to print_frame_args.
  const int count = wyrarch_frame_num_args(current_wyrarch, frame);
  if (count < 0)
    print_paged(" args: ");
  else if (count == 0)
    print_paged(" no args.");
  else if (count == 1)
    print_paged(" 1 arg: ");
  else
    print_paged(" %d args: ", count);
  if (function != nullptr)
    print_frame_args(function, frame, count, out_stream);
  print_paged("\n");
}

// The caller's stack pointer and the registers the frame saved in memory.
void print_saved_registers(frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  const int sp = wyrarch_sp_regnum(arch);
  bool printed = false;
  if (sp >= 0) {
    int optimized = 0, lval = 0, realnum = 0;
    core_addr address = 0;
    // The null buffer asks only where the register is, not for its contents.
    frame_register_unwind(frame, sp, &optimized, &lval, &address, &realnum, nullptr);
    // With lv_none the caller's sp is stored nowhere, so its value is printed; the other two
    // branches print the place that holds it.
    if (!optimized && lval == lv_none) {
      print_paged(" Previous frame's sp is ");
      print_address_text(static_cast<core_addr>(frame_unwound_register_unsigned(frame, sp)));
      print_paged("\n");
      printed = true;
    } else if (!optimized && lval == lv_memory) {
      print_paged(" Previous frame's sp at ");
      print_address_text(address);
      print_paged("\n");
      printed = true;
    } else if (!optimized && lval == lv_register) {
      print_paged(" Previous frame's sp in %s\n", wyrarch_register_name(arch, realnum));
      printed = true;
    }
  }
  // Counts listed registers to choose between heading and comma, while printed also covers the sp
  // line and decides the final newline. Two saved registers give the heading once, then "ebp at
  // 0x1000, eip at 0x1004".
  int shown = 0;
  const int total = wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch);
  for (int regnum = 0; regnum < total; regnum++) {
    // Already reported above in its own form.
    if (regnum == sp)
      continue;
    int optimized = 0, lval = 0, realnum = 0;
    core_addr address = 0;
    frame_register_unwind(frame, regnum, &optimized, &lval, &address, &realnum, nullptr);
    // Registers still live in a register, or computed, have no stack slot to show.
    if (optimized || lval != lv_memory)
      continue;
    print_paged(shown == 0 ? " Saved registers:\n " : ",");
    print_paged(" %s at ", wyrarch_register_name(arch, regnum));
    print_address_text(address);
    shown++;
    printed = true;
  }
  if (printed)
    print_paged("\n");
}

}  // namespace

void frame_info_command(const char *text, int)
{
  frame_record *frame = parse_frame_spec(text);
  wyrarch *arch = current_wyrarch;
  frame_record *inner = next_inner_frame(frame);
  // Above an ordinary inner frame the pc is a return address, which may already belong to the next
  // line, so the line lookup is told.
  const int caller_of = inner != nullptr && get_frame_type(inner) == ORDINARY_FRAME;
  const line_location where = line_location_for_pc(frame_pc_of(frame), caller_of);
  symbol *function = nullptr;
  const char *name = function_name_at(frame, &function);
  const char *pc_name = wyrarch_register_name(arch, wyrarch_pc_regnum(arch));

  // The level is given only for the plain command; a frame named by a specification may be one
  // made from addresses, whose level 0 says nothing about its place in the chain.
  if ((text == nullptr || *text == '\0') && selected_frame != nullptr) {
    print_paged("Stack level %d, frame at ", shown_frame_level(frame));
  } else {
    print_paged("Stack frame at ");
  }
  print_address_text(frame_base_of(frame));
  print_paged(":\n");

  print_paged(" %s = ", pc_name);
  print_address_text(frame_pc_of(frame));
  if (name != nullptr)
    print_paged(" in %s", name);
  if (where.symtab != nullptr && where.symtab->filename != nullptr)
    print_paged(" (%s:%d)", where.symtab->filename, where.line);
  print_paged("; ");
  print_paged("saved %s ", pc_name);
  print_address_text(frame_unwound_pc(frame));
  print_paged("\n");

  frame_record *caller = get_prev_frame(frame);
  if (wyrarch_frameless_function_invocation(arch, frame))
    print_paged(" (FRAMELESS),");
  if (caller != nullptr) {
    print_paged(" called by frame at ");
    print_address_text(frame_base_of(caller));
  }
  // With both neighbours the line reads " called by frame at 0x1040, caller of frame at 0x1000";
  // the outermost frame lacks the first half and level 0 the second.
  if (caller != nullptr && inner != nullptr)
    print_paged(",");
  if (inner != nullptr) {
    print_paged(" caller of frame at ");
    print_address_text(frame_base_of(inner));
  }
  if (caller != nullptr || inner != nullptr)
    print_paged("\n");

  if (where.symtab != nullptr)
    print_paged(" source language %s.\n", language_name_of_id(where.symtab->language));

  // A null function, as when the name came from a minimal symbol, still prints the address and
  // count but no arguments.
  print_argument_area(frame, function);
  const core_addr locals = wyrarch_frame_locals_address(arch, frame);
  if (locals == 0) {
    // The line is left open after the comma; print_saved_registers carries on from there.
    print_paged(" Locals at unknown address,");
  } else {
    print_paged(" Locals at ");
    print_address_text(locals);
    print_paged(",");
  }
  print_saved_registers(frame);
}

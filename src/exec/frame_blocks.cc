// What frames ask of the symbol tables: the block and function of a frame
// (a caller stands at a return address, one past its call, so it is looked
// up a byte earlier), the kind of frame a pc implies, whether a pc lies in
// the program's entry file, entry function or main function, and whether
// the older walk may follow a frame chain.

#include "exec/frame.h"

#include "arch/arch.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"

namespace {

bool in_range(core_addr pc, core_addr low, core_addr high)
{
  return low <= pc && pc < high;
}

// With the call dummy at the entry point, a pc in a dummy is not the
// entry's.
bool dummy_at_entry_point(core_addr pc)
{
  wyrarch *arch = current_wyrarch;
  return wyrarch_call_dummy_location(arch) == 4 &&
         wyrarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0) != 0;
}

}  // namespace

core_addr frame_lookup_address(frame_record *frame)
{
  frame_record *inner = next_inner_frame(frame);
  if (inner != nullptr && get_frame_type(inner) != SIGNAL_TRAMPOLINE_FRAME)
    return frame_pc_of(frame) - 1;
  return frame_pc_of(frame);
}

block *frame_innermost_block(frame_record *frame, core_addr *address)
{
  const core_addr pc = frame_lookup_address(frame);
  if (address != nullptr)
    *address = pc;
  return innermost_block_at_pc(pc);
}

symbol *frame_function_symbol(frame_record *frame)
{
  block *b = frame_innermost_block(frame, nullptr);
  return b != nullptr ? enclosing_function_of_block(b) : nullptr;
}

symbol *function_symbol_for_pc_section(core_addr pc, kaz_section *section)
{
  block *b = innermost_block_at_pc_in_section(pc, section);
  return b != nullptr ? enclosing_function_of_block(b) : nullptr;
}

symbol *function_symbol_for_pc(core_addr pc)
{
  return function_symbol_for_pc_section(pc, mapped_section_at_pc(pc));
}

frame_record *innermost_frame_in_block(const block *b)
{
  if (b == nullptr)
    return nullptr;
  for (frame_record *frame = get_prev_frame(nullptr); frame != nullptr; frame = get_prev_frame(frame))
    if (in_range(frame_lookup_address(frame), b->start, b->end))
      return frame;
  return nullptr;
}

int frameless_by_prologue(frame_record *frame)
{
  const core_addr start = function_start_for_pc(frame_pc_of(frame));
  if (start == 0)
    return frame_pc_of(frame) == 0;
  return wyrarch_prologue_frameless_p(current_wyrarch,
                                      start + wyrarch_function_start_offset(current_wyrarch));
}

frame_kind frame_kind_for_pc(core_addr pc)
{
  wyrarch *arch = current_wyrarch;
  if (wyrarch_deprecated_use_generic_dummy_frames(arch) &&
      wyrarch_deprecated_pc_in_call_dummy(arch, pc, 0, 0))
    return DUMMY_FRAME;
  const char *name = nullptr;
  function_bounds_for_pc(pc, &name, nullptr, nullptr);
  if (wyrarch_pc_in_sigtramp(arch, pc, name))
    return SIGNAL_TRAMPOLINE_FRAME;
  return ORDINARY_FRAME;
}

int pc_in_entry_file(core_addr pc)
{
  if (pc == 0)
    return 1;
  if (main_symbol_objfile == nullptr || dummy_at_entry_point(pc))
    return 0;
  const objfile_entry_info &info = main_symbol_objfile->entry_info;
  return in_range(pc, info.entry_file_low, info.entry_file_high);
}

int pc_in_entry_function(core_addr pc)
{
  if (pc == 0)
    return 1;
  if (main_symbol_objfile == nullptr || dummy_at_entry_point(pc))
    return 0;
  const objfile_entry_info &info = main_symbol_objfile->entry_info;
  return in_range(pc, info.entry_func_low, info.entry_func_high);
}

int pc_in_main_function(core_addr pc)
{
  if (pc == 0)
    return 1;
  if (main_symbol_objfile == nullptr)
    return 0;
  objfile_entry_info &info = main_symbol_objfile->entry_info;
  if (info.main_func_low == unknown_range_low && info.main_func_high == unknown_range_high) {
    symbol *main_symbol = find_symbol(program_main_name(), nullptr, var_namespace, nullptr, nullptr);
    // Looked up once: without a main function the range stays empty.
    info.main_func_low = info.main_func_high = 0;
    if (main_symbol != nullptr && main_symbol->aclass == loc_block) {
      info.main_func_low = main_symbol->value.block->start;
      info.main_func_high = main_symbol->value.block->end;
    }
  }
  return in_range(pc, info.main_func_low, info.main_func_high);
}

int frame_chain_is_valid(core_addr chain, frame_record *frame)
{
  wyrarch *arch = current_wyrarch;
  // The walk may always leave a dummy frame.
  if (wyrarch_deprecated_use_generic_dummy_frames(arch) &&
      wyrarch_deprecated_pc_in_call_dummy(arch, frame_pc_of(frame), 0, 0))
    return 1;
  if (chain == 0)
    return 0;
  if (wyrarch_inner_than(arch, chain, frame_base_of(frame)))
    return 0;
  if (pc_in_entry_function(frame_pc_of(frame)))
    return 0;
  if (pc_in_entry_file(frame_unwound_pc(frame)))
    return 0;
  if (wyrarch_frame_chain_valid_p(arch))
    return wyrarch_frame_chain_valid(arch, chain, frame);
  return 1;
}

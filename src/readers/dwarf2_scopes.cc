// The walk of a unit's DIEs that builds its full symbols: process_die
// dispatches on the tag; the unit, every function and every lexical block
// open a scope of the symbol-table builder; common blocks place their
// members.

#include "readers/dwarf2.h"

#include "core/cleanups.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"

#include <cstring>

// Walks a unit's DIE tree and turns it into the blocks and symbols of the symbol table being
// built. process_die picks a handler by tag, and the scope handlers call process_children, which
// comes back to process_die, so nested DIEs become nested contexts on the builder's stack. The
// walk has to begin at the unit's own DIE, because that handler resets the per-unit state and
// opens the symtab before it visits children. Handlers share state through globals: the current
// symbol list, the function ranges, and the frame base that the location decoder reads.
std::vector<unit_function> unit_functions;
// Points at the file list at unit level and at the local list inside a function.
// dwarf2_function_scope switches it on entry and back once the context stack is empty.
pending_symbol_chunk **scope_list;

namespace {

// Adapts release_line_header to the void pointer signature that push_cleanup takes.
void release_line_header_cleanup(void *lh)
{
  release_line_header(lh);
}

bool in_range(core_addr pc, core_addr low, core_addr high)
{
  // The range is half open: high is the first address past the end, so low equal to high contains
  // nothing.
  return low <= pc && pc < high;
}

// The text of DW_AT_comp_dir after a "host:" prefix, when it has one.
const char *without_host_prefix(const char *dir)
{
  if (dir == nullptr)
    return nullptr;
  const char *colon = std::strchr(dir, ':');
  // The prefix counts only with a dot before the colon and a slash after it: "host.:/src" gives
  // "/src", while "C:/src" comes back whole. Testing colon against dir first keeps colon[-1]
  // inside the string.
  if (colon != nullptr && colon != dir && colon[-1] == '.' && colon[1] == '/')
    return colon + 1;
  return dir;
}

void dwarf2_unit_scope(die_record *die, objfile *file, const unit_header &header)
{
  // Marks the current place in the cleanup chain, so that run_cleanups at the end releases what
  // this unit pushed and leaves earlier entries alone.
  cleanup_entry *marker = push_cleanup(no_op_cleanup, nullptr);

  core_addr lowpc, highpc;
  if (die_pc_range(die, &lowpc, &highpc, file, header) == 0) {
    // Without a range of its own, the unit gets the span of its direct subprogram children:
    // functions at 0x100-0x140 and 0x200-0x230 give 0x100-0x230. Starting from the highest address
    // lets the first child's low bound win.
    lowpc = ~core_addr{0};
    highpc = 0;
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      core_addr low, high;
      if (child->tag != DW_TAG_subprogram || die_pc_range(child, &low, &high, file, header) == 0)
        continue;
      if (low < lowpc)
        lowpc = low;
      if (high > highpc)
        highpc = high;
    }
    // No child had a usable range, so both bounds become 0 and the range is empty instead of
    // inverted.
    if (lowpc == ~core_addr{0})
      lowpc = highpc;
  }
  // The base is added once, after the minimum and maximum are found, because the children's bounds
  // do not include it yet.
  lowpc += unit_base_address;
  highpc += unit_base_address;

  const char *name = die_string(die, DW_AT_name);
  if (name == nullptr)
    name = "<unknown>";
  const char *comp_dir = without_host_prefix(die_string(die, DW_AT_comp_dir));

  objfile_entry_info &entry = file->entry_info;
  if (in_range(entry.entry_point, lowpc, highpc)) {
    entry.entry_file_low = lowpc;
    entry.entry_file_high = highpc;
  }

  set_unit_language(die_number(die, DW_AT_language, 0));
  compiled_by_jov = 2;
  // Must come before the children are walked, or function ranges, cached types and the frame base
  // of the previous unit would carry over into this one.
  reset_unit_state();

  begin_symtab(name, comp_dir, lowpc);
  set_subfile_debug_format("DWARF 2");

  process_children(die, file, header);

  std::uint32_t stmt_list;
  if (attribute_number(die_attribute_of(die, DW_AT_stmt_list), &stmt_list)) {
    // Runs after the children, when unit_functions is already filled. A null header skips the line
    // program and the macros alike, as both need it.
    if (line_program_header *lh = read_line_program_header(stmt_list, file->obkaz, header)) {
      // The header is released by run_cleanups below, so it stays valid for the line program and
      // for the macro entries.
      push_cleanup(release_line_header_cleanup, lh);
      run_line_program(lh, comp_dir, file->obkaz, header);
      // The macro entries name their files through the line table.
      std::uint32_t macro_offset;
      if (attribute_number(die_attribute_of(die, DW_AT_macro_info), &macro_offset))
        decode_macro_info(lh, macro_offset, comp_dir, file->obkaz, header, file);
    }
  }
  run_cleanups(marker);
}

void read_frame_base(die_record *die, const char *name, objfile *file, const unit_header &header)
{
  // Cleared first, so that every early return leaves -1, which the location decoder takes as no
  // frame base. Otherwise DW_OP_fbreg would use the previous function's register.
  fb_register = -1;
  fb_offset = 0;
  die_attribute *attr = die_attribute_of(die, DW_AT_frame_base);
  if (attr == nullptr)
    return;
  if (!attribute_is_block(attr)) {
    // In DWARF 2 these two forms hold an offset into a location list, which the simple decoder
    // can't reduce.
    if (attr->form == DW_FORM_data4 || attr->form == DW_FORM_data8)
      complain_location_too_complex();
    else
      complain_invalid_attribute_form("DW_AT_frame_base", name);
    return;
  }
  // The decoder leaves the kind of place in the loc_ flags, which the next decoding overwrites, so
  // they are examined straight away.
  core_addr value = decode_location_simple(attr->u.blk, file, header);
  // Tested first because a dereference can be set together with a register flag. DW_OP_reg5 then
  // gives register 5 with offset 0, and DW_OP_breg5 with operand 16 gives register 5 with offset
  // 16.
  if (loc_dereferenced) {
    dwarf2_complaint("unsupported DW_AT_frame_base for function '%s'", name);
  } else if (loc_in_register) {
    fb_register = static_cast<int>(value);
  } else if (loc_register_relative) {
    fb_register = loc_base_register;
    fb_offset = static_cast<std::int32_t>(value);
  } else {
    dwarf2_complaint("unsupported DW_AT_frame_base for function '%s'", name);
  }
}

void dwarf2_function_scope(die_record *die, objfile *file, const unit_header &header)
{
  const char *name = die_linkage_name(die);
  core_addr lowpc, highpc;
  // A function without a name or a code range opens no scope, and its children are not walked
  // either.
  if (name == nullptr || die_pc_range(die, &lowpc, &highpc, file, header) == 0)
    return;
  lowpc += unit_base_address;
  highpc += unit_base_address;
  unit_functions.push_back({name, lowpc, highpc, false});

  objfile_entry_info &entry = file->entry_info;
  if (in_range(entry.entry_point, lowpc, highpc)) {
    entry.entry_func_low = lowpc;
    entry.entry_func_high = highpc;
  }

  // Has to precede the symbol and the children, since their DW_OP_fbreg locations are resolved
  // against this frame base.
  read_frame_base(die, name, file, header);

  // Nested scopes may move the context stack: the context is used only
  // before them and from pop_context after them.
  lexical_context *context = push_lexical_context(0, lowpc);
  // Uses the type stored in the DIE, which is why process_die calls type_of_die before this
  // function.
  symbol *function = dwarf2_new_symbol(die, die->type, file, header);
  // The symbol may be null, as the test below allows; the block is then closed without a function
  // name.
  context->name = function;
  die_attribute *frame_base = die_attribute_of(die, DW_AT_frame_base);
  if (frame_base != nullptr && function != nullptr)
    attach_location_expression(frame_base, function, header, file);

  scope_list = &local_symbol_list;
  process_children(die, file, header);

  lexical_context *closed = pop_context();
  close_block(closed->name, &local_symbol_list, closed->old_blocks, closed->start_addr, highpc,
              file);
  // The enclosing scope's lists come back only after close_block has taken the inner list; the
  // other order would put outer symbols in this block.
  local_symbol_list = closed->locals;
  param_symbol_list = closed->params;
  // A function nested in another scope leaves the target on the local list, because its parent is
  // still open.
  if (context_stack_depth == 0)
    scope_list = &file_symbol_list;
}

void dwarf2_block_scope(die_record *die, objfile *file, const unit_header &header)
{
  core_addr lowpc, highpc;
  // Without a range the children are not visited, so variables declared in such a block get no
  // symbols here.
  if (die_pc_range(die, &lowpc, &highpc, file, header) == 0)
    return;
  lowpc += unit_base_address;
  highpc += unit_base_address;
  push_lexical_context(0, lowpc);
  process_children(die, file, header);
  lexical_context *closed = pop_context();
  // A block without symbols of its own makes no block.
  if (local_symbol_list != nullptr)
    close_block(nullptr, &local_symbol_list, closed->old_blocks, closed->start_addr, highpc, file);
  // Restored whether or not a block was made, or the enclosing scope would lose the symbols it had
  // collected.
  local_symbol_list = closed->locals;
}

void dwarf2_common_block(die_record *die, objfile *file, const unit_header &header)
{
  core_addr base = 0;
  if (die_attribute *attr = die_attribute_of(die, DW_AT_location)) {
    if (attribute_is_block(attr))
      base = decode_location_simple(attr->u.blk, file, header);
    else if (attr->form == DW_FORM_data4 || attr->form == DW_FORM_data8)
      complain_location_too_complex();
    else
      complain_invalid_attribute_form("DW_AT_location", "common block member");
  }
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    symbol *sym = dwarf2_new_symbol(child, nullptr, file, header);
    die_attribute *member = die_attribute_of(child, DW_AT_data_member_location);
    if (sym != nullptr && member != nullptr) {
      // A member's address is its offset plus the block's start: offset 8 in a block at 0x1000
      // gives 0x1008. Children without a member location are not placed or added to the global
      // list.
      sym->value.address = decode_member_location(member, file, header) + base;
      add_pending_symbol(sym, &global_symbol_list);
    }
  }
}

}  // namespace

// Drops what belongs to one unit. The type slots are set to null without freeing the types they
// pointed to.
void reset_unit_state()
{
  for (type *&slot : unit_fundamental_types)
    slot = nullptr;
  unit_functions.clear();
  scope_list = &file_symbol_list;
  fb_register = -1;
  fb_offset = 0;
}

namespace {

// Counts the guards now alive, and so the current nesting depth.
int read_in_depth;

}  // namespace

read_in_depth_guard::read_in_depth_guard(const die_record *die)
{
  // Tested before the increment: an object whose constructor does not finish gets no destructor
  // call, so a refused level must not be counted.
  if (read_in_depth >= max_read_in_depth)
    dwarf2_error("DIE at offset 0x%lx is nested more than %d levels deep",
                 static_cast<unsigned long>(die->offset), max_read_in_depth);
  read_in_depth++;
}

read_in_depth_guard::~read_in_depth_guard()
{
  read_in_depth--;
}

void process_children(die_record *die, objfile *file, const unit_header &header)
{
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child))
    process_die(child, file, header);
}

void process_die(die_record *die, objfile *file, const unit_header &header)
{
  // Lives until the switch is done, including recursion through process_children, so deeply nested
  // input ends in an error before it can exhaust the stack.
  read_in_depth_guard guard(die);
  switch (die->tag) {
  case DW_TAG_padding:
  case DW_TAG_common_inclusion:
  case DW_TAG_inlined_subroutine:
    break;
  case DW_TAG_compile_unit:
    // Only the unit's own DIE starts its symtab.
    if (die != header.dies)
      dwarf2_complaint("compile unit DIE at offset 0x%lx inside another unit ignored",
                       static_cast<unsigned long>(die->offset));
    else
      dwarf2_unit_scope(die, file, header);
    break;
  case DW_TAG_subprogram:
    type_of_die(die, file, header);
    dwarf2_function_scope(die, file, header);
    break;
  case DW_TAG_lexical_block:
    dwarf2_block_scope(die, file, header);
    break;
  case DW_TAG_class_type:
  case DW_TAG_structure_type:
  case DW_TAG_union_type:
  case DW_TAG_enumeration_type:
  case DW_TAG_array_type:
  case DW_TAG_pointer_type:
  case DW_TAG_reference_type:
  case DW_TAG_ptr_to_member_type:
  case DW_TAG_string_type:
  case DW_TAG_subroutine_type:
    type_of_die(die, file, header);
    break;
  case DW_TAG_base_type:
    type_of_die(die, file, header);
    // An unnamed base type still gets its type, but no symbol.
    if (die_string(die, DW_AT_name) != nullptr)
      dwarf2_new_symbol(die, die->type, file, header);
    break;
  case DW_TAG_common_block:
    dwarf2_common_block(die, file, header);
    break;
  case DW_TAG_namespace:
    // A namespace opens no context, so its members go into whatever scope is current.
    process_children(die, file, header);
    break;
  case DW_TAG_imported_declaration:
  case DW_TAG_imported_module:
    if (die->has_children)
      dwarf2_complaint("%s at offset 0x%lx has children; they are ignored",
                       tag_name_of(die->tag), static_cast<unsigned long>(die->offset));
    break;
  default:
    // Other tags are offered to dwarf2_new_symbol, and their children are not walked from here.
    dwarf2_new_symbol(die, nullptr, file, header);
    break;
  }
}

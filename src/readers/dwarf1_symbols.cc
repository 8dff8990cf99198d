// The walk of a DWARF 1 unit's DIEs that builds its full symbols: the unit,
// each function and each lexical block open a scope of the symbol-table
// builder, type DIEs go to the type readers, and every other named DIE
// becomes a symbol by its tag.  The unit's ".line" rows enter its subfile.

#include "readers/dwarf1.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/language_id.h"
#include "objfile-lib/kaz.h"
#include "symtab/buildsym.h"
#include "symtab/objfiles.h"
#include "values/types.h"

#include <cstring>

namespace {

// Where new local-like symbols go: the file's symbols, or the function's.
pending_symbol_chunk **scope_list = &file_symbol_list;

// HIGH is excluded, so a DIE with neither pc, both zero, never claims the entry point.
bool in_range(core_addr pc, core_addr low, core_addr high)
{
  return low <= pc && pc < high;
}

// Reads the table's base address after its first 4 bytes, then rows of 10 bytes: the line in the
// first 4, the pc offset in the last 4. With 4-byte pointers the rows start at byte 8, so a table
// of 28 bytes holds two. A partial row at the end is ignored.
void enter_line_table()
{
  if (dwarf1_line_table == nullptr || current_subfile == nullptr)
    return;
  const std::vector<unsigned char> &table = *dwarf1_line_table;
  int pointer_size = wyrarch_ptr_bit(current_wyrarch) / 8;
  if (table.size() < 4 + static_cast<std::size_t>(pointer_size))
    return;
  // A blank DIE, since line rows belong to none; the integer reader wants one only for its
  // complaints.
  dwarf1_die_info none{};
  core_addr base = static_cast<core_addr>(
      dwarf1_target_integer(none, table.data() + 4, pointer_size, false));
  constexpr std::size_t row_size = 10;
  for (std::size_t at = 4 + pointer_size; at + row_size <= table.size(); at += row_size) {
    auto line = static_cast<std::int32_t>(dwarf1_target_integer(none, &table[at], 4, false));
    auto offset = static_cast<core_addr>(dwarf1_target_integer(none, &table[at + 6], 4, false));
    if (line != 0)
      add_line_entry(current_subfile, line, base + dwarf1_base_address + offset);
  }
}

// Ties the table of user types to one unit's read-in, so that no type pointer outlives it in a
// slot. Copying is barred because a copy's destructor would empty the shared table early.
struct user_types_scope {
  explicit user_types_scope(std::size_t slots) { dwarf1_user_types.assign(slots, nullptr); }
  ~user_types_scope()
  {
    dwarf1_user_types.clear();
    // Clearing alone keeps the capacity; this asks for the memory back.
    dwarf1_user_types.shrink_to_fit();
  }
  user_types_scope(const user_types_scope &) = delete;
  user_types_scope &operator=(const user_types_scope &) = delete;
};

void unit_scope(dwarf1_die_info *die, const unsigned char *end, objfile *file)
{
  objfile_entry_info &entry = file->entry_info;
  // Remembers the unit that holds the program's entry point.
  if (in_range(entry.entry_point, die->at_low_pc, die->at_high_pc)) {
    entry.entry_file_low = die->at_low_pc;
    entry.entry_file_high = die->at_high_pc;
  }
  // Must come before the DIEs are walked, as each symbol takes its language from dwarf1_language.
  dwarf1_set_language(die->at_language, die->at_name);
  if (die->at_producer != nullptr)
    dwarf1_note_producer(die->at_producer);
  // The image is just this unit's bytes here. A unit of 100 bytes gets 26 slots; the extra one
  // covers a size that is not a multiple of 4.
  user_types_scope types(dwarf1_image_size / 4 + 1);
  // Fundamental types are cached per unit, so those made for an earlier one are dropped.
  for (type *&slot : dwarf1_fundamental_types)
    slot = nullptr;
  // Reset for each unit, because a read-in that stopped inside a function may have left it on the
  // local list.
  scope_list = &file_symbol_list;
  begin_symtab(die->at_name != nullptr ? die->at_name : "<unknown>", die->at_comp_dir,
               die->at_low_pc);
  set_subfile_debug_format("DWARF 1");
  // Comes after begin_symtab, since the rows need a current subfile.
  enter_line_table();
  dwarf1_process_dies(die->position + die->length, end, file);
  // The builder may hand back no table, hence the null test before the language is set.
  symtab *st = end_symtab(die->at_high_pc, file, 0);
  if (st != nullptr)
    st->language = static_cast<language_id>(dwarf1_language);
}

void function_scope(dwarf1_die_info *die, const unsigned char *end, objfile *file)
{
  // A nameless function is dropped with everything inside it, since the caller moves on to the end
  // of its extent.
  if (die->at_name == nullptr) {
    dwarf1_complaint("DIE @ 0x%x, AT_name tag missing", die->die_ref);
    return;
  }
  objfile_entry_info &entry = file->entry_info;
  if (in_range(entry.entry_point, die->at_low_pc, die->at_high_pc)) {
    entry.entry_func_low = die->at_low_pc;
    entry.entry_func_high = die->at_high_pc;
  }
  lexical_context *context = push_lexical_context(0, die->at_low_pc);
  // Made before scope_list changes, so a file-level TAG_subroutine joins the file's symbols and
  // not its own locals.
  context->name = dwarf1_new_symbol(die, file);
  pending_symbol_chunk **outer_list = scope_list;
  scope_list = &local_symbol_list;
  dwarf1_process_dies(die->position + die->length, end, file);
  lexical_context *closed = pop_context();
  close_block(closed->name, &local_symbol_list, closed->old_blocks, closed->start_addr,
              die->at_high_pc, file);
  // Brings back the enclosing scope's locals, after close_block has used the function's own.
  local_symbol_list = closed->locals;
  scope_list = context_stack_depth == 0 ? &file_symbol_list : outer_list;
}

// Leaves scope_list alone: inside a function it already names the local list. A block that
// collected no symbols gets no block of its own.
void block_scope(dwarf1_die_info *die, const unsigned char *end, objfile *file)
{
  push_lexical_context(0, die->at_low_pc);
  dwarf1_process_dies(die->position + die->length, end, file);
  lexical_context *closed = pop_context();
  if (local_symbol_list != nullptr)
    close_block(nullptr, &local_symbol_list, closed->old_blocks, closed->start_addr,
                die->at_high_pc, file);
  local_symbol_list = closed->locals;
}

// How deep scopes may nest in one read-in before it stops: damaged input
// could nest DIEs until the stack runs out.
constexpr int max_scope_depth = 1000;
int scope_depth;

// Counts the DIEs being handled at once, leaves included, through the recursion of
// dwarf1_process_dies. The test precedes the increment because the destructor does not run for a
// guard whose constructor never finished, and the count would stay raised.
struct scope_depth_guard {
  explicit scope_depth_guard(const dwarf1_die_info &die)
  {
    if (scope_depth >= max_scope_depth)
      report_error("DIE @ 0x%x: scopes nested more than %d levels deep", die.die_ref,
                   max_scope_depth);
    scope_depth++;
  }
  ~scope_depth_guard() { scope_depth--; }
  scope_depth_guard(const scope_depth_guard &) = delete;
  scope_depth_guard &operator=(const scope_depth_guard &) = delete;
};

}  // namespace

// Walks the DIEs of one level. Handlers that open a scope call back here for the children, and the
// walk then resumes at the DIE's extent end. That end always lies beyond POS, so each round moves
// forward.
void dwarf1_process_dies(const unsigned char *pos, const unsigned char *end, objfile *file)
{
  while (pos < end) {
    dwarf1_die_info die;
    dwarf1_die_basics(&die, pos);
    // A malformed DIE gives no next position, so the rest of this level is abandoned.
    if (die.length < 4)
      break;
    if (die.tag == TAG_padding) {
      pos += die.length;
      continue;
    }
    dwarf1_die_attributes(&die);
    // Depends on at_sibling, so the attributes must be read first.
    const unsigned char *die_end = dwarf1_die_extent_end(die);
    // Children never reach past the extent of the DIE that holds them.
    if (die_end > end)
      die_end = end;
    // Adjusted once here, before any handler compares or stores the pcs.
    die.at_low_pc = wyrarch_smash_text_address(current_wyrarch, die.at_low_pc);
    die.at_high_pc = wyrarch_smash_text_address(current_wyrarch, die.at_high_pc);
    scope_depth_guard guard(die);
    switch (die.tag) {
    case TAG_compile_unit:
      // A unit nested in another is read as part of it.
      if (current_subfile != nullptr) {
        // Steps over the inner unit's own bytes only, so its children are walked next as DIEs of
        // the outer unit.
        die_end = pos + die.length;
        break;
      }
      unit_scope(&die, die_end, file);
      break;
    case TAG_global_subroutine:
    case TAG_subroutine:
      // A subroutine without a low pc has no code to describe; it is skipped together with its
      // children.
      if (die.has_at_low_pc)
        function_scope(&die, die_end, file);
      break;
    case TAG_lexical_block:
      block_scope(&die, die_end, file);
      break;
    case TAG_class_type:
    case TAG_structure_type:
    case TAG_union_type:
      dwarf1_structure_scope(&die, die_end, file);
      break;
    case TAG_enumeration_type:
      dwarf1_enumeration_scope(&die, file);
      break;
    case TAG_subroutine_type:
      dwarf1_subroutine_type(&die);
      break;
    case TAG_array_type:
      dwarf1_array_type(&die);
      break;
    case TAG_pointer_type:
      dwarf1_pointer_type(&die);
      break;
    case TAG_string_type:
      dwarf1_string_type(&die);
      break;
    default:
      dwarf1_new_symbol(&die, file);
      break;
    }
    pos = die_end;
  }
}

void dwarf1_add_to_scope(symbol *sym)
{
  add_pending_symbol(sym, scope_list);
}

symbol *dwarf1_new_symbol(dwarf1_die_info *die, objfile *file)
{
  // Callers must expect null for a nameless DIE; function_scope rules that out beforehand.
  if (die->at_name == nullptr)
    return nullptr;
  // Allocated with the object file's symbols, so it is not freed singly. The clearing matters, as
  // only some fields are set below.
  auto *sym = static_cast<symbol *>(obstack_take(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  ++file->stats.n_syms;
  sym->name_space = var_namespace;
  sym->aclass = loc_static;
  sym->type = dwarf1_die_type(die);
  sym->language = static_cast<language_id>(dwarf1_language);
  intern_symbol_names(sym, die->at_name, static_cast<int>(std::strlen(die->at_name)), file);
  // Tests the pointer, not the size: an empty location block still counts as present and comes out
  // as optimized out.
  bool located = die->at_location.data != nullptr;
  switch (die->tag) {
  case TAG_label:
    sym->value.address = die->at_low_pc;
    sym->aclass = loc_label;
    break;
  case TAG_global_subroutine:
  case TAG_subroutine:
    sym->value.address = die->at_low_pc;
    // Until now the type is the one the function returns; it is wrapped into a function type.
    sym->type = function_type_returning(sym->type);
    if (die->at_prototyped != nullptr)
      sym->type->core->flags |= TYPE_FLAG_PROTOTYPED;
    sym->aclass = loc_block;
    add_pending_symbol(sym, die->tag == TAG_global_subroutine ? &global_symbol_list : scope_list);
    break;
  case TAG_global_variable:
    // Without a location this is taken as a declaration, and the symbol enters no list.
    if (located) {
      sym->value.address = dwarf1_location_value(die) + dwarf1_base_address;
      add_pending_symbol(sym, &global_symbol_list);
    }
    break;
  case TAG_local_variable:
    if (located) {
      sym->value.address = dwarf1_location_value(die);
      add_pending_symbol(sym, scope_list);
      // The flags are valid only after dwarf1_location_value has run.
      if (die->optimized_out) {
        sym->aclass = loc_optimized_out;
      } else if (die->isreg) {
        sym->aclass = loc_register;
      } else if (die->offreg) {
        sym->aclass = loc_basereg;
        sym->aux_value.basereg = static_cast<std::int16_t>(die->basereg);
      } else {
        sym->aclass = loc_static;
        // Only a plain address is relocated; a register number or an offset from a register must
        // stay as it is.
        sym->value.address += dwarf1_base_address;
      }
    }
    break;
  case TAG_formal_parameter:
    if (located)
      sym->value.address = dwarf1_location_value(die);
    // Added even without a location, unlike a variable, so the function keeps its full parameter
    // list. The flags are then still clear, and the result is loc_arg with value 0.
    add_pending_symbol(sym, scope_list);
    if (die->isreg) {
      sym->aclass = loc_regparm;
    } else if (die->offreg) {
      sym->aclass = loc_basereg_arg;
      sym->aux_value.basereg = static_cast<std::int16_t>(die->basereg);
    } else {
      sym->aclass = loc_arg;
    }
    break;
  case TAG_class_type:
  case TAG_structure_type:
  case TAG_union_type:
  case TAG_enumeration_type:
    sym->aclass = loc_typedef;
    // Tags have a namespace of their own, so "struct foo" and a variable "foo" can exist side by
    // side.
    sym->name_space = struct_namespace;
    add_pending_symbol(sym, scope_list);
    break;
  case TAG_typedef:
    sym->aclass = loc_typedef;
    sym->name_space = var_namespace;
    add_pending_symbol(sym, scope_list);
    break;
  default:
    break;
  }
  return sym;
}

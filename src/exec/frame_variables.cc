// The variables of a frame: the "name = value" listings of info locals and
// info args, and the block and language the selected frame gives
// expressions and the language check.

#include "exec/frame_print.h"

#include "exec/frame.h"
#include "exec/target.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "symtab/block_symbols.h"
#include "symtab/buildsym.h"
#include "symtab/line_locations.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/frame_arguments.h"

namespace {

// The symbol that stands for argument ARGUMENT in B: a variable of the
// same name beside it (a copy the prologue made), else the argument.
symbol *argument_by_name(const block *b, symbol *argument)
{
  symbol *found = find_symbol_in_block(b, argument->name, nullptr, var_namespace);
  return found != nullptr ? found : argument;
}

}  // namespace

void print_frame_locals(frame_record *frame, int indent, ui_file *stream)
{
  core_addr address = 0;
  const block *b = frame_innermost_block(frame, &address);
  if (b == nullptr) {
    print_paged_to(stream, "No symbol table info available.\n");
    return;
  }
  bool printed = false;
  for (; b != nullptr; b = b->superblock) {
    find_block_symbol(b, [&](symbol *sym) {
      if (!is_local_storage_class(sym->aclass) || sym->name_space != var_namespace)
        return false;
      for (int i = 0; i < indent; i++)
        fputs_paged("\t", stream);
      fputs_paged(symbol_readable_name(sym), stream);
      fputs_paged(" = ", stream);
      print_symbol_value_in_frame(sym, frame, stream);
      fputs_paged("\n", stream);
      printed = true;
      return false;
    });
    if (b->function != nullptr)
      break;
  }
  if (!printed)
    print_paged_to(stream, "No locals.\n");
}

void print_frame_arguments(frame_record *frame, ui_file *stream)
{
  symbol *function = frame_function_symbol(frame);
  if (function == nullptr || function->aclass != loc_block || function->value.block == nullptr) {
    print_paged_to(stream, "No symbol table info available.\n");
    return;
  }
  const block *b = function->value.block;
  bool printed = false;
  find_block_symbol(b, [&](symbol *sym) {
    if (!is_argument_class(sym->aclass))
      return false;
    fputs_paged(symbol_readable_name(sym), stream);
    fputs_paged(" = ", stream);
    print_symbol_value_in_frame(argument_by_name(b, sym), frame, stream);
    fputs_paged("\n", stream);
    printed = true;
    return false;
  });
  if (!printed)
    print_paged_to(stream, "No arguments.\n");
}

block *selected_frame_block(core_addr *address)
{
  if (!active_target.provides_stack)
    return nullptr;
  if (selected_frame == nullptr) {
    const core_addr pc = read_current_pc();
    if (address != nullptr)
      *address = pc;
    return innermost_block_at_pc(pc);
  }
  return frame_innermost_block(selected_frame, address);
}

int selected_frame_language()
{
  if (selected_frame == nullptr)
    return 0;
  symtab *s = symtab_for_pc(frame_lookup_address(selected_frame));
  return s != nullptr ? s->language : 0;
}

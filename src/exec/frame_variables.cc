// The variables of a frame: the argument list of a frame line, the "name =
// value" listings of info locals and info args, and the block and language
// the selected frame gives expressions and the language check.

#include "exec/frame_print.h"

#include "exec/frame.h"
#include "exec/target.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "symtab/block_symbols.h"
#include "symtab/buildsym.h"
#include "symtab/line_locations.h"
#include "symtab/symbol_values.h"
#include "symtab/symbols.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <cstring>

namespace {

bool is_local_class(address_class c)
{
  return c == loc_static || c == loc_register || c == loc_local || c == loc_basereg ||
         c == loc_computed;
}

void print_symbol_value(symbol *sym, frame_record *frame, ui_file *stream)
{
  print_variable_value_text(symbol_value_by_class(sym, frame), stream);
}

// The variable of the argument's name in the function's block, when the
// debugging information also gives it a register copy there; else the
// argument itself.
symbol *argument_by_name(const block *b, symbol *argument)
{
  symbol *copy = find_block_symbol(b, [&](symbol *sym) {
    return sym->aclass == loc_register && sym->name_space == var_namespace &&
           std::strcmp(sym->name, argument->name) == 0;
  });
  return copy != nullptr ? copy : argument;
}

}  // namespace

void print_variable_value_text(value_object *value, ui_file *stream)
{
  if (value == nullptr) {
    fputs_paged("<optimized out>", stream);
    return;
  }
  if (value->lazy)
    fetch_lazy_contents(value);
  if (value->optimized_out) {
    fputs_paged("<value optimized out>", stream);
    return;
  }
  const core_addr address = value->lval_kind == lv_memory ? value->location + value->offset : 0;
  print_typed_contents(value->type, reinterpret_cast<const char *>(value_contents_all(value)),
                       value->embedded_offset, address, stream, 0, 0, 0, 2);
}

void print_frame_argument_list(ui_out *out, symbol *function, frame_record *frame)
{
  if (function->aclass != loc_block || function->value.block == nullptr)
    return;
  const block *b = function->value.block;
  cleanup_entry *list = begin_list_with_cleanup(out, "args");
  bool first = true;
  find_block_symbol(b, [&](symbol *sym) {
    if (!is_argument_class(sym->aclass))
      return false;
    if (!first)
      emit_text(out, ", ");
    first = false;
    cleanup_entry *tuple = uiout_is_machine_like(out) ? begin_tuple_with_cleanup(out, nullptr) : nullptr;
    emit_string_field(out, "name", symbol_readable_name(sym));
    emit_text(out, "=");
    memory_field_stream *field = new_field_stream(out);
    cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
    print_symbol_value(argument_by_name(b, sym), frame, field->stream);
    emit_stream_field(out, "value", field);
    run_cleanups(field_cleanup);
    if (tuple != nullptr)
      run_cleanups(tuple);
    return false;
  });
  run_cleanups(list);
}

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
      if (!is_local_class(sym->aclass) || sym->name_space != var_namespace)
        return false;
      for (int i = 0; i < indent; i++)
        fputs_paged("\t", stream);
      fputs_paged(symbol_readable_name(sym), stream);
      fputs_paged(" = ", stream);
      print_symbol_value(sym, frame, stream);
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
    print_symbol_value(argument_by_name(b, sym), frame, stream);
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

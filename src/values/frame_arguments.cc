// The argument list of a frame line: every argument of the function's own
// block with its value in the frame, then, when the architecture knows
// how many argument words the frame holds, the words no named argument
// accounts for.  The symbols stay handles: the symbol tables walk and name
// them through value_env.

#include "values/frame_arguments.h"

#include "arch/arch.h"
#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "core/ui_out.h"
#include "values/symbol_classes.h"
#include "values/target_integers.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_print.h"

#include <cstdint>

namespace {

constexpr int word_size = 4;

// Calls F on each symbol of B in order until it returns true.
template <typename F> void walk_block(const block *b, F f)
{
  value_env.find_block_symbol(
      b, [](symbol *sym, void *data) { return (*static_cast<F *>(data))(sym) ? 1 : 0; }, &f);
}

// The symbol whose value stands for argument SYM: the variable of the same
// name that the function's block holds besides it (a copy the prologue
// made), except a register copy, which may already hold something else.
symbol *argument_value_symbol(symbol *function, symbol *sym)
{
  symbol *found = nullptr;
  if (value_env.function_local_symbol(function, value_env.symbol_linkage_name(sym), &found) != 1 ||
      found == nullptr || value_env.symbol_address_class(found) == loc_register)
    return sym;
  return found;
}

void print_argument_value(value_object *v, ui_file *stream)
{
  if (v->lazy)
    fetch_lazy_contents(v);
  if (v->optimized_out) {
    fputs_paged("<value optimized out>", stream);
    return;
  }
  const core_addr address = v->lval_kind == lv_memory ? v->location + v->offset : 0;
  print_typed_contents(v->type, reinterpret_cast<const char *>(value_contents_all(v)),
                       v->embedded_offset, address, stream, 0, 0, 2, 0);
}

void print_one_argument(symbol *function, symbol *sym, frame_record *frame)
{
  ui_out *out = uiout;
  annot_arg_begin();
  cleanup_entry *tuple = begin_tuple_with_cleanup(out, nullptr);
  emit_string_field(out, "name", value_env.symbol_print_name(sym));
  annot_arg_name_end();
  emit_text(out, "=");
  const char *name = value_env.symbol_linkage_name(sym);
  symbol *shown = name != nullptr && *name != '\0' ? argument_value_symbol(function, sym) : sym;
  value_object *v = value_env.symbol_value(shown, frame);
  annot_arg_value(v != nullptr ? v->type : nullptr);
  if (v != nullptr) {
    memory_field_stream *field = new_field_stream(out);
    cleanup_entry *field_cleanup = push_delete_field_stream_cleanup(field);
    print_argument_value(v, field->stream);
    emit_stream_field(out, "value", field);
    run_cleanups(field_cleanup);
  } else {
    emit_text(out, "???");
  }
  run_cleanups(tuple);
  annot_arg_end();
}

}  // namespace

void print_frame_args(symbol *function, frame_record *frame, int words, ui_file *stream)
{
  bool first = true;
  // The end of the highest stack argument, rounded up to a word; -1 before
  // one is seen.
  long long highest_offset = -1;
  int words_printed = 0;
  if (function != nullptr) {
    if (const block *b = value_env.function_block(function)) {
      if (value_env.block_hashed(b))
        report_internal_error("printcmd", __LINE__, "%s: Assertion `%s' failed.",
                              "print_frame_args", "BLOCK_HASHTABLE (b) == 0");
      walk_block(b, [&](symbol *sym) {
        check_quit();
        const address_class aclass =
            static_cast<address_class>(value_env.symbol_address_class(sym));
        if (!is_argument_class(aclass))
          return false;
        if (aclass == loc_arg || aclass == loc_ref_arg) {
          type *t = value_env.symbol_type(sym);
          const long long length = t != nullptr ? resolve_typedef(t)->length : 0;
          const long long end =
              (value_env.symbol_value_number(sym) + length + word_size - 1) & ~(word_size - 1LL);
          if (highest_offset == -1 || end > highest_offset)
            highest_offset = end;
          words_printed += static_cast<int>((length + word_size - 1) / word_size);
        }
        if (!first)
          emit_text(uiout, ", ");
        emit_wrap_hint(uiout, "    ");
        print_one_argument(function, sym, frame);
        first = false;
        return false;
      });
    }
  }
  if (words == -1)
    return;
  long long offset = highest_offset == -1
                         ? static_cast<long long>(wyrarch_frame_args_skip(current_wyrarch))
                         : highest_offset;
  for (int i = words_printed; i < words; i++) {
    check_quit();
    const core_addr args = wyrarch_frame_args_address(current_wyrarch, frame);
    if (args == 0)
      return;
    unsigned char bytes[word_size];
    program_access.read_memory(args + static_cast<core_addr>(offset), bytes, word_size);
    if (!first)
      fputs_paged(", ", stream);
    print_paged_to(stream, "%ld", static_cast<long>(target_bytes_to_signed(bytes, word_size)));
    first = false;
    offset += word_size;
  }
}

void print_symbol_value_in_frame(symbol *sym, frame_record *frame, ui_file *stream)
{
  print_whole_value(value_env.symbol_value(sym, frame), stream, 0, 2);
}

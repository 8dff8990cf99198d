// The subexpressions the builder writes whole for names the grammars meet:
// a minimal symbol, which reads memory at its address with a type chosen by
// its kind, and a token starting with "$", which names an entry of the
// value history, a register or a convenience variable.  Also the types of
// minimal symbols that have no debugging information.

#include "values/expression.h"

#include "arch/arch.h"
#include "values/builtin_types.h"
#include "values/value_object.h"
#include "values/types.h"

#include <cctype>
#include <cstdint>
#include <string>

type *msym_text_symbol_type;
type *msym_data_symbol_type;
type *msym_unknown_symbol_type;

namespace {

// The placeholder type of each minimal symbol kind (msymbol_kind): text,
// file-local text and trampolines are functions, data and bss of either
// scope are ints, the unknown and absolute kinds single bytes.
type **const placeholder_by_kind[] = {
    &msym_unknown_symbol_type,  // unknown
    &msym_text_symbol_type,     // text
    &msym_data_symbol_type,     // data
    &msym_data_symbol_type,     // bss
    &msym_unknown_symbol_type,  // absolute
    &msym_text_symbol_type,     // shared-library trampoline
    &msym_text_symbol_type,     // file-local text
    &msym_data_symbol_type,     // file-local data
    &msym_data_symbol_type,     // file-local bss
};

void emit_three_cell_integer_group(element_opcode opcode, std::int64_t value)
{
  emit_expr_opcode(opcode);
  emit_expr_integer(value);
  emit_expr_opcode(opcode);
}

}  // namespace

void build_no_debug_info_types()
{
  msym_text_symbol_type =
      create_type(TYPE_CODE_FUNC, 1, 0, "<text variable, no debug info>", nullptr);
  msym_text_symbol_type->core->target_type = builtin_type_int;
  msym_data_symbol_type = create_type(TYPE_CODE_INT, wyrarch_int_bit(current_wyrarch) / 8, 0,
                                      "<data variable, no debug info>", nullptr);
  msym_unknown_symbol_type =
      create_type(TYPE_CODE_INT, 1, 0, "<variable (not text or data), no debug info>", nullptr);
}

void emit_expr_minimal_symbol(minimal_symbol *msymbol)
{
  core_addr address = 0;
  int kind = 0;
  expression_env.minimal_symbol_location(msymbol, &address, &kind);
  emit_expr_opcode(OP_LONG);
  emit_expr_type(builtin_type_core_addr);
  emit_expr_integer(address);
  emit_expr_opcode(OP_LONG);

  bool known = kind >= 0 && kind < static_cast<int>(std::size(placeholder_by_kind));
  emit_expr_opcode(UNOP_MEMVAL);
  emit_expr_type(known ? *placeholder_by_kind[kind] : msym_unknown_symbol_type);
  emit_expr_opcode(UNOP_MEMVAL);
}

void emit_dollar_variable(const char *text, int length)
{
  // "$$" starts a reference backwards from the last history entry.
  bool backwards = length >= 2 && text[1] == '$';
  int digits_start = backwards ? 2 : 1;
  if (length == digits_start) {
    emit_three_cell_integer_group(OP_LAST, backwards ? -1 : 0);
    return;
  }

  bool all_digits = true;
  std::int64_t number = 0;
  for (int i = digits_start; i < length && all_digits; i++) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      all_digits = false;
    } else {
      // Saturates rather than wraps: no history reaches that far anyway.
      int digit = text[i] - '0';
      number = number > (INT64_MAX - digit) / 10 ? INT64_MAX : number * 10 + digit;
    }
  }
  if (all_digits) {
    emit_three_cell_integer_group(OP_LAST, backwards ? -number : number);
    return;
  }

  int regnum = expression_env.register_number(text + 1, length - 1);
  if (regnum >= 0) {
    emit_three_cell_integer_group(OP_REGISTER, regnum);
    return;
  }

  std::string name(text + 1, static_cast<std::size_t>(length - 1));
  emit_expr_opcode(OP_INTERNALVAR);
  emit_expr_convenience_var(find_or_create_convenience_var(name.c_str()));
  emit_expr_opcode(OP_INTERNALVAR);
}

// What the Java grammar does with names: a name becomes a variable (or a
// member of this), a class, a class's static member with field accesses,
// or a minimal symbol; and the two rewrites of cells already written, the
// subscript of a name and the cast through a parenthesised class name.

#include "languages/c_grammar.h"
#include "languages/java.h"
#include "languages/languages.h"

#include "core/errors.h"
#include "values/expression.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"

#include <algorithm>
#include <string>

namespace {

std::string text_of(counted_text name)
{
  return std::string(name.ptr, static_cast<std::size_t>(name.length));
}

void emit_name_string(const std::string &name)
{
  emit_expr_string(name.data(), static_cast<int>(name.size()));
}

// The cells of the subexpression that ends at cell END of the expression
// being built.
int subexpression_length(int end)
{
  expr_builder.expression->nelts = expr_builder.count;
  return length_of_subexp(expr_builder.expression, end);
}

void note_frame_block(const block *found_in)
{
  if (innermost_expression_block == nullptr ||
      grammar_symbols.block_contains(innermost_expression_block, found_in))
    innermost_expression_block = found_in;
}

// 1 when NAME is a variable or a member of this, its cells written.
int java_emit_variable(const std::string &name)
{
  int member_of_this = 0;
  const block *found_in = nullptr;
  symbol *sym = grammar_symbols.find(name.c_str(), expression_context_block, var_namespace,
                                     &member_of_this, &found_in);
  if (sym != nullptr && grammar_symbols.address_class_of(sym) != loc_typedef) {
    if (value_env.symbol_needs_frame(sym))
      note_frame_block(found_in);
    emit_expr_opcode(OP_VAR_VALUE);
    emit_expr_block(nullptr);
    emit_expr_symbol(sym);
    emit_expr_opcode(OP_VAR_VALUE);
    return 1;
  }
  if (member_of_this) {
    note_frame_block(found_in);
    emit_expr_opcode(OP_THIS);
    emit_expr_opcode(OP_THIS);
    emit_expr_opcode(STRUCTOP_PTR);
    emit_name_string(name);
    emit_expr_opcode(STRUCTOP_PTR);
    return 1;
  }
  return 0;
}

void emit_field_names(const std::string &names)
{
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = names.find('.', start);
    emit_expr_opcode(STRUCTOP_STRUCT);
    emit_name_string(names.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    emit_expr_opcode(STRUCTOP_STRUCT);
    if (dot == std::string::npos)
      return;
    start = dot + 1;
  }
}

void emit_type(type *t)
{
  emit_expr_opcode(OP_TYPE);
  emit_expr_type(t);
  emit_expr_opcode(OP_TYPE);
}

void java_emit_qualified_name(const std::string &name, std::size_t first_dot)
{
  if (java_emit_variable(name.substr(0, first_dot))) {
    emit_field_names(name.substr(first_dot + 1));
    return;
  }
  // The longest class from the left.
  std::size_t end = first_dot;
  type *class_type = nullptr;
  for (;;) {
    class_type = java_lookup_class(name.substr(0, end).c_str());
    if (class_type != nullptr || end == name.size())
      break;
    const std::size_t next = name.find('.', end + 1);
    end = next == std::string::npos ? name.size() : next;
  }
  if (class_type == nullptr)
    report_error(java_message("unknown type `%.*s'"), static_cast<int>(name.size()), name.c_str());
  if (end == name.size()) {
    emit_type(class_type);
    return;
  }
  const std::size_t member_end = name.find('.', end + 1);
  emit_expr_opcode(OP_SCOPE);
  emit_expr_type(class_type);
  emit_name_string(name.substr(end + 1, member_end == std::string::npos
                                            ? std::string::npos
                                            : member_end - end - 1));
  emit_expr_opcode(OP_SCOPE);
  if (member_end != std::string::npos)
    emit_field_names(name.substr(member_end + 1));
}

}  // namespace

type *java_lookup_class(const char *name)
{
  symbol *sym = grammar_symbols.find(name, expression_context_block, struct_namespace, nullptr,
                                     nullptr);
  return sym != nullptr ? grammar_symbols.type_of(sym) : nullptr;
}

type *java_class_type_from_name(counted_text name)
{
  const std::string text = text_of(name);
  type *t = java_lookup_class(text.c_str());
  if (t == nullptr || type_code(t) != TYPE_CODE_STRUCT)
    report_error(java_message("No class named `%s'"), text.c_str());
  return t;
}

void java_emit_field_names(counted_text names)
{
  emit_field_names(text_of(names));
}

void java_emit_expression_name(counted_text name)
{
  const std::string text = text_of(name);
  const std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    java_emit_qualified_name(text, dot);
    return;
  }
  if (java_emit_variable(text))
    return;
  if (type *class_type = java_lookup_class(text.c_str())) {
    emit_type(class_type);
    return;
  }
  if (minimal_symbol *msymbol = grammar_symbols.find_minimal_symbol(text.c_str())) {
    emit_expr_minimal_symbol(msymbol);
    return;
  }
  if (grammar_symbols.have_symbol_tables())
    report_error(java_message("No symbol \"%s\" in current context"), text.c_str());
  report_error("%s", java_message("No symbol table is loaded.  Use the \"file\" command"));
}

// The index is written before the name is known to be an array: the
// name's cells move in front of it.
void java_subscript_of_name(counted_text name)
{
  const int index_end = expr_builder.count;
  const int index_start = index_end - subexpression_length(index_end);
  java_emit_expression_name(name);
  expression_cell *cells = expr_builder.expression->elts;
  std::rotate(cells + index_start, cells + index_end, cells + expr_builder.count);
  emit_expr_opcode(BINOP_SUBSCRIPT);
}

// "(x) y" with x a class: the type cells before the operand become a cast
// to a reference of that class.
void java_cast_through_expression()
{
  const int end = expr_builder.count;
  const int operand = end - subexpression_length(end);
  expression_cell *cells = expr_builder.expression->elts;
  if (operand < 3 || cells[operand - 1].opcode != OP_TYPE)
    report_error("%s", java_message("Invalid cast expression"));
  type *t = cells[operand - 2].type;
  std::move(cells + operand, cells + end, cells + operand - 3);
  expr_builder.count -= 3;
  if (type_code(t) == TYPE_CODE_STRUCT)
    t = pointer_type_to(t);
  emit_expr_opcode(UNOP_CAST);
  emit_expr_type(t);
  emit_expr_opcode(UNOP_CAST);
}

void java_unsupported_creation(const char *what)
{
  report_error("%s", java_message(what));
}

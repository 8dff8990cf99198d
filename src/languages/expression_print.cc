// Parsed expressions printed back as source text, with parentheses only
// where the precedences of the expression's language need them; and the
// two dumps "set debug expression" writes: every cell, and the tree.

#include "languages/languages.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/expression.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Print precedences with a meaning of their own.
constexpr int prec_above_comma = 2;
// These numbers must agree with the precedence column of the languages' operator tables; Fortran's
// "=" has 3 there and its unary "-" has 16. A higher number binds tighter, and an operator is
// parenthesized when its own number is below the one its context passes down.
constexpr int prec_assignment = 3;
constexpr int prec_hyper = 15;
constexpr int prec_prefix = 16;
constexpr int prec_suffix = 17;
constexpr int prec_builtin_function = 18;

// Operator opcodes from here on take one operand; those below, two.
constexpr int first_unary_opcode = TERNOP_COND;

// The counted string whose length cell is at *POS; *POS moves past it.
std::string string_operand(const parsed_expression *e, int *pos)
{
  // The length comes from its cell and not from a NUL, so the copy holds exactly that many
  // characters. The step of 2 covers the length cell and one cell after the text; the closing cell
  // of the element is left for the caller to skip.
  std::int64_t length = e->elts[*pos].longconst;
  std::string text(e->elts[*pos + 1].string, static_cast<std::size_t>(length));
  *pos += 2 + static_cast<int>(string_text_cells(length));
  return text;
}

void print_type_text(type *t, ui_file *stream)
{
  print_type_via_language(t, "", stream, 0);
}

// Rows are matched by opcode because one text can serve two operators: Fortran's "-" stands for
// both BINOP_SUB and UNOP_NEG. The table is that of the language the expression was parsed in, not
// the active one. Callers must test for the null that a missing table or row gives.
const operator_print_row *operator_row(const parsed_expression *e, int opcode)
{
  for (const operator_print_row *row = e->language->operator_table; row && row->text; row++)
    if (row->element_opcode == opcode)
      return row;
  return nullptr;
}

void print_constant(const parsed_expression *e, int opcode, int *pos, ui_file *stream)
{
  // On entry *POS is at the type cell; the value and a closing cell follow, hence the step of 3.
  // Going through a value object makes a constant look the same as a printed value of its type.
  type *t = e->elts[*pos].type;
  value_object *v = opcode == OP_LONG ? value_from_integer(t, e->elts[*pos + 1].longconst)
                                      : value_from_double(t, e->elts[*pos + 1].doubleconst);
  *pos += 3;
  print_whole_value(v, stream, 0, 0);
}

void print_list(const parsed_expression *e, int *pos, ui_file *stream, int count)
{
  // Members are printed just above the comma's precedence, so a comma operator inside one gets
  // parentheses and can't be taken for a separator. A count of 0 prints nothing.
  for (int i = 0; i < count; i++) {
    if (i > 0)
      fputs_paged(", ", stream);
    print_subexp(e, pos, stream, prec_above_comma);
  }
}

// A C string literal: every member an OP_LONG of char.  The characters
// go to TEXT; false at the first member that is not one.
bool collect_string_members(const parsed_expression *e, int pos, int count, std::string *text)
{
  for (int i = 0; i < count; i++) {
    // A member takes four cells: opcode, type, value and a closing cell, so POS + 3 is the last
    // one that has to exist. POS is a copy, which leaves the caller's position on the first member
    // when this fails.
    if (pos + 3 >= e->nelts || e->elts[pos].opcode != OP_LONG ||
        e->elts[pos + 1].type != builtin_type_char)
      return false;
    text->push_back(static_cast<char>(e->elts[pos + 2].longconst));
    pos += 4;
  }
  return true;
}

void print_array(const parsed_expression *e, int *pos, ui_file *stream)
{
  std::int64_t low = e->elts[*pos].longconst;
  std::int64_t high = e->elts[*pos + 1].longconst;
  *pos += 3;
  // Both bounds are inclusive: low 0 and high 3 make 4 members.
  int count = static_cast<int>(high - low + 1);
  std::string text;
  // For C's "abc" the four members are the letters and a NUL, so three characters are printed. If
  // a member doesn't fit, whatever was collected is dropped and print_list starts again from the
  // first member.
  if (std::strcmp(e->language->name, "c") == 0 && collect_string_members(e, *pos, count, &text)) {
    *pos += 4 * count;
    // The last member is the string's NUL.
    active_language->printstr(stream, text.data(), static_cast<unsigned>(text.size() - 1), 1, 0);
    return;
  }
  fputs_paged(" {", stream);
  print_list(e, pos, stream, count);
  fputs_paged("}", stream);
}

// A prefix operator's operand, with a blank after the operator when the
// two would read as another token ("- -x", not "--x"; "not $x", not
// "not$x").
void print_prefix_operand(const parsed_expression *e, int *pos, ui_file *stream,
                          const char *op_text)
{
  // Whether a blank is needed depends on the operand's first character, which is known only after
  // the operand has been printed. It therefore goes to a memory stream first, while *POS advances
  // as usual.
  owned_stream operand(new_memory_stream());
  print_subexp(e, pos, operand.get(), prec_prefix);
  std::string text = stream_to_string(operand.get());
  std::size_t op_length = std::strlen(op_text);
  auto is_word_char = [](char c) {
    return c == '_' || c == '$' || std::isalnum(static_cast<unsigned char>(c));
  };
  if (op_length > 0 && !text.empty() &&
      ((text[0] == op_text[op_length - 1] && std::strchr("-+&", text[0]) != nullptr) ||
       (is_word_char(op_text[op_length - 1]) && is_word_char(text[0]))))
    fputs_paged(" ", stream);
  fputs_paged(text.c_str(), stream);
}

void print_operator(const parsed_expression *e, int opcode, int *pos, ui_file *stream, int prec)
{
  const operator_print_row *row = operator_row(e, opcode);
  if (row == nullptr)
    report_error("Invalid expression");
  int my_prec = row->precedence;
  int assoc = row->right_associative;
  // Unary "-" has 16, so it is bare as an operand of "*" (at least 13 asked) but parenthesized
  // before a subscript, which asks for 17.
  bool parens = my_prec < prec;
  if (parens)
    fputs_paged("(", stream);
  if (opcode >= first_unary_opcode) {
    // For one-operand operators the associativity column tells the side: nonzero prints the
    // operator after its operand, zero before it.
    if (assoc) {
      print_subexp(e, pos, stream, prec_suffix);
      fputs_paged(row->text, stream);
    } else {
      fputs_paged(row->text, stream);
      if (my_prec == prec_builtin_function)
        fputs_paged("(", stream);
      print_prefix_operand(e, pos, stream, row->text);
      if (my_prec == prec_builtin_function)
        fputs_paged(")", stream);
    }
  } else {
    // The side on which the operator doesn't associate is asked for one level more. For "-" (12,
    // left) the left operand gets 12 and the right 13, so a - b - c stays bare while a - (b - c)
    // keeps its parentheses. For "=" (3, right) it is 4 and 3, so a = b = c stays bare.
    print_subexp(e, pos, stream, my_prec + assoc);
    if (row->text[0] == ',')
      print_paged_to(stream, "%s ", row->text);
    else
      print_paged_to(stream, " %s ", row->text);
    print_subexp(e, pos, stream, my_prec + !assoc);
  }
  if (parens)
    fputs_paged(")", stream);
}

void print_assign_modify(const parsed_expression *e, int *pos, ui_file *stream, int prec)
{
  // The element holds the opcode of the arithmetic and a closing cell, then come both operands.
  // With BINOP_ADD as the inner opcode the row's text is "+", which prints as " += ".
  int inner = e->elts[*pos].opcode;
  *pos += 2;
  const operator_print_row *row = operator_row(e, inner);
  if (row == nullptr)
    report_error("Invalid expression");
  bool parens = prec_assignment < prec;
  if (parens)
    fputs_paged("(", stream);
  // Assignment groups to the right: the left side is asked for 4 and the right for 3, so x = (y =
  // 1) style nesting needs no parentheses on the right, but does on the left.
  print_subexp(e, pos, stream, prec_assignment + 1);
  print_paged_to(stream, " %s= ", row->text);
  print_subexp(e, pos, stream, prec_assignment);
  if (parens)
    fputs_paged(")", stream);
}

void print_variable(const parsed_expression *e, int *pos, ui_file *stream)
{
  const block *b = e->elts[*pos].block;
  symbol *sym = e->elts[*pos + 1].symbol;
  *pos += 3;
  if (b != nullptr) {
    // A block that belongs to a function qualifies the name, as in main::count. Without a block, a
    // function or a printable function name, the symbol's name stands alone.
    if (symbol *function = grammar_symbols.block_function(b)) {
      if (const char *name = grammar_symbols.print_name(function); name && *name)
        print_paged_to(stream, "%s::", name);
    }
  }
  fputs_paged(grammar_symbols.print_name(sym), stream);
}

// A message to an object: the receiver, then the selector read from the
// program, split at each ':' before its argument.
void print_message_call(const parsed_expression *e, int *pos, ui_file *stream)
{
  core_addr selector_address = static_cast<core_addr>(e->elts[*pos].longconst);
  int nargs = static_cast<int>(e->elts[*pos + 1].longconst);
  *pos += 3;
  fputs_paged("[", stream);
  // The receiver's cells come right after this element's, before those of the arguments, so it has
  // to be printed first to bring *POS to the first argument.
  print_subexp(e, pos, stream, prec_suffix);
  // Read a byte at a time up to its NUL, and never past the buffer.
  char selector[1024];
  std::size_t length = 0;
  while (length + 1 < sizeof selector) {
    char c = '\0';
    // A failed read is caught here instead of ending the print. If the very first byte can't be
    // read there is no selector and an error is raised; later on, the part already read is used.
    int read = guarded_call(
        [&] {
          program_access.read_memory(selector_address + length, &c, 1);
          return 1;
        },
        "", RETURN_MASK_ERROR);
    if (!read) {
      if (length == 0)
        report_error("bad selector");
      break;
    }
    if (c == '\0')
      break;
    selector[length++] = c;
  }
  selector[length] = '\0';
  if (nargs == 0) {
    print_paged_to(stream, " %s", selector);
  } else {
    char *piece = selector;
    // With selector "setX:y:" and two arguments a and b the output is [obj setX: a y: b]. When no
    // colon is left, the rest is printed as it is and PIECE becomes empty for further arguments.
    for (int i = 0; i < nargs; i++) {
      char *colon = std::strchr(piece, ':');
      if (colon != nullptr)
        *colon = '\0';
      print_paged_to(stream, " %s: ", piece);
      print_subexp(e, pos, stream, prec_above_comma);
      piece = colon != nullptr ? colon + 1 : piece + std::strlen(piece);
    }
  }
  fputs_paged("]", stream);
}

}  // namespace

// Expressions are stored operator first, operands after. On entry *POS is at an opcode, and on
// return it must be just past the last cell of that subexpression, because the caller goes on from
// there with the next operand. PREC is the lowest precedence that may stand here without
// parentheses. An opcode case that skips too few or too many cells spoils everything printed after
// it.
void print_subexp(const parsed_expression *e, int *pos, ui_file *stream, int prec)
{
  check_quit();
  // Stops at an operator whose operand would start past the end of the expression.
  if (*pos >= e->nelts)
    report_error("Invalid expression");
  const int opcode = e->elts[*pos].opcode;
  (*pos)++;
  switch (opcode) {
  case OP_SCOPE: {
    type *t = e->elts[*pos].type;
    (*pos)++;
    fputs_paged(type_name(t) != nullptr ? type_name(t) : "", stream);
    fputs_paged("::", stream);
    fputs_paged(string_operand(e, pos).c_str(), stream);
    (*pos)++;
    return;
  }
  case OP_LONG:
  case OP_DOUBLE:
    print_constant(e, opcode, pos, stream);
    return;
  case OP_VAR_VALUE:
    print_variable(e, pos, stream);
    return;
  case OP_LAST:
    print_paged_to(stream, "$%d", static_cast<int>(e->elts[*pos].longconst));
    *pos += 2;
    return;
  case OP_REGISTER: {
    const int regnum = static_cast<int>(e->elts[*pos].longconst);
    // The installed hook decides when there is one; otherwise the current architecture is asked. A
    // register without a name is shown by number, such as $<register 40>.
    const char *name = expression_env.register_name != nullptr ? expression_env.register_name(regnum)
                                                               : wyrarch_register_name(current_wyrarch, regnum);
    if (name != nullptr)
      print_paged_to(stream, "$%s", name);
    else
      print_paged_to(stream, "$<register %d>", regnum);
    *pos += 2;
    return;
  }
  case OP_INTERNALVAR:
    print_paged_to(stream, "$%s", convenience_var_name(e->elts[*pos].variable));
    *pos += 2;
    return;
  case OP_BOOL:
    fputs_paged(e->elts[*pos].longconst ? "TRUE" : "FALSE", stream);
    *pos += 2;
    return;
  case OP_FUNCALL: {
    int nargs = static_cast<int>(e->elts[*pos].longconst);
    *pos += 2;
    // The callee is asked for suffix precedence, so a prefix operator there (16 against 17) is
    // parenthesized and the call can't be read as part of its operand.
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged(" (", stream);
    print_list(e, pos, stream, nargs);
    fputs_paged(")", stream);
    return;
  }
  case OP_LANGUAGE_94:
  case OP_LANGUAGE_95:
    fputs_paged(string_operand(e, pos).c_str(), stream);
    (*pos)++;
    return;
  case OP_STRING:
  case OP_LANGUAGE_96: {
    std::string text = string_operand(e, pos);
    (*pos)++;
    if (opcode == OP_LANGUAGE_96)
      fputs_paged("@\"", stream);
    active_language->printstr(stream, text.data(), static_cast<unsigned>(text.size()), 1, 0);
    if (opcode == OP_LANGUAGE_96)
      fputs_paged("\"", stream);
    return;
  }
  case OP_BITSTRING: {
    // The length counts bits. The contents aren't printed, but *POS still has to pass the data
    // cells and the three others so that the next operand is found.
    std::int64_t bits = e->elts[*pos].longconst;
    *pos += 3 + static_cast<int>(bitstring_data_cells(bits));
    fputs_paged("B'<unimplemented>'", stream);
    return;
  }
  case OP_RESERVED_49:
    print_message_call(e, pos, stream);
    return;
  case OP_ARRAY:
    print_array(e, pos, stream);
    return;
  case OP_LABELED:
    fputs_paged(string_operand(e, pos).c_str(), stream);
    (*pos)++;
    fputs_paged(": ", stream);
    print_subexp(e, pos, stream, prec_suffix);
    return;
  case TERNOP_COND: {
    // Anything above the comma's 1 forces parentheses, so a conditional passed as an argument
    // prints as f ((a ? b : c)). The three parts are asked for 15, which parenthesizes ordinary
    // binary operators, as in (a + b) ? c : d, but leaves prefix and suffix ones bare.
    bool parens = prec > 1;
    if (parens)
      fputs_paged("(", stream);
    print_subexp(e, pos, stream, prec_hyper);
    fputs_paged(" ? ", stream);
    print_subexp(e, pos, stream, prec_hyper);
    fputs_paged(" : ", stream);
    print_subexp(e, pos, stream, prec_hyper);
    if (parens)
      fputs_paged(")", stream);
    return;
  }
  case TERNOP_SLICE:
  case TERNOP_SLICE_COUNT:
    // Both opcodes store the array and two operands in the same order; only the separator tells
    // them apart: a(2 : 5) against a(2 UP 5).
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged("(", stream);
    print_subexp(e, pos, stream, prec_above_comma);
    fputs_paged(opcode == TERNOP_SLICE ? " : " : " UP ", stream);
    print_subexp(e, pos, stream, prec_above_comma);
    fputs_paged(")", stream);
    return;
  case STRUCTOP_STRUCT:
  case STRUCTOP_PTR: {
    // The member name is stored ahead of the object but printed after it, so it must be read and
    // kept before the object's cells are walked.
    std::string name = string_operand(e, pos);
    (*pos)++;
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged(opcode == STRUCTOP_STRUCT ? "." : "->", stream);
    fputs_paged(name.c_str(), stream);
    return;
  }
  case BINOP_SUBSCRIPT:
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged("[", stream);
    print_subexp(e, pos, stream, prec_above_comma);
    fputs_paged("]", stream);
    return;
  case MULTI_SUBSCRIPT: {
    int count = static_cast<int>(e->elts[*pos].longconst);
    *pos += 2;
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged(" [", stream);
    print_list(e, pos, stream, count);
    fputs_paged("]", stream);
    return;
  }
  case UNOP_POSTINCREMENT:
  case UNOP_POSTDECREMENT:
    print_subexp(e, pos, stream, prec_suffix);
    fputs_paged(opcode == UNOP_POSTINCREMENT ? "++" : "--", stream);
    return;
  case UNOP_CAST:
  case UNOP_MEMVAL: {
    type *t = e->elts[*pos].type;
    *pos += 2;
    // Parentheses are needed only where a suffix follows, as in ((int) x)[1]. The operand is asked
    // for prefix precedence, so (int) -x prints without an inner pair.
    bool parens = prec > prec_prefix;
    if (parens)
      fputs_paged("(", stream);
    if (opcode == UNOP_MEMVAL && type_code(t) == TYPE_CODE_FUNC &&
        e->elts[*pos].opcode == OP_LONG) {
      // A function known only by its minimal symbol: its address.
      core_addr address = static_cast<core_addr>(e->elts[*pos + 2].longconst);
      *pos += 4;
      print_whole_value(value_at_address(t, address, nullptr), stream, 0, 0);
    } else {
      fputs_paged(opcode == UNOP_CAST ? "(" : "{", stream);
      print_type_text(t, stream);
      fputs_paged(opcode == UNOP_CAST ? ") " : "} ", stream);
      print_subexp(e, pos, stream, prec_prefix);
    }
    if (parens)
      fputs_paged(")", stream);
    return;
  }
  case BINOP_ASSIGN_MODIFY:
    print_assign_modify(e, pos, stream, prec);
    return;
  case BINOP_VAL: {
    type *t = e->elts[*pos].type;
    *pos += 2;
    fputs_paged("VAL(", stream);
    print_type_text(t, stream);
    fputs_paged(",", stream);
    print_subexp(e, pos, stream, prec_prefix);
    fputs_paged(")", stream);
    return;
  }
  case BINOP_INCL:
  case BINOP_EXCL:
    report_error("print_subexp:  Not implemented.");
  case OP_THIS:
    (*pos)++;
    fputs_paged("this", stream);
    return;
  case OP_OBJC_SELF:
    (*pos)++;
    fputs_paged("self", stream);
    return;
  default:
    // An opcode without a case of its own must have a row in the language's operator table, or the
    // print ends with "Invalid expression".
    print_operator(e, opcode, pos, stream, prec);
    return;
  }
}

void print_expression_text(const parsed_expression *expression, ui_file *stream)
{
  // Precedence 0 is below that of the operators, so the outermost one gets no parentheses.
  int pos = 0;
  print_subexp(expression, &pos, stream, 0);
}

const char *opcode_name(int opcode)
{
  const element_opcode_row *row = element_opcode_row_of(opcode);
  if (row != nullptr && row->name != nullptr)
    return row->name;
  // The text for an unknown opcode lives in one shared buffer and is overwritten by the next such
  // call; a caller that keeps it must copy it.
  static char unknown[32];
  std::snprintf(unknown, sizeof unknown, "<unknown %d>", opcode);
  return unknown;
}

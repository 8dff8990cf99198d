// The dumps of "set debug expression": every cell of an expression with
// its opcode name, value and bytes, and the expression as an indented tree
// of its groups in prefix order.

#include "languages/languages.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/expression.h"
#include "values/types.h"
#include "values/value_object.h"

#include <cctype>
#include <string>

namespace {

void print_heading(const parsed_expression *e, ui_file *stream, const char *note)
{
  fputs_paged("Dump of expression @ ", stream);
  print_host_address(e, stream);
  print_paged_to(stream, ", %s:\nExpression: `", note);
  if (e->nelts > 0 && e->elts[0].opcode == OP_TYPE) {
    fputs_paged("Type printing not yet supported....", stream);
  } else if (e->nelts > 0) {
    // Before conversion the cells are in postfix order, which the printer
    // may not read as a whole: what it cannot print is left out.
    owned_stream text(new_memory_stream());
    // The text is collected in a memory stream, so what was written before an error is still shown
    // and the dump goes on. The mask names errors only, and the result of the call is not used.
    guarded_call(
        [&] {
          print_expression_text(e, text.get());
          return 1;
        },
        "", RETURN_MASK_ERROR);
    fputs_paged(stream_to_string(text.get()).c_str(), stream);
  }
  print_paged_to(stream, "'\n\tLanguage %s, %d elements, %ld bytes each.\n", e->language->name,
                 e->nelts, static_cast<long>(sizeof(expression_cell)));
}

// Leaves its parenthesis open: the caller prints the closing one, together with whatever follows
// the type.
void print_type_part(type *t, ui_file *stream)
{
  fputs_paged("Type @", stream);
  print_host_address(t, stream);
  fputs_paged(" (", stream);
  print_type_via_language(t, nullptr, stream, 0);
}

// Walks the cells with one shared cursor: dump prints the group at *pos, operands included, and
// leaves *pos on the cell after it. For a variable plus a constant, BINOP_ADD is cell 0, the
// variable takes cells 1 to 4, the constant 5 to 8, and the cursor ends at 9.
struct tree_dumper {
  const parsed_expression *e;
  ui_file *stream;
  int indent = 0;

  std::string name_operand(int *pos)
  {
    // Expects *pos on the cell with the length, which is needed because the text is copied by
    // count. The move covers that cell, the text and one cell after it; the caller then steps over
    // the group's last cell.
    std::int64_t length = e->elts[*pos].longconst;
    std::string text(e->elts[*pos + 1].string, static_cast<std::size_t>(length));
    *pos += 2 + static_cast<int>(string_text_cells(length));
    return text;
  }

  void operands(int *pos, int count)
  {
    indent += 2;
    // The test against nelts ends the loop when the count asks for more operands than there are
    // cells left.
    for (int i = 0; i < count && *pos < e->nelts; i++)
      dump(pos);
    indent -= 2;
  }

  void dump(int *pos)
  {
    check_quit();
    const int start = *pos;
    const int opcode = e->elts[start].opcode;
    print_paged_to(stream, "\n\t%5d  ", start);
    print_spaces_paged_to(indent, stream);
    print_paged_to(stream, "%-20s  ", opcode_name(opcode));
    *pos = start + 1;
    const expression_cell *cells = e->elts;
    // These range tests depend on the numeric order of the opcodes: one added inside a range is
    // dumped as an operator with that range's number of operands, before the switch is reached.
    if ((opcode >= BINOP_ADD && opcode <= BINOP_MAX) ||
        (opcode >= BINOP_INTDIV && opcode <= BINOP_END)) {
      // The assignment with an operator has the operator's cell too.
      if (opcode == BINOP_ASSIGN_MODIFY || opcode == BINOP_VAL)
        *pos += 2;
      operands(pos, opcode == BINOP_VAL || opcode == BINOP_END ? 1 : 2);
      return;
    }
    if (opcode >= TERNOP_COND && opcode <= TERNOP_SLICE_COUNT) {
      operands(pos, 3);
      return;
    }
    if (opcode >= UNOP_NEG && opcode <= UNOP_RESERVED_83 && opcode != UNOP_MAX &&
        opcode != UNOP_MIN) {
      operands(pos, 1);
      return;
    }
    // The groups of fixed size take their opcode cell, their operand cells and one closing cell.
    // OP_LONG at 5 has its type at 6 and its value at 7, and the next group starts at 9.
    switch (opcode) {
    case OP_LONG:
      print_type_part(cells[start + 1].type, stream);
      print_paged_to(stream, "), value %ld (0x%lx)", static_cast<long>(cells[start + 2].longconst),
                     static_cast<unsigned long>(cells[start + 2].longconst));
      *pos = start + 4;
      return;
    case OP_DOUBLE:
      print_type_part(cells[start + 1].type, stream);
      print_paged_to(stream, "), value %g", static_cast<double>(cells[start + 2].doubleconst));
      *pos = start + 4;
      return;
    case OP_VAR_VALUE:
      fputs_paged("Block @", stream);
      print_host_address(cells[start + 1].block, stream);
      fputs_paged(", symbol @", stream);
      print_host_address(cells[start + 2].symbol, stream);
      print_paged_to(stream, " (%s)", grammar_symbols.print_name(cells[start + 2].symbol));
      *pos = start + 4;
      return;
    case OP_LAST:
      print_paged_to(stream, "History element %ld", static_cast<long>(cells[start + 1].longconst));
      *pos = start + 3;
      return;
    case OP_REGISTER:
      print_paged_to(stream, "Register %ld", static_cast<long>(cells[start + 1].longconst));
      *pos = start + 3;
      return;
    case OP_INTERNALVAR:
      fputs_paged("Internal var @", stream);
      print_host_address(cells[start + 1].variable, stream);
      print_paged_to(stream, " (%s)", convenience_var_name(cells[start + 1].variable));
      *pos = start + 3;
      return;
    case OP_FUNCALL: {
      int nargs = static_cast<int>(cells[start + 1].longconst);
      print_paged_to(stream, "Number of args: %d", nargs);
      *pos = start + 3;
      // One more than the arguments, because the function called is an operand too: a call with
      // two arguments has three.
      operands(pos, nargs + 1);
      return;
    }
    case OP_ARRAY: {
      int low = static_cast<int>(cells[start + 1].longconst);
      int high = static_cast<int>(cells[start + 2].longconst);
      print_paged_to(stream, "Bounds [%d:%d]", low, high);
      *pos = start + 4;
      // Both bounds are included, so [0:2] has three elements.
      operands(pos, high - low + 1);
      return;
    }
    case UNOP_CAST:
    case UNOP_MEMVAL:
      print_type_part(cells[start + 1].type, stream);
      fputs_paged(")", stream);
      *pos = start + 3;
      operands(pos, 1);
      return;
    case OP_TYPE:
      print_type_part(cells[start + 1].type, stream);
      fputs_paged(")", stream);
      *pos = start + 3;
      return;
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      std::string name = name_operand(pos);
      (*pos)++;
      print_paged_to(stream, "Element name: `%s'", name.c_str());
      operands(pos, 1);
      return;
    }
    case OP_SCOPE: {
      print_type_part(cells[start + 1].type, stream);
      fputs_paged(") ", stream);
      *pos = start + 2;
      std::string name = name_operand(pos);
      (*pos)++;
      print_paged_to(stream, "Field name: `%s'", name.c_str());
      return;
    }
    default:
      fputs_paged("Unknown format", stream);
      // Past the group whose layout is known, or the one cell.
      if (const element_opcode_row *row = element_opcode_row_of(opcode)) {
        // The layout has one character for each cell, so its length is the size of the group. With
        // an S or B in it the length does not give the size, and the cursor stays just past the
        // opcode.
        if (std::string(row->layout).find_first_of("SB") == std::string::npos)
          *pos = start + static_cast<int>(std::string(row->layout).size());
      }
      return;
    }
  }
};

}  // namespace

void dump_expression_elements(const parsed_expression *e, ui_file *stream, const char *note)
{
  print_heading(e, stream, note);
  print_paged_to(stream, "\t%5s  %20s  %16s  %s\n", "Index", "Opcode", "Hex Value",
                 "String Value");
  for (int i = 0; i < e->nelts; i++) {
    check_quit();
    // Cells are shown one by one, without regard to groups, so an opcode name also appears beside
    // a cell that holds an operand and means nothing there.
    print_paged_to(stream, "\t%5d  %20s  %016llx  ", i, opcode_name(e->elts[i].opcode),
                   static_cast<unsigned long long>(e->elts[i].longconst));
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&e->elts[i]);
    std::string shown;
    // isprint needs values in the range of unsigned char, hence the type of bytes. They come in
    // the host's memory order: on a little-endian host a cell holding 65 starts with "A", and zero
    // bytes show as dots.
    for (std::size_t k = 0; k < sizeof(expression_cell); k++)
      shown += std::isprint(bytes[k]) ? static_cast<char>(bytes[k]) : '.';
    print_paged_to(stream, "%s\n", shown.c_str());
  }
}

// The cells must be in prefix order by now, since dump reads an opcode before its operands. The
// loop goes on after the first group until no cells are left.
void dump_expression_tree(const parsed_expression *e, ui_file *stream, const char *note)
{
  print_heading(e, stream, note);
  fputs_paged("\n", stream);
  tree_dumper dumper{e, stream};
  int pos = 0;
  while (pos < e->nelts)
    dumper.dump(&pos);
  fputs_paged("\n", stream);
}

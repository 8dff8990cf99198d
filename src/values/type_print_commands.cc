// The commands "whatis" and "ptype": the type of an expression, evaluated
// without side effects, or of a type name, through the language's type
// printer.

#include "cli/command_tables.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/evaluate.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_print.h"
#include "values/values.h"

namespace {

// "type = " and the type of ARGS (the last history value without one),
// SHOW levels of structure bodies deep.
void print_type_of_expression(const char *args, int show)
{
  value_object *v = nullptr;
  if (args != nullptr && *args != '\0') {
    owned_expression expression = parse_whole_expression(args);
    v = evaluate_for_type_only(expression.get());
  } else {
    v = value_history_entry(0);
  }
  print_paged("type = ");
  language_print.print_type(v->type, "", out_stream, show);
  print_paged("\n");
}

void whatis_command(const char *args, int)
{
  print_type_of_expression(args, -1);
}

void ptype_command(const char *args, int)
{
  if (args != nullptr && *args != '\0') {
    owned_expression expression = parse_whole_expression(args);
    if (expression->nelts == 3 && expression->elts[0].opcode == OP_TYPE) {
      print_paged("type = ");
      language_print.print_type(expression->elts[1].type, "", out_stream, 1);
      print_paged("\n");
      return;
    }
  }
  print_type_of_expression(args, 1);
}

}  // namespace

void init_type_print_commands()
{
  register_top_command("whatis", hc_data, whatis_command, "Print data type of expression EXP.");
  register_top_command(
      "ptype", hc_data, ptype_command,
      "Print definition of type TYPE.\n"
      "Argument may be a type name defined by typedef, or \"struct STRUCT-TAG\"\n"
      "or \"class CLASS-NAME\" or \"union UNION-TAG\" or \"enum ENUM-TAG\".\n"
      "The selected stack frame's lexical context is used to look up the name.");
}

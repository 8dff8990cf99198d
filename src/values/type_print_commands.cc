// The commands "whatis" and "ptype": the type of an expression, evaluated
// without side effects, or of a type name, through the language's type
// printer; under "set print object" a class object's run-time type too.
// And the body of "maintenance print type", the raw dump of such a type.

#include "cli/command_tables.h"
#include "cli/maint.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/builtin_types.h"
#include "values/cxx_abi.h"
#include "values/evaluate.h"
#include "values/print_settings.h"
#include "values/types.h"
#include "values/value_object.h"
#include "values/value_operations.h"
#include "values/value_print.h"
#include "values/values.h"

namespace {

// The type an expression of one OP_TYPE group names, or null.
type *type_of_type_expression(const parsed_expression *expression)
{
  if (expression->nelts == 3 && expression->elts[0].opcode == OP_TYPE)
    return expression->elts[1].type;
  return nullptr;
}

// The run-time type of the class object V is or leads to, as a pointer
// or reference when V is one; null when there is none to tell.
type *run_time_type_of(value_object *v, int *full)
{
  type *t = resolve_typedef(v->type);
  int top = 0;
  int using_enc = 0;
  if (type_code(t) == TYPE_CODE_PTR || type_code(t) == TYPE_CODE_REF) {
    type *target = type_target(t);
    if (target == nullptr || type_code(resolve_typedef(target)) != TYPE_CODE_STRUCT)
      return nullptr;
    type *found = type_code(t) == TYPE_CODE_PTR
                      ? rtti_target_type_of_pointer(v, full, &top, &using_enc)
                      : cxx_runtime_type(follow_reference(v), full, &top, &using_enc);
    if (found == nullptr)
      return nullptr;
    return type_code(t) == TYPE_CODE_PTR ? pointer_type_to(found) : reference_type_to(found);
  }
  if (type_code(t) == TYPE_CODE_STRUCT)
    return cxx_runtime_type(v, full, &top, &using_enc);
  return nullptr;
}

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
  int full = 0;
  type *real_type = print_object ? run_time_type_of(v, &full) : nullptr;
  print_paged("type = ");
  if (real_type != nullptr) {
    print_paged("/* real type = ");
    language_print.print_type(real_type, "", out_stream, -1);
    if (!full)
      print_paged(" (incomplete object)");
    print_paged(" */\n");
  }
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
    if (type *t = type_of_type_expression(expression.get())) {
      print_paged("type = ");
      language_print.print_type(t, "", out_stream, 1);
      print_paged("\n");
      return;
    }
  }
  print_type_of_expression(args, 1);
}

void maintenance_print_type_body(const char *args)
{
  if (args == nullptr || *args == '\0')
    return;
  owned_expression expression = parse_whole_expression(args);
  type *t = type_of_type_expression(expression.get());
  if (t == nullptr)
    t = evaluate_for_type_only(expression.get())->type;
  dump_type_tree(t, 0);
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
  maint_hooks.print_type = maintenance_print_type_body;
}

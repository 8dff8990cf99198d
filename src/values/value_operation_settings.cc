// Registration of the settings of value operations and calls into the
// program; the operations read their variables.

#include "values/value_operation_settings.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "values/values.h"

// Holds three on/off switches and registers a set and a show command for each of them. The table
// ties each command name to the address of its variable, and one loop registers the rows, so a new
// switch needs only a variable and a row. The initial values here are the defaults.
int overload_resolution = 1;
// The help text below states the defaults of this switch and the next in words, so a changed
// initial value needs a changed text.
int unwind_on_signal = 0;
int coerce_float_to_double = 1;

namespace {

// The variable is held by address, so it must exist for the whole run of the program.
struct operation_setting {
  const char *name;
  command_help_class help_class;
  int *variable;
  const char *doc;
};

constexpr operation_setting operation_settings[] = {
    {"overload-resolution", hc_support, &overload_resolution,
     "Set overload resolution in evaluating C++ functions."},
    {"unwindonsignal", hc_none, &unwind_on_signal,
     "Set unwinding of stack if a signal is received while in a call dummy.\n"
     "The unwindonsignal lets the user determine what wyr should do if a signal\n"
     "is received while in a function called from wyr (call dummy).  If set, wyr\n"
     "unwinds the stack and restore the context to what as it was before the call.\n"
     "The default is to stop in the frame where the signal was received."},
    {"coerce-float-to-double", hc_obscure, &coerce_float_to_double,
     "Set coercion of floats to doubles when calling functions\n"
     "Variables of type float should generally be converted to doubles before\n"
     "calling an unprototyped function, and left alone when calling a prototyped\n"
     "function.  However, some older debug info formats do not provide enough\n"
     "information to determine that a function is prototyped.  If this flag is\n"
     "set, WYR will perform the conversion for a function it considers\n"
     "unprototyped.\n"
     "The default is to perform the conversion.\n"},
};

}  // namespace

void init_value_operation_settings()
{
  command_roots &roots = command_list_roots;
  for (const operation_setting &s : operation_settings) {
    // The set command is registered first because the show command is made from the element it
    // returns.
    command_list_element *set =
        register_set_command(s.name, s.help_class, var_on_off, s.variable, s.doc, &roots.set_list);
    add_show_from_set(set, &roots.show_list);
  }
}

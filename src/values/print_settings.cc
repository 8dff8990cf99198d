// The settings every value printer reads: "set print" and "show print"
// with their subcommands, and the input and output radices with "set
// radix" and "show radix".  A radix that is refused leaves the one in
// force, and its show twin still shows that one.

#include "values/print_settings.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "values/evaluate.h"
#include "values/expression.h"
#include "values/value_object.h"
#include "values/values.h"

// Holds the variables that decide how values are printed and registers the commands that change
// and show them. The rows of print_setting_rows are bound straight to their variables. The radices
// take two steps: "set input-radix" and "set output-radix" store what was typed in a separate
// variable, then a setter checks it and copies it to the radix in force, or puts the old one back.
// "set radix" goes through the same two checks, so a refusal there also leaves typed and effective
// values in step.
unsigned print_elements_limit = 200;
int print_null_stop = 0;
unsigned repeat_threshold = 10;
int pretty_structs = 0;
int print_unions = 1;
int pretty_arrays = 0;
int print_addresses = 1;
int print_static_members = 1;
int print_vtbl = 0;
int print_object = 0;
unsigned output_radix = 10;
int output_format_letter = 0;
int inspect_mode = 0;

namespace {

command_roots &roots = command_list_roots;

// The radices as the user typed them; the ones in force are input_radix
// and output_radix.
unsigned typed_input_radix = 10;
unsigned typed_output_radix = 10;

struct print_setting_row {
  const char *name;
  setting_var_kind kind;
  // Untyped, so kind must match what it points to: var_on_off goes with an int and
  // var_unsigned_or_unlimited with an unsigned.
  void *variable;
  command_help_class help_class;
  const char *doc;
};

const print_setting_row print_setting_rows[] = {
    {"elements", var_unsigned_or_unlimited, &print_elements_limit, hc_none,
     "Set limit on string chars or array elements to print.\n"
     "\"set print elements 0\" causes there to be no limit."},
    {"null-stop", var_on_off, &print_null_stop, hc_none,
     "Set printing of char arrays to stop at first null char."},
    {"repeats", var_unsigned_or_unlimited, &repeat_threshold, hc_none,
     "Set threshold for repeated print elements.\n"
     "\"set print repeats 0\" causes all elements to be individually printed."},
    {"pretty", var_on_off, &pretty_structs, hc_support, "Set prettyprinting of structures."},
    {"union", var_on_off, &print_unions, hc_support,
     "Set printing of unions interior to structures."},
    {"array", var_on_off, &pretty_arrays, hc_support, "Set prettyprinting of arrays."},
    {"address", var_on_off, &print_addresses, hc_support, "Set printing of addresses."},
};

// Applies RADIX as the input radix, or refuses it and keeps the old one.
void apply_input_radix(unsigned radix, int from_tty)
{
  // Only 0 and 1 are refused. By then "set input-radix" has already overwritten typed_input_radix,
  // so it is restored before report_error, which does not return: after typing 1 with 10 in force,
  // the show command gives 10 again.
  if (radix < 2) {
    typed_input_radix = static_cast<unsigned>(input_radix);
    report_error("Nonsense input radix ``decimal %u''; input radix unchanged.", radix);
  }
  // "set radix" passes its number without going through the typed variable, so it is stored here
  // as well to keep the show command right.
  typed_input_radix = radix;
  input_radix = static_cast<int>(radix);
  if (from_tty)
    print_paged("Input radix now set to decimal %u, hex %x, octal %o.\n", radix, radix, radix);
}

void apply_output_radix(unsigned radix, int from_tty)
{
  // Only 16, 10 and 8 are supported, and 10 needs no format letter. Another radix changes neither
  // the letter nor output_radix, so the two stay matched.
  switch (radix) {
  case 16:
    output_format_letter = 'x';
    break;
  case 10:
    output_format_letter = 0;
    break;
  case 8:
    output_format_letter = 'o';
    break;
  default:
    typed_output_radix = output_radix;
    report_error("Unsupported output radix ``decimal %u''; output radix unchanged.", radix);
  }
  typed_output_radix = radix;
  output_radix = radix;
  if (from_tty)
    print_paged("Output radix now set to decimal %u, hex %x, octal %o.\n", radix, radix, radix);
}

void set_input_radix(const char *, int from_tty, command_list_element *)
{
  apply_input_radix(typed_input_radix, from_tty);
}

void set_output_radix(const char *, int from_tty, command_list_element *)
{
  apply_output_radix(typed_output_radix, from_tty);
}

void set_radix_command(const char *args, int from_tty)
{
  const unsigned radix =
      args != nullptr && *args != '\0' ? static_cast<unsigned>(eval_text_as_integer(args)) : 10;
  // The output radix goes first because its check is the stricter one: "set radix 7" is refused
  // here and the input radix stays untouched, whereas in the other order it would already be 7.
  // The 0 silences the two separate messages in favour of the joint one below.
  apply_output_radix(radix, 0);
  apply_input_radix(radix, 0);
  if (from_tty)
    print_paged("Input and output radices now set to decimal %u, hex %x, octal %o.\n", radix,
                radix, radix);
}

void show_radix_command(const char *, int from_tty)
{
  if (!from_tty)
    return;
  const unsigned in = static_cast<unsigned>(input_radix);
  // Equal radices are reported in one line. input_radix is converted first so that both sides of
  // the comparison are unsigned.
  if (in == output_radix) {
    print_paged("Input and output radices set to decimal %u, hex %x, octal %o.\n", in, in, in);
    return;
  }
  print_paged("Input radix set to decimal %u, hex %x, octal %o.\n", in, in, in);
  print_paged("Output radix set to decimal %u, hex %x, octal %o.\n", output_radix, output_radix,
              output_radix);
}

void set_print_command(const char *, int)
{
  print_raw("\"set print\" must be followed by the name of a print subcommand.\n");
  list_commands_of_class(roots.set_print_list, "set print ", hc_none, out_stream);
}

void show_print_command(const char *, int from_tty)
{
  list_all_settings(roots.show_print_list, from_tty, "");
}

}  // namespace

void init_print_settings()
{
  register_prefix_command("print", hc_none, set_print_command,
                          "Generic command for setting how things print.", &roots.set_print_list,
                          "set print ", 0, &roots.set_list);
  // p and pr are aliases inside the set list, and again in the show list below, separate from the
  // top-level p.
  register_alias("p", "print", hc_none, 1, &roots.set_list);
  register_alias("pr", "print", hc_none, 1, &roots.set_list);
  register_prefix_command("print", hc_none, show_print_command,
                          "Generic command for showing print settings.", &roots.show_print_list,
                          "show print ", 0, &roots.show_list);
  register_alias("p", "print", hc_none, 1, &roots.show_list);
  register_alias("pr", "print", hc_none, 1, &roots.show_list);

  // A further setting of this simple sort needs only a row in the table; its show command is made
  // from the set command here.
  for (const print_setting_row &row : print_setting_rows)
    add_show_from_set(register_set_command(row.name, row.help_class, row.kind, row.variable,
                                           row.doc, &roots.set_print_list),
                      &roots.show_print_list);

  command_list_element *set = nullptr;
  // Bound to the typed variable and a setter, not to input_radix itself, so an unusable number can
  // be refused before it takes effect.
  register_set_show_pair_full("input-radix", hc_support, var_plain_uint, &typed_input_radix,
                              "Set default input radix for entering numbers.",
                              "Show default input radix for entering numbers.", set_input_radix,
                              nullptr, &roots.set_list, &roots.show_list, &set, nullptr);
  register_set_show_pair_full("output-radix", hc_support, var_plain_uint, &typed_output_radix,
                              "Set default output radix for printing of values.",
                              "Show default output radix for printing of values.",
                              set_output_radix, nullptr, &roots.set_list, &roots.show_list, &set,
                              nullptr);
  // radix is a plain command in both lists rather than a setting, since it covers two variables at
  // once.
  register_command("radix", hc_support, set_radix_command,
                   "Set default input and output number radices.\n"
                   "Use 'set input-radix' or 'set output-radix' to independently set each.\n"
                   "Without an argument, sets both radices back to the default value of 10.",
                   &roots.set_list);
  register_command("radix", hc_support, show_radix_command,
                   "Show the default input and output number radices.\n"
                   "Use 'show input-radix' or 'show output-radix' to independently show each.",
                   &roots.show_list);
}

// The "macro" commands and "info macro": expanding the macros of an
// expression, and showing where a macro is defined, at the program's
// current place.  The commands that would edit the user's own macros exist
// but are not written yet; their dictionary is made empty.

#include "symtab/macro_table.h"

#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/checked_memory.h"
#include "symtab/symtab.h"

namespace {

// Head of the list of "macro" subcommands. init_macro_commands hands its address to every
// registration of a subcommand, and macro_command walks the same list to print the help.
command_list_element *macro_list;
macro_dictionary *user_macros;

// Shared by the commands that need a place in the program: "macro expand" prints it as ordinary
// output, while "info macro" raises it as an error.
const char no_macro_information[] = "WYR has no preprocessor macro information for that code.";

// True for a null argument as well as for "", so the commands below can test their argument before
// anything reads through it.
bool empty(const char *text)
{
  return text == nullptr || *text == '\0';
}

void print_macro_position(ui_file *stream, macro_source *source, int line)
{
  print_paged_to(stream, "%s:%d\n", source->file_name, line);
  for (; source->includer != nullptr; source = source->includer)
    print_paged_to(stream, "  included at %s:%d\n", source->includer->file_name,
             source->include_line);
}

// Runs for "macro" with no subcommand and lists what macro_list holds.
void macro_command(const char *, int)
{
  print_raw("\"macro\" must be followed by the name of a macro command.\n");
  list_commands_of_class(macro_list, "macro ", hc_none, out_stream);
}

// Expands the text as macros stand at the default position and prints the result on one line after
// "expands to: ".
void macro_expand_cmd(const char *text, int)
{
  if (empty(text))
    report_error("You must follow the `macro expand' command with the expression you\n"
                 "want to expand.");
  // The position is owned here and null when there is no macro information. It must outlive the
  // expansion, because expand_macros_fully passes the raw pointer back to lookup_macro_at_position
  // for each name it looks up.
  unique_malloc_ptr<macro_position> position(default_macro_position());
  if (position == nullptr) {
    print_paged("%s\n", no_macro_information);
    return;
  }
  unique_malloc_ptr<char> expansion(
      expand_macros_fully(text, lookup_macro_at_position, position.get()));
  print_paged("expands to: ");
  fputs_paged(expansion.get(), out_stream);
  print_paged("\n");
}

void macro_expand_once_cmd(const char *text, int)
{
  if (empty(text))
    report_error("You must follow the `macro expand-once' command with the expression\n"
                 "you want to expand.");
  unique_malloc_ptr<macro_position> position(default_macro_position());
  if (position == nullptr) {
    print_paged("%s\n", no_macro_information);
    return;
  }
  expand_macros_once(text, lookup_macro_at_position, position.get());
}

// Looks the name up at the default position and prints where it was defined, then the definition
// rebuilt as a #define line. For MAX with parameters a and b that line starts "#define MAX(a, b)
// ".
void info_macro_cmd(const char *name, int)
{
  if (empty(name))
    report_error("You must follow the `info macro' command with the name of the macro\n"
                 "whose definition you want to see.");
  unique_malloc_ptr<macro_position> position(default_macro_position());
  if (position == nullptr)
    report_error("%s", no_macro_information);

  macro_body *body = lookup_macro_body(position->source, position->line, name);
  if (body == nullptr) {
    // An unknown name is an answer rather than an error, so the place that was searched is printed
    // with it.
    print_paged("The symbol `%s' has no definition as a C/C++ preprocessor macro\nat ", name);
    print_macro_position(out_stream, position->source, position->line);
    return;
  }
  // Filled in by macro_definition_position: the line belongs to the file returned in WHERE, which
  // may differ from the file of the current position.
  int line = 0;
  macro_source *where = macro_definition_position(position->source, position->line, name, &line);
  print_paged("Defined at ");
  print_macro_position(out_stream, where, line);
  print_paged("#define %s", name);
  // Only function-like macros have parentheses, and they are printed even for zero parameters, as
  // "NAME()". No blank may come before the "(", since in C that would turn the line into the
  // definition of an object-like macro.
  if (body->kind == macro_function_like) {
    print_paged("(");
    for (int i = 0; i < body->param_count; ++i)
      print_paged("%s%s", i == 0 ? "" : ", ", body->param_names[i]);
    print_paged(")");
  }
  print_paged(" %s\n", body->replacement_list);
}

void not_implemented_cmd(const char *, int)
{
  report_error("Command not implemented yet.");
}

}  // namespace

// Registers the "macro" prefix, its subcommands and "info macro". The prefix is tied to the
// address of macro_list, so subcommands added to the list afterwards are found under it.
void init_macro_commands()
{
  macro_list = nullptr;
  register_prefix_command("macro", hc_status, macro_command,
                          "Prefix for commands dealing with C preprocessor macros.", &macro_list,
                          "macro ", 0, &command_list_roots.top_list);
  struct subcommand {
    const char *name;
    const char *alias;
    plain_command_fn fn;
    const char *doc;
  };
  static const subcommand subcommands[] = {
      {"expand", "exp", macro_expand_cmd,
       "Fully expand any C/C++ preprocessor macro invocations in EXPRESSION.\n"
       "Show the expanded expression."},
      {"expand-once", "exp1", macro_expand_once_cmd,
       "Expand C/C++ preprocessor macro invocations appearing directly in EXPRESSION.\n"
       "Show the expanded expression.\n"
       "\n"
       "This command differs from `macro expand' in that it only expands macro\n"
       "invocations that appear directly in EXPRESSION; if expanding a macro\n"
       "introduces further macro invocations, those are left unexpanded."},
      {"define", nullptr, not_implemented_cmd,
       "Define a new C/C++ preprocessor macro.\n"
       "`macro define DEFINITION' is equivalent to the C/C++\n"
       "preprocessor directive `#define DEFINITION'."},
      {"undef", nullptr, not_implemented_cmd,
       "Remove the definition of the C/C++ preprocessor macro with the given name."},
      {"list", nullptr, not_implemented_cmd, "List all the macros defined using the `macro define' command."},
  };
  for (const subcommand &row : subcommands) {
    register_command(row.name, hc_none, row.fn, row.doc, &macro_list);
    // The alias refers to its command by name within the same list, so the command is registered
    // first. Rows with a null alias have only their full name.
    if (row.alias != nullptr)
      register_alias(row.alias, row.name, hc_none, 1, &macro_list);
  }
  register_info_command("macro", info_macro_cmd,
                        "Show the definition of MACRO, and its source location.");
  // An existing dictionary is kept if this runs again.
  if (user_macros == nullptr)
    user_macros = new_macro_dictionary(nullptr, nullptr);
}

// The "maintenance" family's registration and its small commands: the
// prefixes, forcing an internal problem or a core dump, demangling a name,
// the table dumps of "maintenance print", and the "watchdog" and "profile"
// settings.

#include "cli/maint.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "support/demangle.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// One constant table ties each command's name to its function, help text and list, and
// init_maintenance_commands walks it to fill the lists in command_list_roots. A prefix typed alone
// runs its own function, which shows what can follow it. The dump commands reach the symbol tables
// and the architecture vector through maint_hooks, whose entries start as do-nothing functions
// until a subsystem installs its own. The two variables here are the storage behind settings:
// registration hands out their addresses, and the settings code writes through them.
int maintenance_profile = 0;
// Zero, the starting value, means waiting for a target without limit; a non-zero value is the
// timeout.
int watchdog_seconds = 0;


namespace {

// Being a constant reference, this lets the table below hold addresses such as &roots.top_list as
// constants, so the table is ready before any start-up code runs, whatever the order of
// initialisation between files.
constexpr command_roots &roots = command_list_roots;

// Runs when "maintenance" is typed without a subcommand. The second argument of the listing is the
// text put before each name, so it ends in a blank and must agree with the sub_prefix of the same
// row in the table.
void maintenance_command(const char * /*args*/, int /*from_tty*/)
{
  print_raw("\"maintenance\" must be followed by the name of a maintenance command.\n");
  list_commands_of_class(roots.maintenance_list, "maintenance ", hc_none, out_stream);
}

void maintenance_info_command(const char * /*args*/, int /*from_tty*/)
{
  print_paged("\"maintenance info\" must be followed by the name of an info command.\n");
  list_commands_of_class(roots.maintenance_info_list, "maintenance info ", hc_none, out_stream);
}

void maintenance_print_command(const char * /*args*/, int /*from_tty*/)
{
  print_paged("\"maintenance print\" must be followed by the name of a print command.\n");
  list_commands_of_class(roots.maintenance_print_list, "maintenance print ", hc_none,
                         out_stream);
}

void maintenance_set_command(const char * /*args*/, int /*from_tty*/)
{
  print_paged("\"maintenance set\" must be followed by the name of a set command.\n");
  list_commands_of_class(roots.maintenance_set_list, "maintenance set ", hc_none, out_stream);
}

void maintenance_show_command(const char * /*args*/, int from_tty)
{
  // Unlike the other prefixes, this one alone is a complete request: it answers with the settings
  // themselves instead of asking for a subcommand.
  list_all_settings(roots.maintenance_show_list, from_tty, "");
}

void maintenance_dump_me(const char * /*args*/, int /*from_tty*/)
{
  if (ask_yes_no("Should WYR dump core? ")) {
    // The default action has to be back in place before the signal is sent. With a handler
    // installed or SIGQUIT ignored, the process would carry on instead of ending; whether a core
    // file is then written still depends on the system's core size limit.
    std::signal(SIGQUIT, SIG_DFL);
    kill(getpid(), SIGQUIT);
  }
}

// The source position both internal problems claim, so that reports of
// this command are recognisable.
constexpr const char *problem_source = "maint";

void maintenance_internal_error(const char *args, int /*from_tty*/)
{
  // The user's text goes in as an argument of "%s", not as the format, so a "%d" typed in the
  // message is printed as it stands. Without an argument the message is empty, since a null must
  // not reach "%s".
  report_internal_error(problem_source, 121, "%s", args ? args : "");
}

void maintenance_internal_warning(const char *args, int /*from_tty*/)
{
  report_internal_warning(problem_source, 132, "%s", args ? args : "");
}

void maintenance_demangle(const char *args, int /*from_tty*/)
{
  if (!args || !*args) {
    print_paged("\"maintenance demangle\" takes an argument to demangle.\n");
    return;
  }
  // The demangler returns malloc'd text or null. The pointer frees it with std::free, also when
  // printing is left early by an error; null means the name could not be demangled, and the user
  // then sees the name as typed.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      demangle_name(args, demangle_params | demangle_ansi), std::free);
  if (demangled)
    print_paged("%s\n", demangled.get());
  else
    print_raw("Can't demangle \"%s\"\n", args);
}

void maintenance_print_type(const char *args, int /*from_tty*/)
{
  // ARGS is passed on unchecked, null included when nothing was typed, so an installed operation
  // has to handle that itself. The hook needs no null test, because it starts as an empty
  // function; the same holds for the other dumps below.
  maint_hooks.print_type(args);
}

void maintenance_print_symbols(const char *args, int /*from_tty*/)
{
  maint_hooks.print_symbols(args);
}

void maintenance_print_msymbols(const char *args, int /*from_tty*/)
{
  maint_hooks.print_msymbols(args);
}

void maintenance_print_psymbols(const char *args, int /*from_tty*/)
{
  maint_hooks.print_psymbols(args);
}

void maintenance_print_objfiles(const char * /*args*/, int /*from_tty*/)
{
  maint_hooks.print_objfiles();
}

void maintenance_print_statistics(const char * /*args*/, int /*from_tty*/)
{
  maint_hooks.print_statistics();
}

void maintenance_print_architecture(const char *args, int /*from_tty*/)
{
  // Only a null ARGS selects the terminal's stream. Anything else is taken whole as one file name,
  // blanks included.
  if (!args) {
    maint_hooks.print_architecture(out_stream);
    return;
  }
  // Mode "w" empties a file that already exists, before the dump starts.
  ui_file *file = open_stdio_stream(args, "w");
  if (!file)
    error_with_errno("maintenance print architecture");
  // Deletes the stream when the function is left, whether the dump returns or raises an error. It
  // is built after the null test, so it holds an open stream, and it must not be used for
  // out_stream, which belongs to the whole program.
  struct stream_closer {
    ui_file *stream;
    ~stream_closer() { delete_stream(stream); }
  } closer{file};
  maint_hooks.print_architecture(file);
}

void maintenance_check_symtabs(const char * /*args*/, int /*from_tty*/)
{
  maint_hooks.check_symtabs();
}

// The value is stored before the hook runs, so "maintenance show profile"
// reports what the user asked for.
void on_set_profile(const char * /*args*/, int /*from_tty*/, command_list_element * /*c*/)
{
  // The new value is not looked at, so "off" ends in this error just as "on" does. After
  // "maintenance set profile on" the user sees the error and maintenance_profile is nevertheless
  // 1.
  report_error("Profiling support is not available on this system.");
}

// One command to register. sub_list and sub_prefix go together: both are set for a prefix and both
// are null for a plain command, and the registration loop tests sub_list alone.
struct maintenance_command_row {
  const char *name;
  // For a prefix, the function that runs when no subcommand follows.
  plain_command_fn function;
  const char *doc;
  // The head of the list the command is added to, by address, because the list is still empty when
  // the table is built.
  command_list_element **list;
  command_list_element **sub_list;  // a prefix's own list; null for a plain command
  // The full words leading to the sub-list with a closing blank, as in "maintenance print ".
  const char *sub_prefix;
};

// The flag words here are only help text. Matching goes by kaz_section_flag_names, so a flag added
// there has to be added here by hand.
const char info_sections_doc[] =
    "List the KAZ sections of the exec and core files. \n"
    "Arguments may be any combination of:\n"
    "\t[one or more section names]\n"
    "\tALLOC LOAD RELOC READONLY CODE DATA ROM CONSTRUCTOR\n"
    "\tHAS_CONTENTS NEVER_LOAD COFF_SHARED_LIBRARY IS_COMMON\n"
    "Sections matching any argument will be listed (no argument\n"
    "implies all sections).  In addition, the special argument\n"
    "\tALLOBJ\n"
    "lists all sections from all object files, including shared libraries.";

// In registration order: a prefix comes before the commands of its list.
const maintenance_command_row maintenance_commands[] = {
    {"maintenance", maintenance_command, "Commands that examine and exercise WYR's own machinery.",
     &roots.top_list, &roots.maintenance_list, "maintenance "},
    {"info", maintenance_info_command, "Show WYR's internal view of the files being debugged.",
     &roots.maintenance_list, &roots.maintenance_info_list, "maintenance info "},
    {"sections", maintenance_info_sections, info_sections_doc, &roots.maintenance_info_list,
     nullptr, nullptr},
    {"print", maintenance_print_command, "Print WYR's internal tables.",
     &roots.maintenance_list, &roots.maintenance_print_list, "maintenance print "},
    {"set", maintenance_set_command, "Set a variable of WYR's own machinery.",
     &roots.maintenance_list, &roots.maintenance_set_list, "maintenance set "},
    {"show", maintenance_show_command, "Show the variables of WYR's own machinery.",
     &roots.maintenance_list, &roots.maintenance_show_list, "maintenance show "},
    {"dump-me", maintenance_dump_me, "Make WYR end itself with SIGQUIT and leave a core file.",
     &roots.maintenance_list, nullptr, nullptr},
    {"internal-error", maintenance_internal_error,
     "Report an internal error with the argument as its message.", &roots.maintenance_list,
     nullptr, nullptr},
    {"internal-warning", maintenance_internal_warning,
     "Report an internal warning with the argument as its message.", &roots.maintenance_list,
     nullptr, nullptr},
    {"demangle", maintenance_demangle, "Print the source form of a mangled link name.",
     &roots.maintenance_list, nullptr, nullptr},
    {"time", maintenance_time_display,
     "Print the time each command takes while the argument is non-zero.",
     &roots.maintenance_list, nullptr, nullptr},
    {"space", maintenance_space_display,
     "Print the memory each command takes while the argument is non-zero.",
     &roots.maintenance_list, nullptr, nullptr},
    {"type", maintenance_print_type, "Print the raw type chain of an expression's type.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"symbols", maintenance_print_symbols, "Write the full symbol tables to a file.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"msymbols", maintenance_print_msymbols, "Write the minimal symbol tables to a file.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"psymbols", maintenance_print_psymbols, "Write the partial symbol tables to a file.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"objfiles", maintenance_print_objfiles, "Print every loaded object file.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"statistics", maintenance_print_statistics,
     "Print the sizes of the symbol tables and their byte caches.",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"architecture", maintenance_print_architecture,
     "Print the current architecture vector (to a file when one is named).",
     &roots.maintenance_print_list, nullptr, nullptr},
    {"check-symtabs", maintenance_check_symtabs,
     "Check that the partial and full symbol tables agree.", &roots.maintenance_list, nullptr,
     nullptr},
    {"translate-address", maintenance_translate_address,
     "Print the minimal symbol at an address (optionally within a section).",
     &roots.maintenance_list, nullptr, nullptr},
    {"deprecate", maintenance_deprecate,
     "Mark a command deprecated (a \"replacement\" in double quotes may follow).",
     &roots.maintenance_list, nullptr, nullptr},
    {"undeprecate", maintenance_undeprecate, "Clear a command's deprecation.",
     &roots.maintenance_list, nullptr, nullptr},
};

}  // namespace

void init_maintenance_commands()
{
  for (const maintenance_command_row &row : maintenance_commands) {
    // A sub-list makes the row a prefix. "print" is entered in maintenance_list with
    // maintenance_print_list as its own list; the later row "type" is entered in that second list,
    // which gives "maintenance print type".
    if (row.sub_list)
      register_prefix_command(row.name, hc_internals, row.function, row.doc, row.sub_list,
                              row.sub_prefix, 0, row.list);
    else
      register_command(row.name, hc_internals, row.function, row.doc, row.list);
  }
  // The aliases give their targets by name, so they come after the loop that registers
  // "maintenance" and "info". "mt i" then stands for "maintenance info".
  register_top_alias("mt", "maintenance", hc_internals, 1);
  register_alias("i", "info", hc_internals, 1, &roots.maintenance_list);

  // This setting goes into the general set and show lists, not the maintenance ones, so the user
  // types "set watchdog 10".
  command_list_element *watchdog = register_set_command(
      "watchdog", hc_internals, var_plain_uint, &watchdog_seconds,
      "Set watchdog timer.\n"
      "When non-zero, this timeout is used instead of waiting forever for a target to\n"
      "finish a low-level step or continue operation.  If the specified amount of time\n"
      "passes without a response from the target, an error occurs.",
      &roots.set_list);
  // The show command is derived from the set command's element, so both work on the same variable
  // and help text.
  add_show_from_set(watchdog, &roots.show_list);

  // on_set_profile is the hook of the set side; the show side has none and just reports
  // maintenance_profile.
  register_set_show_on_off("profile", hc_internals, &maintenance_profile,
                           "Set internal profiling.\nWhen enabled WYR is profiled.",
                           "Show internal profiling.\n", on_set_profile, nullptr,
                           &roots.maintenance_set_list, &roots.maintenance_show_list);
}

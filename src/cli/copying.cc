// The terms under which wyr is distributed: "show copying" prints all of
// them, "show warranty" the part that disclaims any warranty.  Both are
// also info sub-commands.

#include "cli/builtin_commands.h"
#include "cli/cli.h"
#include "cli/command_tables.h"

#include "core/pager.h"
#include "core/ui_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Prints the distribution terms from a single table of lines, either whole or from the warranty
// heading to the end. Both commands hand a range of that table to one printing routine, and each
// is registered under show and under info with the same handler and help text. The heading is a
// named constant because it serves both as a table entry and as the text searched for, so the two
// can't drift apart.
constexpr const char *no_warranty_heading = "                             NO WARRANTY";

// One entry per output line, without its newline; an empty string gives a blank line. Order
// matters: whatever stands after the warranty heading is printed by both commands, and whatever
// stands before it only by the full listing.
constexpr const char *distribution_terms[] = {
    "                      WYR TERMS OF DISTRIBUTION",
    "",
    "These terms cover every copy of wyr, in source or in compiled form, and",
    "every work made from it or from any part of it.",
    "",
    "  1. You may run wyr for any purpose, read its source to learn how it",
    "     works, and change it to suit yourself.",
    "",
    "  2. You may make copies of wyr and pass them on, with or without a",
    "     charge, as long as every copy carries the copyright notice, these",
    "     terms and the statement that there is no warranty, all unaltered.",
    "",
    "  3. You may pass on a changed wyr, or a work that holds any part of",
    "     it, under these same terms, as long as the changed files say what",
    "     was changed and when, and whoever receives it can also obtain the",
    "     full source from which it was built.",
    "",
    "  4. You may not add conditions that take any of these freedoms away",
    "     from the people who receive copies from you.  Each of them holds",
    "     these freedoms from the wyr developers directly.",
    "",
    "  5. If you cannot meet these conditions you may not pass wyr on.  You",
    "     keep the freedom to run it and to change it for your own use.",
    "",
    no_warranty_heading,
    "",
    "  6. Wyr comes as it is, with no warranty of any kind, stated or",
    "     implied, not even that it is fit for any particular purpose.  The",
    "     whole risk of using it is yours; should it prove faulty, the cost",
    "     of whatever repair it needs is yours as well.",
    "",
    "  7. Neither the wyr developers nor anyone who changes or passes on wyr",
    "     as these terms allow is liable to you for any loss or damage that",
    "     comes from using wyr or from being unable to use it, even when told",
    "     beforehand that such loss could arise.",
    "",
    "                   END OF THE TERMS OF DISTRIBUTION",
};

// Prints the half-open range from FIRST up to but not including LAST, so equal pointers print
// nothing.
void print_terms(const char *const *first, const char *const *last)
{
  // Held for the whole loop, so the scope covers every line printed and ends on return.
  quit_at_once_scope interruptible;
  for (; first != last; ++first) {
    fputs_paged(*first, out_stream);
    fputs_paged("\n", out_stream);
  }
}

// Passes the whole table, so the warranty part is included here as well.
void show_copying_command(const char * /*args*/, int /*from_tty*/)
{
  print_terms(std::begin(distribution_terms), std::end(distribution_terms));
}

void show_warranty_command(const char * /*args*/, int /*from_tty*/)
{
  // Compares the text, not the pointers, so the match does not depend on how the compiler stores
  // equal literals. The heading must remain a table entry: without a match the range would be
  // empty and nothing would be printed.
  const char *const *heading =
      std::find_if(std::begin(distribution_terms), std::end(distribution_terms),
                   [](const char *line) { return std::strcmp(line, no_warranty_heading) == 0; });
  print_terms(heading, std::end(distribution_terms));
}

}  // namespace

void init_copying_commands()
{
  // Static storage keeps both help texts valid after this function returns, and each text serves
  // two registrations.
  static const char copying_doc[] = "Conditions for redistributing copies of WYR.";
  static const char warranty_doc[] = "Various kinds of warranty you do not have.";
  register_command("copying", hc_none, show_copying_command, copying_doc,
                   &command_list_roots.show_list);
  register_command("warranty", hc_none, show_warranty_command, warranty_doc,
                   &command_list_roots.show_list);
  register_info_command("copying", show_copying_command, copying_doc);
  register_info_command("warranty", show_warranty_command, warranty_doc);
}

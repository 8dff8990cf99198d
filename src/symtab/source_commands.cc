// The source commands: list, directory and show directories, info source,
// info line, the forward and reverse searches, and the listsize setting.

#include "symtab/source_files.h"

#include "cli/cli.h"
#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/annotate.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "symtab/current_source.h"
#include "symtab/location_specs.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"
#include "values/builtin_types.h"
#include "values/print_commands.h"
#include "values/value_object.h"

#include <regex.h>
#include <string>
#include <unistd.h>

namespace {

// Turns the user's source commands into calls on the line printing code. The commands share a
// position, listing_first_line, listing_last_line and current_source_line, which
// print_source_line_range moves as it prints: a bare list goes on from it, "list -" goes back, and
// a search starts beside the last listed line. Ranges passed to the printer are half-open, so an
// inclusive end needs one added. An unlimited list size becomes the largest int here, which lets
// the commands do signed arithmetic on it.
int list_size()
{
  return lines_to_list == 0xFFFFFFFFu ? 0x7FFFFFFF : static_cast<int>(lines_to_list);
}

void list_lines(symtab *s, int first, int count)
{
  long long stop = static_cast<long long>(first) + count;
  print_source_line_range(s, first, stop > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(stop), 0);
}

}  // namespace

// The bare, "+" and "-" forms return early. Otherwise up to two locations are read around a comma,
// and both are checked before a line is printed.
void list_source_command(const char *args, int from_tty)
{
  int size = list_size();
  if (args == nullptr || *args == '\0' || (args[0] == '+' && args[1] == '\0')) {
    symtab *s = ensure_current_source_symtab();
    // Printing leaves current_source_line just after the last line shown, so repeating the command
    // walks forward through the file.
    list_lines(s, current_source_line, size);
    return;
  }
  if (args[0] == '-' && args[1] == '\0') {
    symtab *s = ensure_current_source_symtab();
    if (listing_first_line <= 1)
      report_error("Already at the start of %s.", s->filename);
    int first = listing_first_line - size > 1 ? listing_first_line - size : 1;
    print_source_line_range(s, first, listing_first_line, 0);
    return;
  }
  if (args[0] == '+' || args[0] == '-')
    ensure_current_source_symtab();
  if (!any_symtabs_loaded() && !any_psymtabs_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  const char *p = args;
  line_location first;
  clear_line_location(&first);
  // A leading comma, as in ",20", gives only the end of the range.
  bool have_first = *p != ',';
  if (have_first) {
    // The code below expects p to have moved past the location, up to a comma or the end of the
    // text.
    line_location_list found = resolve_line_spec(&p, 0, nullptr, 0, nullptr);
    if (found.empty())
      return;
    // Several matches are shown as a list of places, and no source is printed.
    if (found.size() > 1) {
      print_location_file_lines(found);
      return;
    }
    first = found[0];
  }
  while (*p == ' ' || *p == '\t')
    p++;
  bool comma = *p == ',';
  line_location last;
  clear_line_location(&last);
  bool have_last = false;
  if (comma) {
    p++;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p != '\0') {
      // The first location's file and line go along as context for the second, as in
      // "foo.c:10,20".
      line_location_list found =
          have_first ? resolve_line_spec(&p, 0, first.symtab, first.line, nullptr)
                     : resolve_line_spec(&p, 0, nullptr, 0, nullptr);
      if (found.empty())
        return;
      if (found.size() > 1) {
        print_location_file_lines(found);
        return;
      }
      last = found[0];
      have_last = true;
    }
  }
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '\0')
    report_error("Junk at end of line specification.");
  if (!have_first && !have_last)
    report_error("Two empty args do not say what lines to list.");
  // The range is printed from first.symtab alone, so both ends must belong to the same symtab.
  if (have_first && have_last && first.symtab != last.symtab)
    report_error("Specified start and end are in different files.");
  if (have_first && args[0] == '*')
    describe_address_location(first);
  // An argument made only of digits skips this message and gets the one about a missing default
  // file further down.
  if (have_first && first.symtab == nullptr &&
      std::string(args).find_first_not_of("0123456789") != std::string::npos)
    report_error("No line number known for %s.", args);
  // An empty line then lists the lines after these.
  if (from_tty)
    replace_repeated_arguments("");
  if (!have_first) {
    if (last.symtab == nullptr)
      report_error("No default source file yet.  Do \"help list\".");
    // Puts the given line last: ",20" with a size of 10 starts at 20 - 10 + 1 = 11 and stops
    // before 21.
    int from = last.line - size + 1 > 1 ? last.line - size + 1 : 1;
    print_source_line_range(last.symtab, from, last.line + 1, 0);
    return;
  }
  if (first.symtab == nullptr)
    report_error("No default source file yet.  Do \"help list\".");
  if (have_last)
    print_source_line_range(first.symtab, first.line, last.line + 1, 0);
  else if (comma)
    list_lines(first.symtab, first.line, size);
  else
    list_lines(first.symtab, first.line - size / 2 > 1 ? first.line - size / 2 : 1, size);
}

namespace {

void show_directories(const char * /*args*/, int /*from_tty*/)
{
  print_paged("Source directories searched: %s\n", source_search_path.c_str());
}

void info_source_command(const char * /*args*/, int /*from_tty*/)
{
  symtab *s = current_source_symtab;
  if (s == nullptr) {
    print_paged("No current source file.\n");
    return;
  }
  print_paged("Current source file is %s\n", s->filename);
  if (s->dirname != nullptr)
    print_paged("Compilation directory is %s\n", s->dirname);
  if (s->fullname != nullptr)
    print_paged("Located in %s\n", s->fullname);
  // The count is set when the file's lines are indexed, and a zero is left out rather than shown.
  if (s->nlines != 0)
    print_paged("Contains %d line%s.\n", s->nlines, s->nlines == 1 ? "" : "s");
  print_paged("Source language is %s.\n", language_name_of_id(s->language));
  print_paged("Compiled with %s debugging format.\n",
              s->debugformat != nullptr ? s->debugformat : "unknown");
  print_paged("%s preprocessor macro info.\n",
              s->macro_table != nullptr ? "Includes" : "Does not include");
}

// ONLY_ONE: the location is the only one the argument gave, whose source
// position an annotating front end is told.
void info_line_of(const line_location &location, bool only_one)
{
  // An address can be known without a line, so it is still printed when it is not zero.
  if (location.symtab == nullptr) {
    print_paged("No line number information available");
    if (location.pc != 0) {
      print_paged(" for address ");
      print_address_with_symbol(location.pc, out_stream);
    } else {
      print_paged(".");
    }
    print_paged("\n");
    return;
  }
  core_addr start = 0;
  core_addr end = 0;
  // The line is tested first, so the address lookup is not asked about a zero or negative line.
  // Past this point start and end are set, and equal values mean that the line has no code of its
  // own.
  if (location.line <= 0 || !pc_range_of_line_location(location, &start, &end)) {
    print_paged("Line number %d is out of range for \"%s\".\n", location.line,
                location.symtab->filename);
    return;
  }
  print_paged("Line %d of \"%s\"", location.line, location.symtab->filename);
  if (start == end) {
    print_paged(" is at address ");
    print_address_with_symbol(start, out_stream);
    print_paged(" but contains no code.\n");
  } else {
    print_paged(" starts at address ");
    print_address_with_symbol(start, out_stream);
    print_paged(" and ends at ");
    print_address_with_symbol(end, out_stream);
    print_paged(".\n");
  }
  // x and $_ go on at the line's code.
  set_next_examine_address(start);
  listing_last_line = location.line + 1;
  if (annotation_level > 0 && only_one)
    annotate_source_position(location.symtab, location.line, 0, start);
}

void info_line_command(const char *args, int /*from_tty*/)
{
  if (args == nullptr || *args == '\0') {
    line_location location;
    clear_line_location(&location);
    location.symtab = current_source_symtab;
    // After an ordinary listing this is the last line printed.
    location.line = listing_last_line;
    info_line_of(location, true);
    return;
  }
  line_location_list found = decode_location_with_default(args, 0);
  suppress_command_repeat();
  for (const line_location &location : found)
    info_line_of(location, found.size() == 1);
}

// Line LINE of S read whole (a carriage return before the newline dropped).
std::string source_line_text(symtab *s, int fd, int line)
{
  // The index must already be built and the line must lie from 1 to nlines, since line N has its
  // offset at N - 1. The caller's loop keeps to both.
  std::string text = read_source_text(s, fd, s->line_charpos[line - 1], true);
  if (!text.empty() && text.back() == '\r')
    text.pop_back();
  return text;
}

// Step is 1 or -1 and gives the direction. The pattern is compiled before the file is opened, so a
// bad expression is reported without touching the source.
void search_source(const char *pattern, int step)
{
  regex_t re;
  int rc = regcomp(&re, pattern != nullptr ? pattern : "", REG_NOSUB);
  if (rc != 0) {
    char message[256];
    regerror(rc, &re, message, sizeof message);
    report_error("%s", message);
  }
  // Made only once regcomp has succeeded, so regfree gets a compiled expression on each way out of
  // the function.
  struct regex_holder {
    regex_t *re;
    ~regex_holder() { regfree(re); }
  } holder{&re};
  symtab *s = ensure_current_source_symtab();
  int fd = open_source_file(s);
  if (fd < 0)
    error_with_errno(s->filename);
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } guard{fd};
  // The search needs both line_charpos and nlines, which are filled together.
  if (s->line_charpos == nullptr)
    index_source_lines(s, fd);
  int line = listing_last_line + step;
  if (line < 1 || line > s->nlines)
    report_error("Expression not found");
  // Testing both bounds lets one loop serve either direction.
  for (; line >= 1 && line <= s->nlines; line += step) {
    check_quit();
    std::string text = source_line_text(s, fd, line);
    if (regexec(&re, text.c_str(), 0, nullptr, 0) == 0) {
      // Printing the match makes it the last listed line, so the same search given again moves on
      // to the next match.
      print_source_line_range(s, line, line + 1, 0);
      set_convenience_var(find_or_create_convenience_var("_"),
                          value_from_integer(builtin_type_int, line));
      int half = list_size() / 2;
      current_source_line = line - half > 1 ? line - half : 1;
      return;
    }
  }
  print_paged("Expression not found\n");
}

void forward_search_command(const char *args, int /*from_tty*/)
{
  search_source(args, 1);
}

void reverse_search_command(const char *args, int /*from_tty*/)
{
  search_source(args, -1);
}

}  // namespace

void directory_command(const char *dirs, int from_tty)
{
  suppress_command_repeat();
  if (dirs == nullptr || *dirs == '\0') {
    if (from_tty && ask_yes_no("Reinitialize source path to empty? "))
      reset_source_search_path();
  } else {
    add_directories_to_path(dirs, &source_search_path, 1);
    // A file that failed to open is otherwise not tried again while it stays the last one visited,
    // and the new directories may hold it.
    forget_last_visited_source();
  }
  if (from_tty)
    show_directories(nullptr, from_tty);
  // Names found along the old path and the line indexes built from those files may no longer fit,
  // so they are found again on next use.
  drop_cached_source_info();
}

void register_source_commands()
{
  // These hooks let code elsewhere reach the list command and the cache clearing through
  // loaded_symbols.
  loaded_symbols.list = list_source_command;
  loaded_symbols.drop_cached_source_info = drop_cached_source_info;
  register_command("directory", hc_files, directory_command,
                   "Add directory DIR to beginning of search path for source files.\n"
                   "Forget cached info on source file locations and line positions.\n"
                   "DIR can also be $cwd for the current working directory, or $cdir for the\n"
                   "directory in which the source file was compiled into object code.\n"
                   "With no argument, reset the search path to $cdir:$cwd, the default.",
                   &command_list_roots.top_list);
  register_command("directories", hc_none, show_directories,
                   "Current search path for finding source files.\n"
                   "$cwd in the path means the current working directory.\n"
                   "$cdir in the path means the compilation directory of the source file.",
                   &command_list_roots.show_list);
  register_info_command("source", info_source_command,
                        "Information about the current source file.");
  register_info_command("line", info_line_command,
                        "Core addresses of the code for a source line.\n"
                        "Line can be specified as\n"
                        "  LINENUM, to list around that line in current file,\n"
                        "  FILE:LINENUM, to list around that line in that file,\n"
                        "  FUNCTION, to list around beginning of that function,\n"
                        "  FILE:FUNCTION, to distinguish among like-named static functions.\n"
                        "Default is to describe the last source line that was listed.\n");
  register_command("forward-search", hc_files, forward_search_command,
                   "Search for regular expression (see regex(3)) from last line listed.\n"
                   "The matching line number is also stored as the value of \"$_\".",
                   &command_list_roots.top_list);
  register_alias("search", "forward-search", hc_files, 0, &command_list_roots.top_list);
  register_command("reverse-search", hc_files, reverse_search_command,
                   "Search backward for regular expression (see regex(3)) from last line listed.\n"
                   "The matching line number is also stored as the value of \"$_\".",
                   &command_list_roots.top_list);
  // The setting is stored straight in lines_to_list, which the list and search commands read
  // afresh each time they run.
  register_set_show_pair("listsize", hc_support, var_unsigned_or_unlimited, &lines_to_list,
                         "Set number of source lines wyr will list by default.",
                         "Show number of source lines wyr will list by default.", nullptr,
                         nullptr, &command_list_roots.set_list, &command_list_roots.show_list);
}

// The symbol listings ("info variables", "info functions", "info types",
// "info sources") and rbreak, which sets a breakpoint on every function a
// regular expression matches.

#include "symtab/symbol_search.h"

#include "arch/arch.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/startup_settings.h"
#include "core/ui_file.h"
#include "languages/languages.h"
#include "symtab/objfiles.h"
#include "symtab/symbols.h"
#include "symtab/symtab.h"
#include "values/types.h"

#include <cstring>
#include <string>
#include <unordered_set>

// Turns the vector returned by search_symbols into listings or breakpoints. The three info
// commands pass their kind to list_symbols, which sends minimal symbols to one printer and full
// symbols to another, handing on the previous file name so that a header appears only when the
// file changes. rbreak takes the same kind of results, but builds a location text for each
// function and gives it to the hook defined here, null until something installs it. The source
// list skips the search and walks the symtabs and psymtabs of the objfiles.
void (*set_breakpoint_command_hook)(const char *location, int from_tty) = nullptr;

namespace {

// Reads the demangle setting on every call, so the listings follow it. The locations rbreak builds
// use the raw linkage name instead.
const char *printed_name(const general_symbol_info *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

// A typedef in the current language's own form.
void print_typedef(symbol *sym)
{
  type *own = sym->type;
  // A symbol without a type leaves both type pointers null: print_type then prints nothing, but
  // the name still appears.
  type *resolved = own != nullptr ? resolve_typedef(own) : nullptr;
  const char *own_name = own != nullptr ? type_name(own) : nullptr;
  const char *name = printed_name(sym);
  auto print_type = [&] {
    if (resolved != nullptr)
      print_type_via_language(resolved, "", out_stream, 0);
  };
  switch (current_language_id()) {
  case language_c:
  case language_cplus:
    // The name is left out only when the type bears the symbol's own name and is not itself a
    // typedef. A symbol T whose type is a struct named T gets no second T; one whose type is named
    // U is followed by " T".
    print_paged("typedef ");
    print_type();
    // A typedef's own type carries its name: it is still the typedef's.
    if (own_name == nullptr || std::strcmp(own_name, sym->name) != 0 ||
        (own != nullptr && type_code(own) == TYPE_CODE_TYPEDEF))
      print_paged(" %s", name);
    print_paged(";\n");
    break;
  case language_m2:
    print_paged("TYPE ");
    if (own_name != nullptr && std::strcmp(own_name, sym->name) == 0)
      print_paged("<builtin> = ");
    else
      print_paged("%s = ", name);
    print_type();
    print_paged(";\n");
    break;
  case language_pascal:
    print_paged("type %s = ", name);
    print_type();
    print_paged(";\n");
    break;
  default:
    report_error("Language not supported.");
  }
}

// The names already printed in one list of source files.
using seen_files = std::unordered_set<std::string>;

void print_source_file_name(const char *name, seen_files *seen, bool *first)
{
  // insert reports false for a name already in the set, so a file shared by several symtabs is
  // printed once. The caller must reset both the set and the first flag for each new list.
  if (!seen->insert(name).second)
    return;
  if (!*first)
    print_paged(", ");
  *first = false;
  mark_wrap_point("");
  fputs_paged(name, out_stream);
}

void info_sources_command(const char * /*args*/, int /*from_tty*/)
{
  // Either tier is enough to go on: a file with only partial symbols still has something for the
  // second list.
  if (!any_symtabs_loaded() && !any_psymtabs_loaded())
    report_error("No symbol table is loaded.  Use the \"file\" command.");
  print_paged("Source files for which symbols have been read in:\n\n");
  seen_files seen;
  bool first = true;
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      print_source_file_name(s->filename, &seen, &first);
  print_paged("\n\n");
  print_paged("Source files for which symbols will be read in on demand:\n\n");
  // The lists are independent, so a name printed above may appear again here if one of its
  // psymtabs is still unread. Resetting first keeps the new list from starting with a comma.
  seen.clear();
  first = true;
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (!p->readin)
        print_source_file_name(p->filename, &seen, &first);
  print_paged("\n");
}

void list_symbols(const char *regexp, int kind)
{
  // An empty argument becomes null, which search_symbols takes as every name and which also
  // selects the "All defined" heading.
  if (regexp != nullptr && *regexp == '\0')
    regexp = nullptr;
  std::vector<symbol_search> results = search_symbols(regexp, kind, {});
  if (regexp != nullptr)
    print_paged("All %ss matching regular expression \"%s\":\n", search_kind_name(kind), regexp);
  else
    print_paged("All defined %ss:\n", search_kind_name(kind));
  bool minimal_header = false;
  const char *last = nullptr;
  for (const symbol_search &r : results) {
    check_quit();
    if (r.msymbol != nullptr) {
      if (!minimal_header) {
        print_paged("\nNon-debugging symbols:\n");
        minimal_header = true;
      }
      print_minimal_search_result(r.msymbol);
    } else {
      print_symbol_search_result(kind, r.symtab, r.symbol, r.block, last);
      // Only the pointer is kept, so the symtab's name must outlive the loop. Minimal symbols
      // leave it alone and do not cause a repeated file header.
      last = r.symtab->filename;
    }
  }
}

void info_variables_command(const char *args, int /*from_tty*/)
{
  list_symbols(args, variables_search);
}

void info_functions_command(const char *args, int /*from_tty*/)
{
  list_symbols(args, functions_search);
}

void info_types_command(const char *args, int /*from_tty*/)
{
  list_symbols(args, types_search);
}

// A name pasted into a location reads back as itself only when it has no
// quotes, commas or blanks of its own.
bool plain_link_name(const char *name)
{
  if (name == nullptr || *name == '\0')
    return false;
  // The cast matters because isalnum is undefined for negative char values. "foo.part.0" passes,
  // while "operator==" and "a::b" do not.
  for (const char *p = name; *p != '\0'; p++)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '$' && *p != '.')
      return false;
  return true;
}

// FILE as the file part of a location, or empty when it cannot be one.
std::string location_file_part(const char *file)
{
  // An empty result tells rbreak to skip the function, since quotes or commas in the file name
  // would break up the location.
  if (file == nullptr || *file == '\0' || std::strpbrk(file, "'\",") != nullptr)
    return {};
  // Blanks are acceptable once quoted: my file.c becomes "my file.c", double quotes included.
  if (std::strpbrk(file, " \t") != nullptr)
    return std::string("\"") + file + "\"";
  return file;
}

void set_breakpoint_at(const std::string &location, int from_tty)
{
  if (set_breakpoint_command_hook != nullptr)
    set_breakpoint_command_hook(location.c_str(), from_tty);
}

void rbreak_command(const char *regexp, int from_tty)
{
  std::vector<symbol_search> results = search_symbols(regexp, functions_search, {});
  for (const symbol_search &r : results) {
    check_quit();
    // A minimal symbol has no symtab, so its location is the bare name, and this branch must
    // finish before r.symtab is used below.
    if (r.msymbol != nullptr) {
      if (!plain_link_name(r.msymbol->name)) {
        report_warning("rbreak: skipping function with unusual name %s", r.msymbol->name);
        continue;
      }
      set_breakpoint_at(r.msymbol->name, from_tty);
      print_paged("<function, no debug info> %s;\n", printed_name(r.msymbol));
      continue;
    }
    const std::string file = location_file_part(r.symtab->filename);
    if (file.empty() || !plain_link_name(r.symbol->name)) {
      report_warning("rbreak: skipping function with unusual name %s", r.symbol->name);
      continue;
    }
    // For function foo in main.c the location reads main.c:'foo', which ties the breakpoint to
    // that file's function.
    set_breakpoint_at(file + ":'" + r.symbol->name + "'", from_tty);
    // Passing the symtab's own file name as the previous one makes the comparison equal, so no
    // file header is printed between breakpoints.
    print_symbol_search_result(functions_search, r.symtab, r.symbol, r.block, r.symtab->filename);
  }
}

}  // namespace

void print_symbol_search_result(int kind, symtab *s, symbol *sym, int block, const char *last)
{
  // Compares the text, not the pointers, so neighbouring results from two symtabs of the same file
  // share one header.
  if (last == nullptr || std::strcmp(last, s->filename) != 0) {
    print_paged("\nFile ");
    fputs_paged(s->filename, out_stream);
    print_paged(":\n");
  }
  if (kind == types_search && sym->name_space != struct_namespace) {
    print_typedef(sym);
    return;
  }
  // Methods get the file header at most; nothing is printed for the symbol itself.
  if (kind == methods_search)
    return;
  if (kind != types_search && block == static_block_index)
    print_paged("static ");
  // A loc_typedef symbol is printed with an empty name, leaving only its type before the
  // semicolon.
  if (sym->type != nullptr)
    print_type_via_language(sym->type, sym->aclass == loc_typedef ? "" : printed_name(sym),
                            out_stream, 0);
  print_paged(";\n");
}

void print_minimal_search_result(minimal_symbol *m)
{
  // Addresses wider than 32 bits get 16 digits and others 8, so the names after them line up.
  const char *width = wyrarch_addr_bit(current_wyrarch) > 32 ? "016l" : "08l";
  print_paged("%s  %s\n", local_hex_string_custom(msymbol_address(m), width), printed_name(m));
}

void init_symbol_search_commands()
{
  error_type = create_type(TYPE_CODE_ERROR, 0, 0, "<unknown type>", nullptr);
  register_info_command("variables", info_variables_command,
                        "All global and static variable names, or those matching REGEXP.");
  register_info_command("functions", info_functions_command,
                        "All function names, or those matching REGEXP.");
  register_info_command("types", info_types_command,
                        "All type names, or those matching REGEXP.");
  register_info_command("sources", info_sources_command, "Source files in the program.");
  register_top_command("rbreak", hc_breakpoints, rbreak_command,
                       "Set a breakpoint for all functions matching REGEXP.");
  // These flags are read once, when the commands are registered, so they must be set before this
  // function runs. The aliases share the info handlers.
  if (dbx_commands)
    register_top_command("whereis", hc_status, info_variables_command,
                         "All global and static variable names, or those matching REGEXP.");
  if (xdb_commands) {
    register_top_command("lf", hc_status, info_sources_command, "Source files in the program");
    register_top_command("lg", hc_status, info_variables_command,
                         "All global and static variable names, or those matching REGEXP.");
  }
}

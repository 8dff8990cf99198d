// The maintenance dumps of the symbol tables: the minimal symbols of each
// objfile written to a file, the objfile list, the objfile statistics and
// the byte caches, and what "maintenance info sections" and
// "maintenance translate-address" read of the objfiles.  The maintenance
// family registers the commands; this file's initialiser hands it these.

#include "symtab/symtab.h"
#include "symtab/symtab_dump_files.h"

#include "cli/maint.h"
#include "core/bcache.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/top/top.h"
#include "core/ui_file.h"
#include "lineedit/lineedit.h"
#include "objfile-lib/kaz.h"
#include "support/obstack.h"
#include "support/string_helpers.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Dumps minimal symbols to a file, prints the objfile list and statistics through the pager, and
// answers queries for sections and for the minimal symbol at an address. init_symbol_dump_streams
// puts these functions into maint_hooks, which must happen before a maintenance command goes
// through the hooks. Only the minimal-symbol dump opens an output file; the others print to the
// pager or hand views back to their caller. Apart from the address lookup, the hooked functions
// walk all_objfiles and read what each objfile holds.
void dump_msymbols(const objfile *file, ui_file *stream)
{
  print_paged_to(stream, "\nObject file %s:\n\n", file->name);
  // Both the count and the array must be there before the walk, since the loop reads an entry at
  // once.
  if (file->minimal_symbol_count == 0 || !file->msymbols) {
    fputs_paged("No minimal symbols found.\n", stream);
    return;
  }
  int index = 0;
  // The array ends with an entry whose name is null, and the walk relies on that entry and not on
  // the stored count. The warning after the loop can therefore tell when the two disagree: a
  // stored count of 12 with 11 named entries warns 12 != 11.
  for (const minimal_symbol *m = file->msymbols; m->name; m++, index++) {
    check_quit();
    print_paged_to(stream, "[%2d] %c ", index, msymbol_kind_letter(m->type));
    print_dump_address(msymbol_address(m), stream);
    print_paged_to(stream, " %s", m->name);
    if (m->the_kaz_section)
      print_paged_to(stream, " section %s", m->the_kaz_section->section_name);
    if (const char *demangled = symbol_demangled_form(m))
      print_paged_to(stream, "  %s", demangled);
    fputs_paged("\n", stream);
  }
  if (file->minimal_symbol_count != index)
    report_warning("internal error:  minimal symbol count %d != %d",
                   file->minimal_symbol_count, index);
  fputs_paged("\n", stream);
}

void print_msymbols_command(const char *args)
{
  dump_arguments parsed = parse_dump_arguments(
      args, "print-msymbols takes an output file name and optional symbol file name");
  owned_stream stream = open_dump_file(parsed.output);
  // The restriction is compared with the object file's name, whereas the symtab and psymtab dumps
  // compare source file names.
  for (objfile *file : all_objfiles())
    if (!parsed.restricted || parsed.restriction == file->name)
      dump_msymbols(file, stream.get());
  fputs_paged("\n\n", stream.get());
}

// The psymtabs or symtabs of FILE under HEADING, each with its host address
// and a warning when it names another objfile as its own.
template <typename table>
void dump_objfile_tables(const char *heading, const table *first, const objfile *file)
{
  // An empty chain prints nothing, not even its heading.
  if (!first)
    return;
  print_paged("%s", heading);
  for (const table *t = first; t; t = t->next) {
    check_quit();
    print_paged("%s at ", t->filename);
    print_host_address(t, out_stream);
    print_paged(", ");
    // The table was reached through FILE's own chain, so a different owner means that the chain
    // and the table's back pointer disagree.
    if (t->objfile != file)
      print_paged("NOT ON CHAIN!  ");
    mark_wrap_point("  ");
  }
  print_paged("\n\n");
}

void dump_objfile(const objfile *file)
{
  print_paged("\nObject file %s:  ", file->name);
  print_paged("Objfile at ");
  print_host_address(file, out_stream);
  print_paged(", kaz at ");
  print_host_address(file->obkaz, out_stream);
  print_paged(", %d minsyms\n\n", file->minimal_symbol_count);
  dump_objfile_tables("Psymtabs:\n", file->psymtabs, file);
  dump_objfile_tables("Symtabs:\n", file->symtabs, file);
}

void print_objfiles_command()
{
  for (objfile *file : all_objfiles())
    dump_objfile(file);
}

void report_objfile_statistics()
{
  for (objfile *file : all_objfiles()) {
    print_paged("Statistics for '%s':\n", file->name);
    // Counters that are still zero are left out.
    struct counter_row {
      const char *what;
      int count;
    };
    const counter_row counters[] = {
        {"\"stab\" symbols read", file->stats.n_stabs},
        {"\"minimal\" symbols read", file->stats.n_msyms},
        {"\"partial\" symbols read", file->stats.n_psyms},
        {"\"full\" symbols read", file->stats.n_syms},
        {"\"types\" defined", file->stats.n_types},
    };
    for (const counter_row &row : counters)
      if (row.count > 0)
        print_paged("  Number of %s: %d\n", row.what, row.count);

    int unexpanded = 0;
    for (const psymtab *p = file->psymtabs; p; p = p->next)
      if (!p->readin)
        unexpanded++;
    // One pass makes all three counts. Blockvectors are counted through the primary flag because
    // symtabs can share one: three symtabs with a single primary among them count as 3 tables and
    // 1 blockvector.
    int tables = 0, with_lines = 0, with_blocks = 0;
    for (const symtab *s = file->symtabs; s; s = s->next) {
      tables++;
      if (s->linetable)
        with_lines++;
      if (s->primary)
        with_blocks++;
    }
    print_paged("  Number of psym tables (not yet expanded): %d\n", unexpanded);
    print_paged("  Number of symbol tables: %d\n", tables);
    print_paged("  Number of symbol tables with line tables: %d\n", with_lines);
    print_paged("  Number of symbol tables with blockvectors: %d\n", with_blocks);
    if (file->stats.sz_strtab > 0)
      print_paged("  Space used by a.out string tables: %d\n", file->stats.sz_strtab);

    struct memory_row {
      const char *what;
      std::size_t bytes;
    };
    // The caches are optional and count as 0 bytes when absent; the obstacks are part of the
    // objfile and are measured directly. Unlike the counters above, rows of zero are printed.
    const memory_row rows[] = {
        {"psymbol obstack", obstack_bytes_used(&file->psymbol_obstack)},
        {"psymbol cache", file->psymbol_cache ? bcache_bytes_used(file->psymbol_cache) : 0},
        {"macro cache", file->macro_cache ? bcache_bytes_used(file->macro_cache) : 0},
        {"symbol obstack", obstack_bytes_used(&file->symbol_obstack)},
        {"type obstack", obstack_bytes_used(&file->type_obstack)},
    };
    for (const memory_row &row : rows)
      print_paged("  Total memory used for %s: %d\n", row.what, static_cast<int>(row.bytes));
  }
}

void report_symbol_cache_statistics()
{
  for (objfile *file : all_objfiles()) {
    print_paged("Byte cache statistics for '%s':\n", file->name);
    if (file->psymbol_cache)
      print_bcache_report(file->psymbol_cache, "partial symbol cache");
  }
}

void print_statistics_command()
{
  report_objfile_statistics();
  report_symbol_cache_statistics();
}

// One row of an objfile's section table: its relocated addresses, and the
// name, flags and file position of the object file's section.
section_view view_of(const objfile_section &s)
{
  const kaz_section *section = s.the_kaz_section;
  // An entry with no object-file section behind it keeps its address range and gets an empty name,
  // no flags and file position 0. The size is derived from the end: 0x1000 to 0x1400 gives 0x400.
  if (!section)
    return {"", 0, s.addr, s.endaddr - s.addr, 0};
  return {section->section_name, section->section_flags, s.addr, s.endaddr - s.addr,
          static_cast<unsigned long>(section->contents_pos)};
}

// Each objfile with its table of allocated sections.
std::vector<section_file_view> objfile_sections()
{
  std::vector<section_file_view> views;
  for (objfile *file : all_objfiles()) {
    section_file_view view{file->name,
                           file->obkaz ? file->obkaz->file_vector->vector_name : "",
                           {},
                           file->obkaz};
    // sections_end points one past the last entry. An objfile without a section table is still
    // listed, with no sections.
    for (const objfile_section *s = file->sections; s && s < file->sections_end; s++)
      view.sections.push_back(view_of(*s));
    views.push_back(std::move(view));
  }
  return views;
}

// On false FOUND is left as it was, so the caller must test the result before reading it. A given
// section limits the lookup to that section; a null one searches by address alone.
bool minimal_symbol_view_at(core_addr pc, kaz_section *section, minimal_symbol_view *found)
{
  const minimal_symbol *m =
      section ? minimal_symbol_at_pc_in_section(pc, section) : minimal_symbol_at_pc(pc);
  if (!m)
    return false;
  *found = {m->name, symbol_demangled_form(m), msymbol_address(m)};
  return true;
}

}  // namespace

// Also installs the hooks of the symtab and psymtab dumps, so callers need only this one call for
// both sets.
void init_symbol_dump_streams()
{
  maint_hooks.objfile_sections = objfile_sections;
  maint_hooks.minimal_symbol_at = minimal_symbol_view_at;
  maint_hooks.print_msymbols = print_msymbols_command;
  maint_hooks.print_objfiles = print_objfiles_command;
  maint_hooks.print_statistics = print_statistics_command;
  install_symtab_block_dumps();
}

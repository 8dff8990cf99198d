// The search of every symbol table by regular expression.  The partial
// symbol tables that can contribute are read in first; then the global and
// static blocks of every symtab are walked, and the minimal symbols that
// no debugging information describes are added.

#include "symtab/symbol_search.h"

#include "core/errors.h"
#include "core/pager.h"
#include "support/regex.h"
#include "symtab/block_symbols.h"
#include "symtab/line_locations.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// The minimal-symbol kinds each search kind takes, from variables on.
constexpr std::array<std::array<msymbol_kind, 4>, 4> qualifying_msymbol_kinds = {{
    {msym_data, msym_bss, msym_file_data, msym_file_bss},
    {msym_text, msym_file_text, msym_trampoline, msym_text},
    {msym_abs, msym_abs, msym_abs, msym_unknown},
    {msym_unknown, msym_unknown, msym_unknown, msym_unknown},
}};

constexpr std::array<const char *, 4> kind_names = {"variable", "function", "type", "method"};

bool qualifies(int kind, const minimal_symbol *m)
{
  // Rows follow the order of the search kinds, so the kind must lie between variables_search and
  // methods_search. Some rows repeat a kind merely to fill four places.
  const auto &kinds = qualifying_msymbol_kinds[static_cast<std::size_t>(kind - variables_search)];
  return std::find(kinds.begin(), kinds.end(), m->type) != kinds.end();
}

bool is_name_start(char c)
{
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// "operator" followed by its operator spaced as the symbol tables spell
// it: one blank before a type name, none before an operator sign.
std::string normalised_operator_spacing(const char *regexp)
{
  // A non-empty name has "operator" in front of it, which is what makes name[-1] and name[-2]
  // readable below.
  const char *end = nullptr;
  const char *name = operator_suffix(regexp, &end);
  if (*name == '\0')
    return regexp;
  // Minus one means the spacing is already right; otherwise this is the number of blanks to write.
  int blanks = -1;
  if (is_name_start(*name)) {
    // Exactly one blank passes: "operator  int" is rewritten as "operator int", while "operator
    // int" stays as it is.
    if (name[-1] != ' ' || name[-2] == ' ')
      blanks = 1;
  } else if (name[-1] == ' ' || name[-1] == '\t') {
    // So "operator ==" becomes "operator==", the form the symbol tables hold.
    blanks = 0;
  }
  if (blanks < 0)
    return regexp;
  return std::string("operator") + (blanks == 1 ? " " : "") + name;
}

// The tests shared by the read-in of partial tables, the block walk and the minimal symbols. The
// pattern and the file list are borrowed, so both must outlive the filter.
struct search_filter {
  const char *regexp;  // null: every name
  int kind;
  const std::vector<std::string> &files;

  bool file_passes(const char *file_name) const
  {
    if (files.empty())
      return true;
    if (file_name == nullptr)
      return false;
    const char *slash = std::strrchr(file_name, '/');
    const char *base = slash != nullptr ? slash + 1 : file_name;
    // The recorded name loses its directory but the requested ones do not, so they must be bare:
    // "main.c" admits "/src/main.c".
    return std::find(files.begin(), files.end(), base) != files.end();
  }

  bool name_passes(const general_symbol_info *sym) const
  {
    // Matches against the pattern last given to regex_compile_static, which must have succeeded
    // before any call with a non-null regexp.
    return regexp == nullptr || regex_exec_static(symbol_readable_name(sym)) != 0;
  }

  bool full_kind_passes(const symbol *sym) const
  {
    switch (kind) {
    case variables_search:
      return sym->aclass != loc_const && sym->aclass != loc_typedef && sym->aclass != loc_block;
    case types_search:
      return sym->aclass == loc_typedef;
    // Function and method searches both land here.
    default:
      return sym->aclass == loc_block;
    }
  }

  bool partial_kind_passes(const psymbol *sym) const
  {
    switch (kind) {
    case variables_search:
      // Looser than the full test, which also rejects loc_const: a constant can cause a table to
      // be read in without being listed itself.
      return sym->aclass != loc_typedef && sym->aclass != loc_block;
    case types_search:
      return sym->aclass == loc_typedef;
    default:
      return sym->aclass == loc_block;
    }
  }
};

// Reads in every partial symbol table with a symbol the search would find.
void read_in_contributing_psymtabs(const search_filter &filter)
{
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      if (p->readin || !filter.file_passes(p->filename))
        continue;
      auto contributes = [&](psymbol_list &list, int offset, int count) {
        for (int i = 0; i < count; i++) {
          check_quit();
          const psymbol *ps = list.list[offset + i];
          if (filter.partial_kind_passes(ps) && filter.name_passes(ps))
            return true;
        }
        return false;
      };
      // The static symbols are scanned only if no global one matched. The symtab returned is
      // ignored, since reading it in is what makes the later block walk see it.
      if (contributes(file->global_psymbols, p->globals_offset, p->n_global_syms) ||
          contributes(file->static_psymbols, p->statics_offset, p->n_static_syms))
        full_symtab_of_psymtab(p);
    }
}

bool has_debug_symbol(const minimal_symbol *m)
{
  // A null scope skips the block-by-block search, but the lookup may still read partial tables in.
  return find_symbol(m->name, nullptr, var_namespace, nullptr, nullptr) != nullptr;
}

const char *sort_name(const symbol *sym)
{
  // Sorting follows the demangle setting, by readable name when it is on and by linkage name when
  // off.
  return demangle ? symbol_readable_name(sym) : sym->name;
}

}  // namespace

type *error_type = nullptr;

const char *search_kind_name(int kind)
{
  // Guards the table index; a kind out of range gives an empty string rather than an error.
  if (kind < variables_search || kind > methods_search)
    return "";
  return kind_names[static_cast<std::size_t>(kind - variables_search)];
}

std::vector<symbol_search> search_symbols(const char *regexp, int kind,
                                          const std::vector<std::string> &files)
{
  if (kind < variables_search)
    report_error("must search on specific namespace");
  if (kind > methods_search)
    report_internal_error(__FILE__, __LINE__, "search_symbols: bad kind %d", kind);

  // The filter keeps a pointer into this string, so it is declared outside the block that fills it
  // and must not change afterwards.
  std::string pattern;
  if (regexp != nullptr) {
    pattern = normalised_operator_spacing(regexp);
    if (const char *message = regex_compile_static(pattern.c_str()))
      report_error("Invalid regexp (%s): %s", message, pattern.c_str());
  }
  const search_filter filter{regexp != nullptr ? pattern.c_str() : nullptr, kind, files};

  // This has to precede the block walk, which sees full symtabs only.
  read_in_contributing_psymtabs(filter);

  // Minimal symbols outside every symtab are listed after the symbols.
  bool list_minimal = kind != functions_search;
  // Only function searches start with list_minimal false, so this probe serves them alone, and
  // only without a file list. It stops at the first matching minimal symbol whose address no
  // symtab covers.
  if (files.empty() && (kind == variables_search || kind == functions_search) && !list_minimal)
    for (objfile *file : all_objfiles())
      for (int i = 0; i < file->minimal_symbol_count && !list_minimal; i++) {
        check_quit();
        minimal_symbol *m = &file->msymbols[i];
        if (qualifies(kind, m) && filter.name_passes(m) && symtab_for_pc(msymbol_address(m)) == nullptr)
          list_minimal = true;
      }

  std::vector<symbol_search> results;
  const blockvector *previous = nullptr;
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      const blockvector *bv = s->blockvector;
      // Neighbouring symtabs may share one blockvector, and walking it again would list its
      // symbols twice.
      if (bv == nullptr || bv == previous || bv->nblocks <= static_block_index)
        continue;
      previous = bv;
      if (!filter.file_passes(s->filename))
        continue;
      for (int index : {global_block_index, static_block_index}) {
        // Marks where this block's hits begin, so that the sort leaves earlier ones in place: with
        // 5 results before and 3 added, only entries 5 to 7 are ordered. Results thus stay grouped
        // by symtab, global block before static.
        const std::size_t first = results.size();
        find_block_symbol(bv->blocks[index], [&](symbol *sym) {
          check_quit();
          if (filter.full_kind_passes(sym) && filter.name_passes(sym))
            results.push_back({index, s, sym, nullptr});
          return false;
        });
        std::sort(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(),
                  [](const symbol_search &a, const symbol_search &b) {
                    return std::strcmp(sort_name(a.symbol), sort_name(b.symbol)) < 0;
                  });
      }
    }

  if (list_minimal)
    for (objfile *file : all_objfiles())
      for (int i = 0; i < file->minimal_symbol_count; i++) {
        check_quit();
        minimal_symbol *m = &file->msymbols[i];
        if (!qualifies(kind, m) || !filter.name_passes(m))
          continue;
        // A function inside a symtab's range is taken as described by debugging information.
        if (kind == functions_search && symtab_for_pc(msymbol_address(m)) != nullptr)
          continue;
        // The full lookup is the costliest test, so it runs last.
        if (has_debug_symbol(m))
          continue;
        // A null symtab and symbol mark the entry as a minimal symbol; the block index 0 is only a
        // filler here.
        results.push_back({0, nullptr, nullptr, m});
      }
  return results;
}

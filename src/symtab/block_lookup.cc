// A name in one block or one partial symbol table.  Hashed blocks walk one
// bucket, blocks sorted by name and the sorted global partial symbols are
// binary searched; function blocks, static partial symbols and anything
// holding Java symbols (whose readable names do not sort) are scanned.

#include "symtab/symbol_lookup.h"

#include "core/errors.h"
#include "core/names.h"
#include "core/pager.h"
#include "languages/languages.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "values/value_environment.h"

#include <cstring>

namespace {

bool name_matches(const general_symbol_info *candidate, const char *name, const char *mangled)
{
  if (mangled != nullptr && std::strcmp(candidate->name, mangled) == 0)
    return true;
  return names_match_ignoring_spaces(symbol_readable_name(candidate), name) == 0;
}

bool symbol_matches(const symbol *sym, const char *name, const char *mangled,
                    symbol_namespace name_space)
{
  return sym->name_space == name_space && name_matches(sym, name, mangled);
}

// The name a sorted block's order goes by, as the "demangle" setting shows it.
const char *source_name(const symbol *sym)
{
  return demangle ? symbol_readable_name(sym) : sym->name;
}

unsigned char first_char(const char *text)
{
  return static_cast<unsigned char>(text[0]);
}

// The alias of SYM live at the current pc: the first without live ranges
// or the first whose range holds the pc; else SYM itself.
symbol *active_alias(symbol *sym)
{
  const core_addr pc = program_access.current_pc();
  for (symbol_alias *alias = sym->aliases; alias != nullptr; alias = alias->next) {
    if (alias->sym->ranges == nullptr)
      return alias->sym;
    for (symbol_range *r = alias->sym->ranges; r != nullptr; r = r->next)
      if (r->start <= pc && pc < r->end)
        return alias->sym;
  }
  return sym;
}

symbol *search_hashed_block(const block *b, const char *name, const char *mangled,
                            symbol_namespace name_space)
{
  if (b->nsyms <= 0)
    return nullptr;
  const unsigned bucket = name_hash_ignoring_blanks(name) % static_cast<unsigned>(b->nsyms);
  for (symbol *sym = b->syms[bucket]; sym != nullptr; sym = sym->hash_next)
    if (symbol_matches(sym, name, mangled, name_space))
      return sym;
  return nullptr;
}

// The binary search of a block sorted by readable name; null (and
// *JAVA_SEEN) when nothing matched.
symbol *search_sorted_block(const block *b, const char *name, const char *mangled,
                            symbol_namespace name_space, bool *java_seen)
{
  int bot = 0;
  int top = b->nsyms;
  while (top - bot + 1 >= 4) {
    const int inc = bot + (top - bot + 1) / 2;
    if (inc >= b->nsyms)
      break;
    const symbol *sym = b->syms[inc];
    if (sym->language == language_java)
      *java_seen = true;
    const char *readable = symbol_readable_name(sym);
    const bool below = first_char(readable) != first_char(name)
                           ? first_char(readable) < first_char(name)
                           : std::strcmp(readable, name) < 0;
    if (below)
      bot = inc;
    else
      top = inc;
  }
  for (int i = bot; i < b->nsyms; i++) {
    symbol *sym = b->syms[i];
    if (symbol_matches(sym, name, mangled, name_space))
      return sym;
    if (first_char(source_name(sym)) > first_char(name))
      break;
  }
  return nullptr;
}

// The linear scan: locals end it, a parameter of the name is only kept.
symbol *scan_block(const block *b, const char *name, const char *mangled,
                   symbol_namespace name_space)
{
  symbol *found = nullptr;
  for (int i = 0; i < b->nsyms; i++) {
    symbol *sym = b->syms[i];
    if (!symbol_matches(sym, name, mangled, name_space))
      continue;
    if (sym->aliases != nullptr)
      sym = active_alias(sym);
    found = sym;
    if (!is_argument_class(sym->aclass))
      break;
  }
  return found;
}

bool psymbol_matches(const psymbol *p, const char *name, const char *mangled)
{
  if (mangled != nullptr)
    return std::strcmp(p->name, mangled) == 0;
  return names_match_ignoring_spaces(symbol_readable_name(p), name) == 0;
}

[[noreturn]] void broken_sort_order()
{
  report_internal_error("symtab", __LINE__, "failed internal consistency check");
}

}  // namespace

symbol *find_symbol_in_block(const block *b, const char *name, const char *mangled,
                             symbol_namespace name_space)
{
  if (b->hashed)
    return search_hashed_block(b, name, mangled, name_space);
  bool java_seen = false;
  if (b->function == nullptr) {
    if (symbol *sym = search_sorted_block(b, name, mangled, name_space, &java_seen))
      return sym;
    if (!java_seen)
      return nullptr;
  }
  return scan_block(b, name, mangled, name_space);
}

psymbol *find_psymbol_in_psymtab(psymtab *p, const char *name, const char *mangled, int global,
                                 symbol_namespace name_space)
{
  objfile *file = p->objfile;
  psymbol **first = global ? file->global_psymbols.list + p->globals_offset
                           : file->static_psymbols.list + p->statics_offset;
  const int count = global ? p->n_global_syms : p->n_static_syms;
  if (count <= 0 || first == nullptr)
    return nullptr;
  bool java_seen = false;
  if (global) {
    int bottom = 0;
    int top = count - 1;
    while (top > bottom) {
      const int center = bottom + (top - bottom) / 2;
      if (!(center < top))
        broken_sort_order();
      if (first[center]->language == language_java)
        java_seen = true;
      if (compare_names_ignoring_spaces(symbol_readable_name(first[center]), name) >= 0)
        top = center;
      else
        bottom = center + 1;
    }
    if (top != bottom)
      broken_sort_order();
    for (int i = top; i < count && psymbol_matches(first[i], name, mangled); i++)
      if (first[i]->name_space == name_space)
        return first[i];
  }
  if (!global || java_seen)
    for (int i = 0; i < count; i++)
      if (first[i]->name_space == name_space && psymbol_matches(first[i], name, mangled))
        return first[i];
  return nullptr;
}

// find_symbol: a name through every scope in a fixed order — the given
// block and its enclosing blocks, members of the current object, the
// file's static block, every global block, the minimal symbols, the global
// partial symbols, every static block and the static partial symbols —
// reading partial symbol tables in when they promise the name.

#include "symtab/symbol_lookup.h"

#include "core/errors.h"
#include "languages/languages.h"
#include "support/demangle.h"
#include "symtab/line_locations.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

const block *last_found_block = nullptr;

namespace {

struct lookup_request {
  const char *name;
  const char *mangled;
  symbol_namespace name_space;
  int *is_a_field_of_this;
  symtab **found_in;
};

void set_found_in(const lookup_request &request, symtab *s)
{
  if (request.found_in != nullptr)
    *request.found_in = s;
}

// The first symtab whose global block holds the start of B.
symtab *symtab_of_block(const block *b)
{
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      if (s->blockvector == nullptr || s->blockvector->nblocks == 0)
        continue;
      const block *global = s->blockvector->blocks[global_block_index];
      if (global->start <= b->start && b->start < global->end)
        return s;
    }
  return nullptr;
}

// A hit in block B of symtab S.
symbol *found_in_block(const lookup_request &request, symbol *sym, const block *b, symtab *s)
{
  last_found_block = b;
  set_found_in(request, s);
  return ensure_symbol_section(sym, s != nullptr ? s->objfile : nullptr);
}

// A hit through the search of a block met on the way out of the scope.
symbol *found_in_scope(const lookup_request &request, symbol *sym, const block *b)
{
  return found_in_block(request, sym, b, symtab_of_block(b));
}

const block *global_block_of(const symtab *s)
{
  return s->blockvector->blocks[global_block_index];
}

const block *static_block_of(const symtab *s)
{
  return s->blockvector->blocks[static_block_index];
}

bool has_blocks(const symtab *s)
{
  return s->blockvector != nullptr && s->blockvector->nblocks > static_block_index;
}

// Steps f and h: the partial symbols promise the name; the read-in symtab
// must hold it in FIRST's block or SECOND's.
symbol *search_psymtabs(const lookup_request &request, int global)
{
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      if (p->readin ||
          find_psymbol_in_psymtab(p, request.name, request.mangled, global, request.name_space) ==
              nullptr)
        continue;
      symtab *s = full_symtab_of_psymtab(p);
      if (s == nullptr || !has_blocks(s))
        continue;
      const block *first = global ? global_block_of(s) : static_block_of(s);
      const block *second = global ? static_block_of(s) : global_block_of(s);
      for (const block *b : {first, second})
        if (symbol *sym = find_symbol_in_block(b, request.name, request.mangled, request.name_space))
          return found_in_block(request, sym, b, s);
      report_error("Internal: %s symbol `%s' found in %s psymtab but not in symtab.\n"
                   "%s may be an inlined function, or may be a template function\n"
                   "(if a template, try specifying an instantiation: %s<type>).",
                   global ? "global" : "static", request.name, p->filename, request.name,
                   request.name);
    }
  return nullptr;
}

// Steps d and g: one block of every symtab.
symbol *search_symtab_blocks(const lookup_request &request, int block_index)
{
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      if (!has_blocks(s))
        continue;
      const block *b = s->blockvector->blocks[block_index];
      if (symbol *sym = find_symbol_in_block(b, request.name, request.mangled, request.name_space))
        return found_in_block(request, sym, b, s);
    }
  return nullptr;
}

symbol *find_symbol_in_scopes(const lookup_request &request, const block *scope);

// Step e: a minimal symbol of the name whose address some symtab covers.
// True when the step decided the answer (which may be null).
bool search_minimal_symbols(const lookup_request &request, symbol **answer)
{
  const minimal_symbol *m = find_minimal_symbol(request.name, nullptr, nullptr);
  if (m == nullptr)
    return false;
  if (symtab *s = symtab_for_pc_in_section(msymbol_address(m), m->the_kaz_section)) {
    *answer = nullptr;
    if (!has_blocks(s))
      return true;
    for (const block *b : {global_block_of(s), static_block_of(s)})
      if (symbol *sym = find_symbol_in_block(b, request.name, request.mangled, request.name_space)) {
        *answer = found_in_block(request, sym, b, s);
        return true;
      }
    // Known to the linker only: the caller uses the minimal symbol.
    return true;
  }
  if (m->type != msym_text && m->type != msym_file_text &&
      std::strcmp(m->name, request.name) != 0) {
    lookup_request again = request;
    again.name = m->name;
    *answer = find_symbol_in_scopes(again, nullptr);
    return true;
  }
  return false;
}

symbol *find_symbol_in_scopes(const lookup_request &request, const block *scope)
{
  // a. The scope and its enclosing blocks, up to the file's static block.
  const block *static_block = nullptr;
  if (scope != nullptr && scope->superblock != nullptr)
    for (const block *b = scope; b != nullptr; b = b->superblock) {
      if (b->superblock == nullptr)
        break;
      if (b->superblock->superblock == nullptr) {
        static_block = b;
        break;
      }
      if (symbol *sym = find_symbol_in_block(b, request.name, request.mangled, request.name_space))
        return found_in_scope(request, sym, b);
    }

  // b. Members of the current object: none are known yet.
  if (request.is_a_field_of_this != nullptr)
    *request.is_a_field_of_this = 0;

  // c. The file's static block.
  if (static_block != nullptr)
    if (symbol *sym =
            find_symbol_in_block(static_block, request.name, request.mangled, request.name_space))
      return found_in_scope(request, sym, static_block);

  // d. Every global block.
  if (symbol *sym = search_symtab_blocks(request, global_block_index))
    return sym;

  // e. The minimal symbols.
  if (request.name_space == var_namespace) {
    symbol *answer = nullptr;
    if (search_minimal_symbols(request, &answer))
      return answer;
  }

  // f. The global partial symbols.
  if (symbol *sym = search_psymtabs(request, 1))
    return sym;

  // g. Every static block.
  if (symbol *sym = search_symtab_blocks(request, static_block_index))
    return sym;

  // h. The static partial symbols.
  return search_psymtabs(request, 0);
}

}  // namespace

symbol *find_symbol(const char *name, const block *scope, symbol_namespace name_space,
                    int *is_a_field_of_this, symtab **found_in)
{
  std::unique_ptr<char, decltype(&std::free)> demangled(nullptr, std::free);
  const char *search_name = name;
  const char *mangled = nullptr;
  if (current_language_id() == language_cplus) {
    demangled.reset(demangle_name(name, demangle_params | demangle_ansi));
    if (demangled != nullptr) {
      mangled = name;
      search_name = demangled.get();
    }
  }
  std::string lowered;
  if (case_sensitivity_setting == case_off) {
    lowered = search_name;
    for (char &c : lowered)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    search_name = lowered.c_str();
  }
  if (found_in != nullptr)
    *found_in = nullptr;
  const lookup_request request{search_name, mangled, name_space, is_a_field_of_this, found_in};
  symbol *sym = find_symbol_in_scopes(request, scope);
  if (sym == nullptr && found_in != nullptr)
    *found_in = nullptr;
  return sym;
}

// The functions that overload a function: every function symbol of the
// same name without its parameter list, from the selected frame's scope
// outwards, then the global and static blocks of every symtab (reading in
// the partial symtabs that promise the name first).

#include "symtab/symtab.h"

#include "core/errors.h"
#include "core/names.h"
#include "symtab/block_symbols.h"
#include "symtab/objfiles.h"
#include "symtab/symbol_lookup.h"
#include "symtab/symbols.h"
#include "values/expression.h"

#include <cstring>
#include <string>
#include <unordered_set>

namespace {

bool has_blocks(const symtab *s)
{
  return s->blockvector != nullptr && s->blockvector->nblocks > static_block_index;
}

}  // namespace

std::vector<symbol *> collect_overload_candidates(symbol *function)
{
  std::string name;
  if (!name_without_parameters(symbol_demangled_form(function), &name))
    return {function};

  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      if (p->readin)
        continue;
      if (find_psymbol_in_psymtab(p, name.c_str(), nullptr, 1, var_namespace) != nullptr ||
          find_psymbol_in_psymtab(p, name.c_str(), nullptr, 0, var_namespace) != nullptr)
        full_symtab_of_psymtab(p);
    }

  std::vector<symbol *> candidates;
  candidates.reserve(100);
  std::unordered_set<std::string> seen;
  auto consider_block = [&](const block *b) {
    find_block_symbol(b, [&](symbol *sym) {
      if (sym->type == nullptr || sym->name == nullptr || seen.count(sym->name) != 0)
        return false;
      std::string own;
      if (name_without_parameters(symbol_demangled_form(sym), &own) && own == name) {
        seen.insert(sym->name);
        candidates.push_back(sym);
      }
      return false;
    });
  };

  for (const block *b = expression_env.selected_frame_block(nullptr); b != nullptr;
       b = b->superblock)
    consider_block(b);
  for (int index : {global_block_index, static_block_index})
    for (objfile *file : all_objfiles())
      for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
        check_quit();
        if (has_blocks(s))
          consider_block(s->blockvector->blocks[index]);
      }
  return candidates;
}

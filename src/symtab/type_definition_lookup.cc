// The complete definition of a struct, union or enum tag that some unit
// declared without members: every global scope, the global partial
// symbols, every static scope and the static partial symbols, in that
// order, passing over definitions that are themselves opaque.

#include "symtab/symbol_lookup.h"

#include "core/errors.h"
#include "symtab/objfiles.h"
#include "values/types.h"

namespace {

bool is_opaque_definition(const type *t)
{
  if (type_code(t) != TYPE_CODE_STRUCT && type_code(t) != TYPE_CODE_UNION)
    return false;
  return type_nfields(t) == 0 && type_cplus(t) != nullptr && type_cplus(t)->nfn_fields == 0;
}

// The tag's type in one block, unless absent or opaque.
type *complete_type_in_block(const block *b, const char *name)
{
  symbol *sym = find_symbol_in_block(b, name, nullptr, struct_namespace);
  if (sym == nullptr || sym->type == nullptr || is_opaque_definition(sym->type))
    return nullptr;
  return sym->type;
}

type *search_blocks(const char *name, int block_index)
{
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      if (s->blockvector != nullptr && s->blockvector->nblocks > static_block_index)
        if (type *t = complete_type_in_block(s->blockvector->blocks[block_index], name))
          return t;
  return nullptr;
}

type *search_psymtabs(const char *name, int global)
{
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      if (p->readin || find_psymbol_in_psymtab(p, name, nullptr, global, struct_namespace) == nullptr)
        continue;
      symtab *s = full_symtab_of_psymtab(p);
      if (s == nullptr || s->blockvector == nullptr || s->blockvector->nblocks <= static_block_index)
        continue;
      const block *first = s->blockvector->blocks[global ? global_block_index : static_block_index];
      const block *second = s->blockvector->blocks[global ? static_block_index : global_block_index];
      symbol *sym = find_symbol_in_block(first, name, nullptr, struct_namespace);
      if (sym == nullptr)
        sym = find_symbol_in_block(second, name, nullptr, struct_namespace);
      if (sym == nullptr)
        report_error("Internal: %s symbol `%s' found in %s psymtab but not in symtab.\n"
                     "%s may be an inlined function, or may be a template function\n"
                     "(if a template, try specifying an instantiation: %s<type>).",
                     global ? "global" : "static", name, p->filename, name, name);
      if (sym->type != nullptr && !is_opaque_definition(sym->type))
        return sym->type;
    }
  return nullptr;
}

}  // namespace

type *find_complete_type_definition(const char *name)
{
  if (type *t = search_blocks(name, global_block_index))
    return t;
  if (type *t = search_psymtabs(name, 1))
    return t;
  if (type *t = search_blocks(name, static_block_index))
    return t;
  return search_psymtabs(name, 0);
}

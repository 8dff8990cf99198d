// Which function a code address belongs to, from the symbol tables: the
// function block or partial symbol holding it, else the minimal symbol at
// or below it, which runs to the next minimal symbol of its section.  The
// last answer is kept in a one-entry cache, dropped whenever the symbol
// tables change.

#include "exec/frame.h"

#include "exec/target.h"

#include "arch/arch.h"
#include "symtab/buildsym.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"

#include <string>

namespace {

struct partial_function_cache {
  bool valid = false;
  unsigned long generation = 0;
  core_addr low = 0;
  core_addr high = 0;
  std::string name;
  kaz_section *section = nullptr;
};
partial_function_cache cache;

bool cache_answers(core_addr pc, kaz_section *section)
{
  return cache.valid && cache.generation == symbol_tables_generation && cache.section == section &&
         cache.low <= pc && pc < cache.high;
}

void fill_cache(core_addr low, core_addr high, const char *name, kaz_section *section)
{
  cache.valid = true;
  cache.generation = symbol_tables_generation;
  cache.low = low;
  cache.high = high;
  cache.name = name != nullptr ? name : "";
  cache.section = section;
}

int answer_from_cache(const char **name, core_addr *start, core_addr *end)
{
  if (name != nullptr)
    *name = cache.name.c_str();
  if (start != nullptr)
    *start = cache.low;
  if (end != nullptr)
    *end = cache.high;
  return 1;
}

// The psymtab whose text range holds PC.
psymtab *psymtab_holding_pc(core_addr pc)
{
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (p->textlow <= pc && pc < p->texthigh)
        return p;
  return nullptr;
}

// The function symbol of the innermost block at PC in SYMTAB.
symbol *function_symbol_in(symtab *s, core_addr pc, kaz_section *section)
{
  int index = 0;
  blockvector *bv = blockvector_at_pc_in_section(pc, section, &index, s);
  return bv != nullptr ? enclosing_function_of_block(bv->blocks[index]) : nullptr;
}

// The function partial symbol at or below PC in P, the nearest one.
const psymbol *function_psymbol_at_or_below(psymtab *p, core_addr pc)
{
  const psymbol *best = nullptr;
  objfile *file = p->objfile;
  const psymbol_list *lists[] = {&file->global_psymbols, &file->static_psymbols};
  const int offsets[] = {p->globals_offset, p->statics_offset};
  const int counts[] = {p->n_global_syms, p->n_static_syms};
  for (int l = 0; l < 2; l++)
    for (int i = 0; i < counts[l]; i++) {
      const psymbol *sym = lists[l]->list[offsets[l] + i];
      if (sym->aclass != loc_block || sym->value.address > pc)
        continue;
      if (best == nullptr || sym->value.address > best->value.address)
        best = sym;
    }
  return best;
}

// The objfile whose minimal-symbol table holds M.
objfile *objfile_of_msymbol(const minimal_symbol *m)
{
  for (objfile *file : all_objfiles())
    if (m >= file->msymbols && m < file->msymbols + file->minimal_symbol_count)
      return file;
  return nullptr;
}

// Where the function of minimal symbol M ends: the next minimal symbol of
// its section at another address, or the section's end.
core_addr msymbol_function_end(const minimal_symbol *m, const objfile_section *section)
{
  if (objfile *file = objfile_of_msymbol(m)) {
    const minimal_symbol *end = file->msymbols + file->minimal_symbol_count;
    for (const minimal_symbol *next = m + 1; next < end; next++) {
      if (next->value.address == m->value.address)
        continue;
      if (next->the_kaz_section == m->the_kaz_section && next->value.address < section->endaddr)
        return next->value.address;
      if (next->value.address >= section->endaddr)
        break;
    }
  }
  return section->endaddr;
}

int no_function(const char **name, core_addr *start, core_addr *end)
{
  if (name != nullptr)
    *name = nullptr;
  if (start != nullptr)
    *start = 0;
  if (end != nullptr)
    *end = 0;
  return 0;
}

}  // namespace

void reset_partial_function_cache()
{
  cache = partial_function_cache{};
}

int function_bounds_for_pc_section(core_addr pc, kaz_section *section, const char **name,
                                   core_addr *start, core_addr *end)
{
  if (cache_answers(pc, section))
    return answer_from_cache(name, start, end);

  wyrarch *arch = current_wyrarch;
  if (wyrarch_sigtramp_start_p(arch) && wyrarch_pc_in_sigtramp(arch, pc, nullptr)) {
    fill_cache(wyrarch_sigtramp_start(arch, pc), wyrarch_sigtramp_end(arch, pc), "<sigtramp>", section);
    return answer_from_cache(name, start, end);
  }

  // Without a section of its own the pc's object-file section says which
  // minimal symbols may describe it.
  objfile_section *osect = objfile_section_for_pc_in_section(pc, section);
  minimal_symbol *msym =
      minimal_symbol_at_pc_in_section(pc, section != nullptr || osect == nullptr ? section : osect->the_kaz_section);
  if (psymtab *p = psymtab_holding_pc(pc)) {
    if (end != nullptr && !p->readin) {
      active_target.target_terminal_ours_for_output();
      full_symtab_of_psymtab(p);
    }
    if (p->readin) {
      symbol *f = function_symbol_in(p->symtab, pc, section);
      if (f != nullptr && (msym == nullptr || f->value.block->start >= msymbol_address(msym))) {
        fill_cache(f->value.block->start, f->value.block->end, f->name, section);
        return answer_from_cache(name, start, end);
      }
    } else if (const psymbol *f = function_psymbol_at_or_below(p, pc)) {
      if (msym == nullptr || f->value.address >= msymbol_address(msym)) {
        if (name != nullptr)
          *name = f->name;
        if (start != nullptr)
          *start = f->value.address;
        return 1;
      }
    }
  }

  if (msym == nullptr || osect == nullptr)
    return no_function(name, start, end);
  fill_cache(msymbol_address(msym), msymbol_function_end(msym, osect), msym->name, section);
  return answer_from_cache(name, start, end);
}

int function_bounds_for_pc(core_addr pc, const char **name, core_addr *start, core_addr *end)
{
  return function_bounds_for_pc_section(pc, mapped_section_at_pc(pc), name, start, end);
}

core_addr function_start_for_pc(core_addr pc)
{
  if (block *b = innermost_block_at_pc(pc))
    if (symbol *f = enclosing_function_of_block(b))
      return f->value.block->start;
  minimal_symbol *msym = minimal_symbol_at_pc(pc);
  if (msym != nullptr && objfile_section_for_pc(msymbol_address(msym)) != nullptr)
    return msymbol_address(msym);
  return 0;
}

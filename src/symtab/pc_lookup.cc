// The partial symbol table, partial function symbol and symbol table that
// cover a code address, with their tie-breaks: the first psymtab whose
// range holds the pc (in a reordered objfile the one whose function is
// the minimal symbol's), and the symtab whose global block is the
// smallest one holding it.  Data addresses have none.

#include "symtab/line_locations.h"

#include "core/errors.h"
#include "core/pager.h"
#include "symtab/block_symbols.h"
#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "support/obstack.h"

#include <algorithm>
#include <vector>

// The function psymbols of one psymtab (var_namespace, loc_block), sorted
// by address; those of one address keep the order of the global slice,
// then the static slice, in which the search by pc meets them.
struct psymtab_function_index {
  int n_global_syms;
  int n_static_syms;
  int count;
  psymbol **functions;
};

namespace {

// A minimal symbol of data at a pc says that the pc is not code.
bool is_data_symbol(const minimal_symbol *m)
{
  if (m == nullptr)
    return false;
  switch (m->type) {
  case msym_data:
  case msym_bss:
  case msym_abs:
  case msym_file_data:
  case msym_file_bss:
    return true;
  default:
    return false;
  }
}

bool psymtab_holds(const psymtab *p, core_addr pc)
{
  return p->textlow <= pc && pc < p->texthigh;
}

// Some symbol of B lies in SECTION.
bool block_has_symbol_in_section(const block *b, kaz_section *section, objfile *file)
{
  return find_block_symbol(b, [&](symbol *sym) {
           return ensure_symbol_section(sym, file)->the_kaz_section == section;
         }) != nullptr;
}

// P's index, made again when its slices have changed since.
const psymtab_function_index *function_index_of(psymtab *p)
{
  psymtab_function_index *index = p->function_index;
  if (index != nullptr && index->n_global_syms == p->n_global_syms &&
      index->n_static_syms == p->n_static_syms)
    return index;
  objfile *file = p->objfile;
  std::vector<psymbol *> functions;
  auto collect = [&](psymbol **slice, int n) {
    for (int i = 0; i < n; ++i)
      if (slice[i]->name_space == var_namespace && slice[i]->aclass == loc_block)
        functions.push_back(slice[i]);
  };
  collect(file->global_psymbols.list + p->globals_offset, p->n_global_syms);
  collect(file->static_psymbols.list + p->statics_offset, p->n_static_syms);
  std::stable_sort(functions.begin(), functions.end(), [](const psymbol *a, const psymbol *b) {
    return a->value.address < b->value.address;
  });
  index = static_cast<psymtab_function_index *>(
      obstack_take(&file->psymbol_obstack, sizeof(psymtab_function_index)));
  index->n_global_syms = p->n_global_syms;
  index->n_static_syms = p->n_static_syms;
  index->count = static_cast<int>(functions.size());
  index->functions = static_cast<psymbol **>(
      obstack_take(&file->psymbol_obstack, std::max<std::size_t>(functions.size(), 1) * sizeof(psymbol *)));
  std::copy(functions.begin(), functions.end(), index->functions);
  p->function_index = index;
  return index;
}

}  // namespace

void clear_line_location(line_location *location)
{
  *location = line_location{};
}

psymtab *psymtab_for_pc_in_section(core_addr pc, kaz_section *section)
{
  const minimal_symbol *m = minimal_symbol_at_pc_in_section(pc, section);
  if (is_data_symbol(m))
    return nullptr;
  for (objfile *file : all_objfiles())
    for (psymtab *p = file->psymtabs; p != nullptr; p = p->next) {
      if (!psymtab_holds(p, pc))
        continue;
      if ((!(file->flags & objfile_flag_reordered) && section == nullptr) || m == nullptr)
        return p;
      // Several psymtabs of a reordered objfile may span the pc: the one
      // whose function is the minimal symbol's wins.
      for (psymtab *q = p; q != nullptr; q = q->next) {
        if (!psymtab_holds(q, pc))
          continue;
        const psymbol *function = psymbol_for_pc_in_section(q, pc, section);
        if (function != nullptr && function->value.address == msymbol_address(m))
          return q;
      }
      return p;
    }
  return nullptr;
}

psymtab *psymtab_for_pc(core_addr pc)
{
  return psymtab_for_pc_in_section(pc, mapped_section_at_pc(pc));
}

psymbol *psymbol_for_pc_in_section(psymtab *p, core_addr pc, kaz_section *section)
{
  if (p == nullptr)
    p = psymtab_for_pc_in_section(pc, section);
  if (p == nullptr)
    return nullptr;
  // The last function at or below pc wins, the first met of one address;
  // functions below textlow do not count.  A program may start at 0: at
  // address 0 (textlow 0) each function met replaces the one before, so
  // the last of them wins.
  objfile *file = p->objfile;
  const psymtab_function_index *index = function_index_of(p);
  psymbol **begin = index->functions;
  psymbol **at = std::upper_bound(begin, begin + index->count, pc,
                                  [](core_addr value, const psymbol *candidate) {
                                    return value < candidate->value.address;
                                  });
  auto in_section = [&](psymbol *candidate) {
    return section == nullptr ||
           ensure_psymbol_section(candidate, file)->the_kaz_section == section;
  };
  while (at != begin) {
    const core_addr address = (*(at - 1))->value.address;
    if (address == 0 && p->textlow == 0) {
      for (psymbol **last = at; last != begin && (*(last - 1))->value.address == 0; --last)
        if (in_section(*(last - 1)))
          return *(last - 1);
      return nullptr;
    }
    if (address < p->textlow)
      return nullptr;
    psymbol **group = at;
    while (group != begin && (*(group - 1))->value.address == address)
      --group;
    for (psymbol **candidate = group; candidate != at; ++candidate)
      if (in_section(*candidate))
        return *candidate;
    at = group;
  }
  return nullptr;
}

psymbol *psymbol_for_pc(psymtab *p, core_addr pc)
{
  return psymbol_for_pc_in_section(p, pc, mapped_section_at_pc(pc));
}

symtab *symtab_for_pc_in_section(core_addr pc, kaz_section *section)
{
  if (is_data_symbol(minimal_symbol_at_pc_in_section(pc, section)))
    return nullptr;
  symtab *best = nullptr;
  core_addr distance = 0;
  for (objfile *file : all_objfiles())
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      if (s->blockvector == nullptr || s->blockvector->nblocks == 0)
        continue;
      const block *global = s->blockvector->blocks[global_block_index];
      if (!(global->start <= pc && pc < global->end &&
            (distance == 0 || global->end - global->start < distance)))
        continue;
      if ((file->flags & objfile_flag_reordered) && file->psymtabs != nullptr)
        if (psymtab *p = psymtab_for_pc_in_section(pc, section))
          return full_symtab_of_psymtab(p);
      if (section != nullptr && !block_has_symbol_in_section(global, section, file))
        continue;
      distance = global->end - global->start;
      best = s;
    }
  if (best != nullptr)
    return best;
  psymtab *p = psymtab_for_pc_in_section(pc, section);
  if (p == nullptr)
    return nullptr;
  if (p->readin)
    report_warning("(Internal error: pc 0x%s in read in psymtab, but not in symtab.)\n",
                   hex_short(pc, 4));
  return full_symtab_of_psymtab(p);
}

symtab *symtab_for_pc(core_addr pc)
{
  return symtab_for_pc_in_section(pc, mapped_section_at_pc(pc));
}

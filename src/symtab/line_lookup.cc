// The source line of a code address and the code of a source line.  The
// line of a pc is the last row at or before it among the line tables of
// its unit; the line ends where the next row of any of those tables
// begins.  A line without code of its own resolves to the next line that
// has some.

#include "symtab/line_locations.h"

#include "symtab/minsyms.h"
#include "symtab/objfiles.h"
#include "symtab/overlays.h"

#include <algorithm>
#include <cstring>

namespace {

// The index of the first row whose pc is above PC (nitems when none).
int first_row_above(const linetable *table, core_addr pc)
{
  if (table->sorted_by_pc) {
    const linetable_row *end = table->item + table->nitems;
    const linetable_row *above = std::upper_bound(
        table->item, end, pc, [](core_addr value, const linetable_row &row) { return value < row.pc; });
    return static_cast<int>(above - table->item);
  }
  for (int i = 0; i < table->nitems; i++)
    if (table->item[i].pc > pc)
      return i;
  return table->nitems;
}

// A trampoline at PC stands for the function of the same name elsewhere;
// its address, or 0.  A chain of trampolines is followed a few steps only,
// so that crafted symbols cannot make the lookup recurse without end.
int trampoline_depth = 0;
constexpr int trampoline_depth_limit = 8;

core_addr trampoline_function(core_addr pc)
{
  if (trampoline_depth >= trampoline_depth_limit)
    return 0;
  const minimal_symbol *m = minimal_symbol_at_pc(pc);
  if (m == nullptr || m->type != msym_trampoline)
    return 0;
  const minimal_symbol *function = find_minimal_text_symbol(m->name, nullptr, nullptr);
  if (function == nullptr || msymbol_address(function) == msymbol_address(m))
    return 0;
  return msymbol_address(function);
}

// The row of TABLE whose line is LINE, else the one with the smallest line
// above LINE (the first of equals); -1 when none.
int find_line_row(const linetable *table, int line, int *exact)
{
  *exact = 0;
  if (line <= 0 || table == nullptr)
    return -1;
  int best = -1;
  for (int i = 0; i < table->nitems; i++) {
    const linetable_row &row = table->item[i];
    if (row.line == line) {
      *exact = 1;
      return i;
    }
    if (row.line > line && (best < 0 || row.line < table->item[best].line))
      best = i;
  }
  return best;
}

}  // namespace

line_location line_location_for_pc_in_section(core_addr pc, kaz_section *section, int not_current)
{
  const core_addr given = pc;
  if (not_current)
    pc -= 1;
  if (const core_addr function = trampoline_function(pc)) {
    ++trampoline_depth;
    struct depth_guard {
      ~depth_guard() { --trampoline_depth; }
    } guard;
    return line_location_for_pc(function, 0);
  }

  line_location location{};
  symtab *s = symtab_for_pc_in_section(pc, section);
  if (s == nullptr) {
    location.pc = given;
    return location;
  }

  const blockvector *bv = s->blockvector;
  const linetable_row *best = nullptr;
  symtab *best_symtab = nullptr;
  core_addr best_end = 0;
  const linetable_row *alt = nullptr;
  symtab *alt_symtab = nullptr;
  // Every symtab of the unit shares its blockvector; they follow each
  // other in the list.
  for (symtab *t = s; t != nullptr && t->blockvector == bv; t = t->next) {
    const linetable *table = t->linetable;
    if (table == nullptr || table->nitems == 0)
      continue;
    const linetable_row *first = &table->item[0];
    if (first->pc > pc && (alt == nullptr || first->pc < alt->pc)) {
      alt = first;
      alt_symtab = t;
    }
    const int above = first_row_above(table, pc);
    const linetable_row *prev = above > 0 ? &table->item[above - 1] : nullptr;
    const linetable_row *item = above < table->nitems ? &table->item[above] : nullptr;
    if (prev != nullptr && prev->line != 0 && (best == nullptr || prev->pc > best->pc)) {
      best = prev;
      best_symtab = t;
      if (best_end <= best->pc)
        best_end = 0;
    }
    if (best != nullptr && item != nullptr && item->pc > best->pc &&
        (best_end == 0 || best_end > item->pc))
      best_end = item->pc;
  }

  const core_addr global_end = bv->blocks[global_block_index]->end;
  if (best != nullptr) {
    location.symtab = best_symtab;
    location.line = best->line;
    location.pc = best->pc;
    if (best_end != 0 && (alt == nullptr || best_end < alt->pc))
      location.end = best_end;
    else if (alt != nullptr)
      location.end = alt->pc;
    else
      location.end = global_end;
  } else if (alt != nullptr) {
    location.symtab = alt_symtab;
    location.line = alt->line - 1 != 0 ? alt->line - 1 : 1;
    location.pc = global_end;
    location.end = alt->pc;
  } else {
    location.pc = pc;
  }
  location.section = section;
  return location;
}

line_location line_location_for_pc(core_addr pc, int not_current)
{
  kaz_section *section = overlay_section_at_pc(pc);
  if (section != nullptr && pc_in_load_range(pc, section))
    pc = to_mapped_address(pc, section);
  return line_location_for_pc_in_section(pc, section, not_current);
}

symtab *symtab_and_index_for_line(symtab *s, int line, int *index, int *exact)
{
  int exact_found = 0;
  int best_index = find_line_row(s != nullptr ? s->linetable : nullptr, line, &exact_found);
  symtab *best_symtab = best_index >= 0 ? s : nullptr;
  if (s != nullptr && (best_index < 0 || !exact_found)) {
    int best_line = best_index >= 0 ? s->linetable->item[best_index].line : 0;
    for (objfile *file : all_objfiles())
      for (symtab *t = file->symtabs; t != nullptr; t = t->next) {
        if (std::strcmp(s->filename, t->filename) != 0)
          continue;
        int here_exact = 0;
        const int here = find_line_row(t->linetable, line, &here_exact);
        if (here < 0)
          continue;
        if (here_exact) {
          *index = here;
          *exact = 1;
          return t;
        }
        if (best_line == 0 || t->linetable->item[here].line < best_line) {
          best_line = t->linetable->item[here].line;
          best_index = here;
          best_symtab = t;
        }
      }
  }
  if (best_symtab == nullptr)
    return nullptr;
  *index = best_index;
  *exact = exact_found;
  return best_symtab;
}

int pc_of_source_line(symtab *s, int line, core_addr *pc)
{
  *pc = 0;
  if (s == nullptr)
    return 0;
  int index = 0;
  int exact = 0;
  symtab *found = symtab_and_index_for_line(s, line, &index, &exact);
  if (found == nullptr)
    return 0;
  *pc = found->linetable->item[index].pc;
  return 1;
}

int pc_range_of_line_location(const line_location &location, core_addr *start, core_addr *end)
{
  core_addr start_address = location.pc;
  if (start_address == 0 && !pc_of_source_line(location.symtab, location.line, &start_address))
    return 0;
  const line_location found = line_location_for_pc_in_section(start_address, location.section, 0);
  *start = found.pc;
  // A line without code of its own has an empty range.
  *end = found.line == location.line ? found.end : found.pc;
  return 1;
}

int pc_range_of_line_at_pc(core_addr pc, core_addr *start, core_addr *end)
{
  const line_location location = line_location_for_pc(pc, 0);
  *start = location.pc;
  *end = location.end;
  return location.symtab != nullptr;
}

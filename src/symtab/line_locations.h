// Pc and line mapping: the partial symbol table, symbol table, function
// and source line of a code address, and the code of a source line.  A
// line_location is the answer of every such question; zeroed, it says that
// nothing is known.
#pragma once

#include "core/format_cells.h"

struct symtab;
struct psymtab;
struct psymbol;
struct symbol;
struct kaz_section;

struct line_location {
  struct symtab *symtab;
  kaz_section *section;
  int line;        // 0 when unknown
  core_addr pc;    // start of the line, or the pc itself when no line is known
  core_addr end;   // first address after the line's code; 0 when unknown
};

void clear_line_location(line_location *location);

psymtab *psymtab_for_pc_in_section(core_addr pc, kaz_section *section);
psymtab *psymtab_for_pc(core_addr pc);
// The partial function symbol covering PC in P (found when null).
psymbol *psymbol_for_pc_in_section(psymtab *p, core_addr pc, kaz_section *section);
psymbol *psymbol_for_pc(psymtab *p, core_addr pc);
// Reads the partial symbol table in when needed.
symtab *symtab_for_pc_in_section(core_addr pc, kaz_section *section);
symtab *symtab_for_pc(core_addr pc);

// NOT_CURRENT: PC is a return address, whose call belongs to the line
// before it.
line_location line_location_for_pc_in_section(core_addr pc, kaz_section *section, int not_current);
line_location line_location_for_pc(core_addr pc, int not_current);

// The symtab holding the best row for LINE (*INDEX in its line table;
// *EXACT when the row's line is LINE itself), or null.
symtab *symtab_and_index_for_line(symtab *s, int line, int *index, int *exact);
int pc_of_source_line(symtab *s, int line, core_addr *pc);
int pc_range_of_line_location(const line_location &location, core_addr *start, core_addr *end);
int pc_range_of_line_at_pc(core_addr pc, core_addr *start, core_addr *end);

// Where FUNCTION's code begins, after its prologue with SKIP_PROLOGUE.
line_location function_start_location(symbol *function, int skip_prologue);
// 1 when PC may lie in the prologue of the function around it (starting
// at FUNCTION_START when that is known and non-zero).
int pc_is_in_prologue(core_addr pc, core_addr function_start);

// The current source position: the file and line that listing, searching
// and the default macro position start from.  The source listing keeps it
// up to date; a symtab's release clears it.
#pragma once

struct symtab;

extern symtab *current_source_symtab;
extern int current_source_line;

// Forgets the current symtab and sets the line to 0.
void clear_current_source_symtab();

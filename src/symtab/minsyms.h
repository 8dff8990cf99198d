// Minimal symbols: collected in chunks while a reader scans a file,
// installed into the objfile as one vector sorted by address, hashed by
// linkage and demangled name, and looked up by name and by pc.
#pragma once

#include "core/format_cells.h"
#include "symtab/symbols.h"

#include <cstdint>

struct objfile;
struct kaz_file;
struct kaz_section;
struct cleanup_entry;

constexpr int msymbol_chunk_size = 127;

std::uint32_t name_hash_exact(const char *name);
std::uint32_t name_hash_ignoring_blanks(const char *name);

// Collecting.
void begin_minimal_symbol_collection();
cleanup_entry *defer_minimal_symbol_discard();
void add_minimal_symbol(const char *name, core_addr address, msymbol_kind kind, objfile *file);
minimal_symbol *add_minimal_symbol_full(const char *name, core_addr address, msymbol_kind kind,
                                        std::uintptr_t info, int section, kaz_section *the_section,
                                        objfile *file);
void install_collected_minimal_symbols(objfile *file);
// The number of symbols collected and not yet installed.
int collected_minimal_symbol_count();

// Looking up; a null objfile means all of them.
minimal_symbol *find_minimal_symbol(const char *name, const char *source_file, objfile *file);
minimal_symbol *find_minimal_text_symbol(const char *name, const char *source_file, objfile *file);
minimal_symbol *find_minimal_trampoline(const char *name, const char *source_file, objfile *file);
minimal_symbol *minimal_symbol_at_pc_in_section(core_addr pc, kaz_section *section);
minimal_symbol *minimal_symbol_at_pc(core_addr pc);
minimal_symbol *trampoline_at_pc(core_addr pc);
core_addr trampoline_target(core_addr pc);
int symbol_leading_char(kaz_file *file);
void resort_minimal_symbols(objfile *file);
// The maintenance dump's letter for a kind.
char msymbol_kind_letter(int kind);

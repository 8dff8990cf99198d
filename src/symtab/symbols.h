// The records of the three tiers of symbols: full symbols in blocks of a
// blockvector with their line tables and symtabs, partial symbols and
// their psymtabs, and minimal symbols.  All three begin with the same name
// part, so the name operations at the end serve every tier.
#pragma once

#include "core/format_cells.h"
#include "values/symbol_classes.h"

#include <cstddef>
#include <cstdint>

struct type;
struct block;
struct objfile;
struct kaz_section;
struct macro_dictionary;
struct value_object;
struct frame_record;
struct ui_file;
struct obstack;
struct bytecode_buffer;
struct agent_value;

// The value word; its meaning follows the address class.  It may hold a
// pointer, hence a union rather than one integer.
union symbol_value_word {
  std::int32_t ivalue;         // loc_const
  core_addr address;           // loc_static, loc_label, loc_indirect; msymbols
  const unsigned char *bytes;  // loc_const_bytes
  struct block *block;         // loc_block
};

// The name part shared by symbol, psymbol and minimal_symbol.
struct general_symbol_info {
  const char *name;  // interned linkage name
  symbol_value_word value;
  const char *demangled_name;
  int language;
  std::int16_t section;  // -1 when unknown
  kaz_section *the_kaz_section;
};

struct symbol;

// The operations of a symbol whose location the debugging information
// computes (classes loc_computed and loc_computed_arg); the reader that
// made the symbol keeps what they need in its aux_value baton.
struct computed_location_ops {
  // The variable's value in FRAME.
  value_object *(*value_in_frame)(symbol *sym, frame_record *frame);
  // Non-zero when finding the variable needs a frame.
  int (*frame_needed)(symbol *sym);
  // Prints where the variable lives; returns 1.
  int (*location_text)(symbol *sym, ui_file *stream);
  // Compiles the variable's location into agent bytecode.
  void (*emit_bytecode)(symbol *sym, bytecode_buffer *ax, agent_value *result);
};

// Stabs aliases and live ranges of a symbol.
struct symbol_alias {
  symbol_alias *next;
  symbol *sym;
};
struct symbol_range {
  core_addr start;
  core_addr end;
  symbol_range *next;
};

struct symbol : general_symbol_info {
  struct type *type;
  symbol_namespace name_space;
  address_class aclass;
  std::uint16_t line;
  union {
    std::int16_t basereg;     // base-register classes
    void *baton;              // computed classes
    struct objfile *objfile;  // loc_thread_local: the owner of its block
  } aux_value;
  const computed_location_ops *ops;
  symbol_alias *aliases;
  symbol_range *ranges;
  symbol *hash_next;
};

struct block {
  core_addr start;
  core_addr end;  // one past the last address
  symbol *function;
  block *superblock;
  unsigned char compiled_by_jov;
  unsigned char hashed;
  int nsyms;  // symbols, or buckets when hashed
  symbol *syms[];
};

constexpr int global_block_index = 0;
constexpr int static_block_index = 1;

struct blockvector {
  int nblocks;
  block *blocks[];
};

struct linetable_row {
  int line;  // 0 ends a sequence
  core_addr pc;
};

struct linetable {
  int nitems;
  // 1 when the rows' addresses never descend, so that a pc's row can be
  // found by binary search; 0 when unknown.
  int sorted_by_pc;
  linetable_row item[];
};

struct symtab {
  symtab *next;
  struct blockvector *blockvector;
  struct linetable *linetable;
  int block_line_section;
  int primary;
  macro_dictionary *macro_table;
  char *filename;
  char *dirname;
  int free_code;  // 0 nothing, 1 blocks and line table on the heap, 2 the line table
  void *free_ptr;
  int nlines;
  int *line_charpos;
  int language;
  char *debugformat;
  char *version;
  char *fullname;
  struct objfile *objfile;
};

struct psymbol : general_symbol_info {
  symbol_namespace name_space;
  address_class aclass;
};

struct psymtab {
  psymtab *next;
  char *filename;
  char *fullname;
  struct objfile *objfile;
  core_addr *section_offsets;
  core_addr textlow;
  core_addr texthigh;
  psymtab **dependencies;
  int number_of_dependencies;
  int globals_offset;
  int n_global_syms;
  int statics_offset;
  int n_static_syms;
  struct symtab *symtab;
  void (*read_symtab)(psymtab *);
  void *read_symtab_private;
  unsigned char readin;
  // The function psymbols by address, made on the first question by pc
  // (on the psymbol obstack); null until then.
  struct psymtab_function_index *function_index;
};

enum msymbol_kind : int {
  msym_unknown = 0,
  msym_text = 1,
  msym_data = 2,
  msym_bss = 3,
  msym_abs = 4,
  msym_trampoline = 5,
  msym_file_text = 6,
  msym_file_data = 7,
  msym_file_bss = 8,
};

// The address lives in value.address.
struct minimal_symbol : general_symbol_info {
  std::uintptr_t info;  // reader data: the ELF reader keeps the size
  msymbol_kind type;
  minimal_symbol *hash_next;
  minimal_symbol *demangled_hash_next;
};
using msymbol = minimal_symbol;

inline core_addr msymbol_address(const minimal_symbol *m)
{
  return m->value.address;
}

// Name operations, for every tier.
void set_symbol_language(general_symbol_info *sym, int language);
void intern_symbol_names(general_symbol_info *sym, const char *name, int length, objfile *file);
// Readers that know how many names they will intern say so first: the
// table of FILE's names is then made big enough at once.
void reserve_interned_names(objfile *file, std::size_t count);
// A malloc'd demangled form, or null; may settle the symbol's language.
char *find_demangled_name(general_symbol_info *sym, const char *linkage_name);
// Finds the demangled form of the symbol's name and, for C++ and Java,
// gives the symbol a copy of it on OB.
void init_demangled_name(general_symbol_info *sym, obstack *ob);
const char *symbol_demangled_form(const general_symbol_info *sym);
const char *symbol_readable_name(const general_symbol_info *sym);
symbol *ensure_symbol_section(symbol *sym, objfile *file);
psymbol *ensure_psymbol_section(psymbol *sym, objfile *file);
// The name of the program's main function.
const char *program_main_name();
// The first psymtab whose globals hold the program's main function.
psymtab *psymtab_of_main_function();

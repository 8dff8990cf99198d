// The symbol-table builder every debug-information reader uses: pending
// symbol lists, lexical contexts and blocks, source sub-files with their
// line vectors, and end_symtab, which turns one compilation unit into a
// blockvector and one symtab per source file.  Also the blocks at a pc.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct symbol;
struct block;
struct blockvector;
struct symtab;
struct objfile;
struct kaz_section;
struct linetable;
struct macro_dictionary;

constexpr int pending_chunk_size = 100;

struct pending_symbol_chunk {
  pending_symbol_chunk *next;
  int count;
  symbol *symbol_slots[pending_chunk_size];
};

struct pending_block_link {
  pending_block_link *next;
  struct block *block;
};

struct lexical_context {
  pending_symbol_chunk *locals;
  pending_symbol_chunk *params;
  pending_block_link *old_blocks;
  symbol *name;
  core_addr start_addr;
  core_addr end_addr;
  int depth;
};

// One source file of the unit being built.  The builder owns the record;
// the record owns its texts (malloc'd) and its line vector.
struct source_subfile {
  source_subfile *next = nullptr;
  char *name = nullptr;
  char *dirname = nullptr;
  linetable *line_vector = nullptr;
  int line_vector_length = 0;
  int language = 0;
  char *debugformat = nullptr;

  source_subfile() = default;
  source_subfile(const source_subfile &) = delete;
  source_subfile &operator=(const source_subfile &) = delete;
  ~source_subfile();
};

// Builder state: one unit at a time.
extern pending_symbol_chunk *free_symbol_chunks;
extern pending_symbol_chunk *file_symbol_list;
extern pending_symbol_chunk *global_symbol_list;
extern pending_symbol_chunk *local_symbol_list;
extern pending_symbol_chunk *param_symbol_list;
extern pending_block_link *pending_block_list;
extern lexical_context *lexical_context_stack;
extern int context_stack_depth;
extern source_subfile *subfile_list;
extern source_subfile *current_subfile;
extern char *last_source_file_name;
extern core_addr last_source_start_address;
extern int have_line_numbers;
extern int within_function;
extern unsigned char compiled_by_jov;
extern macro_dictionary *pending_macro_table;

// What the end of a symtab asks of the stabs support: complete the forward
// references to structures, and give held-back global symbols their types.
// The readers install both; until then there is nothing to do.
struct symtab_end_support {
  void (*cleanup_undefined_types)();
  void (*apply_pending_global_stabs)(objfile *file);
};
extern symtab_end_support stabs_symtab_end_support;

void add_pending_symbol(symbol *sym, pending_symbol_chunk **list);
symbol *find_pending_symbol(pending_symbol_chunk *list, const char *name, int length);
void merge_symbol_lists(pending_symbol_chunk **source, pending_symbol_chunk **target);
void recycle_symbol_chunks(pending_symbol_chunk *list);
unsigned pending_name_hash(const char *name);

lexical_context *push_lexical_context(int depth, core_addr start);
lexical_context *pop_context();
block *close_block(symbol *function, pending_symbol_chunk **list, pending_block_link *old_blocks,
                   core_addr start, core_addr end, objfile *file);
void record_pending_block(objfile *file, block *blk, pending_block_link *after);
void forget_pending_blocks();
blockvector *make_blockvector(objfile *file);

void begin_symtab(const char *name, const char *dirname, core_addr start);
void begin_subfile(const char *name, const char *dirname);
void fix_subfile_names(source_subfile *subfile, const char *name);
// Names the current sub-file NAME, for readers that learn the name of the
// unit's source file only after they began it; its language follows.
void rename_current_subfile(const char *name);
void push_subfile_name();
char *pop_subfile_name();
void add_line_entry(source_subfile *subfile, int line, core_addr pc);
void set_subfile_debug_format(const char *text);
symtab *end_symtab(core_addr end, objfile *file, int section);
void discard_pending_symbols();
// Frees what a unit's build still holds when it stopped before
// end_symtab: the local and parameter lists, those saved by open
// contexts, and the sub-files with their line vectors.
void discard_unfinished_symtab();
void reset_symtab_builder();
void reset_symtab_builder_for_new_file();

// SYMTAB null: the symtab of the pc.  *INDEX gets the innermost block
// holding PC.
blockvector *blockvector_at_pc_in_section(core_addr pc, kaz_section *section, int *index,
                                          symtab *symtab);
blockvector *blockvector_at_pc(core_addr pc, int *index);
block *innermost_block_at_pc_in_section(core_addr pc, kaz_section *section);
block *innermost_block_at_pc(core_addr pc);
symbol *enclosing_function_of_block(const block *blk);
bool block_lies_within(const block *a, const block *b);

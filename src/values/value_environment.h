// What the value layer asks of the layers above it, which it does not own:
// the program's memory, registers, frames and target (execution control),
// and the symbols, minimal symbols and language of the program (the symbol
// tables and the language table).  Each record starts with the answers of a
// debugger without those layers; the layers put in their own entries from
// their hook installers (install_execution_control,
// install_symbol_table_hooks, install_language_hooks) and unit tests may put
// in theirs.
#pragma once

#include "core/format_cells.h"

#include <cstdint>

struct type;
struct symbol;
struct objfile;
struct regcache;
struct kaz_section;
struct frame_record;
struct value_object;

struct program_access_operations {
  // Reads LENGTH bytes of target memory at ADDRESS; a failure raises the
  // memory error ("Cannot access memory at address 0x...").
  void (*read_memory)(core_addr address, void *buffer, int length);
  // Register REGNUM as FRAME sees it, with where it lives: kind 2 "in a
  // register" (*REALNUM), 1 "in memory" (*ADDRESS), 0 neither.
  void (*frame_register)(frame_record *frame, int regnum, int *optimized, int *lval,
                         core_addr *address, int *realnum, void *buffer);
  // 1 valid, 0 not fetched, negative when the target cannot supply it.
  int (*register_validity)(int regnum);
  int (*largest_raw_register_size)();
  core_addr (*frame_base_of)(frame_record *frame);
  // The value of a built-in register (numbers after the raw and pseudo
  // registers) in FRAME.
  value_object *(*value_of_builtin_reg)(int regnum, frame_record *frame);
  // The selected frame; null when the program has none.
  frame_record *(*selected_frame)();
  // The register cache of the selected thread; raises an error without one.
  regcache *(*current_regcache)();
  // A register cache's raw bytes (every raw register at its offset).
  unsigned char *(*register_cache_bytes)(regcache *cache);
  // 0 when the target has no thread-local-address operation; else 1 and
  // *ADDRESS for the variable at OFFSET of FILE's thread-local block.
  int (*thread_local_address)(objfile *file, core_addr offset, core_addr *address);
  // Non-zero while a program runs.
  int (*target_has_execution)();
  // The pc of the current thread; raises an error without registers.
  core_addr (*current_pc)();
  // The function symbol of FRAME's innermost block, or null.
  symbol *(*frame_function)(frame_record *frame);
};
extern program_access_operations program_access;

struct value_environment {
  // The variable, function or typedef NAME of the global and static
  // scopes, or null.
  symbol *(*lookup_variable)(const char *name);
  int (*symbol_needs_frame)(symbol *sym);
  // SYM's value in FRAME (null: the selected frame); null when it has no
  // value there.
  value_object *(*symbol_value)(symbol *sym, frame_record *frame);
  // 1 and the start address of SYM's block when it is a function.
  int (*function_start)(symbol *sym, core_addr *start);
  // 1 and the address and section of the minimal symbol NAME.
  int (*minimal_symbol_address)(const char *name, core_addr *address, kaz_section **section);
  // The current language's array convention, string lower bound, and its
  // own integer unpacking (1 and *OUT when it takes the type).
  int (*c_style_arrays)();
  int (*string_lower_bound)();
  int (*language_unpack_integer)(type *t, const void *bytes, std::int64_t *out);
};
extern value_environment value_env;

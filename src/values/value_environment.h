// What the value layer asks of the layers above it, which it does not own:
// the program's memory, registers, frames and target (execution control),
// and the symbols, minimal symbols and language of the program (the symbol
// tables and the language table).  Each record starts with the answers of a
// debugger without those layers; the layers put in their own entries from
// their hook installers (install_execution_control,
// install_symbol_table_hooks, install_language_hooks) and unit tests may put
// in theirs.
#pragma once

#include "arch/arch.h"
#include "core/format_cells.h"

#include <cstdint>
#include <vector>

struct type;
struct symbol;
struct objfile;
struct regcache;
struct kaz_section;
struct frame_record;
struct value_object;
struct block;
struct inferior_status_snapshot;

struct program_access_operations {
  // Reads LENGTH bytes of target memory at ADDRESS; a failure raises the
  // memory error ("Cannot access memory at address 0x...").
  void (*read_memory)(core_addr address, void *buffer, int length);
  // The same without an error: 0, or the error number of a failed read.
  int (*read_memory_quietly)(core_addr address, void *buffer, int length);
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

  // Writes LENGTH bytes of target memory; a failure raises the memory error.
  void (*write_memory)(core_addr address, const void *buffer, int length);
  // Writes register REGNUM (raw or pseudo) of the current register cache
  // through to the target.
  void (*write_register)(int regnum, const void *buffer);
  // Frames: the innermost (an error without one), the caller (null at the
  // outermost), a frame's key and the frame of a key, selection, the
  // rebuilt chain, the innermost frame executing in a block, and register
  // REGNUM as FRAME sees it (1 when it is available).
  frame_record *(*innermost_frame)();
  frame_record *(*get_prev_frame)(frame_record *frame);
  frame_key (*frame_id_of_frame)(frame_record *frame);
  frame_record *(*find_frame_with_id)(frame_key key);
  void (*set_selected_frame)(frame_record *frame);
  void (*rebuild_frame_chain)();
  frame_record *(*innermost_frame_in_block)(const block *b);
  int (*read_frame_register_bytes)(frame_record *frame, int regnum, void *buffer);

  // Calls into the program: the stack pointer, a register cache for the
  // registers at the return, the run-control state saved over the call
  // (restored, or dropped when the call is left stopped), the dummy-frame
  // record and the bounds of its code, popping the innermost frame, and
  // running from ADDRESS until the dummy returns: 0 returned (the
  // registers copied into RETURN_REGISTERS), 1 stopped by a signal, 2
  // stopped anywhere else.
  core_addr (*read_sp)();
  void (*write_sp)(core_addr sp);
  regcache *(*new_register_cache)();
  void (*free_register_cache)(regcache *cache);
  inferior_status_snapshot *(*snapshot_inferior_status)();
  void (*restore_inferior_status)(inferior_status_snapshot *snapshot);
  void (*drop_inferior_status_snapshot)(inferior_status_snapshot *snapshot);
  void (*push_call_dummy_record)();
  void (*set_dummy_call_bounds)(core_addr low, core_addr high);
  void (*pop_innermost_frame)();
  int (*run_call_dummy_to_completion)(core_addr address, regcache *return_registers);
  // Reads LENGTH bytes at ADDRESS without raising: 0, or an errno value.
  int (*read_bytes)(core_addr address, void *buffer, int length);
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

  // A symbol's readable name (demangled when "demangle" is on), its linkage
  // name, type and address class.
  const char *(*symbol_print_name)(symbol *sym);
  const char *(*symbol_linkage_name)(symbol *sym);
  type *(*symbol_type)(symbol *sym);
  int (*symbol_address_class)(symbol *sym);
  // The readable name of the function whose block B is, or null.
  const char *(*block_function_name)(const block *b);
  // NAME among the symbols of FUNCTION's own block: -1 when that block
  // has no symbols, 0 when NAME is not among them, 1 and *FOUND.
  int (*function_local_symbol)(symbol *function, const char *name, symbol **found);
  // The block of FUNCTION's body, or null when it is no function with one;
  // whether B's slots are hash buckets rather than its symbols in order;
  // and a walk over B's symbols: VISIT on each until it returns non-zero,
  // the symbol it stopped at or null.
  const block *(*function_block)(symbol *function);
  int (*block_hashed)(const block *b);
  symbol *(*find_block_symbol)(const block *b, int (*visit)(symbol *sym, void *data),
                               void *data);
  // The number SYM's value word holds: a frame offset, a register number
  // or a constant, as its class says.
  std::int32_t (*symbol_value_number)(symbol *sym);
  // The compiler flag of the innermost block at PC (2 without a block).
  int (*compiler_flag_at_pc)(core_addr pc);
  // The readable name of the function or minimal symbol at PC, or null.
  const char *(*function_name_at_pc)(core_addr pc);
  // The linkage name of the function whose code holds PC, or null.
  const char *(*function_linkage_name_at_pc)(core_addr pc);
  // The linkage name of the minimal symbol that covers ADDRESS (the last
  // one at or before it), its address in *START; null when none does.
  const char *(*minimal_symbol_at_address)(core_addr address, core_addr *start);
  // The functions of FUNCTION's name that overload it (itself included).
  std::vector<symbol *> (*overload_candidates)(symbol *function);
  // The language's boolean type (for results of IN and bitstrings), and a
  // number in its hex notation.
  type *(*boolean_type)();
  const char *(*hex_text)(std::uint64_t value);
};
extern value_environment value_env;

// Frames: the debugger's view of the program's call stack, built lazily
// from the innermost frame outwards and kept until the target's state
// changes.  Each frame names the unwinder that finds its caller's identity
// and registers; the older frame-chain scheme, which the i386 vector
// takes, walks through the architecture's frame methods.
#pragma once

#include "exec/arch_defaults.h"
#include "exec/regcache.h"

struct regcache;
struct kaz_section;
struct block;
struct symbol;

enum frame_kind : int {
  ORDINARY_FRAME = 0,
  DUMMY_FRAME = 1,
  SIGNAL_TRAMPOLINE_FRAME = 2,
};

// How a frame finds its caller: the caller's identity, and register
// REGNUM as the caller sees it.  CACHE is the frame's unwind-cache slot.
// Lvalue kinds are those of values: 0 none, 1 memory, 2 register.
struct frame_unwinder {
  void (*id_unwind)(frame_record *frame, void **cache, frame_key *caller);
  void (*register_unwind)(frame_record *frame, void **cache, int regnum, int *optimized, int *lval,
                          core_addr *addr, int *realnum, void *buffer);
};

// One frame, zeroed from the frame pool.
struct frame_record {
  core_addr stack_base;
  core_addr pc;
  // -1 for the innermost sentinel, 0 for the frame the program stopped in.
  int level;
  frame_kind type;
  // Where this frame saved each raw and pseudo register; null until the
  // architecture works it out.
  core_addr *saved_addresses;
  void *extra_info;
  core_addr arch_context;
  void *unwind_cache;
  const frame_unwinder *unwinder;
  bool pc_unwound;
  core_addr unwound_pc;
  frame_key id;
  frame_record *next;
  bool prev_computed;
  frame_record *prev;
};

// Keys compare by stack address alone; one with stack address 0 is not
// valid.  A is inner to B when the architecture's inner_than says so.
bool frame_key_valid(frame_key key);
bool frame_keys_equal(frame_key a, frame_key b);
bool frame_key_inner(frame_key a, frame_key b);
// {stack base, pc} of FRAME; the null key for no frame.
frame_key frame_id_of_frame(frame_record *frame);

// Zeroed memory from the frame pool, freed with the whole chain.
void *frame_pool_zalloc(std::size_t size);
// Gives FRAME a zeroed saved-address slot per raw and pseudo register.
void allocate_saved_addresses(frame_record *frame);

// The frame the program stopped in; "No registers.", "No stack." or "No
// memory." when the target lacks them.  A failing first unwind leaves the
// sentinel (level -1) as the innermost frame.
frame_record *innermost_frame();
// The selected frame; null until a frame is selected or asked for.
extern frame_record *selected_frame;
// The selected frame, selecting the innermost one when none is.
frame_record *get_selected_frame();
// The selected frame, selecting the innermost one when there is one; null
// without a program (no registers or no memory).
frame_record *selected_frame_if_any();
// Selects FRAME (or none), tells the level hook and follows the language
// of its source when the language mode is automatic.
void set_selected_frame(frame_record *frame);
extern void (*selected_frame_level_changed_hook)(int level);

// The caller of FRAME, built once; null at the outermost frame.  A null
// FRAME gives the innermost frame.
frame_record *get_prev_frame(frame_record *frame);
// The frame FRAME called; null for level 0 and below.
frame_record *next_inner_frame(frame_record *frame);
frame_record *find_frame_with_id(frame_key key);
// A level-0 frame over the current registers at the given base and pc
// (frame specifications that give addresses).
frame_record *frame_for_address(core_addr stack_base, core_addr pc);
// Links a new caller of INNER with that base, pc and kind; the older
// walk makes its frames with it.
frame_record *create_caller_frame(frame_record *inner, core_addr stack_base, core_addr pc,
                                  frame_kind kind);

core_addr frame_pc_of(frame_record *frame);
core_addr frame_base_of(frame_record *frame);
int frame_level_of(frame_record *frame);
frame_kind get_frame_type(frame_record *frame);
// Whether FRAME lies in a call dummy by the call-dummy breakpoints, the
// test an architecture without generic dummy frames needs (the vector's
// own is wyrarch_deprecated_pc_in_call_dummy).
int pc_in_call_dummy(frame_record *frame);
// The caller's pc as FRAME's unwinding gives it, computed once.
core_addr frame_unwound_pc(frame_record *frame);
// Sets FRAME's pc and stores it as the inner frame's unwound pc.
void update_frame_pc(frame_record *frame, core_addr pc);

// The caller's register REGNUM as FRAME's unwinder sees it.
void frame_register_unwind(frame_record *frame, int regnum, int *optimized, int *lval,
                           core_addr *addr, int *realnum, void *buffer);
// Register REGNUM as seen in FRAME.
void frame_register(frame_record *frame, int regnum, int *optimized, int *lval, core_addr *addr,
                    int *realnum, void *buffer);
// The caller's register REGNUM as an unsigned integer of its size.
std::uint64_t frame_unwound_register_unsigned(frame_record *frame, int regnum);
// 1 when register REGNUM of FRAME is available and not optimized out.
int read_frame_register_bytes(frame_record *frame, int regnum, void *buffer);

// The older scheme's saved-registers unwinder (frame_unwind.cc).
extern const frame_unwinder saved_registers_unwinder;

// Makes FRAME's caller the innermost frame: registers restored, the chain
// discarded.
void pop_frame_to_caller(frame_record *frame);
// Frees every frame at once; nothing is selected afterwards.
void discard_frame_chain();
// Discards, and selects the new innermost frame when a process lives.
void rebuild_frame_chain();

// "set backtrace-below-main" and "set debug frame".
extern int backtrace_below_main;
extern unsigned frame_debug;
// Prints TEXT to the log stream while "set debug frame" is non-zero.
void frame_debug_reason(const char *text);

// The unwinders (unwinders.cc).
extern const frame_unwinder innermost_unwinder;
extern const frame_unwinder dummy_frame_unwinder;
// The unwinder of a new frame at PC: the first sniffer of the
// architecture that answers, else the saved-registers unwinder.
const frame_unwinder *unwinder_for_frame(wyrarch *arch, core_addr pc);
using frame_sniffer = const frame_unwinder *(*)(core_addr pc);
void append_frame_sniffer(wyrarch *arch, frame_sniffer sniffer);

// The stack of dummy frames that inferior calls push (unwinders.cc).
struct dummy_frame_record {
  dummy_frame_record *next;
  core_addr pc;
  core_addr frame_base;
  core_addr sp;
  frame_key key;
  regcache *saved_registers;
  core_addr call_low;
  core_addr call_high;
};
void push_call_dummy_record();
void set_dummy_call_bounds(core_addr low, core_addr high);
dummy_frame_record *find_dummy_frame(core_addr pc, core_addr frame_base);
// The newest record; null when no call is in progress.
dummy_frame_record *newest_dummy_frame();
// Pops the innermost frame: a dummy frame by its saved registers ("Can't
// pop dummy frame!" without a record), any other through POP.
void pop_current_frame_or_dummy(void (*pop)(frame_record *frame));

// Pc-to-function and block lookups (function_lookup.cc, frame_blocks.cc).
// FRAME's pc, or one before it when FRAME called a frame that is not a
// signal trampoline (its pc is then a return address).
core_addr frame_lookup_address(frame_record *frame);
// The innermost block at FRAME's lookup address, stored in *ADDRESS when
// given; null when there is none.
block *frame_innermost_block(frame_record *frame, core_addr *address);
symbol *frame_function_symbol(frame_record *frame);
symbol *function_symbol_for_pc_section(core_addr pc, kaz_section *section);
symbol *function_symbol_for_pc(core_addr pc);
// The innermost frame whose lookup address lies in BLOCK; null for none.
frame_record *innermost_frame_in_block(const block *b);
// For a frame whose function is known, whether its prologue leaves it
// frameless; an unknown function is frameless only at pc 0.
int frameless_by_prologue(frame_record *frame);
frame_kind frame_kind_for_pc(core_addr pc);
int pc_in_entry_file(core_addr pc);
int pc_in_entry_function(core_addr pc);
int pc_in_main_function(core_addr pc);
// Whether the older walk may follow CHAIN out of FRAME.
int frame_chain_is_valid(core_addr chain, frame_record *frame);

// Which function holds PC, from the symbol tables: 0 when none does; else
// its name, start and end through the non-null pointers, and 1.  The last
// answer is cached until the symbol tables change.
int function_bounds_for_pc(core_addr pc, const char **name, core_addr *start, core_addr *end);
int function_bounds_for_pc_section(core_addr pc, kaz_section *section, const char **name,
                                   core_addr *start, core_addr *end);
void reset_partial_function_cache();
// The start of the function holding PC, or 0 when unknown.
core_addr function_start_for_pc(core_addr pc);


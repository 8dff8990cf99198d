// Frames until the program can run: records that a test (or a later
// unwinder) makes, chained from the innermost frame outwards, the
// register reads that see a register as an inner frame saved it, and the
// pc-to-function lookups.
#pragma once

#include "exec/arch_defaults.h"
#include "exec/regcache.h"

#include <memory>

struct regcache;
struct kaz_section;

enum frame_kind : int {
  ORDINARY_FRAME = 0,
  DUMMY_FRAME = 1,
  SIGNAL_TRAMPOLINE_FRAME = 2,
};

struct frame_record {
  core_addr pc = 0;
  // The frame's stack address (its base).
  core_addr base = 0;
  frame_kind kind = ORDINARY_FRAME;
  // The frame this one called (null for the innermost) and its caller.
  frame_record *next = nullptr;
  frame_record *prev = nullptr;
  int level = 0;
  // Where this frame saved each raw and pseudo register of its caller;
  // 0 for a register it did not save.  Null until allocated.
  std::unique_ptr<core_addr[]> saved_regs;
};

// Makes a frame owned by the frame chain.  With NEXT_INNER null it becomes
// the innermost frame; otherwise it is NEXT_INNER's caller.
frame_record *create_standin_frame(core_addr pc, core_addr base, frame_kind kind = ORDINARY_FRAME,
                                   frame_record *next_inner = nullptr);

core_addr frame_pc_of(frame_record *frame);
core_addr frame_base_of(frame_record *frame);
frame_kind get_frame_type(frame_record *frame);
frame_record *next_inner_frame(frame_record *frame);
// The caller's frame, or null at the outermost frame made.
frame_record *get_prev_frame(frame_record *frame);
frame_key frame_id_of_frame(frame_record *frame);
frame_record *find_frame_with_id(frame_key key);

void alloc_frame_saved_addresses(frame_record *frame);
core_addr *frame_saved_addresses(frame_record *frame);

// The innermost frame: the first one made, else one built from the pc and
// frame-pointer registers of the current cache; "No registers." without.
frame_record *innermost_frame();
// The selected frame, or null when none is selected.
extern frame_record *deprecated_selected_frame;
frame_record *get_selected_frame();
void set_selected_frame(frame_record *frame);
// Frees every frame record; the next request builds the chain anew.
void discard_frame_chain();
void rebuild_frame_chain();

// Register REGNUM as seen in FRAME: from the innermost inner frame that
// saved it, else from the current register cache.  Non-zero when the
// register could be read.
int read_frame_register_bytes(frame_record *frame, int regnum, void *buf);
// Kind "in a register" is 2 (with *REALNUM), "in memory" 1 (with *ADDR),
// "not an lvalue" 0.
void frame_register(frame_record *frame, int regnum, int *optimized, int *lval, core_addr *addr, int *realnum,
                    void *buf);
std::uint64_t frame_unwound_register_unsigned(frame_record *frame, int regnum, std::uint64_t *value);
int frame_is_frameless_by_prologue(frame_record *frame);

// Pops the innermost frame: a dummy frame cannot be popped yet ("Can't pop
// dummy frame!"); any other goes to POP.
void pop_current_frame_or_dummy(void (*pop)(frame_record *frame));

// Which function holds PC, from the symbol tables: 0 when none does; else
// its name, start and end through the non-null pointers, and 1.  The last
// answer is cached until the symbol tables change.
int function_bounds_for_pc(core_addr pc, const char **name, core_addr *start, core_addr *end);
int function_bounds_for_pc_section(core_addr pc, kaz_section *section, const char **name,
                                   core_addr *start, core_addr *end);
void reset_partial_function_cache();
// The start of the function holding PC, or 0 when unknown.
core_addr function_start_for_pc(core_addr pc);

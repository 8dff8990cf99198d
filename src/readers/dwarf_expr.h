// The DWARF expression machine: a small stack machine that runs a location
// or frame-base expression against a live frame.  It knows nothing of
// frames or symbols: registers, memory, the frame base and thread-local
// storage are reached through callbacks with an opaque baton, which the
// location code supplies.  Its result is the top stack entry, and whether
// the object lives in a register and which one.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum dwarf_op : int {
#define WYR_DWARF_OP(name, code) DW_OP_##name = code,
#include "readers/dwarf_ops.def"
#undef WYR_DWARF_OP
};
// "DW_OP_" and the name of the operation CODE, or null for none.
const char *dwarf_op_name(int code);

// Where read_register found a register: saved in memory at the save
// address, or in a register (or nowhere else, the value being its own).
inline constexpr int dwarf_register_in_memory = 1;
inline constexpr int dwarf_register_in_register = 2;

// More operations than this in one evaluation is a loop.
inline constexpr int dwarf_expr_step_limit = 100000;

// How the machine reaches a frame: callbacks, each handed BATON.
struct dwarf_expr_access {
  void *baton = nullptr;
  // The contents of DWARF register REGNUM, with where the frame keeps it.
  core_addr (*read_register)(void *baton, int regnum, int *kind, core_addr *save_address) = nullptr;
  void (*read_memory)(void *baton, unsigned char *buffer, core_addr address, int length) = nullptr;
  // The frame base expression of the frame's function.
  void (*frame_base)(void *baton, const unsigned char **start, std::size_t *length) = nullptr;
  core_addr (*tls_address)(void *baton, core_addr offset) = nullptr;
};

struct dwarf_expr_machine {
  // Entries 0 .. count - 1 hold the stack, the top last; the vector's
  // size is the capacity.
  std::vector<core_addr> stack;
  std::int32_t count = 0;

  // The frame the expression runs against.
  dwarf_expr_access access;

  // The result is register REGISTER_NUMBER rather than an address.  Set by
  // a register operation, cleared before every other.
  bool in_register = false;
  // The result is the address where the frame saved REGISTER_NUMBER.
  bool register_in_memory = false;
  int register_number = 0;

  // Operations run so far, counted across the frame base.
  int steps = 0;
  // Running a frame base, where DW_OP_fbreg has no meaning.
  bool in_frame_base = false;
};

std::unique_ptr<dwarf_expr_machine> new_dwarf_expr_machine();
void free_dwarf_expr_machine(dwarf_expr_machine *machine);

void dwarf_machine_push(dwarf_expr_machine *machine, core_addr value);
void dwarf_machine_pop(dwarf_expr_machine *machine);
// The entry N places below the top (0 is the top).
core_addr dwarf_machine_fetch(dwarf_expr_machine *machine, int n);

// Runs the LENGTH bytes at START; a malformed expression is an error.
void run_dwarf_expression(dwarf_expr_machine *machine, const unsigned char *start,
                          std::size_t length);

// End-checked readers of the expression's operands; each returns the
// position after what it read.  Numbers keep their low 32 bits.
const unsigned char *read_uleb128(const unsigned char *position, const unsigned char *end,
                                  std::uint32_t *value);
const unsigned char *read_sleb128(const unsigned char *position, const unsigned char *end,
                                  std::int32_t *value);
// An address of the architecture's size in target byte order.
core_addr read_address(const unsigned char *position, const unsigned char *end, int *length);

// Locations of symbols computed by DWARF expressions, over the expression
// machine: the callbacks that reach a frame's registers, memory, frame base
// and thread-local storage through the value layer's program access; the
// question whether a location needs a frame at all; and the four operations
// of computed symbols.  DWARF register numbers are mapped to the vector's
// everywhere, in values and in bytecode alike.

#include "readers/dwarf_location.h"

#include "arch/arch.h"
#include "core/errors.h"
#include "core/pager.h"
#include "readers/dwarf_expr.h"
#include "symtab/agent_interface.h"
#include "values/target_integers.h"
#include "values/value_environment.h"
#include "values/value_object.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The callbacks of the frame question: each that would need a frame says
// so and gives an answer that lets the run go on.
core_addr needs_frame_register(void *baton, int, int *kind, core_addr *save_address)
{
  *static_cast<bool *>(baton) = true;
  *kind = dwarf_register_in_register;
  *save_address = 0;
  // The run's result is thrown away and the caller reads only the flag, so this number merely
  // gives later operations an operand to work on.
  return 1;
}

// Reading memory does not raise the flag, since a fixed address can be read without a frame. The
// zeroed buffer gives a dereference defined bytes while no target is touched.
void needs_frame_memory(void *, unsigned char *buffer, core_addr, int length)
{
  std::memset(buffer, 0, static_cast<std::size_t>(length));
}

// Answers with a one-byte expression that pushes 0, so an operation relative to the frame base
// still finds a base to add its offset to.
void needs_frame_base(void *baton, const unsigned char **start, std::size_t *length)
{
  // Static because the caller gets a pointer to these bytes and reads them after this function has
  // returned.
  static const unsigned char lit0[] = {DW_OP_lit0};
  *static_cast<bool *>(baton) = true;
  *start = lit0;
  *length = sizeof lit0;
}

core_addr needs_frame_tls(void *baton, core_addr)
{
  *static_cast<bool *>(baton) = true;
  return 1;
}

// What an evaluation runs against.
struct evaluation_baton {
  // May be null; frame_of refuses that only when an operation really asks for the frame.
  frame_record *frame;
  // Used only to find thread-local storage.
  objfile *file;
};

// Checking here rather than before the run lets an expression that uses no frame, such as a plain
// static address, be evaluated with no frame selected.
frame_record *frame_of(void *baton)
{
  frame_record *frame = static_cast<evaluation_baton *>(baton)->frame;
  if (frame == nullptr)
    report_error("No frame selected.");
  return frame;
}

// The vector's number of DWARF register DWARF_REGNUM; one the vector has
// no register for is an error rather than a read outside the registers.
int mapped_register(int dwarf_regnum)
{
  wyrarch *arch = current_wyrarch;
  int regnum = wyrarch_dwarf2_reg_to_regnum(arch, dwarf_regnum);
  // Raw and pseudo registers share one numbering, raw first. With 70 raw and 10 pseudo registers,
  // 79 is accepted and 80 is an error.
  if (regnum < 0 || regnum >= wyrarch_num_regs(arch) + wyrarch_num_pseudo_regs(arch))
    report_error("DWARF register %d has no register on this target.", dwarf_regnum);
  return regnum;
}

core_addr frame_read_register(void *baton, int dwarf_regnum, int *kind, core_addr *save_address)
{
  frame_record *frame = frame_of(baton);
  int regnum = mapped_register(dwarf_regnum);
  int size = std::max(wyrarch_register_raw_size(current_wyrarch, regnum), 0);
  // The program layer writes through a bare pointer with no length, so the buffer holds the
  // largest raw register even when this one is smaller, plus eight bytes. A 4-byte register where
  // the largest has 16 gets 24 bytes, all starting at zero.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::max(size, program_access.largest_raw_register_size())) + 8);
  int optimized = 0;
  int lval = 0;
  int realnum = 0;
  core_addr address = 0;
  program_access.frame_register(frame, regnum, &optimized, &lval, &address, &realnum,
                                buffer.data());
  *kind = lval == lv_memory ? dwarf_register_in_memory : dwarf_register_in_register;
  *save_address = address;
  // At most eight bytes make up the address, so a 16-byte register contributes its first eight.
  return target_bytes_to_address(buffer.data(), std::min(size, 8));
}

void frame_read_memory(void *, unsigned char *buffer, core_addr address, int length)
{
  program_access.read_memory(address, buffer, length);
}

// The frame base is the expression the frame's function carries.
void frame_function_base(void *baton, const unsigned char **start, std::size_t *length)
{
  // Gives back pointers into the function symbol's own baton; nothing is copied, so the baton must
  // outlast the run of the frame base.
  symbol *function = program_access.frame_function(frame_of(baton));
  if (function == nullptr)
    report_error("The frame has no function, so it has no frame base.");
  // The baton is an untyped pointer, and comparing the operations table is what proves it is a
  // dwarf2_location_baton. Without this test the cast below could misread another reader's data.
  if (function->ops != &dwarf2_computed_location_ops || function->aux_value.baton == nullptr)
    report_error("The function \"%s\" has no frame base the location can use.",
                 symbol_readable_name(function));
  const auto *base = static_cast<const dwarf2_location_baton *>(function->aux_value.baton);
  *start = base->data;
  *length = base->size;
}

core_addr frame_tls_address(void *baton, core_addr offset)
{
  core_addr address = 0;
  // A false return means no address was found, and the error ends the evaluation before the zero
  // in address can be taken for a result.
  if (!program_access.thread_local_address(static_cast<evaluation_baton *>(baton)->file, offset,
                                           &address))
    report_error("Cannot find thread-local variables on this target");
  return address;
}

// Valid only for symbols that carry dwarf2_computed_location_ops, because the cast is unchecked.
const dwarf2_location_baton *baton_of(const symbol *sym)
{
  return static_cast<const dwarf2_location_baton *>(sym->aux_value.baton);
}

value_object *location_value_in_frame(symbol *sym, frame_record *frame)
{
  const dwarf2_location_baton *baton = baton_of(sym);
  return evaluate_dwarf_location(sym, frame, baton->data, baton->size, baton->file);
}

int location_frame_needed(symbol *sym)
{
  const dwarf2_location_baton *baton = baton_of(sym);
  return dwarf_location_needs_frame(baton->data, baton->size);
}

// The size is tested first, so an empty expression never has its first byte read. A register
// operation followed by anything else does not qualify. The single byte 0x53 is DW_OP_reg3 and
// does.
bool is_lone_register_operation(const dwarf2_location_baton *baton)
{
  return baton->size == 1 && baton->data[0] >= DW_OP_reg0 && baton->data[0] <= DW_OP_reg31;
}

int location_text(symbol *sym, ui_file *stream)
{
  const dwarf2_location_baton *baton = baton_of(sym);
  if (is_lone_register_operation(baton)) {
    wyrarch *arch = current_wyrarch;
    // Maps the number directly instead of through mapped_register, because a description should
    // fall back to the general text below when the register is unknown, not stop with an error.
    int regnum = wyrarch_dwarf2_reg_to_regnum(arch, baton->data[0] - DW_OP_reg0);
    const char *name = regnum >= 0 && regnum < wyrarch_num_regs(arch) +
                                                    wyrarch_num_pseudo_regs(arch)
                           ? wyrarch_register_name(arch, regnum)
                           : nullptr;
    if (name != nullptr && *name != '\0') {
      print_paged_to(stream, "a variable in register %s", name);
      return 1;
    }
  }
  print_paged_to(stream, "a variable with complex or multiple locations (DWARF2)");
  return 1;
}

// Registers and frame-relative addresses compile; nothing else does yet.
void location_bytecode(symbol *sym, bytecode_buffer *ax, agent_value *value)
{
  // Either leaves a register number in value and emits nothing, or emits code that computes an
  // address and marks value as memory.
  const dwarf2_location_baton *baton = baton_of(sym);
  const char *name = symbol_readable_name(sym);
  const unsigned char *end = baton->data + baton->size;
  value->type = sym->type;
  // Must come before the tests below, which read the first byte.
  if (baton->size == 0)
    report_error("Symbol \"%s\" has been optimized out.", name);

  if (is_lone_register_operation(baton)) {
    value->kind = agent_lvalue_register;
    value->regnum = mapped_register(baton->data[0] - DW_OP_reg0);
    return;
  }
  if (baton->data[0] == DW_OP_regx) {
    std::uint32_t dwarf_regnum = 0;
    read_uleb128(baton->data + 1, end, &dwarf_regnum);
    value->kind = agent_lvalue_register;
    // Masking to 31 bits keeps the conversion to int from going negative: 0xFFFFFFFF becomes
    // 0x7FFFFFFF, which mapped_register then checks against the register count.
    value->regnum = mapped_register(static_cast<int>(dwarf_regnum & 0x7fffffff));
    return;
  }
  if (baton->data[0] != DW_OP_fbreg)
    report_error("Unsupported DWARF opcode in the location of \"%s\".", name);

  std::int32_t offset = 0;
  // The offset must use up the rest of the expression, since any further operation would change
  // the address and is not translated. The bytes 0x91 0x70 pass, with offset -16.
  if (read_sleb128(baton->data + 1, end, &offset) != end)
    report_error("Unexpected opcode after DW_OP_fbreg for symbol \"%s\".", name);
  int frame_regnum = 0;
  long long frame_offset = 0;
  // The base comes from the architecture's virtual frame pointer for the scope, as a register and
  // an offset. The code emitted below adds both offsets: a register holding 0x1000, a frame offset
  // of 16 and a variable offset of -20 give 0xFFC.
  wyrarch_virtual_frame_pointer(current_wyrarch, ax->scope, &frame_regnum, &frame_offset);
  bytecode_emitters.emit_register(ax, frame_regnum);
  bytecode_emitters.emit_integer_constant(ax, frame_offset);
  bytecode_emitters.emit_opcode(ax, agent_op_add);
  bytecode_emitters.emit_integer_constant(ax, offset);
  bytecode_emitters.emit_opcode(ax, agent_op_add);
  value->kind = agent_lvalue_memory;
}

}  // namespace

// The entries are matched by position. The table's address also serves as the mark by which
// frame_function_base recognises a symbol with a DWARF baton.
const computed_location_ops dwarf2_computed_location_ops = {
    location_value_in_frame,
    location_frame_needed,
    location_text,
    location_bytecode,
};

value_object *evaluate_dwarf_location(symbol *sym, frame_record *frame,
                                      const unsigned char *start, std::size_t size,
                                      objfile *file)
{
  // Lives on this stack frame and is reached by the callbacks through a raw pointer. Declared
  // before the machine, it is destroyed after it.
  evaluation_baton baton{frame, file};
  std::unique_ptr<dwarf_expr_machine> machine = new_dwarf_expr_machine();
  machine->access = {&baton, frame_read_register, frame_read_memory, frame_function_base,
                     frame_tls_address};
  run_dwarf_expression(machine.get(), start, size);

  // A register, live or saved by the frame: the register's value with the
  // symbol's type, which knows both places and narrow types.
  if (machine->in_register || machine->register_in_memory) {
    // The machine reports a DWARF number, so it is mapped here as well. Both flags lead to the
    // same call, and a saved register's address is not needed. frame_of raises an error when no
    // frame was given.
    value_object *v = value_from_register(sym->type, mapped_register(machine->register_number),
                                          frame_of(&baton));
    if (v != nullptr)
      v->section = sym->the_kaz_section;
    return v;
  }
  // Without a register result, the top of the stack is the object's address.
  return lazy_value_at_address(sym->type, dwarf_machine_fetch(machine.get(), 0),
                               sym->the_kaz_section);
}

// Runs the expression for real, but with callbacks that only record that they were asked. A
// malformed expression is therefore an error here too.
bool dwarf_location_needs_frame(const unsigned char *start, std::size_t size)
{
  bool needs_frame = false;
  std::unique_ptr<dwarf_expr_machine> machine = new_dwarf_expr_machine();
  // These callbacks take the baton as a pointer to bool, not to an evaluation_baton, so the two
  // sets of callbacks must not be mixed.
  machine->access = {&needs_frame, needs_frame_register, needs_frame_memory, needs_frame_base,
                     needs_frame_tls};
  run_dwarf_expression(machine.get(), start, size);
  return needs_frame;
}

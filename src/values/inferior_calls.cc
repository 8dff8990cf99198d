// Calls of the program's functions.  A dummy frame is pushed, the dummy
// code and the arguments are laid on the program's stack as the
// architecture says, the program runs from the function (or the dummy)
// until the dummy's return stops it, and the value is read from the
// registers at the return or from the structure the function filled.  The
// run-control state saved first is restored unless the call is left
// stopped in the program.

#include "values/inferior_calls.h"

#include "arch/arch.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "values/builtin_types.h"
#include "values/target_integers.h"
#include "values/symbol_classes.h"
#include "values/types.h"
#include "values/value_environment.h"
#include "values/value_object.h"
#include "values/value_operation_settings.h"
#include "values/value_operations.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The clean-ups of a call: the register cache of the registers at the
// return is freed, and the run-control state of before the call restored.
// They run on every throw, so the state comes back when the call fails.
void free_return_registers(void *cache)
{
  // This clean-up is pushed before the one that restores run control, so it stays in force
  // whichever way the run-control clean-up is settled.
  program_access.free_register_cache(static_cast<regcache *>(cache));
}

void restore_run_state(void *snapshot)
{
  program_access.restore_inferior_status(static_cast<inferior_status_snapshot *>(snapshot));
}

// The call is left stopped in the program: the saved state is freed
// without being restored.
void keep_program_where_it_stopped(cleanup_entry *restore_marker,
                                   inferior_status_snapshot *snapshot)
{
  // Only the restoring clean-up leaves the chain. The register cache's clean-up was pushed
  // earlier, so the error thrown after this call still frees the cache.
  drop_cleanups(restore_marker);
  program_access.drop_inferior_status_snapshot(snapshot);
}

// Asks whether address 1 is further in than address 2. If the lower address is the inner one, the
// stack grows towards lower addresses.
bool stack_grows_down(wyrarch *arch)
{
  return wyrarch_inner_than(arch, 1, 2) != 0;
}

// The caller must resolve typedefs first, since a typedef's own code would fall to the default. A
// true result only makes T a candidate: hand_function_call also asks the architecture before it
// passes an address. Floats qualify above 8 bytes, so an 8-byte double does not and a 12-byte long
// double does.
bool passed_by_address_kind(type *t)
{
  switch (type_code(t)) {
  case TYPE_CODE_STRUCT:
  case TYPE_CODE_UNION:
  case TYPE_CODE_ARRAY:
  case TYPE_CODE_STRING:
  case TYPE_CODE_BITSTRING:
  case TYPE_CODE_SET:
    return true;
  case TYPE_CODE_FLT:
    return t->length > 8;
  default:
    return false;
  }
}

// The function's name in the stop messages.
std::string function_name_for_messages(core_addr address)
{
  if (const char *name = value_env.function_name_at_pc(address))
    return name;
  return std::string("at ") + value_env.hex_text(address);
}

// SP moved to make room for LENGTH bytes, and where they start.
core_addr reserve_on_stack(wyrarch *arch, core_addr *sp, core_addr length)
{
  // The block begins at its lowest address in both directions. With SP at 0x1000 and 0x20 bytes, a
  // downward stack gives start 0xfe0 and SP 0xfe0, an upward one start 0x1000 and SP 0x1020.
  // LENGTH is taken as given, so callers round it first where alignment matters.
  if (stack_grows_down(arch)) {
    *sp -= length;
    return *sp;
  }
  const core_addr start = *sp;
  *sp += length;
  return start;
}

}  // namespace

// Works out where to run from the form of the callee value: a function, a pointer or a plain
// integer. Where the type says nothing about the result, int is assumed. The return type may still
// be a typedef, which hand_function_call resolves.
core_addr function_address_and_return_type(value_object *function, type **return_type)
{
  type *t = resolve_typedef(function->type);
  switch (type_code(t)) {
  case TYPE_CODE_FUNC:
  case TYPE_CODE_METHOD:
    *return_type = type_target(t);
    return function->location;
  case TYPE_CODE_PTR: {
    core_addr address = value_to_address(function);
    type *target = resolve_typedef(type_target(t));
    if (type_code(target) == TYPE_CODE_FUNC || type_code(target) == TYPE_CODE_METHOD) {
      // Some architectures have function pointers lead to a descriptor instead of code, so the
      // pointer goes through the architecture's conversion. Pointers to other types are used as
      // the code address unchanged.
      address = wyrarch_convert_from_func_ptr_addr(current_wyrarch, address);
      *return_type = type_target(target);
    } else {
      *return_type = builtin_type_int;
    }
    return address;
  }
  case TYPE_CODE_INT:
    *return_type = builtin_type_int;
    // A one-byte integer stands for the memory at the function's address, as with the placeholder
    // type of minimal symbols of unknown kind, so its own address is called. A longer integer
    // holds the address as its value.
    if (t->length == 1)
      return value_to_address(address_of_value(function));
    return static_cast<core_addr>(value_to_integer(function));
  default:
    report_error("Invalid data type for function to be called.");
  }
}

// Chooses in TO the type the argument travels as, then casts once at the end. Without a declared
// parameter the argument's own type drives the choice, which gives the promotions for extra or
// undeclared arguments.
value_object *coerce_call_argument(value_object *arg, type *param, int prototyped)
{
  type *arg_type = resolve_typedef(arg->type);
  type *t = param != nullptr ? resolve_typedef(param) : arg_type;
  type *to = param != nullptr ? param : arg->type;
  switch (type_code(t)) {
  case TYPE_CODE_REF:
    // An object given for a reference parameter is passed by its address, relabelled with the
    // reference type and returned without a cast. References and pointers go on to the cast below.
    if (type_code(arg_type) != TYPE_CODE_REF && type_code(arg_type) != TYPE_CODE_PTR) {
      value_object *address = address_of_value(arg);
      address->type = param;
      return address;
    }
    break;
  case TYPE_CODE_INT:
  case TYPE_CODE_CHAR:
  case TYPE_CODE_BOOL:
  case TYPE_CODE_ENUM:
    // Integers narrower than int are widened to int with or without a prototype, so a one-byte
    // char parameter is passed as an int.
    if (t->length < builtin_type_int->length)
      to = builtin_type_int;
    break;
  case TYPE_CODE_FLT:
    // Without a prototype, and with the setting on, a 4-byte float becomes an 8-byte double, and a
    // type longer than double becomes long double. A type of exactly double's length keeps its own
    // type.
    if (!prototyped && coerce_float_to_double) {
      if (t->length < builtin_type_double->length)
        to = builtin_type_double;
      else if (t->length > builtin_type_double->length)
        to = builtin_type_long_double;
    }
    break;
  case TYPE_CODE_FUNC:
    to = pointer_type_to(t);
    break;
  case TYPE_CODE_ARRAY:
    // C-style arrays are passed as a pointer to their element type. Vectors are values in their
    // own right and keep their type, as do arrays in languages without C-style arrays.
    if (value_env.c_style_arrays() && (type_flags(t) & TYPE_FLAG_VECTOR) == 0)
      to = pointer_type_to(type_target(t));
    break;
  default:
    break;
  }
  return cast_value(to, arg);
}

// Stores V in a slot rounded up to the parameter boundary and returns the moved stack pointer.
// With a 32-bit boundary a 6-byte value takes (6 + 3) / 4 * 4 = 8 bytes.
core_addr push_value_on_stack(core_addr sp, value_object *v)
{
  wyrarch *arch = current_wyrarch;
  // The enclosing type's length matches value_contents_all, which gives the bytes of the whole
  // enclosing object and not just the part V's type describes.
  const int length = static_cast<int>(resolve_typedef(v->enclosing_type)->length);
  const int boundary = wyrarch_parm_boundary(arch) / 8;
  const int slot = boundary > 0 ? (length + boundary - 1) / boundary * boundary : length;
  // With byte order 0 the value is placed at the high end of its slot: a 6-byte value in an 8-byte
  // slot starts at offset 2. Otherwise it starts at the slot's lowest address.
  const int offset = wyrarch_byte_order(arch) == 0 ? slot - length : 0;
  const unsigned char *bytes = value_contents_all(v);
  // A downward stack makes room before writing, an upward one writes first and then moves past the
  // slot. Either way the slot lies on the used side of the returned SP.
  if (stack_grows_down(arch)) {
    sp -= static_cast<core_addr>(slot);
    program_access.write_memory(sp + static_cast<core_addr>(offset), bytes, length);
  } else {
    program_access.write_memory(sp + static_cast<core_addr>(offset), bytes, length);
    sp += static_cast<core_addr>(slot);
  }
  return sp;
}

core_addr push_arguments_in_reverse(int nargs, value_object **args, core_addr sp, int, core_addr)
{
  // The last argument is pushed first, so on a downward stack the first argument ends at the
  // lowest address. The structure-return parameters are not used here.
  for (int i = nargs - 1; i >= 0; i--)
    sp = push_value_on_stack(sp, args[i]);
  return sp;
}

value_object *call_function_in_inferior(value_object *function, int nargs, value_object **args)
{
  if (wyrarch_call_dummy_p(current_wyrarch))
    return hand_function_call(function, nargs, args);
  report_error("Cannot invoke functions on this machine.");
}

// Lays out the stack in a fixed order: dummy code, copies of arguments passed by address, the
// returned structure's space, then the arguments. Each step moves the local SP, which reaches the
// program's register only once the layout is finished. The entries of ARGS are overwritten with
// their coerced forms, so the caller's array changes.
value_object *hand_function_call(value_object *function, int nargs, value_object **args)
{
  wyrarch *arch = current_wyrarch;
  // The architecture gives the size in bytes of 8-byte host words, so 24 bytes make 3 words. A
  // size of zero leaves the dummy empty.
  const int word_count = wyrarch_sizeof_call_dummy_words(arch) / 8;
  std::vector<std::uint64_t> dummy_words(static_cast<std::size_t>(word_count > 0 ? word_count : 0));
  if (!dummy_words.empty() && wyrarch_call_dummy_words(arch) != nullptr)
    std::memcpy(dummy_words.data(), wyrarch_call_dummy_words(arch), dummy_words.size() * 8);
  if (!program_access.target_has_execution())
    report_error("You can't do that without a process to debug.");

  regcache *return_cache = program_access.new_register_cache();
  // The order of the two clean-ups matters. Running or dropping the restore marker leaves this
  // older one in place, so the cache outlives the restored state and can still supply the returned
  // value.
  cleanup_entry *free_marker = push_cleanup(free_return_registers, return_cache);
  inferior_status_snapshot *snapshot = program_access.snapshot_inferior_status();
  cleanup_entry *restore_marker = push_cleanup(restore_run_state, snapshot);

  // The dummy frame is pushed before SP is read and changed, because the signal path below pops it
  // to bring back the registers from before the call.
  if (wyrarch_deprecated_push_dummy_frame_p(arch))
    wyrarch_deprecated_push_dummy_frame(arch);
  else
    program_access.push_call_dummy_record();

  const bool down = stack_grows_down(arch);
  const core_addr old_sp = program_access.read_sp();
  core_addr sp = old_sp;
  if (wyrarch_frame_align_p(arch)) {
    sp = wyrarch_frame_align(arch, old_sp);
    // An already aligned SP is nudged by one byte and aligned again, so that the new stack area
    // starts apart from the old SP. With 16-byte alignment on a downward stack, 0x1000 becomes
    // 0xfff and then 0xff0.
    if (sp == old_sp)
      sp = wyrarch_frame_align(arch, down ? old_sp - 1 : old_sp + 1);
    if (!((down && sp <= old_sp) || (!down && sp >= old_sp)))
      report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", "hand_function_call",
                            ": ",
                            "(INNER_THAN (1, 2) && sp <= old_sp) || (INNER_THAN (2, 1) && sp >= "
                            "old_sp)");
  }

  const int register_size = wyrarch_register_size(arch);
  // Each dummy word takes one register's width on the target, whatever its 8-byte host size: 3
  // words with 4-byte registers take 12 bytes.
  const core_addr dummy_size =
      static_cast<core_addr>(register_size) * static_cast<core_addr>(dummy_words.size());
  const core_addr start_sp = reserve_on_stack(arch, &sp, dummy_size);

  type *value_type = nullptr;
  const core_addr function_address = function_address_and_return_type(function, &value_type);
  // Typedefs are resolved here because the structure-return decision, the reserved length and the
  // fetch of the result below all work from this type.
  value_type = resolve_typedef(value_type);
  const int compiler_flag = value_env.compiler_flag_at_pc(function_address);
  const int struct_return =
      returns_struct_in_memory(function, function_address, value_type, compiler_flag);

  std::vector<char> dummy(static_cast<std::size_t>(dummy_size));
  for (std::size_t i = 0; i < dummy_words.size(); i++)
    unsigned_to_target_bytes(dummy.data() + i * static_cast<std::size_t>(register_size),
                             register_size, dummy_words[i]);
  // The architecture patches the dummy in host memory, before any of it is written to the stack.
  // At this point the arguments are still as the caller gave them, not yet coerced.
  wyrarch_fix_call_dummy(arch, dummy.data(), start_sp, function_address, nargs, args, value_type,
                         compiler_flag);
  core_addr real_pc = start_sp;

  const bool generic_dummies = wyrarch_deprecated_use_generic_dummy_frames(arch) != 0;
  // Location 1 runs the dummy from the stack, so its code is written there and execution starts at
  // it. Location 4 starts directly in the function, and the dummy's bounds are the single byte at
  // the architecture's dummy address.
  switch (wyrarch_call_dummy_location(arch)) {
  case 1:
    if (dummy_size > 0)
      program_access.write_memory(start_sp, dummy.data(), static_cast<int>(dummy_size));
    if (generic_dummies)
      program_access.set_dummy_call_bounds(start_sp, start_sp + dummy_size);
    break;
  case 4:
    real_pc = function_address;
    if (generic_dummies) {
      const core_addr entry = wyrarch_call_dummy_address(arch);
      program_access.set_dummy_call_bounds(entry, entry + 1);
    }
    break;
  default:
    break;
  }

  type *function_type = resolve_typedef(function->type);
  // One pointer level is removed to reach the parameter list. A callee known only as an integer
  // has no parameters, so its arguments are coerced by their own types.
  if (type_code(function_type) == TYPE_CODE_PTR)
    function_type = resolve_typedef(type_target(function_type));
  const bool has_parameters =
      type_code(function_type) == TYPE_CODE_FUNC || type_code(function_type) == TYPE_CODE_METHOD;
  const int parm_count = has_parameters ? type_nfields(function_type) : 0;
  // Extra arguments are accepted, as a variadic function needs. With 2 parameters and 3 arguments,
  // the third is coerced without a declared type and as unprototyped.
  if (nargs < parm_count)
    report_error("too few arguments in function call");
  for (int i = nargs - 1; i >= 0; i--) {
    const int prototyped = type_code(function_type) == TYPE_CODE_METHOD ||
                           (type_flags(function_type) & TYPE_FLAG_PROTOTYPED) != 0;
    if (i < parm_count)
      args[i] = coerce_call_argument(args[i], type_field_at(function_type, i).field_type,
                                     prototyped);
    else
      args[i] = coerce_call_argument(args[i], nullptr, 0);
  }

  // Where the architecture wants such arguments by address, each is copied to the stack and
  // replaced by a pointer to the copy. This comes before the padding and pushing below, which must
  // see the pointer's length and not the original's.
  if (wyrarch_reg_struct_has_addr_p(arch)) {
    for (int i = nargs - 1; i >= 0; i--) {
      type *arg_type = resolve_typedef(args[i]->type);
      if (!passed_by_address_kind(arg_type) ||
          !wyrarch_reg_struct_has_addr(arch, compiler_flag, arg_type))
        continue;
      core_addr length = resolve_typedef(args[i]->enclosing_type)->length;
      // The unrounded length is kept for the write. With 8-byte alignment a 12-byte structure
      // reserves 16 bytes, but only its own 12 are copied.
      const int exact = static_cast<int>(length);
      if (wyrarch_stack_align_p(arch))
        length = wyrarch_stack_align(arch, length);
      const core_addr address = reserve_on_stack(arch, &sp, length);
      program_access.write_memory(address, value_contents_all(args[i]), exact);
      args[i] = value_from_target_address(pointer_type_to(args[i]->enclosing_type), address);
    }
  }

  core_addr struct_addr = 0;
  if (struct_return) {
    core_addr length = value_type->length;
    if (wyrarch_stack_align_p(arch))
      length = wyrarch_stack_align(arch, length);
    // The structure's address is its lowest byte and must be aligned. A downward stack therefore
    // reserves and then aligns, while an upward one aligns, takes the address, reserves, and
    // aligns again for what follows.
    if (down) {
      sp -= length;
      if (wyrarch_frame_align_p(arch))
        sp = wyrarch_frame_align(arch, sp);
      struct_addr = sp;
    } else {
      if (wyrarch_frame_align_p(arch))
        sp = wyrarch_frame_align(arch, sp);
      struct_addr = sp;
      sp += length;
      if (wyrarch_frame_align_p(arch))
        sp = wyrarch_frame_align(arch, sp);
    }
  }

  const bool has_adjust = wyrarch_call_dummy_stack_adjust_p(arch) != 0;
  // Padding goes in before the arguments so that SP comes out aligned after them. With 16-byte
  // alignment and 20 bytes of arguments and adjustment, 32 - 20 = 12 bytes are skipped first. The
  // lengths are those of the coerced arguments.
  if (wyrarch_extra_stack_alignment_needed(arch) && wyrarch_stack_align_p(arch) && down) {
    core_addr length = 0;
    for (int i = 0; i < nargs; i++)
      length += resolve_typedef(args[i]->enclosing_type)->length;
    if (has_adjust)
      length += static_cast<core_addr>(wyrarch_call_dummy_stack_adjust(arch));
    sp -= wyrarch_stack_align(arch, length) - length;
  }

  sp = wyrarch_push_arguments(arch, nargs, args, sp, struct_return, struct_addr);
  if (wyrarch_push_return_address_p(arch))
    sp = wyrarch_push_return_address(arch, real_pc, sp);
  // An upward stack can be adjusted and aligned after the arguments, since moving SP further does
  // not disturb them. A downward stack only applies the adjustment, as its padding was placed
  // beforehand.
  if (wyrarch_stack_align_p(arch) && !down) {
    if (has_adjust)
      sp += static_cast<core_addr>(wyrarch_call_dummy_stack_adjust(arch));
    sp = wyrarch_stack_align(arch, sp);
  }
  if (has_adjust && down)
    sp -= static_cast<core_addr>(wyrarch_call_dummy_stack_adjust(arch));
  // This waits until SP has its final value, because the architecture is given both the
  // structure's address and SP.
  if (struct_return)
    wyrarch_store_struct_return(arch, struct_addr, sp);
  program_access.write_sp(sp);
  if (wyrarch_save_dummy_frame_tos_p(arch))
    wyrarch_save_dummy_frame_tos(arch, sp);

  const std::string name = function_name_for_messages(function_address);
  // The run fills RETURN_CACHE with the registers at the return. Outcome 0 means the function
  // finished, 1 that a signal arrived, and other values that the program stopped for another
  // reason.
  const int outcome = program_access.run_call_dummy_to_completion(
      real_pc + wyrarch_call_dummy_start_offset(arch), return_cache);
  if (outcome == 1) {
    // Popping the dummy frame puts back the registers, and the error then runs both clean-ups,
    // which restore the run-control state and free the cache.
    if (unwind_on_signal) {
      program_access.pop_innermost_frame();
      report_error("The program being debugged was signaled while in a function called from WYR.\n"
                   "WYR has restored the context to what it was before the call.\n"
                   "To change this behavior use \"set unwindonsignal off\"\n"
                   "Evaluation of the expression containing the function (%s) will be abandoned.",
                   name.c_str());
    }
    keep_program_where_it_stopped(restore_marker, snapshot);
    report_error("The program being debugged was signaled while in a function called from WYR.\n"
                 "WYR remains in the frame where the signal was received.\n"
                 "To change this behavior use \"set unwindonsignal on\"\n"
                 "Evaluation of the expression containing the function (%s) will be abandoned.",
                 name.c_str());
  }
  // The unwind setting covers signals only. After any other stop, such as a breakpoint in the
  // function, the program stays where it is and the saved run-control state is dropped.
  if (outcome != 0) {
    keep_program_where_it_stopped(restore_marker, snapshot);
    report_error("The program being debugged stopped while in a function called from WYR.\n"
                 "When the function (%s) is done executing, WYR will silently\n"
                 "stop (instead of continuing to evaluate the expression containing\n"
                 "the function call).",
                 name.c_str());
  }
  // Run control is restored first. The result does not depend on the live registers, because the
  // cache filled at the return is still held.
  run_cleanups(restore_marker);
  // With frame alignment the structure's address was fixed above and is read directly. Otherwise
  // the value is recovered from the registers at the return.
  value_object *result = struct_return && wyrarch_frame_align_p(arch)
                             ? value_at_address(value_type, struct_addr, nullptr)
                             : fetch_returned_value(value_type, return_cache, struct_return);
  // The cache may be freed only after the value has been fetched from it.
  run_cleanups(free_marker);
  return result;
}

// Looks NAME up among the full symbols, then among the minimal ones, and gives a value that
// call_function_in_inferior accepts. It returns only on success, since both failures end in an
// error.
value_object *find_inferior_function(const char *name)
{
  if (symbol *sym = value_env.lookup_variable(name)) {
    // A variable or other non-function of that name is an error at once, with no fallback to a
    // minimal symbol.
    if (value_env.symbol_address_class(sym) != loc_block)
      report_error("\"%s\" exists in this program but is not a function.", name);
    return variable_value_in_block(sym, nullptr);
  }
  core_addr address = 0;
  kaz_section *section = nullptr;
  if (value_env.minimal_symbol_address(name, &address, &section)) {
    // A minimal symbol carries no return type, so the function is taken to return a char pointer.
    // The value is a pointer to that function type, which makes function_address_and_return_type
    // use its pointer case.
    type *function = function_type_returning(pointer_type_to(builtin_type_char));
    value_object *v = value_from_target_address(pointer_type_to(function), address);
    v->section = section;
    return v;
  }
  if (!program_access.target_has_execution())
    report_error("evaluation of this expression requires the target program to be active");
  report_error("evaluation of this expression requires the program to have a function \"%s\".",
               name);
}

// Calls the program's own allocator, so the program really runs and the signal, stop and error
// paths of hand_function_call apply here too.
value_object *allocate_in_inferior(int length)
{
  value_object *allocator = find_inferior_function(wyrarch_name_of_malloc(current_wyrarch));
  // Only the first entry is passed. The array must be writable, because the call replaces its
  // entries with the coerced arguments.
  value_object *args[2] = {value_from_integer(builtin_type_int, length), nullptr};
  value_object *block = call_function_in_inferior(allocator, 1, args);
  // A null block is turned into an error, so callers receive a nonzero address.
  if (value_to_integer(block) == 0) {
    if (program_access.target_has_execution())
      report_error("No memory available to program: call to malloc failed");
    report_error("No memory available to program now: you need to start the target first");
  }
  return block;
}

core_addr allocate_in_inferior_as_address(int length)
{
  return static_cast<core_addr>(value_to_integer(allocate_in_inferior(length)));
}

// The value layer's neighbours as a debugger without a program, symbol
// tables or languages answers: memory cannot be read, there are no
// registers or frames, and no symbol is found.

#include "values/value_environment.h"

#include "core/errors.h"
#include "values/builtin_types.h"

#include <cerrno>

namespace {

// Raises instead of returning, so a caller never goes on with a buffer that was not filled.
void no_memory(core_addr address, void *, int)
{
  report_error("Cannot access memory at address %s", hex_short_0x(address));
}

// The non-zero result tells the caller that the read failed; the buffer is left untouched.
int no_memory_quietly(core_addr, void *, int)
{
  return 5;
}

// Shared by the entries that cannot give a meaningful answer without registers. As it never
// returns, those with a result type need no return statement.
[[noreturn]] void no_registers()
{
  report_error("The program has no registers now.");
}

void no_frame_register(frame_record *, int, int *, int *, core_addr *, int *, void *)
{
  no_registers();
}

// Negative means the target cannot supply the register, whereas 0 would only mean that it has not
// been fetched yet.
int register_unavailable(int)
{
  return -1;
}

int no_register_size()
{
  return 0;
}

core_addr no_frame_base(frame_record *)
{
  return 0;
}

value_object *no_builtin_register(int, frame_record *)
{
  no_registers();
}

// No selected frame is a normal answer and so null, while asking for the innermost frame raises an
// error.
frame_record *no_frame()
{
  return nullptr;
}

regcache *no_regcache()
{
  no_registers();
}

unsigned char *no_register_bytes(regcache *)
{
  no_registers();
}

// Reports that the target has no such operation; the address is not written.
int no_thread_local_address(objfile *, core_addr, core_addr *)
{
  return 0;
}

int not_executing()
{
  return 0;
}

core_addr no_pc()
{
  no_registers();
}

symbol *no_frame_function(frame_record *)
{
  return nullptr;
}

symbol *no_symbol(const char *)
{
  return nullptr;
}

int needs_no_frame(symbol *)
{
  return 0;
}

value_object *no_symbol_value(symbol *, frame_record *)
{
  return nullptr;
}

int no_function_start(symbol *, core_addr *)
{
  return 0;
}

int no_minimal_symbol(const char *, core_addr *, kaz_section **)
{
  return 0;
}

// Non-zero selects C's array convention until a language installs its own answer.
int c_arrays()
{
  return 1;
}

// new_repeat_array_value builds its index range from this bound, so three elements get the range 0
// to 2.
int zero_lower_bound()
{
  return 0;
}

// Declines every type, which leaves the unpacking to the caller, and does not touch the output.
int no_language_unpacking(type *, const void *, std::int64_t *)
{
  return 0;
}

void no_memory_write(core_addr address, const void *, int)
{
  report_error("Cannot access memory at address %s", hex_short_0x(address));
}

void no_register_write(int, const void *)
{
  no_registers();
}

frame_record *no_innermost_frame()
{
  report_error("No registers.");
}

// Null is also the answer at the outermost frame, so a walk over callers simply ends.
frame_record *no_caller(frame_record *)
{
  return nullptr;
}

frame_key no_frame_key(frame_record *)
{
  return frame_key{0, 0};
}

frame_record *no_frame_with_key(frame_key)
{
  return nullptr;
}

void select_nothing(frame_record *) {}

void nothing_to_rebuild() {}

frame_record *no_frame_in_block(const block *)
{
  return nullptr;
}

// Says that the register is not available; the buffer is not written.
int no_frame_register_bytes(frame_record *, int, void *)
{
  return 0;
}

core_addr no_sp()
{
  no_registers();
}

void no_sp_write(core_addr)
{
  no_registers();
}

regcache *no_new_regcache()
{
  no_registers();
}

// Has nothing to release, because no_new_regcache raises before any cache exists.
void no_regcache_free(regcache *) {}

inferior_status_snapshot *no_snapshot()
{
  return nullptr;
}

// Serves both restoring and dropping, and ignores its argument, which is the null that no_snapshot
// hands out.
void no_snapshot_use(inferior_status_snapshot *) {}

void no_dummy_record()
{
  no_registers();
}

void no_dummy_bounds(core_addr, core_addr) {}

void no_frame_to_pop()
{
  no_registers();
}

// Raises, so none of the three stop results is ever returned and the return registers stay as they
// were.
int cannot_run(core_addr, regcache *)
{
  report_error("You can't do that without a process to debug.");
}

// An empty string and not null, so the result can be used as text. It answers for both the
// readable and the linkage name.
const char *no_symbol_name(symbol *)
{
  return "";
}

type *no_symbol_type(symbol *)
{
  return nullptr;
}

int no_symbol_class(symbol *)
{
  return 0;
}

const char *no_block_function(const block *)
{
  return nullptr;
}

// Means that the function's block has no symbols at all, which callers can tell from 0, a name
// that is missing among them.
int no_local_symbols(symbol *, const char *, symbol **)
{
  return -1;
}

const block *no_function_block(symbol *)
{
  return nullptr;
}

int unhashed(const block *)
{
  return 0;
}

symbol *no_block_symbols(const block *, int (*)(symbol *, void *), void *)
{
  return nullptr;
}

std::int32_t no_value_number(symbol *)
{
  return 0;
}

// The value the table's contract gives for a pc without a block.
int no_compiler_flag(core_addr)
{
  return 2;
}

const char *no_function_name(core_addr)
{
  return nullptr;
}

const char *no_minimal_symbol_at(core_addr, core_addr *)
{
  return nullptr;
}

// The list includes the function itself by contract, so it has one entry even when there are no
// overloads.
std::vector<symbol *> only_itself(symbol *function)
{
  return {function};
}

// Reads builtin_type_int at the time of the call, so the table below does not depend on when that
// type is set up.
type *int_as_boolean()
{
  return builtin_type_int;
}

const char *c_hex_text(std::uint64_t value)
{
  return hex_short_0x(static_cast<core_addr>(value));
}

}  // namespace

// Every entry is filled, so callers can call through the table without testing for null; a new
// operation needs a default here too. The initializers must stay in the order of the struct's
// members. The table is not const because the layers above replace entries in it.
program_access_operations program_access = {
    .read_memory = no_memory,
    .read_memory_quietly = no_memory_quietly,
    .frame_register = no_frame_register,
    .register_validity = register_unavailable,
    .largest_raw_register_size = no_register_size,
    .frame_base_of = no_frame_base,
    .value_of_builtin_reg = no_builtin_register,
    .selected_frame = no_frame,
    .current_regcache = no_regcache,
    .register_cache_bytes = no_register_bytes,
    .thread_local_address = no_thread_local_address,
    .target_has_execution = not_executing,
    .current_pc = no_pc,
    .frame_function = no_frame_function,
    .write_memory = no_memory_write,
    .write_register = no_register_write,
    .innermost_frame = no_innermost_frame,
    .get_prev_frame = no_caller,
    .frame_id_of_frame = no_frame_key,
    .find_frame_with_id = no_frame_with_key,
    .set_selected_frame = select_nothing,
    .rebuild_frame_chain = nothing_to_rebuild,
    .innermost_frame_in_block = no_frame_in_block,
    .read_frame_register_bytes = no_frame_register_bytes,
    .read_sp = no_sp,
    .write_sp = no_sp_write,
    .new_register_cache = no_new_regcache,
    .free_register_cache = no_regcache_free,
    .snapshot_inferior_status = no_snapshot,
    .restore_inferior_status = no_snapshot_use,
    .drop_inferior_status_snapshot = no_snapshot_use,
    .push_call_dummy_record = no_dummy_record,
    .set_dummy_call_bounds = no_dummy_bounds,
    .pop_innermost_frame = no_frame_to_pop,
    .run_call_dummy_to_completion = cannot_run,
    .read_bytes = [](core_addr, void *, int) { return EIO; },
};

// Filled completely for the same reason as program_access. One function may stand for several
// entries, as no_symbol_name and no_function_name do, so changing such a default changes each
// entry that uses it.
value_environment value_env = {
    .lookup_variable = no_symbol,
    .symbol_needs_frame = needs_no_frame,
    .symbol_value = no_symbol_value,
    .function_start = no_function_start,
    .minimal_symbol_address = no_minimal_symbol,
    .c_style_arrays = c_arrays,
    .string_lower_bound = zero_lower_bound,
    .language_unpack_integer = no_language_unpacking,
    .symbol_print_name = no_symbol_name,
    .symbol_linkage_name = no_symbol_name,
    .symbol_type = no_symbol_type,
    .symbol_address_class = no_symbol_class,
    .block_function_name = no_block_function,
    .function_local_symbol = no_local_symbols,
    .function_block = no_function_block,
    .block_hashed = unhashed,
    .find_block_symbol = no_block_symbols,
    .symbol_value_number = no_value_number,
    .compiler_flag_at_pc = no_compiler_flag,
    .function_name_at_pc = no_function_name,
    .function_linkage_name_at_pc = no_function_name,
    .minimal_symbol_at_address = no_minimal_symbol_at,
    .overload_candidates = only_itself,
    .boolean_type = int_as_boolean,
    .hex_text = c_hex_text,
};

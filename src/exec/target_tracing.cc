// Target call tracing: while "set debug target" is on, every push puts a
// wrapper over each traced operation of the active target.  A wrapper calls
// the operation saved when it was installed, then writes one line on the
// log stream naming the operation, its arguments and its result; an
// operation that raises an error writes nothing.  The lines are one table,
// a printer per operation.

#include "exec/target.h"

#include "arch/arch.h"
#include "core/format_cells.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "exec/regcache.h"
#include "signals/signals.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// The active target as it was when the wrappers went in.
target_vector traced_target;

// The arguments go to the formatter unchanged, so each one's type must fit its conversion in the
// format. That is why callers cast an address to unsigned long before printing it with %lx. No
// newline is added: a printer may build one line from several calls, and the last of them has to
// end it.
template <typename... A> void trace(const char *format, A... args)
{
  print_raw_to(log_stream, format, args...);
}

// A null text is shown as "(null)", never passed to the formatter.
const char *text_of(const char *text)
{
  return text != nullptr ? text : "(null)";
}

const char *signal_name(target_signal_number signal)
{
  return signal_short_name(signal);
}

// Shared by the fetch and store printers. Each calls it after the real operation has returned, so
// the value shown is what the register cache holds at that point.
void trace_register(const char *operation, int regnum)
{
  trace("%s ", operation);
  // Raw and pseudo registers share one numbering, so the valid range is 0 up to the sum of both
  // counts. The name lookup and the cache read are both guarded by it: a number outside it, such
  // as -1, prints as "(-1)" with no value after it.
  const int count = wyrarch_num_regs(current_wyrarch) + wyrarch_num_pseudo_regs(current_wyrarch);
  const char *name = regnum >= 0 && regnum < count ? wyrarch_register_name(current_wyrarch, regnum) : nullptr;
  if (name != nullptr && *name != '\0')
    trace("(%s)", name);
  else
    trace("(%d)", regnum);
  if (regnum >= 0 && regnum < count) {
    const int size = wyrarch_register_raw_size(current_wyrarch, regnum);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    regcache_raw_read(current_regcache, regnum, bytes.data());
    trace(" = ");
    // The bytes are dumped in the order the cache stores them, lowest index first, whatever the
    // size of the register.
    for (unsigned char byte : bytes)
      trace("%02x", byte);
    // Only a register that fits in 64 bits also gets a hexadecimal and a decimal form; a wider one
    // ends after its byte dump.
    if (size <= 8) {
      std::uint64_t value = 0;
      // The walk runs from the last byte down, so byte 0 ends up least significant: the bytes 34
      // 12 give 0x1234, though the dump above shows them as 3412.
      for (int i = size - 1; i >= 0; i--)
        value = value << 8 | bytes[static_cast<std::size_t>(i)];
      std::int64_t signed_value = static_cast<std::int64_t>(value);
      // Sign extension for registers narrower than 64 bits. With size 2 and bytes fe ff, value is
      // 0xfffe and bit 15 is set, so every bit above 15 is filled with ones and the decimal form
      // reads -2. The test for size < 8 also keeps the shift by size * 8 below 64, since shifting
      // a 64-bit value by 64 is undefined; at size 8 the plain cast is enough.
      if (size < 8 && (value >> (size * 8 - 1)) & 1)
        signed_value = static_cast<std::int64_t>(value | ~((std::uint64_t{1} << (size * 8)) - 1));
      trace(" 0x%s %s", hex_short(value, size), decimal_signed(signed_value));
    }
  }
  trace("\n");
}

// Takes the requested thread first and the returned one second, while the wrapper hands its
// printer the result first; the table row swaps them. The status must already be filled in, which
// holds because printers run after the operation.
void trace_wait(ptid asked, ptid returned, const inferior_wait_status *status)
{
  trace("target_wait (%d, status) = %d,   ", asked.pid, returned.pid);
  trace("status->kind = ");
  // The meaning of value depends on kind: an exit status for kind 0, a signal number for kinds 1
  // and 2. The other cases don't read it.
  switch (status->kind) {
  case 0:
    trace("exited, status = %d\n", status->value);
    break;
  case 1:
    trace("stopped, signal = %s\n", signal_short_name(status->value));
    break;
  case 2:
    trace("signalled, signal = %s\n", signal_short_name(status->value));
    break;
  case 3:
    trace("loaded\n");
    break;
  case 4:
    trace("forked\n");
    break;
  case 5:
    trace("vforked\n");
    break;
  case 6:
    trace("execd\n");
    break;
  case 9:
    trace("spurious\n");
    break;
  // Kinds without a case of their own, 7 and 8 among them, end up here, so the line is still
  // finished with a newline.
  default:
    trace("unknown???\n");
    break;
  }
}

// The result serves as the number of bytes moved, so the dump covers that many and not the
// requested length. With length 64 and result 20, 20 bytes are shown; with zero or a negative
// result, none are.
void trace_memory(core_addr address, const unsigned char *buffer, int length, int write, int result)
{
  trace("target_xfer_memory (0x%x, xxx, %d, %s, xxx) = %d", static_cast<unsigned>(address), length,
        write ? "write" : "read", result);
  if (result > 0) {
    trace(", bytes =");
    for (int i = 0; i < result; i++) {
      // Breaks the line before bytes 0, 16, 32 and so on, so the dump starts on a line of its own.
      // Twenty bytes make one row of 16 and one of 4.
      if (i % 16 == 0)
        trace("\n");
      trace(" %02x", buffer[i]);
    }
  }
  trace("\n");
}

// The wrapper of the operation in SLOT: the saved operation, then the
// printer (a lambda's type) with the result, for operations that return
// one, and the arguments.
template <auto Slot, typename Print> struct traced;
// Matching on the slot's type recovers the result type R and the parameters A, so call gets
// exactly the signature of the slot and can be stored in it. Each pair of slot and printer yields
// its own static function; the only state they use is traced_target.
template <typename R, typename... A, R (*target_vector::*Slot)(A...), typename Print>
struct traced<Slot, Print> {
  static R call(A... args)
  {
    // A void operation has no result to store or pass on, so its printer takes the arguments
    // alone. The two branches must be chosen at compile time, because a variable of type void
    // would not compile.
    if constexpr (std::is_void_v<R>) {
      (traced_target.*Slot)(args...);
      // Print is the type of a lambda without captures, which is what allows a fresh one to be
      // created here. A printer that captured something could not be built this way.
      Print{}(args...);
    } else {
      // The operation and the printer get the same pointer values, so the printer sees whatever
      // the operation wrote through them, such as the status filled in by a wait.
      R result = (traced_target.*Slot)(args...);
      Print{}(result, args...);
      return result;
    }
  }
};

// The printer is taken as variadic arguments because the commas in a lambda's body and between its
// braces would otherwise split it into several macro arguments. The variable print is never
// called; it only supplies the type for traced. The outer lambda captures nothing, so it converts
// to the plain function pointer a row holds.
#define TRACED(slot, ...)                                                          \
  {                                                                                \
    [] {                                                                           \
      auto print = __VA_ARGS__;                                                    \
      active_target.slot = traced<&target_vector::slot, decltype(print)>::call;   \
    }                                                                              \
  }

// Slots differ in type, so a table can't hold the wrappers themselves. Each row holds a function
// of one common type that stores its own wrapper in the active target.
struct trace_row {
  void (*install)();
};

// To trace another operation, add a row whose lambda accepts the result first, unless the
// operation returns void, and then the slot's parameters in order. Parameters that aren't printed
// stay unnamed but must still be listed. These rows are installed without a null test, so they
// suit slots that are always filled; the query slot is handled apart for that reason.
const trace_row trace_rows[] = {
    TRACED(target_open, [](const char *args, int from_tty) { trace("target_open (%s, %d)\n", text_of(args), from_tty); }),
    TRACED(target_close, [](int quitting) { trace("target_close (%d)\n", quitting); }),
    TRACED(target_attach,
           [](const char *args, int from_tty) { trace("target_attach (%s, %d)\n", text_of(args), from_tty); }),
    TRACED(target_post_attach, [](int pid) { trace("target_post_attach (%d)\n", pid); }),
    TRACED(target_detach,
           [](const char *args, int from_tty) { trace("target_detach (%s, %d)\n", text_of(args), from_tty); }),
    TRACED(target_resume,
           [](ptid thread, int step, target_signal_number signal) {
             // Any nonzero step prints as "step", zero as "continue".
             trace("target_resume (%d, %s, %s)\n", thread.pid, step ? "step" : "continue", signal_name(signal));
           }),
    TRACED(target_wait, [](ptid returned, ptid asked, inferior_wait_status *status) { trace_wait(asked, returned, status); }),
    TRACED(target_post_wait, [](ptid thread, int status) { trace("target_post_wait (%d, %d)\n", thread.pid, status); }),
    TRACED(target_fetch_registers, [](int regnum) { trace_register("target_fetch_registers", regnum); }),
    TRACED(target_store_registers,
           [](int regnum) {
             trace_register("target_store_registers", regnum);
             trace("\n");
           }),
    TRACED(target_prepare_to_store, []() { trace("target_prepare_to_store ()\n"); }),
    TRACED(target_xfer_memory,
           [](int result, core_addr address, unsigned char *buffer, int length, int write,
              memory_region_attributes *, target_vector *) { trace_memory(address, buffer, length, write, result); }),
    TRACED(target_files_info, [](target_vector *) { trace("target_files_info (xxx)\n"); }),
    TRACED(target_insert_breakpoint,
           [](int result, core_addr address, char *) {
             trace("target_insert_breakpoint (0x%lx, xxx) = %ld\n", static_cast<unsigned long>(address),
                   static_cast<long>(result));
           }),
    TRACED(target_remove_breakpoint,
           [](int result, core_addr address, char *) {
             trace("target_remove_breakpoint (0x%lx, xxx) = %ld\n", static_cast<unsigned long>(address),
                   static_cast<long>(result));
           }),
    TRACED(target_can_use_hw_breakpoint,
           [](int result, int kind, int count, int other) {
             // The int values are widened to long only to fit the %ld conversions.
             trace("target_can_use_hw_breakpoint (%ld, %ld, %ld) = %ld\n", static_cast<long>(kind),
                   static_cast<long>(count), static_cast<long>(other), static_cast<long>(result));
           }),
    TRACED(target_insert_hw_breakpoint,
           [](int result, core_addr address, char *) {
             trace("target_insert_hw_breakpoint (0x%lx, xxx) = %ld\n", static_cast<unsigned long>(address),
                   static_cast<long>(result));
           }),
    TRACED(target_remove_hw_breakpoint,
           [](int result, core_addr address, char *) {
             trace("target_remove_hw_breakpoint (0x%lx, xxx) = %ld\n", static_cast<unsigned long>(address),
                   static_cast<long>(result));
           }),
    TRACED(target_insert_watchpoint,
           [](int result, core_addr address, int length, int kind) {
             trace("target_insert_watchpoint (0x%lx, %d, %d) = %ld\n", static_cast<unsigned long>(address), length,
                   kind, static_cast<long>(result));
           }),
    TRACED(STOPPED_BY_WATCHPOINT, [](int result) { trace("STOPPED_BY_WATCHPOINT () = %ld\n", static_cast<long>(result)); }),
    TRACED(target_stopped_data_address,
           [](core_addr result) {
             trace("target_stopped_data_address () = 0x%lx\n", static_cast<unsigned long>(result));
           }),
    TRACED(TARGET_REGION_SIZE_OK_FOR_HW_WATCHPOINT,
           [](int result, int length) {
             trace("TARGET_REGION_SIZE_OK_FOR_HW_WATCHPOINT (%ld) = 0x%lx\n", static_cast<long>(length),
                   static_cast<unsigned long>(result));
           }),
    TRACED(target_terminal_init, []() { trace("target_terminal_init ()\n"); }),
    TRACED(target_terminal_inferior, []() { trace("target_terminal_inferior ()\n"); }),
    TRACED(target_terminal_ours_for_output, []() { trace("target_terminal_ours_for_output ()\n"); }),
    TRACED(target_terminal_ours, []() { trace("target_terminal_ours ()\n"); }),
    TRACED(target_terminal_save_ours, []() { trace("target_terminal_save_ours ()\n"); }),
    TRACED(target_terminal_info,
           [](const char *args, int from_tty) { trace("target_terminal_info (%s, %d)\n", text_of(args), from_tty); }),
    TRACED(target_kill, []() { trace("target_kill ()\n"); }),
    TRACED(target_load, [](const char *args, int from_tty) { trace("target_load (%s, %d)\n", text_of(args), from_tty); }),
    TRACED(target_lookup_symbol,
           [](int, const char *name, core_addr *) { trace("target_lookup_symbol (%s, xxx)\n", text_of(name)); }),
    TRACED(target_create_inferior,
           [](const char *exec_file, const char *args, char **) {
             trace("target_create_inferior (%s, %s, xxx)\n", text_of(exec_file), text_of(args));
           }),
    TRACED(target_post_startup_inferior, [](ptid thread) { trace("target_post_startup_inferior (%d)\n", thread.pid); }),
    TRACED(target_acknowledge_created_inferior,
           [](int pid) { trace("target_acknowledge_created_inferior (%d)\n", pid); }),
    TRACED(target_insert_fork_catchpoint,
           [](int result, int pid) { trace("target_insert_fork_catchpoint (%d) = %d\n", pid, result); }),
    TRACED(target_remove_fork_catchpoint,
           [](int result, int pid) { trace("target_remove_fork_catchpoint (%d) = %d\n", pid, result); }),
    TRACED(target_insert_vfork_catchpoint,
           [](int result, int pid) { trace("target_insert_vfork_catchpoint (%d)= %d\n", pid, result); }),
    TRACED(target_remove_vfork_catchpoint,
           [](int result, int pid) { trace("target_remove_vfork_catchpoint (%d) = %d\n", pid, result); }),
    TRACED(target_follow_fork, [](int result, int child) { trace("target_follow_fork (%d) = %d\n", child, result); }),
    TRACED(target_insert_exec_catchpoint,
           [](int result, int pid) { trace("target_insert_exec_catchpoint (%d) = %d\n", pid, result); }),
    TRACED(target_remove_exec_catchpoint,
           [](int result, int pid) { trace("target_remove_exec_catchpoint (%d) = %d\n", pid, result); }),
    TRACED(target_reported_exec_events_per_exec_call,
           [](int result) { trace("target_reported_exec_events_per_exec_call () = %d\n", result); }),
    TRACED(target_has_exited,
           [](int result, int pid, int status, int *exit_status) {
             // The exit status is read after the operation has run, so it shows what was stored
             // there. A null pointer prints as 0, which looks the same as a stored 0.
             trace("target_has_exited (%d, %d, %d) = %d\n", pid, status, exit_status != nullptr ? *exit_status : 0,
                   result);
           }),
    TRACED(target_mourn_inferior, []() { trace("target_mourn_inferior ()\n"); }),
    TRACED(target_can_run, [](int result) { trace("target_can_run () = %d\n", result); }),
    TRACED(target_notice_signals, [](ptid thread) { trace("target_notice_signals (%d)\n", thread.pid); }),
    TRACED(target_thread_alive,
           [](int result, ptid thread) { trace("target_thread_alive (%d) = %d\n", thread.pid, result); }),
    TRACED(target_find_new_threads, []() { trace("target_find_new_threads ()\n"); }),
    TRACED(target_stop, []() { trace("target_stop ()\n"); }),
    TRACED(target_rcmd, [](const char *command, ui_file *) { trace("target_rcmd (%s, ...)\n", text_of(command)); }),
    TRACED(get_exception_callback_sal,
           [](symtab_and_line *, int kind, int enable) {
             trace("target get_exception_callback_sal (%d, %d)\n", kind, enable);
           }),
    TRACED(get_current_exception_event,
           [](exception_event_record *) { trace("target get_current_exception_event ()\n"); }),
    TRACED(target_pid_to_exec_file,
           [](char *result, int pid) { trace("target_pid_to_exec_file (%d) = %s\n", pid, text_of(result)); }),
};

#undef TRACED

// The query slot may be empty; it is traced only when a target fills it.
int traced_query(int kind, char *text, char *buffer, int *length)
{
  // Goes through the saved copy: active_target.target_query points at this function while tracing
  // is on, and calling that would recurse without end.
  const int result = traced_target.target_query(kind, text, buffer, length);
  // The kind is printed as a character. The length is read after the call, so it is the value the
  // operation left there, and the pointer must not be null.
  trace("target_query (%c, %s, %s,  %d) = %d\n", kind, text_of(text), text_of(buffer), *length, result);
  return result;
}

}  // namespace

// Must run while the active target still holds the real operations. If it already held wrappers,
// they would be saved as the originals and each would call itself.
void install_target_tracing()
{
  // The copy has to come before the first row is installed, since the wrappers find the real
  // operations only through it. Members that have no row keep their value in active_target.
  traced_target = active_target;
  for (const trace_row &row : trace_rows)
    row.install();
  // Wrapping an empty slot would make it look filled to code that tests it for null, and the
  // wrapper would then call a null pointer.
  if (traced_target.target_query != nullptr)
    active_target.target_query = traced_query;
}

// The architecture vector: the start-up vector, and everything generated
// from the method table: accessors, predicates, setters, the defaults of
// new_wyrarch, the checks of verify_wyrarch and the rows of wyrarch_dump.

#include "arch/arch.h"
#include "arch/wyrarch_generic.h"

#include "core/cleanups.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz_arch.h"
#include "support/floatformat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// The default of the methods that return 0 or do nothing.
struct trivial_default_tag {};
// Passing this tag instead of a function or nullptr picks the method_default overload that
// supplies a do-nothing method of the right signature.
constexpr trivial_default_tag trivial_default{};

template <typename F>
struct trivial_function;
// Splits a function type into result and parameters, so that call has exactly the type of the
// method slot. R() gives 0 for numbers, null for pointers, and is also valid when R is void.
template <typename R, typename... A>
struct trivial_function<R(A...)> {
  static R call(A...) { return R(); }
};

template <typename F>
constexpr F *method_default(F *fn)
{
  return fn;
}
// A nullptr default matches this overload exactly and so beats the pointer one. The slot stays
// null, which makes its accessor report the method as unset.
template <typename F>
constexpr F *method_default(std::nullptr_t)
{
  return nullptr;
}
template <typename F>
constexpr F *method_default(trivial_default_tag)
{
  return &trivial_function<F>::call;
}

// The call-dummy words of a vector whose builder gives none.
constexpr unsigned char zero_call_dummy_words[8] = {};

int selection_address_bits(const arch_selection_info *info)
{
  // A request without an architecture record still gets a vector, which
  // verification then rejects; it must not be read through null.
  return info->kaz_arch_info ? static_cast<int>(info->kaz_arch_info->address_bits) : 0;
}

// Only 0 and 1 count as known; 2 is the value verify_wyrarch reports as missing.
bool known_byte_order(const wyrarch *arch)
{
  return arch->byte_order == 0 || arch->byte_order == 1;
}

// Puts the message together from its pieces, for example "wyrarch_tdep: Assertion `wyrarch !=
// NULL' failed.". Being noreturn, it lets the accessors read the vector right after the test.
[[noreturn]] void null_vector(const char *accessor)
{
  report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", accessor, ": ",
                        "wyrarch != NULL");
}

[[noreturn]] void unset_method(const char *accessor)
{
  report_internal_error(__FILE__, __LINE__, "wyrarch: %s invalid", accessor);
}

// Prints from debug level 2 upwards. Accessors call it after their checks, so a call that fails
// one of them leaves no trace line.
void trace_call(const char *accessor)
{
  if (arch_debug_level > 1)
    print_raw_to(log_stream, "%s called\n", accessor);
}

}  // namespace

// Every word not named here is 0.  Its methods whose defaults a library
// above installs get them from install_method_defaults (WYR_BOOT_DEFAULTED).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constinit wyrarch boot_wyrarch = {
    .installed = 1,
    .kaz_arch_info = &kaz_unknown_arch,
    .byte_order = 0,
    .osabi = 0,
    .short_bit = 16,
    .int_bit = 32,
    .long_bit = 32,
    .long_long_bit = 64,
    .float_bit = 32,
    .double_bit = 64,
    .long_double_bit = 96,
    .ptr_bit = 32,
    .addr_bit = 32,
    .kaz_vma_bit = 32,
    .char_signed = 1,
    .sp_regnum = -1,
    .fp_regnum = -1,
    .pc_regnum = -1,
    .ps_regnum = -1,
    .in_function_epilogue_p = &trivial_function<wyrarch_in_function_epilogue_p_ftype>::call,
    .name_of_malloc = "malloc",
};
#pragma GCC diagnostic pop

// Points at a constant-initialised vector from the start, so code that runs before any
// architecture is selected still finds one.
wyrarch *current_wyrarch = &boot_wyrarch;

wyrarch_method_defaults installed_method_defaults;

// The start-up vector's methods that take an installed default.
#define WYR_BOOT_DEFAULTED(X)     \
  X(register_byte)                \
  X(register_raw_size)            \
  X(register_virtual_size)        \
  X(print_registers_info)         \
  X(deprecated_pc_in_call_dummy)  \
  X(construct_inferior_arguments) \
  X(register_reggroup_p)

// Copies only the defaults that are set, so several libraries can each install their own without
// wiping the others'. The start-up vector is patched directly because new_wyrarch never builds it;
// other vectors that already exist keep the methods they have.
void install_method_defaults(const wyrarch_method_defaults &defaults)
{
#define WYR_HEADER(...)
#define WYR_VALUE(...)
#define WYR_FUNCTION(slot, name, ...)   \
  if (defaults.name)                    \
    installed_method_defaults.name = defaults.name;
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
#define WYR_BOOT_DEFAULT(name)  \
  if (defaults.name)            \
    boot_wyrarch.name = defaults.name;
  WYR_BOOT_DEFAULTED(WYR_BOOT_DEFAULT)
#undef WYR_BOOT_DEFAULT
}

// Accessors, predicates and setters.
#define WYR_CALL_ARGS_plain(...) __VA_ARGS__
// The table gives the arguments in parentheses, and this puts the vector in front: (regnum)
// becomes arch, regnum. __VA_OPT__ leaves out the comma when the list is empty, so () becomes just
// arch.
#define WYR_CALL_ARGS_vector(...) arch __VA_OPT__(,) __VA_ARGS__
#define WYR_PREDICATE_no(name)
// Predicates neither trace nor test for an unset value, so a caller can ask one before using an
// accessor that would stop with an internal error.
#define WYR_PREDICATE_nonzero(name)            \
  int wyrarch_##name##_p(wyrarch *arch)        \
  {                                            \
    if (arch == nullptr)                       \
      null_vector("wyrarch_" #name "_p");      \
    return arch->name != 0;                    \
  }
// Compares with the table's default, so a builder that explicitly sets that same default still
// gets 0.
#define WYR_PREDICATE_not_default(name)                 \
  int wyrarch_##name##_p(wyrarch *arch)                 \
  {                                                     \
    if (arch == nullptr)                                \
      null_vector("wyrarch_" #name "_p");               \
    return arch->name != method_default_of_##name();    \
  }
// The unset column is an expression pasted in where arch is in scope, so it may refer to the
// vector's fields. The getter checks for null, then for unset, and only then reads; the setter
// checks neither and must be given a valid vector.
#define WYR_VALUE(slot, name, ctype, dflt, unset, pred, ...) \
  ctype wyrarch_##name(wyrarch *arch)                        \
  {                                                          \
    if (arch == nullptr)                                     \
      null_vector("wyrarch_" #name);                         \
    if (unset)                                               \
      unset_method("wyrarch_" #name);                        \
    trace_call("wyrarch_" #name);                            \
    return arch->name;                                       \
  }                                                          \
  void set_wyrarch_##name(wyrarch *arch, ctype name)         \
  {                                                          \
    arch->name = name;                                       \
  }                                                          \
  WYR_PREDICATE_##pred(name)
// Emits the default helper first, because the not_default predicate at the end calls it;
// maybe_unused covers the rows whose predicate does not. The accessor forwards its arguments to
// the stored pointer, with or without the vector in front depending on the form column.
#define WYR_FUNCTION(slot, name, form, ret, params, args, dflt, pred, ...)    \
  [[maybe_unused]] static wyrarch_##name##_ftype *method_default_of_##name()  \
  {                                                                           \
    return method_default<wyrarch_##name##_ftype>(dflt);                      \
  }                                                                           \
  ret wyrarch_##name(WYR_ACCESSOR_PARAMS params)                              \
  {                                                                           \
    if (arch == nullptr)                                                      \
      null_vector("wyrarch_" #name);                                          \
    if (arch->name == nullptr)                                                \
      unset_method("wyrarch_" #name);                                         \
    trace_call("wyrarch_" #name);                                             \
    return arch->name(WYR_CALL_ARGS_##form args);                             \
  }                                                                           \
  void set_wyrarch_##name(wyrarch *arch, wyrarch_##name##_ftype *name)        \
  {                                                                           \
    arch->name = name;                                                        \
  }                                                                           \
  WYR_PREDICATE_##pred(name)
// Header words get no setter: new_wyrarch takes them from the request.
#define WYR_HEADER(name, ctype, ...)      \
  ctype wyrarch_##name(wyrarch *arch)     \
  {                                       \
    if (arch == nullptr)                  \
      null_vector("wyrarch_" #name);      \
    trace_call("wyrarch_" #name);         \
    return arch->name;                    \
  }
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER

void *wyrarch_tdep(wyrarch *arch)
{
  // Unchecked, a null vector would be read through.
  if (arch == nullptr)
    null_vector("wyrarch_tdep");
  trace_call("wyrarch_tdep");
  return arch->tdep;
}

// Builds a vector from the request's three header words and the table's defaults; a builder then
// overrides what differs. The header words go in before the defaults, so that a default expression
// may read them. tdep is stored as given, and wyrarch_free has no step of its own that releases
// it.
wyrarch *new_wyrarch(const arch_selection_info *info, void *tdep)
{
  wyrarch *arch = new wyrarch{};
  alloc_wyrarch_data(arch);
  arch->tdep = tdep;
  arch->kaz_arch_info = info->kaz_arch_info;
  arch->byte_order = info->byte_order;
  arch->osabi = info->osabi;

  // In slot order, so that a default computed from an earlier one sees it.
#define WYR_HEADER(...)
// The default is pasted in as an expression, so it can use arch and info as they stand at this
// point.
#define WYR_VALUE(slot, name, ctype, dflt, ...) arch->name = dflt;
#define WYR_FUNCTION(slot, name, form, ret, params, args, dflt, ...) \
  arch->name = method_default<wyrarch_##name##_ftype>(dflt);
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
  return arch;
}

// The data attached under keys goes first, because its free functions are handed the vector and it
// must still exist then.
void wyrarch_free(wyrarch *arch)
{
  wyr_assert(arch != NULL);
  free_wyrarch_data(arch);
  delete arch;
}

namespace {

void delete_stream_cleanup(void *stream)
{
  delete_stream(static_cast<ui_file *>(stream));
}

void free_text_cleanup(void *text)
{
  std::free(text);
}

}  // namespace

// Checks a vector after its builder has run and also completes it: rows marked late get their
// value here, when it can depend on what the builder set. Complaints are gathered in a memory
// stream, so one internal error names every bad field instead of just the first.
void verify_wyrarch(wyrarch *arch)
{
  ui_file *log = open_memory_stream();
  // The mark is taken before anything else is pushed, so run_cleanups(mark) at the end covers both
  // the stream and the text made from it.
  cleanup_entry *mark = push_cleanup(delete_stream_cleanup, log);
  if (arch->byte_order == 2)
    print_raw_to(log, "\n\tbyte-order");
  if (arch->kaz_arch_info == nullptr)
    print_raw_to(log, "\n\tkaz_arch_info");

#define WYR_UNPAREN(...) __VA_ARGS__
// The extra step lets WYR_UNPAREN expand before the arguments are counted. A late column of (c, v)
// arrives as one argument, turns into c, v on the way through, and then fills cond and value
// separately.
#define WYR_LATE_STMT(name, ...) WYR_LATE_STMT_(name, __VA_ARGS__)
#define WYR_LATE_STMT_(name, cond, value) \
  if (cond)                               \
    arch->name = value;
#define WYR_CHECK_none(name, unset, late)
// Each bad field adds a line break, a tab and its name, so the final message lists them one per
// line.
#define WYR_CHECK_report(name, unset, late) \
  if (unset)                                \
    print_raw_to(log, "\n\t%s", #name);
#define WYR_CHECK_late(name, unset, late) WYR_LATE_STMT(name, WYR_UNPAREN late)
#define WYR_HEADER(...)
#define WYR_FUNCTION(...)
#define WYR_VALUE(slot, name, ctype, dflt, unset, pred, rank, label, fmt, when, check, late) \
  WYR_CHECK_##check(name, unset, late)
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
#undef WYR_CHECK_none
#undef WYR_CHECK_report
#undef WYR_CHECK_late

  long length = 0;
  char *text = stream_to_string(log, &length);
  push_cleanup(free_text_cleanup, text);
  // Any text at all means at least one complaint, since nothing is written for a good field.
  if (length > 0)
    report_internal_error(__FILE__, __LINE__, "verify_wyrarch: the following are invalid ...%s",
                          text);
  run_cleanups(mark);
}

// The dump.  Every row prints through the accessors of current_wyrarch, as
// its callers pass the current vector.
namespace {

// Only the number format is pasted into the line; the label goes in as an argument, so a percent
// sign in it would do no harm. The format must consume exactly one long: "%ld" with 8 ends the
// line in "= 8".
void dump_value(ui_file *stream, const char *label, const char *format, long value)
{
  std::string line = std::string("wyrarch_dump: %s = ") + format + "\n";
  print_raw_to(stream, line.c_str(), label, value);
}

// The branch that does not suit T is discarded at compile time, as the pointer cast would not
// compile for the ordinary numbers.
template <typename T>
long dump_number(T value)
{
  if constexpr (std::is_pointer_v<T>)
    return static_cast<long>(reinterpret_cast<std::intptr_t>(value));
  else
    return static_cast<long>(value);
}

template <typename T>
void dump_d(ui_file *stream, const char *label, T value)
{
  print_raw_to(stream, "wyrarch_dump: %s = %d\n", label, static_cast<int>(value));
}

template <typename T>
void dump_ld(ui_file *stream, const char *label, T value)
{
  dump_value(stream, label, "%ld", dump_number(value));
}

// The step through uint32_t stops sign extension where long has 64 bits: -1 prints as 0xffffffff,
// not as sixteen digits.
template <typename T>
void dump_lx(ui_file *stream, const char *label, T value)
{
  // Values are 32-bit quantities; a pointer prints at the host's width.
  if constexpr (std::is_pointer_v<T>)
    dump_value(stream, label, "0x%08lx", dump_number(value));
  else
    dump_value(stream, label, "0x%08lx", static_cast<long>(static_cast<std::uint32_t>(value)));
}

// These overloads let dump_s print a string, a float format or an architecture record by its type
// alone. Each replaces null by "(null)", because passing null to %s is undefined.
const char *dump_text(const char *text)
{
  return text ? text : "(null)";
}
const char *dump_text(const floatformat *format)
{
  return format ? format->layout_name : "(null)";
}
const char *dump_text(const kaz_arch_record *record)
{
  return record ? record->display_name : "(null)";
}

template <typename T>
void dump_s(ui_file *stream, const char *label, T value)
{
  print_raw_to(stream, "wyrarch_dump: %s = %s\n", label, dump_text(value));
}

void dump_function_address(ui_file *stream, const char *label, const void *address)
{
  print_raw_to(stream, "wyrarch_dump: %s = <0x%08lx>\n", label,
               static_cast<long>(reinterpret_cast<std::intptr_t>(address)));
}

// "LABEL # (wyrarch_NAME (current_wyrarch, ARGS))" with the "(-)" form of
// the methods that take nothing but are shown with a dash.
void dump_call_line(ui_file *stream, const char *label, const char *suffix, const char *name,
                    const char *call_args)
{
  std::string form = std::string(label) + suffix;
  std::string call = std::string("(wyrarch_") + name + " (current_wyrarch";
  if (std::string_view(call_args) == "-") {
    form += "(-)";
    call += ")) (-)";
  } else {
    form += std::string("(") + call_args + ")";
    if (call_args[0] != '\0')
      call += std::string(", ") + call_args;
    call += "))";
  }
  print_raw_to(stream, "wyrarch_dump: %s # %s\n", form.c_str(), call.c_str());
}

// The by_name form gives a single line with the method's name. The other form gives two, first the
// call behind the label and then its value.
void dump_predicate(ui_file *stream, bool by_name, const char *label, const char *name, int value)
{
  if (by_name) {
    print_raw_to(stream, "wyrarch_dump: wyrarch_%s_p() = %d\n", name, value);
    return;
  }
  std::string call = std::string("(wyrarch_") + name + "_p (current_wyrarch))";
  print_raw_to(stream, "wyrarch_dump: %s_P() # %s\n", label, call.c_str());
  print_raw_to(stream, "wyrarch_dump: %s_P() = %d\n", label, value);
}

using dump_row_fn = void (*)(wyrarch *arch, ui_file *stream);

struct dump_row {
  int rank;
  const char *label;
  dump_row_fn print;
};

#define WYR_DUMP_PREDICATE_no(by_name, label, name)
#define WYR_DUMP_PREDICATE_nonzero(by_name, label, name) \
  dump_predicate(stream, by_name, label, #name, wyrarch_##name##_p(current_wyrarch));
// Both kinds of predicate are called through wyrarch_NAME_p, which hides how the answer is found,
// so one dump form serves both.
#define WYR_DUMP_PREDICATE_not_default WYR_DUMP_PREDICATE_nonzero
#define WYR_BY_NAME_plain false
#define WYR_BY_NAME_vector true

// Makes one function per row: the predicate if there is one, the line that shows the call, then
// the value if the when column allows it. The value comes from the checked accessor, so that
// column has to hold back values that count as unset.
#define WYR_VALUE(slot, name, ctype, dflt, unset, pred, rank, label, fmt, when, ...) \
  void dump_row_##name([[maybe_unused]] wyrarch *arch, ui_file *stream)              \
  {                                                                                  \
    WYR_DUMP_PREDICATE_##pred(false, label, name)                                    \
    print_raw_to(stream, "wyrarch_dump: %s # %s\n", label,                           \
                 "(wyrarch_" #name " (current_wyrarch))");                           \
    if (when)                                                                        \
      dump_##fmt(stream, label, wyrarch_##name(current_wyrarch));                    \
  }
// A header row is a value row without a predicate, a default or a rank, so it borrows that macro.
#define WYR_HEADER(name, ctype, label, fmt, when) WYR_VALUE(0, name, ctype, 0, 0, no, 0, label, fmt, when)
// Reads the pointer straight from the vector, because the accessor would call the method instead
// of returning its address. Methods of the vector form stop after one line with name and address;
// the plain form shows the call first.
#define WYR_FUNCTION(slot, name, form, ret, params, args, dflt, pred, rank, label, call_args)  \
  void dump_row_##name([[maybe_unused]] wyrarch *arch, ui_file *stream)                        \
  {                                                                                            \
    WYR_DUMP_PREDICATE_##pred(WYR_BY_NAME_##form, label, name)                                 \
    if (WYR_BY_NAME_##form) {                                                                  \
      print_raw_to(stream, "wyrarch_dump: %s = 0x%08lx\n", #name,                              \
                   static_cast<long>(reinterpret_cast<std::intptr_t>(current_wyrarch->name))); \
      return;                                                                                  \
    }                                                                                          \
    dump_call_line(stream, label, "", #name, call_args);                                       \
    dump_function_address(stream, label, reinterpret_cast<const void *>(current_wyrarch->name)); \
  }
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER

// Built from the same table as the functions above, so a new table row shows up in the dump by
// itself. Header rows get rank 0 and are sorted by label.
constexpr dump_row dump_rows[] = {
#define WYR_VALUE(slot, name, ctype, dflt, unset, pred, rank, label, ...) {rank, label, dump_row_##name},
#define WYR_FUNCTION(slot, name, form, ret, params, args, dflt, pred, rank, label, ...) \
  {rank, label, dump_row_##name},
#define WYR_HEADER(name, ctype, label, ...) {0, label, dump_row_##name},
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
};

// The ranked rows first, then the others by their labels in upper case.
bool dump_order(const dump_row &a, const dump_row &b)
{
  // Rank 0 means unranked and goes last, so ranks 2, 0, 1 come out as 1, 2, 0.
  if (a.rank != b.rank)
    return a.rank != 0 && (b.rank == 0 || a.rank < b.rank);
  // Stops at the first difference or at the end of both labels. A label that is a prefix of
  // another comes first, as its closing 0 is less than any letter; equal labels return false,
  // which sorting requires.
  for (const char *p = a.label, *q = b.label;; p++, q++) {
    int c = std::toupper(static_cast<unsigned char>(*p));
    int d = std::toupper(static_cast<unsigned char>(*q));
    if (c != d || c == 0)
      return c < d;
  }
}

}  // namespace

void wyrarch_dump(wyrarch *arch, ui_file *stream)
{
  // Sorted once, on the first dump, and kept. The stable sort leaves rows that compare equal in
  // table order, so the output does not vary.
  static const std::vector<dump_row> ordered = [] {
    std::vector<dump_row> rows(std::begin(dump_rows), std::end(dump_rows));
    std::stable_sort(rows.begin(), rows.end(), dump_order);
    return rows;
  }();
  print_raw_to(stream, "wyrarch_dump: WYR_MULTI_ARCH = %d\n", 1);
  for (const dump_row &row : ordered)
    row.print(arch, stream);
  // The architecture's own part comes last and is optional; it gets the vector passed in, whereas
  // the rows above print values from current_wyrarch.
  if (arch->dump_tdep != nullptr)
    arch->dump_tdep(arch, stream);
}

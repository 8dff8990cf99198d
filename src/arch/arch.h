// The architecture vector as the rest of the debugger sees it: the record
// with its 147 methods, the accessors, predicates and setters generated from
// the method table, the registry that builds, reuses and switches vectors,
// per-architecture data, swapped globals and this folder's initialisers.
#pragma once

#include "core/format_cells.h"
#include "disasm/disasm.h"

#include <memory>
#include <vector>

struct wyrarch;
struct kaz_arch_record;
struct kaz_file;
struct kaz_symbol;
struct floatformat;
struct ui_file;
struct type;
struct value_object;
struct regcache;
struct frame_record;
struct objfile;
struct minimal_symbol;
struct register_group;

// A thread of the program being debugged.
struct ptid {
  int pid;
  long lwp;
  long tid;
};

// The identity of a frame: its stack address and its code address.
struct frame_key {
  core_addr stack_addr;
  core_addr code_addr;
};

// A request for a vector, passed by value.  byte_order 2 and osabi -1 mean
// "not chosen"; a null kaz_arch_info likewise.
struct arch_selection_info {
  const kaz_arch_record *kaz_arch_info;
  int byte_order;
  kaz_file *akaz;
  void *tdep_info;
  int osabi;
};
void clear_arch_selection_info(arch_selection_info *info);

struct arch_swapped_variable;
// One vector's saved copy of one swapped global.
struct arch_swapped_copy {
  std::unique_ptr<unsigned char[]> buffer;
  const arch_swapped_variable *variable;
};

// The function type of each function method: wyrarch_<name>_ftype.
#define WYR_VALUE(...)
#define WYR_HEADER(...)
#define WYR_FN_PARAMS_plain(...) __VA_ARGS__
#define WYR_FN_PARAMS_vector(...) wyrarch * __VA_OPT__(,) __VA_ARGS__
#define WYR_FUNCTION(slot, name, form, ret, params, args, ...) \
  using wyrarch_##name##_ftype = ret(WYR_FN_PARAMS_##form params);
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER

using wyrarch_dump_tdep_ftype = void(wyrarch *arch, ui_file *stream);

struct wyrarch {
  // 0 while the builder fills the vector; 1 once the registry lists it.
  int installed;
  const kaz_arch_record *kaz_arch_info;
  int byte_order;
  int osabi;
  void *tdep;
  wyrarch_dump_tdep_ftype *dump_tdep;
  int nr_data;
  std::unique_ptr<void *[]> data;
  std::vector<arch_swapped_copy> swap_copies;

#define WYR_HEADER(...)
#define WYR_VALUE(slot, name, ctype, ...) ctype name;
#define WYR_FUNCTION(slot, name, ...) wyrarch_##name##_ftype *name;
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
};

// Accessors, predicates and setters of every method, and the accessors of
// the three header values.  An accessor of a null vector or of an unset
// method is an internal error; at "set debug arch" above 1 each traces.
#define WYR_ACCESSOR_PARAMS(...) wyrarch *arch __VA_OPT__(,) __VA_ARGS__
#define WYR_PREDICATE_DECL_no(name)
#define WYR_PREDICATE_DECL_nonzero(name) int wyrarch_##name##_p(wyrarch *arch);
#define WYR_PREDICATE_DECL_not_default(name) int wyrarch_##name##_p(wyrarch *arch);
#define WYR_VALUE(slot, name, ctype, dflt, unset, pred, ...) \
  ctype wyrarch_##name(wyrarch *arch);                       \
  void set_wyrarch_##name(wyrarch *arch, ctype name);        \
  WYR_PREDICATE_DECL_##pred(name)
#define WYR_FUNCTION(slot, name, form, ret, params, args, dflt, pred, ...) \
  ret wyrarch_##name(WYR_ACCESSOR_PARAMS params);                          \
  void set_wyrarch_##name(wyrarch *arch, wyrarch_##name##_ftype *name);    \
  WYR_PREDICATE_DECL_##pred(name)
#define WYR_HEADER(name, ctype, ...) ctype wyrarch_##name(wyrarch *arch);
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
#undef WYR_PREDICATE_DECL_no
#undef WYR_PREDICATE_DECL_nonzero
#undef WYR_PREDICATE_DECL_not_default

// The defaults of the methods whose default implementation belongs to a
// library above the vector: execution control (registers, frames, memory
// breakpoints, argument quoting) and the value layer (pointers, argument
// pushing, the structure-return rule).  Their rows in wyrarch_methods.def
// name their entry here; each library fills its entries from its first
// initialiser through install_method_defaults, before any vector is made.
// An entry still empty when a vector is made leaves that method unset.
struct wyrarch_method_defaults {
#define WYR_VALUE(...)
#define WYR_HEADER(...)
#define WYR_FUNCTION(slot, name, ...) wyrarch_##name##_ftype *name = nullptr;
#include "arch/wyrarch_methods.def"
#undef WYR_FUNCTION
#undef WYR_VALUE
#undef WYR_HEADER
};
extern wyrarch_method_defaults installed_method_defaults;
// Copies the entries of DEFAULTS that are set into installed_method_defaults,
// and into the start-up vector where it takes that default.
void install_method_defaults(const wyrarch_method_defaults &defaults);

// How static_disasm_info reaches target memory: the read, the report of a
// read that failed and the printing of an address.  Execution control
// installs its own with the method defaults; until then they are the
// disassembler's defaults, which read only the record's buffer.
struct disasm_memory_access {
  disasm_read_memory_fn read_memory;
  disasm_memory_error_fn memory_error;
  disasm_print_address_fn print_address;
};
extern disasm_memory_access installed_disasm_memory_access;

// The address width and the dump of the current vector for the layers
// below (core's address formatting, "maintenance print architecture");
// init_wyrarch_module calls it.
void install_architecture_hooks();

// The architecture's private record; traced but never checked.
void *wyrarch_tdep(wyrarch *arch);

// The start-up vector, current until the first selection.
extern wyrarch boot_wyrarch;
// The current vector; null only while a builder runs.
extern wyrarch *current_wyrarch;
// The disassembler record of the x/i output path, filled at start-up.
extern disasm_info_record static_disasm_info;
// "set debug arch": non-zero traces the registry, above 1 every accessor.
extern unsigned arch_debug_level;

// A fresh vector for the request with every method at its default.
wyrarch *new_wyrarch(const arch_selection_info *info, void *tdep);
void wyrarch_free(wyrarch *arch);
// Fills the late defaults; a vector missing a required value is an
// internal error listing every such value.
void verify_wyrarch(wyrarch *arch);
void wyrarch_dump(wyrarch *arch, ui_file *stream);

// Per-architecture data, created on first request for installed vectors.
struct wyrarch_data_key;
using wyrarch_data_init_ftype = void *(wyrarch *arch);
using wyrarch_data_free_ftype = void(wyrarch *arch, void *data);
const wyrarch_data_key *new_wyrarch_data_key(wyrarch_data_init_ftype *init,
                                             wyrarch_data_free_ftype *free);
void alloc_wyrarch_data(wyrarch *arch);
void free_wyrarch_data(wyrarch *arch);
void set_wyrarch_data(wyrarch *arch, const wyrarch_data_key *key, void *data);
void *wyrarch_data(wyrarch *arch, const wyrarch_data_key *key);

// Swapped globals: saved with the vector that was current and restored
// when it becomes current again; INIT gives a new vector's value.
void add_wyrarch_swap_variable(void *address, long size, void (*init)());
void init_swapped_variables(wyrarch *arch);
void save_swapped_variables(wyrarch *arch);
void restore_swapped_variables(wyrarch *arch);
void clear_swapped_variables(wyrarch *arch);

// The builders.
struct arch_list_entry {
  wyrarch *vector;
  arch_list_entry *next;
};
using wyrarch_init_ftype = wyrarch *(arch_selection_info info, arch_list_entry *arches);
void register_wyrarch_init(int arch_code, wyrarch_init_ftype *init, wyrarch_dump_tdep_ftype *dump_tdep);
void register_wyrarch_init_no_dump(int arch_code, wyrarch_init_ftype *init);
// The entry whose vector matches the request's record, byte order and OS
// ABI exactly, or null.
arch_list_entry *find_arch_in_list(arch_list_entry *arches, const arch_selection_info *info);
// The printable names of every registered architecture's records,
// null-terminated.
std::vector<const char *> wyrarch_architecture_names();
// 1 when a vector was selected (or already current), 0 when none matched
// or the builder refused.
int wyrarch_update_p(arch_selection_info info);

// 1 while the byte order and the architecture follow the program file; 0
// after the user chose one.
extern int byte_order_auto;
extern int architecture_auto;

// The IEEE formats of the vector's byte order.
const floatformat *default_float_format(wyrarch *arch);
const floatformat *default_double_format(wyrarch *arch);

// The OS ABI of a file (or the user's choice), -1 when neither tells; the
// printable name of an OS ABI number; the handler a builder applies last.
int wyrarch_lookup_osabi(kaz_file *file);
const char *osabi_printable_name(int osabi);
void apply_osabi_handler(arch_selection_info info, wyrarch *arch);

// Selects the vector of a program file; "Architecture of file not
// recognized." when no builder accepts it.
void update_wyrarch_from_file(kaz_file *file);
// Chooses the initial architecture and registers its set/show commands.
void initialize_current_architecture();

void init_wyrarch_module();
void init_endian_commands();
void init_osabi_module();
void init_register_groups();

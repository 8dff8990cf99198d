// The registry of architecture builders: one builder per architecture
// number, each with the vectors it made (most recently selected first), and
// wyrarch_update_p, the one entry through which a vector becomes current.
// Also the module's initialiser with "set debug arch".

#include "arch/arch.h"

#include "cli/maint.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/observer.h"
#include "core/pager.h"
#include "core/ui_file.h"
#include "disasm/disasm.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_target.h"

#include <cstdint>
#include <memory>
#include <vector>

// Turns a partly filled selection request into the current architecture vector. Builders register
// themselves under an architecture number; wyrarch_update_p completes the request from user
// settings, the file and the current vector, finds the matching builder and lets it return an old
// vector, a new one or null. The globals swapped with a vector are saved before the builder runs,
// and afterwards either put back or initialised afresh, so current_wyrarch and those globals
// change together. Builders must therefore be registered before the first update that needs them.
unsigned arch_debug_level = 0;
// While non-zero, the file's byte order may fill in a request that leaves it open. At zero the
// current vector's order is used instead, though an order named in the request itself still wins.
int byte_order_auto = 1;
// The same switch for the architecture: zero keeps the current one ahead of whatever the file
// says.
int architecture_auto = 1;
disasm_info_record static_disasm_info;
disasm_memory_access installed_disasm_memory_access = {read_insn_buffer, report_insn_memory_error,
                                                       print_insn_address_hex};

namespace {

struct arch_builder_entry {
  int arch_code;
  wyrarch_init_ftype *init;
  wyrarch_dump_tdep_ftype *dump_tdep;
  // Head of the linked list handed to the builder. Selection reorders these links, while the
  // entries vector below keeps creation order and ownership.
  arch_list_entry *vectors;
  // What the list links, owned here so that it lives until exit.
  std::vector<std::unique_ptr<arch_list_entry>> entries;
  // Takes ownership of a vector only once the builder has returned it as new; a vector already in
  // the list must not be added again, or it would have two owners.
  std::vector<std::unique_ptr<wyrarch>> built;
};

// Builders, their list entries and their vectors live until exit and are
// never destroyed: a vector's per-architecture data (its register groups)
// is freed only through its key, which exit would not run.
std::vector<std::unique_ptr<arch_builder_entry>> &arch_builders =
    *new std::vector<std::unique_ptr<arch_builder_entry>>;

long host_address(const void *pointer)
{
  return static_cast<long>(reinterpret_cast<std::intptr_t>(pointer));
}

const char *printable_name(const wyrarch *arch)
{
  return arch->kaz_arch_info ? arch->kaz_arch_info->display_name : "(null)";
}

}  // namespace

// Puts every field in its unset state, which for the byte order is 2 and for the osabi -1, since 0
// is a real byte order (big). complete_request fills in only fields that still hold these values.
void clear_arch_selection_info(arch_selection_info *info)
{
  *info = arch_selection_info{nullptr, 2, nullptr, nullptr, -1};
}

void register_wyrarch_init(int arch_code, wyrarch_init_ftype *init, wyrarch_dump_tdep_ftype *dump_tdep)
{
  const kaz_arch_record *record = kaz_arch_record_for(static_cast<std::uint32_t>(arch_code), 0);
  if (record == nullptr)
    report_internal_error(__FILE__, __LINE__, "wyrarch: Attempt to register unknown architecture (%d)",
                          arch_code);
  // Numbers must be unique, because wyrarch_update_p looks a builder up by number alone.
  for (const auto &builder : arch_builders)
    if (builder->arch_code == arch_code)
      report_internal_error(__FILE__, __LINE__,
                            "wyrarch: Duplicate registraration of architecture (%s)",
                            record->display_name);
  if (arch_debug_level)
    print_raw_to(log_stream, "register_wyrarch_init (%s, 0x%08lx)\n", record->display_name,
                 host_address(reinterpret_cast<const void *>(init)));
  arch_builders.push_back(
      std::make_unique<arch_builder_entry>(arch_builder_entry{arch_code, init, dump_tdep, nullptr, {}, {}}));
}

void register_wyrarch_init_no_dump(int arch_code, wyrarch_init_ftype *init)
{
  register_wyrarch_init(arch_code, init, nullptr);
}

// Compares architecture record, byte order and osabi, and ignores the request's file and
// tdep_info. Returns the first match, hence the most recently selected one, or null; a builder
// that needs a further test can resume from the returned entry's next.
arch_list_entry *find_arch_in_list(arch_list_entry *arches, const arch_selection_info *info)
{
  for (; arches != nullptr; arches = arches->next)
    if (arches->vector->kaz_arch_info == info->kaz_arch_info &&
        arches->vector->byte_order == info->byte_order && arches->vector->osabi == info->osabi)
      return arches;
  return nullptr;
}


std::vector<const char *> wyrarch_architecture_names()
{
  std::vector<const char *> names;
  for (const auto &builder : arch_builders) {
    const kaz_arch_record *record = kaz_arch_record_for(static_cast<std::uint32_t>(builder->arch_code), 0);
    if (record == nullptr)
      report_internal_error(__FILE__, __LINE__, "wyrarch_architecture_names: multi-arch unknown");
    // One builder serves a whole chain of records, so a number with three records contributes
    // three names.
    for (; record != nullptr; record = record->next_record)
      names.push_back(record->display_name);
  }
  // The null ends the list for callers that walk it as a plain array, so size() is one more than
  // the number of names.
  names.push_back(nullptr);
  return names;
}

namespace {

int file_byte_order(const kaz_file *file)
{
  switch (file->file_vector->data_order) {
  case kaz_byte_order::big:
    return 0;
  case kaz_byte_order::little:
    return 1;
  default:
    return 2;
  }
}

// Fills each open field from the first source that has an answer: the request, the current vector
// if the user fixed the setting, the file, then the current vector again. For example, byte order
// 2 with byte_order_auto set and a little-endian file becomes 1; a file of neither order leaves 2,
// and the current vector's order is taken.
void complete_request(arch_selection_info *info)
{
  if (info->kaz_arch_info == nullptr && !architecture_auto)
    info->kaz_arch_info = current_wyrarch->kaz_arch_info;
  if (info->kaz_arch_info == nullptr && info->akaz != nullptr) {
    std::uint32_t number = kaz_arch_number(info->akaz);
    if (number != kaz_arch_unknown && number != 1)
      info->kaz_arch_info = kaz_arch_record_of(info->akaz);
  }
  if (info->kaz_arch_info == nullptr)
    info->kaz_arch_info = current_wyrarch->kaz_arch_info;

  if (info->byte_order == 2 && !byte_order_auto)
    info->byte_order = current_wyrarch->byte_order;
  if (info->byte_order == 2 && info->akaz != nullptr)
    info->byte_order = file_byte_order(info->akaz);
  if (info->byte_order == 2)
    info->byte_order = current_wyrarch->byte_order;

  // There is no auto switch for the osabi, and the lookup is made even when the request has no
  // file.
  if (info->osabi == -1)
    info->osabi = wyrarch_lookup_osabi(info->akaz);
  if (info->osabi == -1)
    info->osabi = current_wyrarch->osabi;
}

void trace_request(const arch_selection_info &info)
{
  print_raw_to(log_stream, "wyrarch_update: info.kaz_arch_info %s\n", info.kaz_arch_info->display_name);
  print_raw_to(log_stream, "wyrarch_update: info.byte_order %d (%s)\n", info.byte_order,
               info.byte_order == 0 ? "big" : info.byte_order == 1 ? "little" : "default");
  print_raw_to(log_stream, "wyrarch_update: info.osabi %d (%s)\n", info.osabi,
               osabi_printable_name(info.osabi));
  print_raw_to(log_stream, "wyrarch_update: info.akaz 0x%lx\n", host_address(info.akaz));
  print_raw_to(log_stream, "wyrarch_update: info.tdep_info 0x%lx\n", host_address(info.tdep_info));
}

// Makes ARCH current again with its globals, after a builder call.
void reinstate(wyrarch *arch)
{
  current_wyrarch = arch;
  restore_swapped_variables(arch);
}

}  // namespace

// Returns 1 when a vector is current as requested and 0 when no builder matches or the builder
// refuses, in which case the old vector stays. INFO is a copy, so completing it does not alter the
// caller's request.
int wyrarch_update_p(arch_selection_info info)
{
  complete_request(&info);
  wyr_assert(info.kaz_arch_info != NULL);
  if (arch_debug_level)
    trace_request(info);

  arch_builder_entry *builder = nullptr;
  for (const auto &entry : arch_builders)
    if (static_cast<std::uint32_t>(entry->arch_code) == info.kaz_arch_info->arch_code)
      builder = entry.get();
  if (builder == nullptr) {
    if (arch_debug_level)
      print_raw_to(log_stream, "wyrarch_update: No matching architecture\n");
    return 0;
  }

  wyrarch *old = current_wyrarch;
  // Save must precede clear, or the old vector's values would be lost. From here until a vector is
  // reinstated or installed, the swapped globals are zero and current_wyrarch is null, so a
  // builder must work from its arguments.
  save_swapped_variables(old);
  clear_swapped_variables(old);
  current_wyrarch = nullptr;
  wyrarch *chosen;
  try {
    chosen = builder->init(info, builder->vectors);
  } catch (...) {
    // A builder that fails must not leave the debugger without a vector.
    reinstate(old);
    throw;
  }

  if (chosen == nullptr) {
    if (arch_debug_level)
      print_raw_to(log_stream, "wyrarch_update: Target rejected architecture\n");
    reinstate(old);
    return 0;
  }

  // Tested before the list walk, since the current vector is in the list too once it was built
  // here. Nothing has changed, so no architecture_changed_event is sent.
  if (chosen == old) {
    if (arch_debug_level)
      print_raw_to(log_stream, "wyrarch_update: Architecture 0x%08lx (%s) unchanged\n",
                   host_address(chosen), printable_name(chosen));
    reinstate(old);
    return 1;
  }

  // Walks the links rather than the entries, so that unlinking needs no special case for the head.
  // With A, B, C in the list and C chosen, B's link becomes null, C points to A, and the order is
  // C, A, B.
  for (arch_list_entry **link = &builder->vectors; *link != nullptr; link = &(*link)->next) {
    if ((*link)->vector != chosen)
      continue;
    if (arch_debug_level)
      print_raw_to(log_stream, "wyrarch_update: Previous architecture 0x%08lx (%s) selected\n",
                   host_address(chosen), printable_name(chosen));
    current_wyrarch = chosen;
    arch_list_entry *entry = *link;
    *link = entry->next;
    entry->next = builder->vectors;
    builder->vectors = entry;
    // Must come before the event, so that observers see the globals that belong to the chosen
    // vector.
    restore_swapped_variables(chosen);
    architecture_changed_event();
    return 1;
  }

  // Not in the list, so the builder made it just now, and it is owned here from this point on.
  builder->built.emplace_back(chosen);
  builder->entries.push_back(std::make_unique<arch_list_entry>(arch_list_entry{chosen, builder->vectors}));
  builder->vectors = builder->entries.back().get();
  // Set before the initialisers and observers run, because wyrarch_data returns null for a vector
  // that is not installed.
  chosen->installed = 1;
  current_wyrarch = chosen;
  if (arch_debug_level)
    print_raw_to(log_stream, "wyrarch_update: New architecture 0x%08lx (%s) selected\n",
                 host_address(chosen), printable_name(chosen));
  chosen->dump_tdep = builder->dump_tdep;
  verify_wyrarch(chosen);
  // Allocates this vector's save buffers and runs the registered initialisers, which start from
  // the zeroes left by clear_swapped_variables. The buffers get their contents when the vector is
  // next switched away from.
  init_swapped_variables(chosen);
  architecture_changed_event();
  if (arch_debug_level)
    wyrarch_dump(current_wyrarch, log_stream);
  return 1;
}

namespace {

void fill_static_disasm_info()
{
  disasm_info_record &info = static_disasm_info;
  info = disasm_info_record{};
  info.print_function = print_paged_to;
  info.stream = out_stream;
  info.flavour = 0;
  info.private_data = nullptr;
  // The callbacks are copied now, so a later change to installed_disasm_memory_access does not
  // reach this record by itself.
  info.read_memory = installed_disasm_memory_access.read_memory;
  info.memory_error = installed_disasm_memory_access.memory_error;
  info.print_address = installed_disasm_memory_access.print_address;
  info.symbol_at_address = no_symbol_at_address;
  info.buffer = nullptr;
  info.buffer_vma = 0;
  info.buffer_length = 0;
  info.bytes_per_line = 0;
  info.bytes_per_chunk = 0;
  info.display_byte_order = 2;
  info.disassembler_options = nullptr;
}

}  // namespace

void install_architecture_hooks()
{
  // The hooks read current_wyrarch when called, not when installed, so they follow each later
  // selection.
  target_address_bits = [] { return wyrarch_addr_bit(current_wyrarch); };
  maint_hooks.print_architecture = [](ui_file *stream) { wyrarch_dump(current_wyrarch, stream); };
}

void init_wyrarch_module()
{
  install_architecture_hooks();
  fill_static_disasm_info();
  static const char doc[] = "Set architecture debugging.\n"
                            "When non-zero, architecture debugging is enabled.";
  command_roots &roots = command_list_roots;
  command_list_element *set = register_set_command("arch", hc_internals, var_plain_uint,
                                                   &arch_debug_level, doc, &roots.set_debug_list);
  add_show_from_set(set, &roots.show_debug_list);

  // The older spelling sets the same variable as "set debug arch", so either command takes effect
  // for both; it is only marked deprecated.
  set = register_set_command("archdebug", hc_internals, var_plain_uint, &arch_debug_level, doc,
                             &roots.set_list);
  mark_command_deprecated(set, "set debug arch");
  mark_command_deprecated(add_show_from_set(set, &roots.show_list), "show debug arch");
}

// The byte-order and architecture settings, the selection of a vector for
// a program file, and the initial architecture chosen at the end of
// start-up.  Each selection fills one coordinate of a request and leaves
// the rest to the registry.

#include "arch/arch.h"

#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_target.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What this build is configured for.
const kaz_arch_record *default_kaz_arch()
{
  return kaz_arch_record_for(kaz_arch_i386, kaz_mach_i386);
}
constexpr const char *default_kaz_target = "elf32-i386";
constexpr const char *configured_target_name = "i686-pc-netware";

const char *const endian_words[] = {"big", "little", "auto", nullptr};
// Holds the word last chosen and is null at first. set_endian reads it rather than its arguments,
// so it must be set before that handler runs.
const char *endian_choice = nullptr;

// The names of the architectures then "auto"; built once the builders are
// registered.
std::vector<const char *> architecture_words;
const char *architecture_choice = nullptr;

// Reads the current vector directly, so it must not be called while a builder runs, when
// current_wyrarch is null.
const char *current_architecture_name()
{
  return current_wyrarch->kaz_arch_info->display_name;
}

void show_endian_handler(const char *, int)
{
  const char *word = wyrarch_byte_order(current_wyrarch) == 0 ? "big" : "little";
  if (byte_order_auto)
    print_raw("The target endianness is set automatically (currently %s endian)\n", word);
  else
    print_raw("The target is assumed to be %s endian\n", word);
}

// Runs after the setting has stored its word in endian_choice, and ends by showing the resulting
// state, also after a refusal.
void set_endian(const char *, int from_tty, command_list_element *)
{
  if (std::strcmp(endian_choice, "auto") == 0) {
    // Only the flag changes here; the current vector keeps its byte order until a later selection.
    byte_order_auto = 1;
  } else if (std::strcmp(endian_choice, "little") == 0 || std::strcmp(endian_choice, "big") == 0) {
    bool little = std::strcmp(endian_choice, "little") == 0;
    // The automatic mode ends before the registry is asked, and stays off even if it refuses the
    // order.
    byte_order_auto = 0;
    arch_selection_info info;
    clear_arch_selection_info(&info);
    // Byte order is 1 for little and 0 for big; clearing the request first leaves the other
    // coordinates as not chosen.
    info.byte_order = little ? 1 : 0;
    if (!wyrarch_update_p(info))
      print_raw(little ? "Little endian target not supported by WYR\n"
                       : "Big endian target not supported by WYR\n");
  } else {
    report_internal_error(__FILE__, __LINE__, "set_endian: bad value");
  }
  show_endian_handler(nullptr, from_tty);
}

void show_architecture_handler(const char *, int)
{
  if (architecture_auto)
    print_paged("The target architecture is set automatically (currently %s)\n",
                current_architecture_name());
  else
    print_paged("The target architecture is assumed to be %s\n", current_architecture_name());
}

// Every word of the setting is some record's printable name, and that is
// the record the user picked; the library's looser scan (which would take
// "i386:intel" for a 64-bit machine) is only the fallback.
const kaz_arch_record *record_named(const char *word)
{
  // kaz_arch_chains is a null-terminated array of lists, each linked through next_record; the
  // first exact match wins.
  for (const kaz_arch_record *const *chain = kaz_arch_chains; *chain != nullptr; chain++)
    for (const kaz_arch_record *record = *chain; record != nullptr; record = record->next_record)
      if (std::strcmp(record->display_name, word) == 0)
        return record;
  return kaz_scan_arch(word);
}

// Works like set_endian, but the automatic mode ends only when the registry accepts the record, so
// a refused name leaves the flag as it was.
void set_architecture(const char *, int from_tty, command_list_element *)
{
  if (std::strcmp(architecture_choice, "auto") == 0) {
    architecture_auto = 1;
  } else {
    const kaz_arch_record *record = record_named(architecture_choice);
    // The words offered come from the registered records, so a name without a record is an
    // internal error, not a user mistake.
    if (record == nullptr)
      report_internal_error(__FILE__, __LINE__, "set_architecture: kaz_scan_arch failed");
    arch_selection_info info;
    clear_arch_selection_info(&info);
    info.kaz_arch_info = record;
    if (wyrarch_update_p(info))
      architecture_auto = 0;
    else
      print_raw("Architecture `%s' not recognized.\n", architecture_choice);
  }
  show_architecture_handler(nullptr, from_tty);
}

// Gives the byte order in the request's encoding, 1 little and 0 big. The target vector decides
// when the library knows it; the configured name is only the fallback.
int configured_byte_order()
{
  if (const kaz_target_vector *vector = kaz_find_target(default_kaz_target))
    return vector->data_order == kaz_byte_order::big ? 0 : 1;
  // A processor name ending in "el" before the first '-' is little-endian.
  const char *dash = std::strchr(configured_target_name, '-');
  // The dash must be at least two characters in, or dash - 2 would point before the string.
  // "mipsel-elf" has its dash at 6 and "el" at 4, which gives 1.
  bool little = dash != nullptr && dash - configured_target_name >= 2 && std::strncmp(dash - 2, "el", 2) == 0;
  return little ? 1 : 0;
}

// Prefers the configured record. Otherwise it takes the name that sorts first, so the result does
// not depend on the order in which builders registered.
const kaz_arch_record *initial_arch_record(const std::vector<const char *> &names)
{
  if (const kaz_arch_record *record = default_kaz_arch())
    return record;
  // NAMES ends with a null pointer, so a size of 1 means no architecture is registered. The search
  // below stops one short of the end to keep that null away from strcmp.
  if (names.size() <= 1)
    report_internal_error(__FILE__, __LINE__, "initialize_current_architecture: No arch");
  const char *smallest = *std::min_element(names.begin(), names.end() - 1, [](const char *a, const char *b) {
    return std::strcmp(a, b) < 0;
  });
  const kaz_arch_record *record = kaz_scan_arch(smallest);
  if (record == nullptr)
    report_internal_error(__FILE__, __LINE__, "initialize_current_architecture: Arch not found");
  return record;
}

}  // namespace

// Gives only the file and leaves architecture, byte order and OS ABI for the registry to work out.
// A refusal is an ordinary error here, whereas at start-up it is an internal one.
void update_wyrarch_from_file(kaz_file *file)
{
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.akaz = file;
  if (!wyrarch_update_p(info))
    report_error("Architecture of file not recognized.\n");
}

// Must run after the builders have registered, since both the names and the first selection come
// from them. The vector is selected before the commands exist.
void initialize_current_architecture()
{
  std::vector<const char *> names = wyrarch_architecture_names();
  arch_selection_info info;
  clear_arch_selection_info(&info);
  info.kaz_arch_info = initial_arch_record(names);
  info.byte_order = configured_byte_order();
  if (!wyrarch_update_p(info))
    report_internal_error(__FILE__, __LINE__,
                          "initialize_current_architecture: Selection of initial architecture failed");

  // Drops the null that ends the names, so that "auto" can follow them, then ends the list again.
  // The list must be complete before its data() goes to the command, as a later push_back could
  // move the array.
  architecture_words.assign(names.begin(), names.end() - 1);
  architecture_words.push_back("auto");
  architecture_words.push_back(nullptr);
  command_roots &roots = command_list_roots;
  command_list_element *c = register_set_enum_command(
      "architecture", hc_support, architecture_words.data(), &architecture_choice,
      "Set architecture of target.", &roots.set_list);
  set_setshow_function(c, set_architecture);
  // The alias is added to the set list only; the show command has the one name.
  register_alias("processor", "architecture", hc_support, 1, &roots.set_list);
  register_command("architecture", hc_support, show_architecture_handler,
                   "Show the current target architecture", &roots.show_list);
}

// Needs no builders, because its words are a fixed table, unlike the architecture setting.
void init_endian_commands()
{
  command_roots &roots = command_list_roots;
  command_list_element *c = register_set_enum_command("endian", hc_support, endian_words,
                                                      &endian_choice, "Set endianness of target.",
                                                      &roots.set_list);
  set_setshow_function(c, set_endian);
  register_command("endian", hc_support, show_endian_handler, "Show the current byte-order",
                   &roots.show_list);
}

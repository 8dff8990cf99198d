// The OS ABI registry: the names, the handlers that adjust a new vector for
// one OS ABI, the sniffers that tell a file's OS ABI and the rules between
// them, and the "osabi" setting.

#include "arch/osabi.h"

#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_file.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

// Decides the OS ABI of a file and adjusts new architecture vectors for it. Registration fills two
// lists: handlers keyed by architecture record and OS ABI, and sniffers keyed by architecture code
// and file format. wyrarch_lookup_osabi lets the user's choice win and otherwise asks the matching
// sniffers, while apply_osabi_handler runs the first handler that fits the number in a request.
// The "osabi" setting shares user_osabi_mode and user_osabi_value with the look-up, and its word
// list grows as handlers are registered.
int user_osabi_mode = 0;
// Counts only while user_osabi_mode is 2; going back to "auto" leaves the old number here.
int user_osabi_value = 0;

namespace {

// Indexed by OS ABI number, so the order must follow osabi_id, with "<invalid>" at index 22.
constexpr const char *wyr_osabi_names[] = {
    "none",          "SVR4",        "ZUB/Mevo",     "Solaris",      "OSF/1",      "ZUB/Linux",
    "FreeBSD a.out", "FreeBSD ELF", "NetBSD a.out", "NetBSD ELF",   "Windows CE", "DJGPP",
    "NetWare",       "Irix",        "LynxOS",       "Interix",      "HP/UX ELF",  "HP/UX SOM",
    "ARM EABI v1",   "ARM EABI v2", "ARM APCS",     "QNX Neutrino", "<invalid>"};

struct osabi_handler {
  const kaz_arch_record *arch_info;
  int osabi;
  osabi_init_ftype *init;
};

struct osabi_sniffer {
  std::uint32_t arch_code;
  kaz_format_family flavour;
  osabi_sniffer_ftype *sniff;
};

// Registration order; sniffers are walked newest first.
std::vector<osabi_handler> osabi_handlers;
std::vector<osabi_sniffer> osabi_sniffers;

// "auto", "default", "none", one name per OS ABI with a handler, a null;
// the setting keeps a pointer to the array, so it never moves.
const char *osabi_words[3 + std::size(wyr_osabi_names) + 1] = {"auto", "default", "none"};
const char *osabi_choice = nullptr;

// Scans to the first null, so an OS ABI registered for a second architecture is listed once. The
// array has room for the three fixed words, all 23 names and a null, so a null still follows the
// last word added.
void add_choice_name(const char *name)
{
  std::size_t i = 0;
  for (; osabi_words[i] != nullptr; i++)
    if (std::strcmp(osabi_words[i], name) == 0)
      return;
  osabi_words[i] = name;
}

void show_osabi_handler(const char *, int)
{
  if (user_osabi_mode == 0)
    print_paged("The current OS ABI is \"auto\" (currently \"%s\").\n",
                osabi_printable_name(wyrarch_osabi(current_wyrarch)));
  else
    print_paged("The current OS ABI is \"%s\".\n", osabi_printable_name(user_osabi_value));
}

// Turns the word in osabi_choice into a mode and a number, then asks for a new selection with a
// request that is otherwise blank. The mode and number must be stored first, since
// wyrarch_lookup_osabi reads them.
void set_osabi_handler(const char *, int, command_list_element *)
{
  if (std::strcmp(osabi_choice, "auto") == 0) {
    user_osabi_mode = 0;
  } else if (std::strcmp(osabi_choice, "default") == 0 || std::strcmp(osabi_choice, "none") == 0) {
    user_osabi_value = osabi_none;
    user_osabi_mode = 2;
  } else {
    // Starts at 1 because "none" was dealt with above; "Solaris" stops the search at 3, and
    // reaching 22 means that no OS ABI has this name.
    int number = 1;
    while (number < osabi_invalid && std::strcmp(wyr_osabi_names[number], osabi_choice) != 0)
      number++;
    if (number == osabi_invalid)
      report_internal_error(__FILE__, __LINE__, "Invalid OS ABI \"%s\" passed to command handler.",
                            osabi_choice);
    user_osabi_value = number;
    user_osabi_mode = 2;
  }
  arch_selection_info info;
  clear_arch_selection_info(&info);
  if (!wyrarch_update_p(info))
    report_internal_error(__FILE__, __LINE__, "Updating OS ABI failed.");
}

}  // namespace

const char *osabi_printable_name(int osabi)
{
  // A negative number becomes a huge unsigned one, so -1 yields "<invalid>" instead of a read
  // before the table.
  unsigned number = static_cast<unsigned>(osabi);
  return number < osabi_invalid ? wyr_osabi_names[number] : wyr_osabi_names[osabi_invalid];
}

const char *const *osabi_choice_names()
{
  return osabi_words;
}

void wyrarch_register_osabi(std::uint32_t arch_code, std::uint32_t machine, int osabi,
                            osabi_init_ftype *init)
{
  const kaz_arch_record *arch_info = kaz_arch_record_for(arch_code, machine);
  // Tested before the record, and worded from the code and machine, so the message does not depend
  // on a known architecture.
  if (osabi == osabi_none)
    report_internal_error(__FILE__, __LINE__,
                          "wyrarch_register_osabi: An attempt to register a handler for OS ABI "
                          "\"%s\" for architecture %s was made.  The handler will not be registered",
                          osabi_printable_name(osabi_none), kaz_arch_mach_printable(arch_code, machine));
  wyr_assert(arch_info);
  for (const osabi_handler &handler : osabi_handlers)
    if (handler.arch_info == arch_info && handler.osabi == osabi)
      report_internal_error(__FILE__, __LINE__,
                            "wyrarch_register_osabi: A handler for OS ABI \"%s\" has already been "
                            "registered for architecture %s",
                            osabi_printable_name(osabi), arch_info->display_name);
  osabi_handlers.push_back(osabi_handler{arch_info, osabi, init});
  add_choice_name(osabi_printable_name(osabi));
}

void add_osabi_sniffer(std::uint32_t arch_code, kaz_format_family flavour,
                       osabi_sniffer_ftype *sniffer)
{
  osabi_sniffers.push_back(osabi_sniffer{arch_code, flavour, sniffer});
}

int wyrarch_lookup_osabi(kaz_file *file)
{
  if (user_osabi_mode == 2)
    return user_osabi_value;
  // -1 means there is no file to judge by, whereas 0 means a file whose OS ABI is not known.
  if (file == nullptr)
    return -1;

  std::uint32_t arch_code = kaz_arch_number(file);
  kaz_format_family flavour = file->file_vector->format_family;
  int match = osabi_none;
  bool match_specific = false;
  for (auto sniffer = osabi_sniffers.rbegin(); sniffer != osabi_sniffers.rend(); ++sniffer) {
    if ((sniffer->arch_code != 0 && sniffer->arch_code != arch_code) || sniffer->flavour != flavour)
      continue;
    int result = sniffer->sniff(file);
    // The cast catches negative answers as well as those from 22 up; either would be no index into
    // the names.
    if (static_cast<unsigned>(result) >= osabi_invalid)
      report_internal_error(__FILE__, __LINE__,
                            "wyrarch_lookup_osabi: invalid OS ABI (%d) from sniffer for "
                            "architecture %s flavour %d",
                            result, kaz_arch_mach_printable(arch_code, 0), static_cast<int>(flavour));
    if (result == osabi_none)
      continue;
    bool specific = sniffer->arch_code != 0;
    if (match == osabi_none) {
      match = result;
      match_specific = specific;
    } else if (!match_specific && specific) {
      // A specific answer replaces a generic one: generic 5, then specific 7, gives 7. In the
      // opposite order the generic 5 fits no branch and is dropped.
      match = result;
      match_specific = true;
    } else if (match_specific == specific) {
      // Two answers of equal standing are an error even when they name the same OS ABI.
      report_internal_error(__FILE__, __LINE__,
                            "wyrarch_lookup_osabi: multiple %sspecific OS ABI match for "
                            "architecture %s flavour %d: first match \"%s\", second match \"%s\"",
                            specific ? "" : "non-", kaz_arch_mach_printable(arch_code, 0),
                            static_cast<int>(flavour), osabi_printable_name(match),
                            osabi_printable_name(result));
    }
  }
  return match;
}

void apply_osabi_handler(arch_selection_info info, wyrarch *arch)
{
  if (info.osabi == osabi_none)
    return;
  const kaz_arch_record *vector_record = arch->kaz_arch_info;
  // A handler fits when compatible_fn, given both records, returns the handler's own. The first
  // fit in registration order wins; with none, the vector stays as its builder left it.
  for (const osabi_handler &handler : osabi_handlers)
    if (handler.osabi == info.osabi &&
        vector_record->compatible_fn(vector_record, handler.arch_info) == handler.arch_info) {
      handler.init(info, arch);
      return;
    }
}

void init_osabi_module()
{
  // A name added to the table without a matching number in osabi_id would push "<invalid>" off
  // index 22.
  if (std::strcmp(wyr_osabi_names[osabi_invalid], "<invalid>") != 0)
    report_internal_error(__FILE__, __LINE__,
                          "_initialize_wyr_osabi: wyr_osabi_names[] is inconsistent");
  add_osabi_sniffer(0, kaz_format_family::elf, elf_ident_osabi_sniffer);

  command_roots &roots = command_list_roots;
  command_list_element *c = register_set_enum_command("osabi", hc_support, osabi_words,
                                                      &osabi_choice, "Set OS ABI of target.",
                                                      &roots.set_list);
  set_setshow_function(c, set_osabi_handler);
  register_command("osabi", hc_support, show_osabi_handler, "Show OS/ABI of target.",
                   &roots.show_list);
  user_osabi_mode = 0;
}

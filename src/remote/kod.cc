// The setting "os" and what it loads: the kernel-object library of the
// named operating system, its info subcommand, and the query function the
// library reaches the target with.

#include "remote/kod.h"

#include "cli/command_tables.h"
#include "cli/settings.h"
#include "core/errors.h"
#include "core/pager.h"
#include "exec/target.h"
#include "remote/remote.h"

#include <cstdio>
#include <cstring>

namespace {

// The value of "os".
char *operating_system_name = nullptr;
// The name the current library's info subcommand was added under, empty
// when none was; the command table keeps a pointer to its text.
std::string info_command_name;
kod_library current_library{};

void kod_display(const char *text)
{
  print_paged("%s", text);
}

void set_reply(char *reply, int size, const char *text)
{
  if (reply != nullptr && size > 0)
    std::snprintf(reply, static_cast<std::size_t>(size), "%s", text);
}

void kod_info_command(const char *args, int from_tty)
{
  if (current_library.request != nullptr)
    current_library.request(args, from_tty);
}

const kod_library *kod_load_library(const char *name)
{
  if (std::strcmp(name, "cisco") == 0)
    return &cisco_kod_library;
  report_error("Unknown operating system: %s\n", name);
}

void set_os_command(const char *, int, command_list_element *)
{
  kod_select_os(operating_system_name != nullptr ? operating_system_name : "");
}

}  // namespace

void kod_send_query(const char *query, char *reply, int *size)
{
  if (active_target.target_query == nullptr) {
    set_reply(reply, *size, "ERR: Kernel Object Display not supported by current target\n");
    return;
  }
  int smallest = 0;
  active_target.target_query('K', nullptr, nullptr, &smallest);
  // A size of 0 asks only for the target's; there is no buffer to answer in.
  if (*size == 0) {
    *size = smallest;
    return;
  }
  int usable = *size < smallest ? *size : smallest;
  if (static_cast<int>(std::strlen(query)) >= usable)
    report_error("kod: query argument too long");
  int length = usable;
  if (active_target.target_query('K', const_cast<char *>(query), reply, &length) != 0)
    set_reply(reply, *size, "ERR: remote query failed");
}

void kod_select_os(const char *name)
{
  if (current_library.close != nullptr)
    current_library.close();
  current_library = {};
  if (!info_command_name.empty()) {
    remove_commands_named(info_command_name.c_str(), &command_list_roots.info_list);
    info_command_name.clear();
  }
  if (*name == '\0')
    return;

  std::string os = name;
  const kod_library *library = kod_load_library(os.c_str());
  std::string banner = library->open(kod_display, kod_send_query);
  current_library = *library;
  info_command_name = os;
  register_info_command(info_command_name.c_str(), kod_info_command,
                        "Displays information about Kernel Objects.");
  std::size_t dash = banner.rfind('-');
  print_paged("%s - %s\n", os.c_str(),
              dash != std::string::npos ? banner.c_str() + dash + 1 : "Unknown KOD library");
}

void init_kod_commands()
{
  command_roots &roots = command_list_roots;
  register_set_show_pair("os", hc_none, var_escaped_string, &operating_system_name,
                         "Set operating system", "Show operating system", set_os_command,
                         nullptr, &roots.set_list, &roots.show_list);
}

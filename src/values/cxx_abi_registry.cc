// The registry of C++ ABI records: up to eight, found by short name, one
// of them copied in as the current ABI, the "auto" record that stands for
// the ABI chosen from the program, and the cp-abi commands that list,
// select and show them.

#include "values/cxx_abi.h"
#include "values/values.h"

#include "cli/command_tables.h"
#include "core/cleanups.h"
#include "core/errors.h"
#include "core/ui_out.h"

#include <cstring>
#include <string>

namespace {

constexpr int max_cxx_abis = 8;
cxx_abi_record *cxx_abi_registry[max_cxx_abis];
int cxx_abi_count;

cxx_abi_record auto_cxx_abi = {"auto", "", "", nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr};
// The auto record's texts, made for the ABI it stands for.
std::string auto_longname;
std::string auto_doc;

}  // namespace

int add_cxx_abi(cxx_abi_record *record)
{
  if (cxx_abi_count == max_cxx_abis)
    report_internal_error("cp-abi", __LINE__, "Too many C++ ABIs, please increase CP_ABI_MAX in cp-abi");
  cxx_abi_registry[cxx_abi_count++] = record;
  return 1;
}

cxx_abi_record *find_cxx_abi_by_name(const char *short_name)
{
  for (int i = 0; i < cxx_abi_count; i++)
    if (std::strcmp(cxx_abi_registry[i]->short_name, short_name) == 0)
      return cxx_abi_registry[i];
  return nullptr;
}

int select_cxx_abi(const char *short_name)
{
  cxx_abi_record *record = find_cxx_abi_by_name(short_name);
  if (record == nullptr)
    return 0;
  current_cxx_abi = *record;
  return 1;
}

void make_cxx_abi_auto_default(const char *short_name)
{
  cxx_abi_record *record = find_cxx_abi_by_name(short_name);
  if (record == nullptr)
    report_internal_error("cp-abi", __LINE__, "Cannot find C++ ABI \"%s\" to set it as auto default.",
                          short_name);
  auto_longname = std::string("currently \"") + record->short_name + "\"";
  auto_doc = std::string("Automatically selected; currently \"") + record->short_name + "\"";
  auto_cxx_abi = *record;
  auto_cxx_abi.short_name = "auto";
  auto_cxx_abi.longname = auto_longname.c_str();
  auto_cxx_abi.doc = auto_doc.c_str();
  if (std::strcmp(current_cxx_abi.short_name, "auto") == 0)
    select_cxx_abi("auto");
}

int cxx_abi_registry_size()
{
  return cxx_abi_count;
}

cxx_abi_record *cxx_abi_at(int index)
{
  return cxx_abi_registry[index];
}

namespace {

// The registered ABIs, a line each: the short name padded to column 14,
// then its doc.
void list_cxx_abis()
{
  emit_text(uiout, "The available C++ ABIs are:\n");
  cleanup_entry *list = begin_list_with_cleanup(uiout, "cp-abi-list");
  for (int i = 0; i < cxx_abi_count; i++) {
    const cxx_abi_record *record = cxx_abi_registry[i];
    emit_text(uiout, "  ");
    emit_string_field(uiout, "cp-abi", record->short_name);
    const int width = static_cast<int>(std::strlen(record->short_name)) + 2;
    if (width < 14)
      emit_spaces(uiout, 14 - width);
    emit_string_field(uiout, "doc", record->doc);
    emit_text(uiout, "\n");
  }
  run_cleanups(list);
}

void set_cp_abi_command(const char *args, int)
{
  if (args == nullptr || *args == '\0') {
    list_cxx_abis();
    return;
  }
  if (!select_cxx_abi(args))
    report_error("Could not find \"%s\" in ABI list", args);
}

void show_cp_abi_command(const char *, int)
{
  emit_text(uiout, "The currently selected C++ ABI is \"");
  emit_string_field(uiout, "cp-abi", current_cxx_abi.short_name);
  emit_text(uiout, "\" (");
  emit_string_field(uiout, "longname", current_cxx_abi.longname);
  emit_text(uiout, ").\n");
}

}  // namespace

void init_cxx_abi_commands()
{
  add_cxx_abi(&auto_cxx_abi);
  select_cxx_abi("auto");
  register_command("cp-abi", hc_obscure, set_cp_abi_command,
                   "Set the ABI used for inspecting C++ objects.\n"
                   "\"set cp-abi\" with no arguments will list the available ABIs.",
                   &command_list_roots.set_list);
  register_command("cp-abi", hc_obscure, show_cp_abi_command,
                   "Show the ABI used for inspecting C++ objects.", &command_list_roots.show_list);
}

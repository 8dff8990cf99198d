// The registry of C++ ABI records: up to eight, found by short name, one
// of them copied in as the current ABI, and the "auto" record that stands
// for the ABI chosen from the program.

#include "values/cxx_abi.h"
#include "values/values.h"

#include "core/errors.h"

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

void init_cxx_abi_commands()
{
  add_cxx_abi(&auto_cxx_abi);
  select_cxx_abi("auto");
}

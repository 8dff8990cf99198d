// Register groups: the seven standard groups, the list each vector keeps
// under its data key, the default membership rule and "maintenance print
// reggroups".

#include "arch/reggroups.h"

#include "arch/wyrarch_generic.h"
#include "cli/command_tables.h"
#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <memory>
#include <vector>

namespace {

// Keeps the register groups of each architecture vector and prints them. A vector's list hangs on
// its data key and starts empty; while it is empty, reggroups hands out the shared default list
// instead. init_register_groups must run first, as it creates the key and fills that default list.
// Groups and lists are owned by vectors in this file, so the pointers handed out are borrowed.
register_group general_group{"general", user_register_group};
register_group float_group{"float", user_register_group};
register_group system_group{"system", user_register_group};
register_group vector_group{"vector", user_register_group};
register_group all_group{"all", user_register_group};
register_group save_group{"save", internal_register_group};
register_group restore_group{"restore", internal_register_group};

// The groups of one vector, null-terminated once it has any.
struct register_group_list {
  // Either empty or ended by exactly one null; add_group keeps it so.
  std::vector<register_group *> groups;
};

const wyrarch_data_key *register_group_list_key = nullptr;
register_group_list default_register_groups;
// Groups made by architectures live until exit.
std::vector<std::unique_ptr<register_group>> made_groups;
// Every vector's list, owned here: vectors stay until exit without being
// freed, and their lists must not show up as leaks.
std::vector<std::unique_ptr<register_group_list>> vector_lists;

register_group_list *new_list()
{
  vector_lists.push_back(std::make_unique<register_group_list>());
  return vector_lists.back().get();
}

void *new_group_list(wyrarch *)
{
  return new_list();
}

// Dropping the owning entry deletes the list; a pointer that is not in vector_lists changes
// nothing.
void free_group_list(wyrarch *, void *list)
{
  std::erase_if(vector_lists, [list](const auto &owned) { return owned.get() == list; });
}

// Takes off the closing null, appends the group and closes the list again: {A, null} becomes {A,
// B, null}. The array may move, so a pointer obtained from reggroups earlier must not be used
// after this.
void add_group(register_group_list *list, register_group *group)
{
  // A null group would end the list early for everyone who walks it.
  wyr_assert(group != NULL);
  if (!list->groups.empty())
    list->groups.pop_back();
  list->groups.push_back(group);
  list->groups.push_back(nullptr);
}

void maint_print_reggroups(const char *args, int)
{
  if (args == nullptr) {
    print_register_groups(current_wyrarch, out_stream);
    return;
  }
  ui_file *file = open_stdio_stream(args, "w");
  if (file == nullptr)
    error_with_errno("maintenance print reggroups");
  // Closes the file on every way out of the function, including an exception thrown while
  // printing.
  struct stream_owner {
    ui_file *stream;
    ~stream_owner() { delete_stream(stream); }
  } owner{file};
  print_register_groups(current_wyrarch, file);
}

}  // namespace

// The extern declarations in reggroups.h give these const pointers external linkage; without them
// each would be local to this file.
register_group *const reggroup_general = &general_group;
register_group *const reggroup_float = &float_group;
register_group *const reggroup_system = &system_group;
register_group *const reggroup_vector = &vector_group;
register_group *const reggroup_all = &all_group;
register_group *const reggroup_save = &save_group;
register_group *const reggroup_restore = &restore_group;

// Groups are held through unique_ptr, so growth of made_groups does not move them and their
// addresses stay valid as identities.
register_group *new_register_group(const char *name, int kind)
{
  made_groups.push_back(std::make_unique<register_group>(register_group{name, kind}));
  return made_groups.back().get();
}

const char *reggroup_get_name(const register_group *group)
{
  return group->name;
}

int reggroup_get_type(const register_group *group)
{
  return group->kind;
}

void add_arch_register_group(wyrarch *arch, register_group *group)
{
  auto *list = static_cast<register_group_list *>(wyrarch_data(arch, register_group_list_key));
  if (list == nullptr) {
    // The vector is still being built: its list starts here.
    list = new_list();
    set_wyrarch_data(arch, register_group_list_key, list);
  }
  add_group(list, group);
}

register_group *const *reggroups(wyrarch *arch)
{
  auto *groups = static_cast<register_group_list *>(wyrarch_data(arch, register_group_list_key));
  wyr_assert(groups != NULL);
  // The first group a vector adds hides all the defaults, so a builder that still wants the
  // standard groups has to add them too.
  if (groups->groups.empty())
    return default_register_groups.groups.data();
  return groups->groups.data();
}

void print_register_groups(wyrarch *arch, ui_file *stream)
{
  // Columns are padded to ten characters but not cut, so a longer name shifts the rest of its row.
  print_raw_to(stream, " %-10s", "Group");
  print_raw_to(stream, " %-10s", "Type");
  print_raw_to(stream, "\n");
  for (register_group *const *group = reggroups(arch); *group != nullptr; group++) {
    const char *kind;
    switch (reggroup_get_type(*group)) {
    case user_register_group:
      kind = "user";
      break;
    case internal_register_group:
      kind = "internal";
      break;
    default:
      report_internal_error(__FILE__, __LINE__, "bad switch");
    }
    print_raw_to(stream, " %-10s", reggroup_get_name(*group));
    print_raw_to(stream, " %-10s", kind);
    print_raw_to(stream, "\n");
  }
}

void init_register_groups()
{
  // The key comes first because every look-up of a vector's list goes through it. The order of the
  // loop below is the order in which the default groups are printed.
  register_group_list_key = new_wyrarch_data_key(new_group_list, free_group_list);
  for (register_group *group : {reggroup_general, reggroup_float, reggroup_system, reggroup_vector,
                                reggroup_all, reggroup_save, reggroup_restore})
    add_group(&default_register_groups, group);
  register_command("reggroups", hc_internals, maint_print_reggroups,
                   "Print the internal register group names.\n"
                   "Takes an optional file parameter.",
                   &command_list_roots.maintenance_print_list);
}

// Register groups: named sets of registers (what the registers commands show
// by default, the floating-point and vector units, what a call into the
// program saves and restores).  Each vector keeps its own list; groups are
// compared by identity, never by name.
#pragma once

#include "arch/arch.h"

enum register_group_kind : int {
  user_register_group = 0,
  internal_register_group = 1,
};

struct register_group {
  const char *name;
  int kind;
};

// The standard groups.
extern register_group *const reggroup_general;
extern register_group *const reggroup_float;
extern register_group *const reggroup_system;
extern register_group *const reggroup_vector;
extern register_group *const reggroup_all;
extern register_group *const reggroup_save;
extern register_group *const reggroup_restore;

// A group that lives until exit; NAME is not copied.
register_group *new_register_group(const char *name, int kind);
const char *reggroup_get_name(const register_group *group);
int reggroup_get_type(const register_group *group);

// Adds GROUP to ARCH's own list (also while its builder runs).  A vector
// with any group of its own lists only its own groups.
void add_arch_register_group(wyrarch *arch, register_group *group);
// ARCH's groups, or the seven standard ones when it added none;
// null-terminated.
register_group *const *reggroups(wyrarch *arch);

void print_register_groups(wyrarch *arch, ui_file *stream);

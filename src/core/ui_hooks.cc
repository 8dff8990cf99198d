// The user interface's hooks into running the program, all empty until an
// interpreter installs one.

#include "core/ui_hooks.h"

user_interface_hooks ui_hooks;

// The provisional i386 builder, visible so that tests can wrap it.
#pragma once

#include "arch/arch.h"

// Reuses a listed vector for the same request, else makes one with the
// i386 values that verification and the dump need.
wyrarch *provisional_i386_init(arch_selection_info info, arch_list_entry *arches);

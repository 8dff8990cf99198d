// The architecture vector as the rest of the debugger sees it: the current
// architecture, the accessors that other folders call, and this folder's
// initialisers.
#pragma once

struct wyrarch;

// The current architecture; never null after start-up.
extern wyrarch *current_wyrarch;

// Number of bits in a target address.
int wyrarch_addr_bit(const wyrarch *arch);

// Chooses the initial architecture and registers its set/show commands.
void initialize_current_architecture();

void init_wyrarch_module();
void init_endian_commands();
void _initialize_wyr_osabi();
void init_i386_architecture();
void init_register_groups();

// The i386 architecture as the rest of the debugger sees it: its
// initialiser, which registers the builder of the i386 vector with its OS
// ABIs, register groups and settings.
#pragma once

void init_i386_architecture();

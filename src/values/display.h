// Automatic displays: expressions printed every time the program stops.
#pragma once

// Shows every enabled display whose block is active, newest first.
void run_all_displays();
// Frees every display (their expressions refer to symbols).
void free_all_displays();
// The display, undisplay and "info display" commands and the display
// sub-commands of enable, disable and delete.
void register_display_commands();

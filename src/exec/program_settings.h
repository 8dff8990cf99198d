// The program's argument string and terminal as the commands that start
// it read them.
#pragma once

// The argument text, rebuilt from the words given after --args when those
// are current; "" when none was given.  Owned here.
const char *program_argument_string();
// Stores TEXT (malloc'd, taken over) and returns the previous text, which
// the caller frees.
char *set_program_argument_string(char *text);
// The terminal named by "tty"; null when none was.
const char *program_terminal_name();

// "info registers", "info all-registers", "info float" and "info vector"
// (register_display.cc).
void register_register_display_commands();
void show_registers_command(const char *text, int all);

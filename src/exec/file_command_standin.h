// The file command until the exec-file target exists: the program is opened
// and recognised, the architecture follows it, and its symbols are loaded.
#pragma once

// Registers "file" (not in dbx mode, where "file" is the source-file
// command).
void register_file_command_standin();
void file_command(const char *args, int from_tty);

// Canonical forms of file names.
#pragma once

#include <string>

// NAME resolved by the C library's realpath, or NAME itself when that fails.
std::string resolved_path_copy(const char *name);
// NAME with its directory part resolved; a name without "/" is returned as
// it is.
std::string absolute_file_name(const char *name);

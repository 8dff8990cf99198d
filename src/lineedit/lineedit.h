// The line editor and its history as the rest of the debugger sees them.
#pragma once

#include <optional>
#include <string>

// Reads one line with PROMPT; none at end of input.
std::optional<std::string> tq_read_line(const char *prompt);

// A copy of TEXT with a leading "~" word replaced by the home directory.
std::string tilde_expand_text(const char *text);

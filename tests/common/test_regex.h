// std::regex for the tests that pick rows out of the oracle tools' output.
// GCC 12 with the sanitizers reports -Wmaybe-uninitialized inside
// <regex>'s own automaton (a std::function moved out of a state it has
// just built); the warning concerns the library's code, not ours, so it is
// silenced for that header alone and stays on for everything that uses it.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

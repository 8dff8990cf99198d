// How much of the debugger's own stack is left.  The command language
// nests without a bound of its own (a user-defined command may call itself,
// a command file may source itself) and the settings that limit the depth
// may be raised far beyond what the stack holds: before going one level
// deeper the command language asks here, so that the recursion ends in an
// error instead of a crash.
#pragma once

#include <cstddef>

// The room kept free below the deepest level of the command language: what
// one command and the report of an error need.
inline constexpr std::size_t stack_reserve = 512 * 1024;

// True when less than stack_reserve bytes of the stack are left below the
// caller's frame.  False when the stack's bounds cannot be learnt.
bool stack_nearly_exhausted();

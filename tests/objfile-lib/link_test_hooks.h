// Link report hooks for tests that let every report pass: each answers
// "go on".  A test that watches one report copies the table and replaces
// that slot.
#pragma once

#include "objfile-lib/kaz_link.h"

namespace kaz_test {

template <typename... Args>
bool answer_true(kaz_link_context *, Args...)
{
  return true;
}

constexpr kaz_link_hooks accepting_hooks = {
    answer_true, answer_true, answer_true, answer_true, answer_true, answer_true,
    answer_true, answer_true, answer_true, answer_true, answer_true,
};

// The same table with report_undefined replaced.
constexpr kaz_link_hooks hooks_with_undefined(decltype(kaz_link_hooks::report_undefined) hook)
{
  kaz_link_hooks hooks = accepting_hooks;
  hooks.report_undefined = hook;
  return hooks;
}

} // namespace kaz_test

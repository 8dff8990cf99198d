// The remote tests on programs start the whole debugger, which registers
// the architecture, its data keys and the serial interfaces itself, none of
// which can be registered twice: every test of this program that builds an
// i386 vector starts it first, so that each vector has every data slot.
#pragma once

#include "arch/i386_vector_fixture.h"
#include "common/debugger_start.h"

inline const bool remote_tests_start_the_debugger_first = [] {
  i386_vector_fixture::start_up = start_debugger_once;
  return true;
}();

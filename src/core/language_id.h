// The numbers of the source languages.  The language table (languages/)
// registers a record for each of them but 4; the core prints symbol names
// by language, so the numbers live here, below both.
#pragma once

#include <cstdint>

enum language_id : std::int32_t {
  language_unknown = 0,
  language_auto = 1,  // "auto" and "local"
  language_c = 2,
  language_cplus = 3,
  language_objc = 4,  // reserved: names are demangled, but no record is registered
  language_java = 5,
  language_fortran = 6,
  language_m2 = 7,
  language_asm = 8,
  language_scheme = 9,
  language_pascal = 10,
};

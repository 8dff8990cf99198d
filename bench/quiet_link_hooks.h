// Link hooks that answer every report with "go on" and print nothing, for
// the link benchmarks and fuzz targets.
#pragma once

#include "objfile-lib/kaz_link.h"

namespace quiet_link {

template <typename... Args>
bool go_on(kaz_link_context *, Args...)
{
  return true;
}

inline constexpr kaz_link_hooks hooks = {go_on, go_on, go_on, go_on, go_on, go_on,
                                         go_on, go_on, go_on, go_on, go_on};

} // namespace quiet_link

// The program being debugged as run control names it: the ptid of the
// thread whose registers and frames the debugger shows.
#pragma once

#include "exec/arch_defaults.h"

// The null ptid names no program; the one with process -1 matches no thread.
inline constexpr ptid null_ptid = {0, 0, 0};
inline constexpr ptid minus_one_ptid = {-1, 0, 0};

inline bool same_ptid(ptid a, ptid b)
{
  return a.pid == b.pid && a.lwp == b.lwp && a.tid == b.tid;
}

// The current thread; null_ptid without a program.
extern ptid inferior_ptid;

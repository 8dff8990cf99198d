// The program being debugged as run control names it: ptids, the identity
// of one thread of one process, and the ptid of the thread whose
// registers and frames the debugger shows.
#pragma once

#include "exec/arch_defaults.h"

struct cleanup_entry;

// The null ptid names no program; the one with process -1 stands for every
// thread (as what a resume runs) and for any thread (as what a wait
// waits for).
inline constexpr ptid null_ptid = {0, 0, 0};
inline constexpr ptid minus_one_ptid = {-1, 0, 0};
inline constexpr ptid any_thread_ptid = minus_one_ptid;

inline constexpr ptid make_ptid(int pid, long lwp, long tid)
{
  return {pid, lwp, tid};
}
// The ptid of a whole process.
inline constexpr ptid process_ptid(int pid)
{
  return {pid, 0, 0};
}
inline int ptid_process_id(ptid thread)
{
  return thread.pid;
}
inline long ptid_lwp_part(ptid thread)
{
  return thread.lwp;
}
inline long ptid_thread_part(ptid thread)
{
  return thread.tid;
}

inline bool same_ptid(ptid a, ptid b)
{
  return a.pid == b.pid && a.lwp == b.lwp && a.tid == b.tid;
}

// The current thread; null_ptid without a program.
extern ptid inferior_ptid;

// A clean-up on the general chain that puts back the inferior_ptid of the
// time of the call.
cleanup_entry *save_inferior_ptid();

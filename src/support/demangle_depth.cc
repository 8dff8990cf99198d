// The shared nesting count and work budget of the demanglers.  The program
// has one thread; thread_local only keeps test runners that use more honest.

#include "support/demangle_depth.h"

namespace {

struct demangle_limits {
  int depth = 0;
  std::size_t spent = 0;
  bool reached = false;
};

thread_local demangle_limits limits;

} // namespace

demangle_depth_guard::demangle_depth_guard()
{
  if (limits.depth == 0) {
    limits.spent = 0;
    limits.reached = false;
  }
  ++limits.depth;
  if (limits.depth > demangle_depth_limit || limits.spent > demangle_work_limit)
    limits.reached = true;
  ok_ = !limits.reached;
}

demangle_depth_guard::~demangle_depth_guard() { --limits.depth; }

bool demangle_charge(std::size_t bytes)
{
  if (limits.depth == 0)
    return true;
  if (limits.reached || bytes > demangle_work_limit - limits.spent) {
    limits.spent = demangle_work_limit + 1;
    limits.reached = true;
    return false;
  }
  limits.spent += bytes;
  return true;
}

bool demangle_limit_reached() { return limits.depth > 0 && limits.reached; }

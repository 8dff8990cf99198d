// The shared nesting count and work budgets of the demanglers.  The program
// has one thread; thread_local only keeps test runners that use more honest.

#include "support/demangle_depth.h"

#include <algorithm>

namespace {

struct demangle_limits {
  int depth = 0;
  std::size_t spent = 0;
  std::size_t steps = 0;
  std::size_t step_limit = demangle_step_floor;
  bool reached = false;
};

thread_local demangle_limits limits;

// One more step; false (and the decode bound to fail) past the bound.
bool count_steps(std::size_t steps)
{
  if (limits.reached || steps > limits.step_limit - std::min(limits.steps, limits.step_limit)) {
    limits.steps = limits.step_limit + 1;
    limits.reached = true;
    return false;
  }
  limits.steps += steps;
  return true;
}

} // namespace

demangle_depth_guard::demangle_depth_guard(std::size_t input_length)
{
  if (limits.depth == 0) {
    limits.spent = 0;
    limits.steps = 0;
    std::size_t scaled = std::min(input_length, demangle_work_limit) * demangle_steps_per_byte;
    limits.step_limit = std::max(demangle_step_floor, scaled);
    limits.reached = false;
  }
  ++limits.depth;
  if (limits.depth > demangle_depth_limit || limits.spent > demangle_work_limit)
    limits.reached = true;
  ok_ = count_steps(1) && !limits.reached;
}

demangle_depth_guard::~demangle_depth_guard() { --limits.depth; }

bool demangle_charge(std::size_t bytes)
{
  if (limits.depth == 0)
    return true;
  if (!count_steps(1))
    return false;
  if (bytes > demangle_work_limit - limits.spent) {
    limits.spent = demangle_work_limit + 1;
    limits.reached = true;
    return false;
  }
  limits.spent += bytes;
  return true;
}

bool demangle_charge_steps(std::size_t steps)
{
  return limits.depth == 0 || count_steps(steps);
}

std::size_t demangle_steps_taken() { return limits.steps; }

bool demangle_limit_reached() { return limits.depth > 0 && limits.reached; }

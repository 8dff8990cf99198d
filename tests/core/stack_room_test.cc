// The stack check that ends deep recursion of the command language: a
// recursion that asks before each level stops with room to spare instead
// of running into the end of the stack.

#include "core/stack_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Recurses with a kilobyte frame until the check says stop; the deepest
// level reached is returned through DEPTH.
__attribute__((noinline)) void recurse_until_low(int level, int *depth)
{
  volatile char frame[1024];
  std::memset(const_cast<char *>(frame), level & 0xff, sizeof frame);
  *depth = level;
  if (!stack_nearly_exhausted())
    recurse_until_low(level + 1, depth);
  // Used after the call, so that the frame is not a tail call's.
  *depth += frame[0] - frame[0];
}

TEST(stack_room, a_shallow_caller_has_room)
{
  EXPECT_FALSE(stack_nearly_exhausted());
}

TEST(stack_room, a_recursion_that_asks_stops_before_the_stack_ends)
{
  int depth = 0;
  recurse_until_low(0, &depth);
  // A stack of any usual size holds hundreds of such frames beyond the
  // reserve; the recursion ended by the check, not by a crash.
  EXPECT_GT(depth, 100);
}

}  // namespace

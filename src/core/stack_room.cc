// The stack's lower bound is learnt once from the thread's attributes,
// which for the main thread follow the stack's resource limit and the
// mappings below it; the stack grows down on every host the debugger runs
// on.

#include "core/stack_room.h"

#include <cstdint>
#include <pthread.h>

namespace {

// The lowest address the stack may grow to; 0 when unknown.
std::uintptr_t stack_lowest_address()
{
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return 0;
  void *low = nullptr;
  std::size_t size = 0;
  int failed = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  return failed ? 0 : reinterpret_cast<std::uintptr_t>(low);
}

}  // namespace

bool stack_nearly_exhausted()
{
  static const std::uintptr_t lowest = stack_lowest_address();
  if (lowest == 0)
    return false;
  // The frame's own address, not a local's: with the address sanitizer a
  // local may live in a heap-allocated frame.
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here < lowest + stack_reserve;
}

// The lists a value printer keeps while it prints one value (virtual
// bases printed, static members seen), cut back to where they stood when
// the print ends, by an error too.
#pragma once

#include <cstddef>
#include <vector>

template <typename T>
struct stack_rewind {
  std::vector<T> &stack;
  std::size_t top;
  explicit stack_rewind(std::vector<T> &s) : stack(s), top(s.size()) {}
  ~stack_rewind() { stack.resize(top); }
  stack_rewind(const stack_rewind &) = delete;
  stack_rewind &operator=(const stack_rewind &) = delete;
};

// A fresh segment of STACK for one value: SEGMENT says where it begins
// while it lasts.
template <typename T>
struct stack_segment {
  stack_rewind<T> rewind;
  std::size_t &segment;
  std::size_t saved;
  stack_segment(std::vector<T> &stack, std::size_t &segment_start)
      : rewind(stack), segment(segment_start), saved(segment_start)
  {
    segment = stack.size();
  }
  ~stack_segment() { segment = saved; }
  stack_segment(const stack_segment &) = delete;
  stack_segment &operator=(const stack_segment &) = delete;
};

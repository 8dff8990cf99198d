// Bounds shared by every demangler: one nesting count across both decoders
// and every re-entry through demangle_name, one budget of bytes written and
// one budget of steps per outermost decode, so that no hostile name can
// exhaust the stack, the heap or the processor.  Private to the demanglers.
#pragma once

#include <cstddef>

inline constexpr int demangle_depth_limit = 300;
inline constexpr std::size_t demangle_work_limit = std::size_t{1} << 20;
// A step is a decoder level entered, a write or a remembered type copied.
// An ordinary name takes a few steps per byte; the bound of one decode is a
// small multiple of its name's length, never below the floor, so that a name
// built to make the decoders retry costs no more than a plain one of its size.
inline constexpr std::size_t demangle_steps_per_byte = 8;
inline constexpr std::size_t demangle_step_floor = 256;

// Held by each decoder level that can nest.  The outermost guard starts a
// fresh budget for a name of INPUT_LENGTH bytes.  A guard past the depth
// bound, or made once a budget is spent, is not ok(): the level must fail at
// once.
class demangle_depth_guard {
public:
  explicit demangle_depth_guard(std::size_t input_length = 0);
  ~demangle_depth_guard();
  demangle_depth_guard(const demangle_depth_guard &) = delete;
  demangle_depth_guard &operator=(const demangle_depth_guard &) = delete;

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

private:
  bool ok_;
};

// Counts one step and BYTES written against the budgets of the current
// outermost decode; false once either is spent.  Outside every guard nothing
// is counted.
bool demangle_charge(std::size_t bytes);
// Counts STEPS of work that writes no output (copies of the remembered
// tables); false once the step budget is spent.
bool demangle_charge_steps(std::size_t steps);

// The steps the last outermost decode took (the one under way, inside one).
std::size_t demangle_steps_taken();

// True once a level of the current outermost decode went past the depth
// bound or a budget.  Entries check it last, so that a fallback which copies
// text after an inner failure cannot turn a hostile name into a result.
bool demangle_limit_reached();

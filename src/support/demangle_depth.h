// Bounds shared by every demangler: one nesting count across both decoders
// and every re-entry through demangle_name, and one budget of bytes written
// per outermost decode, so that no hostile name can exhaust the stack, the
// heap or the processor.  Private to the demanglers.
#pragma once

#include <cstddef>

inline constexpr int demangle_depth_limit = 300;
inline constexpr std::size_t demangle_work_limit = std::size_t{1} << 20;

// Held by each decoder level that can nest.  The outermost guard starts a
// fresh budget.  A guard past the depth bound, or made once the budget is
// spent, is not ok(): the level must fail at once.
class demangle_depth_guard {
public:
  demangle_depth_guard();
  ~demangle_depth_guard();
  demangle_depth_guard(const demangle_depth_guard &) = delete;
  demangle_depth_guard &operator=(const demangle_depth_guard &) = delete;

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

private:
  bool ok_;
};

// Counts BYTES against the budget of the current outermost decode; false once
// the budget is spent.  Outside every guard nothing is counted.
bool demangle_charge(std::size_t bytes);

// True once a level of the current outermost decode went past the depth
// bound or the budget.  Entries check it last, so that a fallback which
// copies text after an inner failure cannot turn a hostile name into a result.
bool demangle_limit_reached();

// A scope guard: runs its action when the scope it guards is left, by a
// return or a throw, unless dismissed first.  What cannot be owned by a
// value (an objfile half read, a list to put back) is undone this way on
// every way out.
#pragma once

#include <utility>

template <typename Action> class scope_guard {
public:
  explicit scope_guard(Action action) : action_(std::move(action)) {}
  ~scope_guard()
  {
    if (active_)
      action_();
  }
  scope_guard(const scope_guard &) = delete;
  scope_guard &operator=(const scope_guard &) = delete;

  // The scope reached its end as intended: nothing to undo.
  void dismiss() { active_ = false; }

private:
  Action action_;
  bool active_ = true;
};

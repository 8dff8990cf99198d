// The throw and the catchers.  A throw first does everything a jump to the
// catcher must leave done (clean-ups, annotations, the signal mask), then
// raises `wyr_exception`; each catcher it crosses restores its prefixes,
// structured output, clean-up chain and catch point, and passes on what its
// mask does not stop with the outer clean-ups now in place.

#include "core/errors.h"

#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/execution_control.h"
#include "core/memory.h"
#include "core/startup_settings.h"
#include "core/top_level.h"
#include "core/ui_out.h"
#include "core/value_layer.h"

#include <new>

catch_point *current_catch_point = nullptr;

void unwind_to_catcher(int kind)
{
  quit_requested = 0;
  quit_at_once_depth = 0;

  execution_control.clear_stop_chain_actions();
  value_layer.disable_display_in_progress();

  run_cleanups(nullptr);

  if (event_loop_enabled) {
    if (execution_control.target_can_async() && !program_running_async)
      run_exec_cleanups(nullptr);
    if (sync_execution)
      run_exec_error_cleanups(nullptr);
  }

  if (annotation_level > 1) {
    if (kind == RETURN_QUIT)
      annotate_quit();
    else
      annotate_error();
  }

  if (current_catch_point && current_catch_point->mask_saved)
    sigprocmask(SIG_SETMASK, &current_catch_point->saved_mask, nullptr);

  throw wyr_exception{kind};
}

namespace {

// What a catcher saves on entry and puts back on every way out, in the
// order the way out needs: catch point, clean-up chain, uiout, prefixes.
struct catcher_frame {
  int mask;
  const char *saved_error_prefix;
  const char *saved_quit_prefix;
  ui_out *saved_uiout;
  cleanup_entry *saved_chain;
  catch_point point;
  bool restored = false;

  catcher_frame(ui_out *out, const char *prefix, int catch_mask)
      : mask(catch_mask), saved_error_prefix(error_prefix), saved_quit_prefix(quit_prefix),
        saved_uiout(uiout)
  {
    if (mask & RETURN_MASK_ERROR)
      error_prefix = prefix;
    if (mask & RETURN_MASK_QUIT)
      quit_prefix = prefix;
    uiout = out;
    saved_chain = detach_cleanups();
    point.previous = current_catch_point;
    point.mask_saved = true;
    sigprocmask(SIG_BLOCK, nullptr, &point.saved_mask);
    current_catch_point = &point;
  }

  void restore()
  {
    if (restored)
      return;
    restored = true;
    current_catch_point = point.previous;
    reattach_cleanups(saved_chain);
    uiout = saved_uiout;
    if (mask & RETURN_MASK_QUIT)
      quit_prefix = saved_quit_prefix;
    if (mask & RETURN_MASK_ERROR)
      error_prefix = saved_error_prefix;
  }

  ~catcher_frame() { restore(); }
  catcher_frame(const catcher_frame &) = delete;
  catcher_frame &operator=(const catcher_frame &) = delete;
};

bool mask_stops(int mask, int kind)
{
  return kind < 0 && kind > -31 && (mask & (1 << -kind)) != 0;
}

} // namespace

void run_under_catcher(catcher_fn fn, ui_out *out, void *data, int *result, int *kind,
                       const char *prefix, int mask)
{
  int value = 0;
  int caught = 0;
  {
    catcher_frame frame(out, prefix, mask);
    try {
      // Running out of host memory inside a standard container is the same
      // event as a failed checked allocation.
      try {
        value = fn(out, data);
        // Entries a completed call left on its own chain would otherwise be
        // lost, never run, when the outer chain is put back.
        run_cleanups(nullptr);
      } catch (const std::bad_alloc &) {
        report_memory_exhausted(0);
      }
    } catch (const wyr_exception &thrown) {
      value = 0;
      caught = thrown.kind;
    } catch (...) {
      // A foreign exception passes through, but not with this call's
      // clean-ups orphaned under the outer chain.
      try {
        run_cleanups(nullptr);
      } catch (const wyr_exception &) {
        // The failing clean-up has reported itself; the throw that
        // reported it ran the rest of the chain.
      }
      throw;
    }
    frame.restore();
  }
  if (caught != 0 && !mask_stops(mask, caught))
    unwind_to_catcher(caught);
  *result = value;
  *kind = caught;
}

int catch_exceptions(ui_out *out, catcher_fn fn, void *data, const char *prefix, int mask)
{
  int val = 0;
  int caught = 0;
  run_under_catcher(fn, out, data, &val, &caught, prefix, mask);
  wyr_assert(val >= 0);
  wyr_assert(caught <= 0);
  if (caught < 0)
    return caught;
  return val;
}

namespace {

struct guarded_call_args {
  int (*fn)(void *);
  void *arg;
};

int guarded_call_adaptor(ui_out *, void *data)
{
  auto *args = static_cast<guarded_call_args *>(data);
  return args->fn(args->arg);
}

int guarded_function_adaptor(ui_out *, void *data)
{
  return (*static_cast<const std::function<int()> *>(data))();
}

struct guarded_command_args {
  void (*command)(const char *, int);
  const char *args;
  int from_tty;
};

int guarded_command_adaptor(ui_out *, void *data)
{
  auto *call = static_cast<guarded_command_args *>(data);
  call->command(call->args, call->from_tty);
  run_cleanups(nullptr);
  return 1;
}

} // namespace

int guarded_call(int (*fn)(void *), void *arg, const char *prefix, int mask)
{
  guarded_call_args args = {fn, arg};
  int value;
  int caught;
  run_under_catcher(guarded_call_adaptor, uiout, &args, &value, &caught, prefix, mask);
  return caught != 0 ? 0 : value;
}

int guarded_call(const std::function<int()> &fn, const char *prefix, int mask)
{
  int value;
  int caught;
  run_under_catcher(guarded_function_adaptor, uiout, const_cast<std::function<int()> *>(&fn),
                    &value, &caught, prefix, mask);
  return caught != 0 ? 0 : value;
}

int guarded_command_call(void (*command)(const char *args, int from_tty), const char *args,
                         int from_tty, int mask)
{
  guarded_command_args call = {command, args, from_tty};
  int value;
  int caught;
  run_under_catcher(guarded_command_adaptor, uiout, &call, &value, &caught, "", mask);
  return caught != 0 ? 0 : value;
}

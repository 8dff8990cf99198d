// Errors, quits, warnings and the catchers that stop them.  A failure ends
// the current operation by printing its message and throwing a
// `wyr_exception` to the innermost catcher, which restores the state it
// saved and either stops the throw or passes it on outwards.
#pragma once

#include <csignal>
#include <cstdarg>
#include <functional>

struct ui_file;
struct ui_out;

// What a throw carries; catchers also report 0 for "nothing was thrown".
enum : int { RETURN_ERROR = -1, RETURN_QUIT = -2 };
// Which kinds a catcher stops: kind k is stopped when bit (1 << -k) is set.
enum : int { RETURN_MASK_ERROR = 2, RETURN_MASK_QUIT = 4, RETURN_MASK_ALL = 6 };

// The object every throw of the system carries.  Only `unwind_to_catcher`
// throws it, after it has run the clean-ups that a throw runs.
struct wyr_exception {
  int kind;
};

// One per active catcher, in the catcher's own frame.  The try block of the
// catcher plays the part of a jump context; the signal mask recorded on
// entry is put back by every throw that leaves through this catcher.
struct catch_point {
  catch_point *previous;
  bool mask_saved;
  sigset_t saved_mask;
};
extern catch_point *current_catch_point;

// Printed before every error message, before "Quit" and before every
// warning; a null prefix prints nothing.  Catchers replace the first two
// with their prefix argument while they run.
extern const char *error_prefix;
extern const char *quit_prefix;
extern const char *warning_prefix;

// Set by the SIGINT handler; long loops call check_quit.
extern volatile sig_atomic_t quit_requested;
// Non-zero around waits for the user (reading a line, the page prompt, the
// first exchange with a remote target).  A signal handler cannot throw, so
// the handler only sets `quit_requested` even then: blocking reads made
// while this is non-zero must call check_quit when they return with EINTR
// (the handler is installed without SA_RESTART so that they do).
extern int quit_at_once_depth;

// The text of the last error message, without prefix or final newline.
extern ui_file *last_error_stream;

// Called first by every error report (interpreters set it).
extern void (*error_start_hook_fn)();
// When set, replaces the whole printing of a warning.
extern void (*warning_override_fn)(const char *fmt, va_list args);

// Steps every throw takes before it leaves: resets the quit flags, drops
// the last stop's queued breakpoint commands, runs the general clean-up
// chain (and the exec chains under the event loop), prints the annotation
// and restores the innermost catcher's signal mask; then throws KIND.
[[noreturn]] void unwind_to_catcher(int kind);

[[noreturn]] void report_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void report_error_va(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
// Prints the contents of STREAM as an error message and throws an error.
[[noreturn]] void raise_error_from_stream(ui_file *stream);

void report_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void report_warning_va(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Prints "Quit" and throws a quit.
[[noreturn]] void raise_quit();

// The serial link over standard output that a quit drains before it
// reports: the link of a descriptor (null when there is none), waiting
// until its queued output is sent, and letting it go with the descriptor
// left open.  The remote layer sits above core and fills it when it
// registers its serial interfaces (install_console_link); until then no
// descriptor has a link.
struct serial_link;
struct console_link_operations {
  serial_link *(*open_fd)(int fd);
  int (*drain_output)(serial_link *link);
  void (*release_keep_fd)(serial_link *link);
};
extern console_link_operations console_link;
// Raises the quit that the SIGINT handler requested, if any.
void check_quit();

// The C library's text for ERRNUM, or "(undocumented errno N)" in a static
// buffer that the next such call overwrites.
const char *errno_text(int errnum);
// Throws "TEXT: <text of errno>."
[[noreturn]] void error_with_errno(const char *text);
// Prints "TEXT: <text of ERRNUM>." on err_stream and returns.
void warn_with_errno(const char *text, int errnum);

// A malloc'd copy of the last error message (the caller frees it).
char *last_error_text();
// Creates `last_error_stream`; start-up calls it before any error.
void create_error_buffer();

// One kind of internal problem.  An answer is 0 yes, 1 no, 2 ask the user.
struct problem_policy {
  const char *name;
  int should_quit;
  int should_dump_core;
};
extern const problem_policy internal_error_problem;
extern const problem_policy internal_warning_problem;

// Reports "FILE:LINE: <name>: message", asks whether to quit and whether to
// dump core, and returns only when the session goes on in this process.
void report_internal_problem(const problem_policy *policy, const char *file, int line,
                             const char *fmt, va_list args) __attribute__((format(printf, 4, 0)));
// An internal problem that then throws an error.
[[noreturn]] void report_internal_error(const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void report_internal_error_va(const char *file, int line, const char *fmt,
                                           va_list args) __attribute__((format(printf, 3, 0)));
// An internal problem that returns when the session goes on.
void report_internal_warning(const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void report_internal_warning_va(const char *file, int line, const char *fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// A failed consistency check is an internal error naming the function and
// the expression.
#define wyr_assert(expr)                                                                     \
  ((expr) ? static_cast<void>(0)                                                             \
          : report_internal_error(__FILE__, __LINE__, "%s%sAssertion `%s' failed.", __func__, \
                                  ": ", #expr))

// The catchers.  Each runs its function with the given ui_out current, an
// empty general clean-up chain of its own and, for the kinds the mask
// stops, PREFIX as the error or quit prefix; a throw the mask does not stop
// goes on outwards once the catcher's state is restored.  A std::bad_alloc
// from the function is reported as exhausted memory (an internal error);
// any other foreign exception passes through after the function's clean-ups
// have run.
using catcher_fn = int (*)(ui_out *, void *);

// RESULT gets the function's value (0 when it threw), KIND the caught kind
// (0 when nothing was thrown).
void run_under_catcher(catcher_fn fn, ui_out *out, void *data, int *result, int *kind,
                       const char *prefix, int mask);
// The function's value (which must not be negative) or the caught kind.
int catch_exceptions(ui_out *out, catcher_fn fn, void *data, const char *prefix, int mask);
// The function's value, or 0 when a throw was caught; uses the current uiout.
int guarded_call(int (*fn)(void *), void *arg, const char *prefix, int mask);
int guarded_call(const std::function<int()> &fn, const char *prefix, int mask);
// 1 when the command completed (its clean-ups are then run), 0 when a throw
// was caught.  The prefix is the empty text.
int guarded_command_call(void (*command)(const char *args, int from_tty), const char *args,
                         int from_tty, int mask);

// The SIGINT handler: requests a quit and installs itself again.
void on_interrupt_signal(int sig);

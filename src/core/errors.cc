// Error, warning and quit reports: each gives the terminal back to the
// debugger, writes out what the pager holds, prints its message on
// err_stream and, for errors and quits, throws to the innermost catcher.
// Also the errno texts, the last error's text and the SIGINT handler.

#include "core/errors.h"

#include "core/annotate.h"
#include "core/cleanups.h"
#include "core/execution_control.h"
#include "core/memory.h"
#include "core/pager.h"
#include "core/signal_install.h"
#include "core/ui_file.h"
#include "objfile-lib/kaz.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

const char *error_prefix = nullptr;
const char *quit_prefix = nullptr;
const char *warning_prefix = "\nwarning: ";

volatile sig_atomic_t quit_requested = 0;
int quit_at_once_depth = 0;

ui_file *last_error_stream = nullptr;

void (*error_start_hook_fn)() = nullptr;
void (*warning_override_fn)(const char *fmt, va_list args) = nullptr;

namespace {

serial_link *no_link(int)
{
  return nullptr;
}

int no_output_to_drain(serial_link *)
{
  return 0;
}

void no_link_to_use(serial_link *)
{
}

// What every report does before it prints: the terminal belongs to the
// debugger again and text the pager holds back is written out first.
void reclaim_terminal_for_message()
{
  execution_control.target_terminal_ours();
  mark_wrap_point("");
  stream_flush(out_stream);
}

// The put callback that copies a stream's contents into another stream.
void write_to_stream_fn(void *destination, const char *bytes, long length)
{
  stream_write(static_cast<ui_file *>(destination), bytes, length);
}

} // namespace

console_link_operations console_link = {no_link, no_output_to_drain, no_link_to_use};

void report_warning_va(const char *fmt, va_list args)
{
  if (warning_override_fn) {
    warning_override_fn(fmt, args);
    return;
  }
  reclaim_terminal_for_message();
  std::string message = format_string_va(fmt, args);
  if (warning_prefix)
    stream_fputs(warning_prefix, err_stream);
  stream_fputs(message.c_str(), err_stream);
  stream_fputs("\n", err_stream);
}

void report_warning(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  report_warning_va(fmt, args);
  va_end(args);
}

namespace {

[[noreturn]] void raise_error_text(const std::string &message)
{
  ui_file *stream = new_memory_stream();
  push_delete_stream_cleanup(stream);
  stream_write(stream, message.data(), static_cast<long>(message.size()));
  raise_error_from_stream(stream);
}

} // namespace

void report_error_va(const char *fmt, va_list args)
{
  raise_error_text(format_string_va(fmt, args));
}

// The message is formatted and the argument list closed before the throw.
void report_error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string message = format_string_va(fmt, args);
  va_end(args);
  raise_error_text(message);
}

void raise_error_from_stream(ui_file *stream)
{
  if (error_start_hook_fn)
    error_start_hook_fn();

  if (!last_error_stream)
    create_error_buffer();
  stream_rewind(last_error_stream);
  stream_put(stream, write_to_stream_fn, last_error_stream);

  reclaim_terminal_for_message();
  annotate_error_begin();
  if (error_prefix)
    fputs_paged(error_prefix, err_stream);
  stream_put(stream, write_to_stream_fn, err_stream);
  fputs_paged("\n", err_stream);
  unwind_to_catcher(RETURN_ERROR);
}

char *last_error_text()
{
  if (!last_error_stream)
    create_error_buffer();
  long length;
  return stream_to_string(last_error_stream, &length);
}

void create_error_buffer()
{
  if (!last_error_stream)
    last_error_stream = new_memory_stream();
}

// strerrordesc_np has no text for values the C library does not document;
// strerror is still used for the others so that the text is translated.
const char *errno_text(int errnum)
{
  static char undocumented[64];
  if (!strerrordesc_np(errnum)) {
    std::snprintf(undocumented, sizeof undocumented, "(undocumented errno %d)", errnum);
    return undocumented;
  }
  return std::strerror(errnum);
}

static std::string text_with_errno(const char *text, int errnum)
{
  std::string combined = text;
  combined += ": ";
  combined += errno_text(errnum);
  return combined;
}

void error_with_errno(const char *text)
{
  std::string combined = text_with_errno(text, errno);
  kaz_record_error(kaz_err_none);
  errno = 0;
  report_error("%s.", combined.c_str());
}

void warn_with_errno(const char *text, int errnum)
{
  std::string combined = text_with_errno(text, errnum) + ".\n";
  stream_flush(out_stream);
  stream_fputs(combined.c_str(), err_stream);
}

void raise_quit()
{
  serial_link *link = console_link.open_fd(1);
  execution_control.target_terminal_ours();
  mark_wrap_point(nullptr);
  stream_flush(out_stream);
  stream_flush(err_stream);
  if (link) {
    console_link.drain_output(link);
    console_link.release_keep_fd(link);
  }

  annotate_error_begin();
  if (quit_prefix)
    stream_fputs(quit_prefix, err_stream);
  if (job_control || !execution_control.target_has_terminal_ours())
    stream_fputs("Quit\n", err_stream);
  else
    stream_fputs("Quit (expect signal SIGINT when the program is resumed)\n", err_stream);
  unwind_to_catcher(RETURN_QUIT);
}

void check_quit()
{
  if (quit_requested)
    raise_quit();
}

// Only the flag is set, even while quit_at_once_depth is non-zero: an
// exception cannot leave a signal handler.  The blocking waits that want an
// immediate quit see their read fail with EINTR (no SA_RESTART here) and
// call check_quit themselves.
void on_interrupt_signal(int sig)
{
  int saved_errno = errno;
  quit_requested = 1;
  install_signal_handler(sig, on_interrupt_signal);
  errno = saved_errno;
}

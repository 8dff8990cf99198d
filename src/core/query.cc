// The yes/no question asked before anything the user may regret.  Scripts
// and other non-interactive input are never asked: the answer is yes.

#include "core/pager.h"

#include "core/annotate.h"
#include "core/errors.h"
#include "core/top_level.h"
#include "core/ui_file.h"

#include <cerrno>

int (*query_override_fn)(const char *fmt, va_list args) = nullptr;

namespace {

// One character of INPUT; the indicators are cleared after every read so
// the next question reads afresh.  A read broken by a signal is no end of
// file: the quit it requested is raised, or the read is made again.
int read_answer_char(FILE *input)
{
  for (;;) {
    errno = 0;
    int c = std::fgetc(input);
    bool interrupted = c == EOF && std::ferror(input) && errno == EINTR;
    std::clearerr(input);
    if (!interrupted)
      return c;
    check_quit();
  }
}

void flush_out_stream_at_wrap_point()
{
  mark_wrap_point("");
  stream_flush(out_stream);
}

} // namespace

int ask_yes_no_from(FILE *input, const char *fmt, va_list args)
{
  int answer;
  for (;;) {
    flush_out_stream_at_wrap_point();
    if (annotation_level > 1)
      print_raw_annotation("pre-query");
    va_list question_args;
    va_copy(question_args, args);
    vprint_paged(fmt, question_args);
    va_end(question_args);
    print_paged("(y or n) ");
    if (annotation_level > 1)
      print_raw_annotation("query");
    flush_out_stream_at_wrap_point();

    int c = read_answer_char(input);
    if (c == EOF) {
      answer = 1;
      break;
    }
    if (c != '\n') {
      int rest;
      do
        rest = read_answer_char(input);
      while (rest != EOF && rest != '\n' && rest != '\r');
    }
    if (c > '`')
      c -= 'a' - 'A';
    if (c == 'Y') {
      answer = 1;
      break;
    }
    if (c == 'N') {
      answer = 0;
      break;
    }
    print_paged("Please answer y or n.\n");
  }
  if (annotation_level > 1)
    print_raw_annotation("post-query");
  return answer;
}

int ask_yes_no_va(const char *fmt, va_list args)
{
  if (query_override_fn)
    return query_override_fn(fmt, args);
  if (!top_level.input_is_interactive())
    return 1;
  return ask_yes_no_from(stdin, fmt, args);
}

int ask_yes_no(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  int answer = ask_yes_no_va(fmt, args);
  va_end(args);
  return answer;
}

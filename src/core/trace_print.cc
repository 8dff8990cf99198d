// The trace printer: text exchanged with a target, written to log_stream
// one line per exchange with every special character escaped, so that
// control bytes and line ends are visible in the trace.

#include "core/pager.h"

#include "core/ui_file.h"

#include <cctype>
#include <string>

namespace {

bool starting_line = true;
bool last_was_carriage_return = false;
std::string previous_prefix;
std::string previous_suffix;

const char *escape_letter_of(unsigned char c)
{
  switch (c) {
  case '\\': return "\\\\";
  case '\b': return "\\b";
  case '\f': return "\\f";
  case '\n': return "\\n";
  case '\r': return "\\r";
  case '\t': return "\\t";
  case '\v': return "\\v";
  default: return nullptr;
  }
}

} // namespace

void print_trace_escaped(const char *prefix, const char *text, const char *suffix)
{
  if (!prefix)
    prefix = "";
  if (!suffix)
    suffix = "";
  if (!text)
    text = "";
  if (text[0] == '\n')
    last_was_carriage_return = false;
  if (!starting_line && (last_was_carriage_return || previous_prefix != prefix)) {
    stream_fputs(previous_suffix.c_str(), log_stream);
    stream_fputs("\n", log_stream);
    stream_fputs(prefix, log_stream);
  }
  if (starting_line) {
    starting_line = false;
    stream_fputs(prefix, log_stream);
  }
  previous_prefix = prefix;
  previous_suffix = suffix;

  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (const char *escape = escape_letter_of(c))
      stream_fputs(escape, log_stream);
    else if (std::isprint(c))
      put_char_raw_to(c, log_stream);
    else
      print_raw_to(log_stream, "\\x%02x", c);
    if (c == '\n')
      starting_line = true;
    last_was_carriage_return = c == '\r';
  }

  if (starting_line) {
    stream_fputs(suffix, log_stream);
    stream_fputs("\n", log_stream);
  }
}

// The stream over a C library FILE: standard output and error, and files
// the debugger opens for writing.  The stdio results are passed back
// unexamined, as every caller expects.

#include "core/ui_file.h"

#include <cstring>
#include <unistd.h>

namespace {

// Builds a stream over a FILE by taking a null stream and giving it a private record and its own
// operations. Each operation fetches that record again through stdio_file_of, passing the magic's
// address and its own name. Both output paths then report to note_terminal_output, which keeps the
// shared terminal_output record current.
const char stdio_file_magic[] = "stdio_file";

struct stdio_file {
  const void *magic;
  FILE *file;
  int close_on_delete;
  // Worked out once at creation, so that writes need no isatty call; stdio_file_isatty asks the
  // system afresh.
  bool is_terminal;
};

// An empty write returns early, which keeps at_line_start as it was and the index in range. For
// "ab\n" the length is 3, bytes[2] is the newline and at_line_start becomes true.
void note_terminal_output(const stdio_file *file, const char *bytes, std::size_t length)
{
  if (!file->is_terminal || length == 0)
    return;
  terminal_output.writes++;
  terminal_output.at_line_start = bytes[length - 1] == '\n';
}

stdio_file *stdio_file_of(ui_file *stream, const char *operation)
{
  return static_cast<stdio_file *>(ui_file_kind_data(stream, stdio_file_magic, operation));
}

void stdio_file_delete(ui_file *stream)
{
  stdio_file *file = stdio_file_of(stream, "stdio_file_delete");
  // Zero for wrapped streams, whose FILE stays open and belongs to the caller.
  if (file->close_on_delete)
    std::fclose(file->file);
  delete file;
}

void stdio_file_flush(ui_file *stream)
{
  std::fflush(stdio_file_of(stream, "stdio_file_flush")->file);
}

void stdio_file_write(ui_file *stream, const char *bytes, long length)
{
  stdio_file *file = stdio_file_of(stream, "stdio_file_write");
  // A negative length would turn into a huge size in the cast below.
  if (length > 0) {
    std::fwrite(bytes, static_cast<std::size_t>(length), 1, file->file);
    note_terminal_output(file, bytes, static_cast<std::size_t>(length));
  }
}

void stdio_file_fputs(const char *text, ui_file *stream)
{
  stdio_file *file = stdio_file_of(stream, "stdio_file_fputs");
  std::fputs(text, file->file);
  note_terminal_output(file, text, std::strlen(text));
}

int stdio_file_isatty(ui_file *stream)
{
  return isatty(fileno(stdio_file_of(stream, "stdio_file_isatty")->file));
}

} // namespace

terminal_output_record terminal_output;

ui_file *new_stdio_stream(FILE *file, int close_on_delete)
{
  ui_file *stream = new_null_stream();
  bool is_terminal = isatty(fileno(file)) != 0;
  set_stream_data(stream, new stdio_file{stdio_file_magic, file, close_on_delete, is_terminal},
                  stdio_file_delete);
  set_stream_flush(stream, stdio_file_flush);
  set_stream_write(stream, stdio_file_write);
  set_stream_fputs(stream, stdio_file_fputs);
  set_stream_isatty(stream, stdio_file_isatty);
  return stream;
}

ui_file *wrap_stdio_stream(FILE *file)
{
  return new_stdio_stream(file, 0);
}

ui_file *open_stdio_stream(const char *name, const char *mode)
{
  FILE *file = std::fopen(name, mode);
  if (!file)
    return nullptr;
  return new_stdio_stream(file, 1);
}

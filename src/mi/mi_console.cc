// The MI console streams: ordinary output, errors, the program's output
// and events, each collected until a line is complete and then written to
// the raw output as one record ("~", "&", "@" or "=" and the escaped
// text).

#include "mi/mi_out.h"

#include "core/errors.h"
#include "core/pager.h"
#include "core/ui_file.h"

#include <cstring>
#include <string>

namespace {

const char mi_console_magic[] = "mi_console_file";

struct mi_console_file {
  const void *magic;
  // Receives the finished records.
  ui_file *raw;
  // Text not yet written.
  ui_file *buffer;
  std::string prefix;
  // '"' for quoted records, 0 for unquoted ones.
  int quote;
};

mi_console_file *console_of(ui_file *stream, const char *operation)
{
  return static_cast<mi_console_file *>(ui_file_kind_data(stream, mi_console_magic, operation));
}

// One record of LENGTH bytes; nothing for none.
void mi_console_file_transform(ui_file *stream, const char *bytes, long length)
{
  mi_console_file *console = console_of(stream, "mi_console_file_transform");
  if (length == 0)
    return;
  stream_fputs(console->prefix.c_str(), console->raw);
  if (console->quote) {
    const char quote[2] = {static_cast<char>(console->quote), '\0'};
    stream_fputs(quote, console->raw);
    print_buffer_escaped_raw(bytes, static_cast<int>(length), console->quote, console->raw);
    stream_fputs(quote, console->raw);
  } else {
    print_buffer_escaped_raw(bytes, static_cast<int>(length), 0, console->raw);
  }
  stream_fputs("\n", console->raw);
  stream_flush(console->raw);
}

void transform_collected(void *stream, const char *bytes, long length)
{
  mi_console_file_transform(static_cast<ui_file *>(stream), bytes, length);
}

void mi_console_file_flush(ui_file *stream)
{
  mi_console_file *console = console_of(stream, "mi_console_file_flush");
  // A record is written from one piece: the buffer's text is taken out
  // before it is written, so a record that itself prints cannot nest.
  std::string text = stream_to_string(console->buffer);
  stream_rewind(console->buffer);
  transform_collected(stream, text.data(), static_cast<long>(text.size()));
}

void mi_console_file_write(ui_file *stream, const char *bytes, long length)
{
  mi_console_file *console = console_of(stream, "mi_console_file_fputs");
  stream_write(console->buffer, bytes, length);
  if (std::memchr(bytes, '\n', static_cast<std::size_t>(length)))
    mi_console_file_flush(stream);
}

void mi_console_file_fputs(const char *text, ui_file *stream)
{
  mi_console_file_write(stream, text, static_cast<long>(std::strlen(text)));
}

void mi_console_file_delete(ui_file *stream)
{
  mi_console_file *console = console_of(stream, "mi_console_file_delete");
  delete_stream(console->buffer);
  delete console;
}

}  // namespace

ui_file *new_mi_console_stream(ui_file *raw, const char *prefix, int quote)
{
  ui_file *stream = new_null_stream();
  set_stream_data(stream, new mi_console_file{mi_console_magic, raw, new_memory_stream(), prefix, quote},
                  mi_console_file_delete);
  set_stream_fputs(stream, mi_console_file_fputs);
  set_stream_write(stream, mi_console_file_write);
  set_stream_flush(stream, mi_console_file_flush);
  return stream;
}

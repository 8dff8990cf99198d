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
  // Where a record is assembled, so that it reaches RAW in one write.
  ui_file *record;
  std::string prefix;
  // '"' for quoted records, 0 for unquoted ones.
  int quote;
};

mi_console_file *console_of(ui_file *stream, const char *operation)
{
  return static_cast<mi_console_file *>(ui_file_kind_data(stream, mi_console_magic, operation));
}

void write_to_raw(void *raw, const char *bytes, long length)
{
  stream_write(static_cast<ui_file *>(raw), bytes, length);
}

// One record of LENGTH bytes; nothing for none.
void mi_console_file_transform(ui_file *stream, const char *bytes, long length)
{
  mi_console_file *console = console_of(stream, "mi_console_file_transform");
  if (length == 0)
    return;
  ui_file *record = console->record;
  stream_rewind(record);
  stream_fputs(console->prefix.c_str(), record);
  const char quote[2] = {static_cast<char>(console->quote), '\0'};
  stream_fputs(quote, record);
  print_buffer_escaped_raw(bytes, static_cast<int>(length), console->quote, record);
  stream_fputs(quote, record);
  stream_fputs("\n", record);
  stream_put(record, write_to_raw, console->raw);
  stream_rewind(record);
  stream_flush(console->raw);
}

void transform_collected(void *stream, const char *bytes, long length)
{
  mi_console_file_transform(static_cast<ui_file *>(stream), bytes, length);
}

void mi_console_file_flush(ui_file *stream)
{
  mi_console_file *console = console_of(stream, "mi_console_file_flush");
  // The record goes to the raw stream, never back into this buffer, so
  // the buffer can be handed over as it is and emptied afterwards.
  stream_put(console->buffer, transform_collected, stream);
  stream_rewind(console->buffer);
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
  delete_stream(console->record);
  delete console;
}

}  // namespace

ui_file *new_mi_console_stream(ui_file *raw, const char *prefix, int quote)
{
  ui_file *stream = new_null_stream();
  set_stream_data(stream, new mi_console_file{mi_console_magic, raw, new_memory_stream(),
                                                      new_memory_stream(), prefix, quote},
                  mi_console_file_delete);
  set_stream_fputs(stream, mi_console_file_fputs);
  set_stream_write(stream, mi_console_file_write);
  set_stream_flush(stream, mi_console_file_flush);
  return stream;
}

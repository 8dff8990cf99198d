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
  std::string buffer;
  // Where a record is assembled, so that it reaches RAW in one write.
  std::string record;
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
  std::string &record = console->record;
  record = console->prefix;
  if (console->quote)
    record.push_back(static_cast<char>(console->quote));
  for (long i = 0; i < length; i++)
    append_char_escaped(&record, bytes[i], console->quote);
  if (console->quote)
    record.push_back(static_cast<char>(console->quote));
  record.push_back('\n');
  stream_write(console->raw, record.data(), static_cast<long>(record.size()));
  stream_flush(console->raw);
}

void mi_console_file_flush(ui_file *stream)
{
  mi_console_file *console = console_of(stream, "mi_console_file_flush");
  // The text is taken out first, so that what writing the record prints
  // starts a record of its own; the buffer's room is kept.
  std::string text;
  text.swap(console->buffer);
  mi_console_file_transform(stream, text.data(), static_cast<long>(text.size()));
  text.clear();
  if (console->buffer.empty())
    console->buffer.swap(text);
}

void mi_console_file_write(ui_file *stream, const char *bytes, long length)
{
  mi_console_file *console = console_of(stream, "mi_console_file_fputs");
  if (length <= 0)
    return;
  console->buffer.append(bytes, static_cast<std::size_t>(length));
  if (std::memchr(bytes, '\n', static_cast<std::size_t>(length)))
    mi_console_file_flush(stream);
}

void mi_console_file_fputs(const char *text, ui_file *stream)
{
  mi_console_file_write(stream, text, static_cast<long>(std::strlen(text)));
}

void mi_console_file_delete(ui_file *stream)
{
  delete console_of(stream, "mi_console_file_delete");
}

}  // namespace

ui_file *new_mi_console_stream(ui_file *raw, const char *prefix, int quote)
{
  ui_file *stream = new_null_stream();
  set_stream_data(stream, new mi_console_file{mi_console_magic, raw, {}, {}, prefix, quote},
                  mi_console_file_delete);
  set_stream_fputs(stream, mi_console_file_fputs);
  set_stream_write(stream, mi_console_file_write);
  set_stream_flush(stream, mi_console_file_flush);
  return stream;
}

// The base stream record: the default operations every kind starts from,
// the dispatchers, the installers of operations, collecting a stream's
// contents as text, and the standard streams.

#include "core/ui_file.h"

#include "core/errors.h"
#include "core/memory.h"

#include <cstdlib>
#include <cstring>

// Routes stream operations through the function pointers in each record, so callers need not know
// what lies behind a stream. A record starts with defaults that do nothing; the set_ functions
// then replace some and attach private data, and the stream_ functions call whatever is installed.
// Contents come back through put, which feeds a callback that grows a buffer. The four stream
// pointers here stay null until init_standard_streams runs.
ui_file *out_stream = nullptr;
ui_file *err_stream = nullptr;
ui_file *log_stream = nullptr;
ui_file *target_out_stream = nullptr;

namespace {

// The address is the mark, not the letters: ui_file_data compares pointers.
const char ui_file_magic[] = "ui_file";

void default_stream_flush(ui_file *) {}
void default_stream_delete(ui_file *) {}
int default_stream_isatty(ui_file *) { return 0; }
void default_stream_rewind(ui_file *) {}
void default_stream_put(ui_file *, stream_put_callback, void *) {}

} // namespace

void default_stream_write(ui_file *stream, const char *bytes, long length)
{
  // With both defaults installed, write and fputs would call each other without end, so the bytes
  // are dropped.
  if (stream->fputs == default_stream_fputs)
    return;
  for (long i = 0; i < length; i++) {
    // fputs needs NUL-terminated text, so "ab" goes out as the two calls "a" and "b"; a zero byte
    // arrives as an empty string.
    const char one[2] = {bytes[i], '\0'};
    stream->fputs(one, stream);
  }
}

void default_stream_fputs(const char *text, ui_file *stream)
{
  if (stream->write == default_stream_write)
    return;
  stream->write(stream, text, static_cast<long>(std::strlen(text)));
}

ui_file *new_null_stream()
{
  return new ui_file{ui_file_magic,         default_stream_flush,  default_stream_write,
                     default_stream_fputs,  default_stream_delete, default_stream_isatty,
                     default_stream_rewind, default_stream_put,    nullptr};
}

void delete_stream(ui_file *stream)
{
  if (!stream)
    return;
  // The release function is handed the record, so it must run before the record is freed.
  stream->delete_data(stream);
  delete stream;
}

void *ui_file_data(ui_file *stream)
{
  if (stream->magic != ui_file_magic)
    report_internal_error(__FILE__, __LINE__, "ui_file_data: bad magic number");
  return stream->data;
}

void *ui_file_kind_data(ui_file *stream, const void *kind_magic, const char *operation)
{
  void *data = ui_file_data(stream);
  // The magic is the first member of every kind's record, so it can be read
  // before the kind is known.
  if (!data || *static_cast<const void *const *>(data) != kind_magic)
    report_internal_error(__FILE__, __LINE__, "%s: bad magic number", operation);
  return data;
}

void stream_flush(ui_file *stream) { stream->flush(stream); }
int stream_isatty(ui_file *stream) { return stream->isatty(stream); }
void stream_rewind(ui_file *stream) { stream->rewind(stream); }
void stream_write(ui_file *stream, const char *bytes, long length) { stream->write(stream, bytes, length); }
void stream_fputs(const char *text, ui_file *stream) { stream->fputs(text, stream); }

void stream_put(ui_file *stream, stream_put_callback callback, void *destination)
{
  stream->put(stream, callback, destination);
}

void set_stream_flush(ui_file *stream, stream_flush_fn flush) { stream->flush = flush; }
void set_stream_isatty(ui_file *stream, stream_isatty_fn isatty) { stream->isatty = isatty; }
void set_stream_rewind(ui_file *stream, stream_rewind_fn rewind) { stream->rewind = rewind; }
void set_stream_put(ui_file *stream, stream_put_fn put) { stream->put = put; }
void set_stream_write(ui_file *stream, stream_write_fn write) { stream->write = write; }
void set_stream_fputs(ui_file *stream, stream_fputs_fn fputs) { stream->fputs = fputs; }

void set_stream_data(ui_file *stream, void *data, stream_delete_fn delete_data)
{
  // Data set earlier is not released here. Pointer and release function change together, so
  // delete_stream calls the one that fits the data.
  stream->data = data;
  stream->delete_data = delete_data;
}

void append_to_collected(void *destination, const char *bytes, long length)
{
  auto *collected = static_cast<collected_text *>(destination);
  if (length <= 0)
    return;
  // The extra byte is for the terminator, which length leaves out: with 3 bytes held and 4 added,
  // 8 are requested and the copy starts at offset 3, over the old terminator.
  collected->text = static_cast<char *>(
      realloc_or_die(collected->text, static_cast<std::size_t>(collected->length + length + 1)));
  std::memcpy(collected->text + collected->length, bytes, static_cast<std::size_t>(length));
  collected->length += length;
  collected->text[collected->length] = '\0';
}

char *stream_to_string(ui_file *stream, long *length)
{
  collected_text collected = {nullptr, 0};
  stream_put(stream, append_to_collected, &collected);
  // Still null when put handed over nothing, as the default put does; one zeroed byte gives the
  // caller an empty text to free.
  if (!collected.text)
    collected.text = static_cast<char *>(calloc_or_die(1, 1));
  *length = collected.length;
  return collected.text;
}

std::string stream_to_string(ui_file *stream)
{
  long length;
  char *text = stream_to_string(stream, &length);
  // Built from the length, so zero bytes inside the contents are kept.
  std::string result(text, static_cast<std::size_t>(length));
  std::free(text);
  return result;
}

void init_standard_streams()
{
  // Made once: a second call puts the same streams back in place.
  static ui_file *standard_out = wrap_stdio_stream(stdout);
  static ui_file *standard_err = wrap_stdio_stream(stderr);
  out_stream = standard_out;
  err_stream = standard_err;
  // This copies the pointer: assigning err_stream later does not move log_stream.
  log_stream = err_stream;
  target_out_stream = err_stream;
}

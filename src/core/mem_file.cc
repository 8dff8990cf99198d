// The in-memory stream: a buffer that grows to fit what is written, can be
// emptied and reused, and hands its bytes to a callback.  The error
// machinery collects every message in one of these.

#include "core/memory.h"
#include "core/ui_file.h"

#include <cstdlib>
#include <cstring>

namespace {

const char mem_file_magic[] = "mem_file";

// The buffer is not NUL-terminated.
struct mem_file {
  const void *magic;
  char *buffer;
  long allocated;
  long length;
};

mem_file *mem_file_of(ui_file *stream, const char *operation)
{
  return static_cast<mem_file *>(ui_file_kind_data(stream, mem_file_magic, operation));
}

void mem_file_delete(ui_file *stream)
{
  mem_file *file = mem_file_of(stream, "mem_file_delete");
  std::free(file->buffer);
  delete file;
}

void mem_file_rewind(ui_file *stream)
{
  mem_file_of(stream, "mem_file_rewind")->length = 0;
}

void mem_file_put(ui_file *stream, stream_put_callback callback, void *destination)
{
  mem_file *file = mem_file_of(stream, "mem_file_put");
  if (file->length > 0)
    callback(destination, file->buffer, file->length);
}

// Grows to exactly the size needed, with no spare room.
void mem_file_write(ui_file *stream, const char *bytes, long length)
{
  mem_file *file = mem_file_of(stream, "mem_file_write");
  if (length <= 0)
    return;
  if (!file->buffer) {
    file->buffer = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(length)));
    file->allocated = length;
    std::memcpy(file->buffer, bytes, static_cast<std::size_t>(length));
    file->length = length;
    return;
  }
  long needed = file->length + length;
  if (needed >= file->allocated) {
    file->buffer = static_cast<char *>(realloc_or_die(file->buffer, static_cast<std::size_t>(needed)));
    file->allocated = needed;
  }
  std::memcpy(file->buffer + file->length, bytes, static_cast<std::size_t>(length));
  file->length = needed;
}

} // namespace

ui_file *new_memory_stream()
{
  ui_file *stream = new_null_stream();
  set_stream_data(stream, new mem_file{mem_file_magic, nullptr, 0, 0}, mem_file_delete);
  set_stream_rewind(stream, mem_file_rewind);
  set_stream_put(stream, mem_file_put);
  set_stream_write(stream, mem_file_write);
  return stream;
}

ui_file *open_memory_stream()
{
  return new_memory_stream();
}

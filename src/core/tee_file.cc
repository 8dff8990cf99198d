// The tee stream: every write goes to two streams, first then second.  The
// session log uses it to copy the debugger's output into a file.

#include "core/ui_file.h"

namespace {

// Builds a stream that owns no output itself but forwards flushes, writes and text to two others.
// new_tee_stream stores both streams with a delete flag for each, and every operation gets that
// record back through tee_file_of. Both streams must outlive the tee, since they are held by
// pointer.
const char tee_file_magic[] = "tee_file";

struct tee_file {
  const void *magic;
  ui_file *first;
  ui_file *second;
  int delete_first;
  int delete_second;
};

tee_file *tee_file_of(ui_file *stream, const char *operation)
{
  return static_cast<tee_file *>(ui_file_kind_data(stream, tee_file_magic, operation));
}

void tee_file_delete(ui_file *stream)
{
  tee_file *tee = tee_file_of(stream, "tee_file_delete");
  // The flags decide ownership separately for each side: with 0 and 1, the first stream survives
  // the tee and the second is deleted with it.
  if (tee->delete_first)
    delete_stream(tee->first);
  if (tee->delete_second)
    delete_stream(tee->second);
  delete tee;
}

void tee_file_flush(ui_file *stream)
{
  tee_file *tee = tee_file_of(stream, "tee_file_flush");
  stream_flush(tee->first);
  stream_flush(tee->second);
}

void tee_file_write(ui_file *stream, const char *bytes, long length)
{
  tee_file *tee = tee_file_of(stream, "tee_file_write");
  stream_write(tee->first, bytes, length);
  stream_write(tee->second, bytes, length);
}

void tee_file_fputs(const char *text, ui_file *stream)
{
  tee_file *tee = tee_file_of(stream, "tee_file_fputs");
  stream_fputs(text, tee->first);
  stream_fputs(text, tee->second);
}

// Answers 0 even when one side is a terminal, so a tee does not count as one.
int tee_file_isatty(ui_file *stream)
{
  tee_file_of(stream, "tee_file_isatty");
  return 0;
}

} // namespace

ui_file *new_tee_stream(ui_file *first, int delete_first, ui_file *second, int delete_second)
{
  // The null stream is the base; the setters below replace its operations with the forwarding
  // ones.
  ui_file *stream = new_null_stream();
  set_stream_data(stream, new tee_file{tee_file_magic, first, second, delete_first, delete_second},
                  tee_file_delete);
  set_stream_flush(stream, tee_file_flush);
  set_stream_write(stream, tee_file_write);
  set_stream_fputs(stream, tee_file_fputs);
  set_stream_isatty(stream, tee_file_isatty);
  return stream;
}

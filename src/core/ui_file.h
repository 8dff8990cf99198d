// Output streams: every byte the debugger writes goes through a `ui_file`,
// a heap record holding a table of operations and a kind's private data.
// The base defaults live here with the three general kinds (memory, C
// library FILE, tee) and the standard streams that start-up creates.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct ui_file;

using stream_flush_fn = void (*)(ui_file *stream);
using stream_write_fn = void (*)(ui_file *stream, const char *bytes, long length);
// The text comes first, as with the C library's fputs.
using stream_fputs_fn = void (*)(const char *text, ui_file *stream);
using stream_delete_fn = void (*)(ui_file *stream);
using stream_isatty_fn = int (*)(ui_file *stream);
using stream_rewind_fn = void (*)(ui_file *stream);
// Receives a stream's contents from `put`.
using stream_put_callback = void (*)(void *destination, const char *bytes, long length);
using stream_put_fn = void (*)(ui_file *stream, stream_put_callback callback, void *destination);

struct ui_file {
  // Identifies a live base record; checked by ui_file_data.
  const void *magic;
  stream_flush_fn flush;
  stream_write_fn write;
  stream_fputs_fn fputs;
  // Releases the private data ("delete" in the operation table); the record
  // itself is freed by delete_stream.
  stream_delete_fn delete_data;
  stream_isatty_fn isatty;
  stream_rewind_fn rewind;
  stream_put_fn put;
  // The kind's private record.  Every kind's record starts with a
  // `const void *magic` naming its kind.
  void *data;
};

// Normal output, the only stream the pager pages.
extern ui_file *out_stream;
// Errors and warnings.
extern ui_file *err_stream;
// Debugging traces; initially err_stream.
extern ui_file *log_stream;
// Output of the program being debugged that arrives through the target;
// initially err_stream.
extern ui_file *target_out_stream;

// Wraps standard output and standard error as the standard streams.
void init_standard_streams();

// What stdio streams have written to a terminal: a count of the writes and
// whether the last one ended its line.  The line editor draws its line
// again after output it did not write itself.
struct terminal_output_record {
  unsigned long writes = 0;
  bool at_line_start = true;
};
extern terminal_output_record terminal_output;

// A stream whose operations are the defaults: it swallows everything.
ui_file *new_null_stream();
void delete_stream(ui_file *stream);

// The private data; an internal error when STREAM is no live stream.
void *ui_file_data(ui_file *stream);
// The private data of a stream that must be of the kind whose magic is
// KIND_MAGIC; a mismatch is the internal error "OPERATION: bad magic number".
void *ui_file_kind_data(ui_file *stream, const void *kind_magic, const char *operation);

void stream_flush(ui_file *stream);
int stream_isatty(ui_file *stream);
void stream_rewind(ui_file *stream);
void stream_write(ui_file *stream, const char *bytes, long length);
void stream_fputs(const char *text, ui_file *stream);
void stream_put(ui_file *stream, stream_put_callback callback, void *destination);

void set_stream_flush(ui_file *stream, stream_flush_fn flush);
void set_stream_isatty(ui_file *stream, stream_isatty_fn isatty);
void set_stream_rewind(ui_file *stream, stream_rewind_fn rewind);
void set_stream_put(ui_file *stream, stream_put_fn put);
void set_stream_write(ui_file *stream, stream_write_fn write);
void set_stream_fputs(ui_file *stream, stream_fputs_fn fputs);
void set_stream_data(ui_file *stream, void *data, stream_delete_fn delete_data);

// A write that a stream without its own write turns into one-character
// fputs calls, and the reverse; each does nothing while its partner is
// still the default, so a null stream swallows both.
void default_stream_write(ui_file *stream, const char *bytes, long length);
void default_stream_fputs(const char *text, ui_file *stream);

// Everything `put` hands over, as a fresh NUL-terminated malloc'd text
// (free() it) with its length in *LENGTH; "" when nothing was handed over.
char *stream_to_string(ui_file *stream, long *length);
// The same, owned by a std::string.
std::string stream_to_string(ui_file *stream);

// What stream_to_string collects into.
struct collected_text {
  char *text;
  long length;
};
// A put callback: appends BYTES to the collected_text at DESTINATION,
// keeping it NUL-terminated.
void append_to_collected(void *destination, const char *bytes, long length);

// An empty in-memory stream; rewind empties it again, put hands over what
// it holds.
ui_file *new_memory_stream();
// A stream deleted with its owner.
struct stream_deleter {
  void operator()(ui_file *stream) const { delete_stream(stream); }
};
using owned_stream = std::unique_ptr<ui_file, stream_deleter>;
ui_file *open_memory_stream();

// A stream over FILE; CLOSE_ON_DELETE makes delete_stream fclose it.
ui_file *new_stdio_stream(FILE *file, int close_on_delete);
// A stream over FILE that leaves it open.
ui_file *wrap_stdio_stream(FILE *file);
// fopen(NAME, MODE) as a stream that closes the file; null when fopen fails.
ui_file *open_stdio_stream(const char *name, const char *mode);

// Writes go to FIRST and then SECOND; delete_stream also deletes each
// stream whose flag is set.
ui_file *new_tee_stream(ui_file *first, int delete_first, ui_file *second, int delete_second);

// Output streams: what memory streams collect and hand over, the default
// operations that turn writes into fputs calls and back, the tee's order
// and ownership, FILE streams, and streams of the wrong kind.

#include "core/ui_file.h"

#include "capture_fixture.h"
#include "core/cleanups.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the recording operations saw, as "TAG:text" entries.
std::vector<std::string> seen;

// The stream's data pointer is the tag itself, so an fputs of "x" on a stream tagged "F" is kept
// as "F:x".
void record_fputs(const char *text, ui_file *stream)
{
  seen.push_back(std::string(static_cast<const char *>(stream->data)) + ":" + text);
}

// Takes the text by length, not up to a NUL, since a write hands over raw bytes with no terminator
// promised.
void record_write(ui_file *stream, const char *bytes, long length)
{
  seen.push_back(std::string(static_cast<const char *>(stream->data)) + ":" +
                 std::string(bytes, static_cast<std::size_t>(length)));
}

// Runs as the delete operation installed with the data. It frees nothing, because the tag is a
// string literal; it only leaves a "TAG:deleted" entry whose place shows when the deletion came.
void record_delete(ui_file *stream)
{
  seen.push_back(std::string(static_cast<const char *>(stream->data)) + ":deleted");
}

// A stream that records its fputs calls and its deletion under TAG.
ui_file *new_recording_stream(const char *tag)
{
  ui_file *stream = new_null_stream();
  // The data pointer is not const, hence the cast; the recorders only read through it. The tag
  // must outlive the stream, since record_delete still reads it.
  set_stream_data(stream, const_cast<char *>(tag), record_delete);
  // Only fputs is replaced. The write operation stays the default, which the DefaultOperations
  // test relies on to see writes arrive as fputs calls.
  set_stream_fputs(stream, record_fputs);
  return stream;
}

TEST(MemoryStream, CollectsEverythingWritten)
{
  struct memory_case {
    const char *name;
    std::vector<std::string> writes;
    std::string expected;
  };
  const std::vector<memory_case> cases = {
      {"nothing written", {}, ""},
      {"two writes", {"ab", "cd"}, "abcd"},
      {"empty writes add nothing", {"", "ab", ""}, "ab"},
      {"a NUL byte is kept", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
      {"growth over many writes", std::vector<std::string>(100, "0123456789"),
       [] {
         // Builds the 1000 bytes that a hundred writes of ten must add up to.
         std::string all;
         for (int i = 0; i < 100; i++)
           all += "0123456789";
         return all;
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ui_file *stream = new_memory_stream();
    for (const auto &w : c.writes)
      stream_write(stream, w.data(), static_cast<long>(w.size()));
    // No text has length -1, so a stream_to_string that failed to set the length would fail the
    // comparison below.
    long length = -1;
    char *text = stream_to_string(stream, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, static_cast<long>(c.expected.size()));
    // Built from pointer and length, so that the bytes after an embedded NUL, such as the b in
    // "a\0b", are compared too.
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), c.expected);
    // The terminator lies just past the counted length, so the block holds length + 1 bytes even
    // for an empty stream.
    EXPECT_EQ(text[length], '\0');
    // This form of stream_to_string gives the caller a malloc'd block, which is released apart
    // from the stream.
    std::free(text);
    delete_stream(stream);
  }
}

TEST(MemoryStream, FputsGoesThroughWrite)
{
  ui_file *stream = new_memory_stream();
  stream_fputs("hello, ", stream);
  stream_fputs("world", stream);
  EXPECT_EQ(stream_to_string(stream), "hello, world");
  delete_stream(stream);
}

TEST(MemoryStream, RewindEmptiesAndReusesTheBuffer)
{
  ui_file *stream = open_memory_stream();
  stream_fputs("first text", stream);
  stream_rewind(stream);
  EXPECT_EQ(stream_to_string(stream), "");

  int calls = 0;
  // A lambda without captures converts to a plain function pointer, so the counter has to travel
  // through the user pointer.
  stream_put(
      stream, [](void *count, const char *, long) { ++*static_cast<int *>(count); }, &calls);
  EXPECT_EQ(calls, 0) << "an empty stream hands over nothing";

  stream_fputs("xy", stream);
  EXPECT_EQ(stream_to_string(stream), "xy");
  delete_stream(stream);
}

TEST(NullStream, SwallowsWritesAndFputs)
{
  ui_file *stream = new_null_stream();
  stream_write(stream, "abc", 3);
  stream_fputs("def", stream);
  stream_flush(stream);
  stream_rewind(stream);
  EXPECT_EQ(stream_isatty(stream), 0);
  EXPECT_EQ(stream_to_string(stream), "");
  delete_stream(stream);
}

TEST(DefaultOperations, TranslateBetweenWriteAndFputs)
{
  seen.clear();
  ui_file *fputs_only = new_recording_stream("F");
  stream_write(fputs_only, "xyz", 3);
  stream_write(fputs_only, "a\0b", 3);
  // The default write makes one fputs call per byte. A NUL byte becomes an empty string, hence the
  // bare "F:" between a and b.
  EXPECT_EQ(seen, (std::vector<std::string>{"F:x", "F:y", "F:z", "F:a", "F:", "F:b"}));

  seen.clear();
  ui_file *write_only = new_null_stream();
  set_stream_data(write_only, const_cast<char *>("W"), record_delete);
  set_stream_write(write_only, record_write);
  stream_fputs("whole text", write_only);
  EXPECT_EQ(seen, (std::vector<std::string>{"W:whole text"}));

  // Both deletions add entries to the recorder after the last check; the next test that uses it
  // clears them first.
  delete_stream(fputs_only);
  delete_stream(write_only);
}

TEST(TeeStream, WritesFirstThenSecond)
{
  seen.clear();
  // Both flags are 1, so the tee owns the two recording streams and nothing here deletes them
  // directly.
  ui_file *tee = new_tee_stream(new_recording_stream("1"), 1, new_recording_stream("2"), 1);
  stream_fputs("ab", tee);
  stream_write(tee, "c", 1);
  EXPECT_EQ(stream_isatty(tee), 0);
  delete_stream(tee);
  // Each operation reaches both streams before the next one starts, and deletion keeps the same
  // order.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:ab", "2:ab", "1:c", "2:c", "1:deleted", "2:deleted"}));
}

TEST(TeeStream, DeletesOnlyTheStreamsItOwns)
{
  struct flags_case {
    int delete_first;
    int delete_second;
    std::vector<std::string> deleted;
  };
  const std::vector<flags_case> cases = {
      {0, 0, {}},
      {1, 0, {"1:deleted"}},
      {0, 1, {"2:deleted"}},
      {1, 1, {"1:deleted", "2:deleted"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.delete_first << c.delete_second);
    ui_file *first = new_recording_stream("1");
    ui_file *second = new_recording_stream("2");
    seen.clear();
    // Nothing is written through the tee, so the recorder holds just the deletions that the flags
    // ask for.
    delete_stream(new_tee_stream(first, c.delete_first, second, c.delete_second));
    EXPECT_EQ(seen, c.deleted);
    // A stream the tee does not own is still alive and would leak; one it owns is already gone,
    // and deleting it here would be a second deletion.
    if (!c.delete_first)
      delete_stream(first);
    if (!c.delete_second)
      delete_stream(second);
  }
}

// Reads a FILE back from its start. The file must be open for reading as well as writing, and its
// position is left at the end.
std::string contents_of(FILE *file)
{
  // C requires a flush or a repositioning between writing and reading the same FILE.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // An int keeps EOF apart from a 0xff byte, which a char could not do.
  for (int c; (c = std::fgetc(file)) != EOF;)
    text.push_back(static_cast<char>(c));
  return text;
}

TEST(StdioStream, WritesThroughTheFile)
{
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ui_file *stream = wrap_stdio_stream(file);
  // The length 4 counts the NUL, so with "de" the file holds six bytes.
  stream_write(stream, "ab\0c", 4);
  stream_fputs("de", stream);
  stream_flush(stream);
  EXPECT_EQ(stream_isatty(stream), 0);
  delete_stream(stream);
  // The wrapped file stays open.
  EXPECT_EQ(contents_of(file), std::string("ab\0cde", 6));
  std::fclose(file);
}

TEST(StdioStream, OpenedFileIsClosedOnDelete)
{
  std::string name = testing::TempDir() + "stdio_stream_test.txt";
  ui_file *stream = open_stdio_stream(name.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  stream_fputs("kept\n", stream);
  delete_stream(stream);
  // A second FILE sees only what has left the first one's buffer, so the text is found here only
  // if the deletion flushed it.
  FILE *file = std::fopen(name.c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(contents_of(file), "kept\n") << "delete must close, and so flush, the file";
  std::fclose(file);
  std::remove(name.c_str());

  // The directory in this path does not exist, so the open fails and the result is null instead of
  // a stream.
  EXPECT_EQ(open_stdio_stream((testing::TempDir() + "no-such-dir/x").c_str(), "r"), nullptr);
}

class WrongKindTest : public capture_fixture {};

// A kind operation handed another kind's record, or none, is an internal
// error naming the operation; the session goes on (the questions are
// answered no) and the error is thrown.
TEST_F(WrongKindTest, KindOperationsCheckTheirRecord)
{
  struct wrong_case {
    const char *name;
    void (*operation)(ui_file *memory, ui_file *tee);
    const char *message;
  };
  const std::vector<wrong_case> cases = {
      {"memory write on a tee's record",
       [](ui_file *memory, ui_file *tee) {
         // After the swap each stream keeps its own operations but holds the other's record, which
         // is the mismatch to be caught.
         std::swap(memory->data, tee->data);
         stream_write(memory, "x", 1);
       },
       "mem_file_write: bad magic number"},
      {"memory put on a tee's record",
       [](ui_file *memory, ui_file *tee) {
         std::swap(memory->data, tee->data);
         stream_to_string(memory);
       },
       "mem_file_put: bad magic number"},
      {"tee fputs on a memory record",
       [](ui_file *memory, ui_file *tee) {
         std::swap(memory->data, tee->data);
         stream_fputs("x", tee);
       },
       "tee_file_fputs: bad magic number"},
      {"memory rewind with no record at all",
       [](ui_file *memory, ui_file *) {
         ui_file *null_stream = new_null_stream();
         // The rewind below throws out of the lambda, so a plain delete after it would not be
         // reached; the clean-up deletes the stream instead.
         push_delete_stream_cleanup(null_stream);
         null_stream->rewind = memory->rewind;
         stream_rewind(null_stream);
       },
       "mem_file_rewind: bad magic number"},
      {"a record that is no stream",
       [](ui_file *memory, ui_file *) {
         const void *magic = memory->magic;
         memory->magic = nullptr;
         struct restore {
           ui_file *stream;
           const void *magic;
           // The destructor puts the magic back while the error unwinds, so the deletion at the
           // end of the loop meets an intact stream.
           ~restore() { stream->magic = magic; }
         } restore_magic{memory, magic};
         ui_file_data(memory);
       },
       "ui_file_data: bad magic number"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ui_file *memory = new_memory_stream();
    ui_file *tee = new_tee_stream(new_memory_stream(), 1, new_memory_stream(), 1);
    clear_captured();
    // The operations may leave the two records swapped. Both pointers are put back before
    // deletion, so that each stream's delete operation gets the record it made.
    void *memory_data = memory->data;
    void *tee_data = tee->data;
    int kind = catch_kind([&] { c.operation(memory, tee); });
    memory->data = memory_data;
    tee->data = tee_data;
    EXPECT_EQ(kind, RETURN_ERROR);
    EXPECT_NE(captured_err().find(std::string("internal-error: ") + c.message), std::string::npos)
        << captured_err();
    delete_stream(memory);
    delete_stream(tee);
  }
}

} // namespace

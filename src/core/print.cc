// The print family every other file prints with: formatted, plain,
// single-character and indented output, paged or raw, to a given stream or
// to out_stream; also runs of spaces, host addresses, symbol names and
// tabular columns.

#include "core/pager.h"

#include "core/errors.h"
#include "core/language_id.h"
#include "core/memory.h"
#include "core/ui_file.h"
#include "support/demangle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns what callers want printed into text and sends it down one of two paths: through the pager,
// by write_paged or fputs_paged, or raw, by stream_fputs or stream_write. The variadic functions
// collect their arguments and pass them to the va_list ones, which format the whole text into a
// string before a byte is written. Printing functions without a stream parameter use out_stream.
// Padding for indents and tabular columns comes from the one buffer kept by spaces_string, so its
// result has to be used before the next request.
void vprint_maybe_paged(ui_file *stream, const char *fmt, va_list args, int page_check)
{
  std::string text = format_string_va(fmt, args);
  write_paged(text.c_str(), stream, page_check);
}

void vprint_paged_to(ui_file *stream, const char *fmt, va_list args)
{
  vprint_maybe_paged(stream, fmt, args, 1);
}

void print_paged_to(ui_file *stream, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vprint_paged_to(stream, fmt, args);
  va_end(args);
}

void vprint_raw_to(ui_file *stream, const char *fmt, va_list args)
{
  std::string text = format_string_va(fmt, args);
  stream_fputs(text.c_str(), stream);
}

void print_raw_to(ui_file *stream, const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vprint_raw_to(stream, fmt, args);
  va_end(args);
}

void vprint_paged(const char *fmt, va_list args)
{
  vprint_paged_to(out_stream, fmt, args);
}

void print_paged(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vprint_paged(fmt, args);
  va_end(args);
}

void vprint_raw(const char *fmt, va_list args)
{
  vprint_raw_to(out_stream, fmt, args);
}

void print_raw(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vprint_raw(fmt, args);
  va_end(args);
}

void print_indented_to(int count, ui_file *stream, const char *fmt, ...)
{
  print_spaces_paged_to(count, stream);
  va_list args;
  va_start(args, fmt);
  vprint_paged_to(stream, fmt, args);
  va_end(args);
}

void print_indented(int count, const char *fmt, ...)
{
  print_spaces_paged_to(count, out_stream);
  va_list args;
  va_start(args, fmt);
  vprint_paged_to(out_stream, fmt, args);
  va_end(args);
}

void puts_paged(const char *text)
{
  fputs_paged(text, out_stream);
}

void puts_raw(const char *text)
{
  stream_fputs(text, out_stream);
}

void put_char_paged_to(int c, ui_file *stream)
{
  // fputs_paged takes a terminated string, so a C of 0 becomes an empty text here, while
  // put_char_raw_to passes a length and does write the zero byte.
  const char one[2] = {static_cast<char>(c), '\0'};
  fputs_paged(one, stream);
}

void put_char_raw_to(int c, ui_file *stream)
{
  const char one = static_cast<char>(c);
  stream_write(stream, &one, 1);
}

void put_char_paged(int c)
{
  put_char_paged_to(c, out_stream);
}

void put_char_raw(int c)
{
  put_char_raw_to(c, out_stream);
}

void print_spaces_paged_to(int count, ui_file *stream)
{
  fputs_paged(spaces_string(count), stream);
}

void print_spaces_raw_to(int count, ui_file *stream)
{
  stream_fputs(spaces_string(count), stream);
}

const char *spaces_string(int count)
{
  static char *spaces = nullptr;
  static int length = 0;
  // A negative count would point past the buffer's end.
  if (count < 0)
    count = 0;
  // The null test serves a first call with a count of 0, which does not exceed the initial length
  // but still needs a buffer.
  if (count > length || !spaces) {
    std::free(spaces);
    spaces = static_cast<char *>(alloc_or_die(static_cast<std::size_t>(count) + 1));
    std::memset(spaces, ' ', static_cast<std::size_t>(count));
    spaces[count] = '\0';
    length = count;
  }
  // Points into the tail of the buffer: with length 8 and a count of 3 this is spaces + 5, leaving
  // three spaces and the terminator.
  return spaces + length - count;
}

void print_host_address(const void *pointer, ui_file *stream)
{
  print_paged_to(stream, "0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pointer)));
}

void print_symbol_name_to(ui_file *stream, const char *name, int language, int demangler_options)
{
  if (!name)
    return;
  char *demangled = nullptr;
  if (demangle) {
    if (language == language_cplus)
      demangled = demangle_name(name, demangler_options);
    else if (language == language_java)
      demangled = demangle_name(name, demangler_options | demangle_java);
  }
  // The plain name is printed for other languages, with "demangle" off, and when demangle_name
  // yields null.
  fputs_paged(demangled ? demangled : name, stream);
  std::free(demangled);
}

void puts_filtered_tabular(const char *text, int width, int right_align)
{
  // The column arithmetic is unsigned, so an unlimited width is the
  // largest value and a column of 0 wraps round as intended.
  const unsigned chars_per_line = static_cast<unsigned>(::chars_per_line);
  wyr_assert(chars_per_line > 0);
  if (chars_per_line == static_cast<unsigned>(-1)) {
    fputs_paged(text, out_stream);
    fputs_paged("\n", out_stream);
    return;
  }
  // A width of 0 would divide by zero.
  unsigned column_width = width > 0 ? static_cast<unsigned>(width) : 1u;
  unsigned column = static_cast<unsigned>(column_position);
  // The product is where the next column would end. With width 20 on an 80-character line,
  // position 25 gives 20 * (1 + 2) = 60, which fits; position 45 gives 20 * (2 + 2) = 80 and
  // starts a new line.
  if (column_width * ((column - 1) / column_width + 2) >= chars_per_line)
    fputs_paged("\n", out_stream);
  if (column_width >= chars_per_line)
    column_width = chars_per_line > 1 ? chars_per_line - 1 : 1;
  // Read again because a newline printed above changes the position.
  column = static_cast<unsigned>(column_position);
  // Pads to the next multiple of the width: at position 25 with width 20 this is 20 - 4 - 1 = 15,
  // reaching 40; at position 40 it is 0.
  unsigned spaces = column == 0 ? 0 : column_width - (column - 1) % column_width - 1;
  std::size_t text_length = std::strlen(text);
  // A text wider than its column gets no padding rather than a huge one.
  if (right_align && text_length < column_width)
    spaces += column_width - static_cast<unsigned>(text_length);
  fputs_paged(spaces_string(static_cast<int>(spaces)), out_stream);
  fputs_paged(text, out_stream);
}

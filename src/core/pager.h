// The pager and the print family.  Everything printed for the user on
// out_stream is counted in lines and columns, stopped by a prompt when a
// page is full and, at the wrap points callers mark, moved to a fresh
// indented line instead of being broken by the terminal.  Also the yes/no
// question, characters printed with C escapes, and the pager's settings.
#pragma once

#include "core/setting_registry.h"

#include <cstdarg>
#include <cstdio>
#include <string>

struct ui_file;

// Lines per page and characters per line; -1 is unlimited.  Compared as
// unsigned, so -1 never prompts and never wraps.
extern int screen_height;
extern int chars_per_line;
// Lines written since the last page prompt; characters on the current line.
extern int lines_on_screen;
extern int column_position;
// The text written since the wrap point (chars_per_line + 2 bytes) and
// where its next byte goes.
extern char *held_text;
extern char *held_text_end;
// column_position when the wrap point was marked; 0 when none is active.
extern int break_column;
// Printed at the start of the new line when held text moves; the caller's
// text, not a copy.
extern const char *break_indent;
// The "pagination" setting.
extern int paging_on;
// The print settings "demangle", "asm-demangle" and "sevenbit-strings".
extern int demangle;
extern int asm_demangle;
extern int sevenbit_strings;

// When set (by an interpreter), answers every ask_yes_no in its place.
extern int (*query_override_fn)(const char *fmt, va_list args);

// The pager core: writes TEXT to STREAM, paged when STREAM is out_stream
// and pagination is on.  PAGE_CHECK lets a full page prompt before a line.
void write_paged(const char *text, ui_file *stream, int page_check);
void fputs_paged(const char *text, ui_file *stream);
// Marks a wrap point at the current column after writing out what is held.
// INDENT (kept by reference) starts the new line; null for none.  Callers
// mark one with "" before anything that must appear at once.
void mark_wrap_point(const char *indent);
// Writes out what is held and ends the wrap point without marking a new
// one: what follows is not a continuation of the text before it (a prompt
// came between), so it must not move to a new line with it.
void drop_wrap_point();
// Ends the current line of out_stream unless it is empty.
void start_fresh_line();
void reset_line_counters();
// "---Type <return> to continue, or q <return> to quit---"; "q" quits.
void pager_prompt();
// Sets the height and width from the terminal, then resize_held_text.
void detect_screen_size();
// (Re)allocates held_text for the current width; whatever was held is
// written out first.
void resize_held_text();
// Notifier of the "width" setting.
void on_width_set();

// The print family, with the C library's printf rules.  Paged output goes
// through write_paged; raw output straight to the stream.
void vprint_maybe_paged(ui_file *stream, const char *fmt, va_list args, int page_check)
    __attribute__((format(printf, 2, 0)));
void vprint_paged_to(ui_file *stream, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
void print_paged_to(ui_file *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void vprint_raw_to(ui_file *stream, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
void print_raw_to(ui_file *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void vprint_paged(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
void print_paged(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprint_raw(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
void print_raw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// COUNT spaces, then the text; paged.
void print_indented_to(int count, ui_file *stream, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void print_indented(int count, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void puts_paged(const char *text);
void puts_raw(const char *text);
void put_char_paged(int c);
void put_char_raw(int c);
void put_char_paged_to(int c, ui_file *stream);
void put_char_raw_to(int c, ui_file *stream);
void print_spaces_paged_to(int count, ui_file *stream);
void print_spaces_raw_to(int count, ui_file *stream);
// "0x%lx" of the host pointer.
void print_host_address(const void *pointer, ui_file *stream);
// NAME demangled for LANGUAGE (C++ and Java) when "demangle" is on.
void print_symbol_name_to(ui_file *stream, const char *name, int language, int demangler_options);
// A text of COUNT spaces, valid until the next call; "" for a count below 1.
const char *spaces_string(int count);
// TEXT in the next column of WIDTH characters on out_stream, starting a new
// line when the column would not fit; RIGHT_ALIGN pads before the text.
void puts_filtered_tabular(const char *text, int width, int right_align);

// Writes the annotation NAME (a newline, two bytes 0x1A, NAME, a newline)
// raw to out_stream.
void print_raw_annotation(const char *name);

// Characters with C escapes.  A character is printed as itself when it is
// printable (and 7-bit while "sevenbit-strings" is on), with a backslash
// before a backslash or QUOTE; otherwise as \n-style letters or \ooo.
using escape_fputs_fn = void (*)(const char *text, ui_file *stream);
using escape_printf_fn = void (*)(ui_file *stream, const char *fmt, ...);
void print_char_escaped(int c, escape_fputs_fn fputs_fn, escape_printf_fn printf_fn, ui_file *stream,
                        int quote);
// Appends to TEXT what print_char_escaped prints for C.
void append_char_escaped(std::string *text, int c, int quote);
void print_string_escaped_paged(const char *text, int quote, ui_file *stream);
void print_string_escaped_raw(const char *text, int quote, ui_file *stream);
void print_buffer_escaped_raw(const char *bytes, int count, int quote, ui_file *stream);
// The target character the escape at *CURSOR (just after a backslash)
// stands for, advancing *CURSOR past it; -2 for a line continuation.  An
// escape the target character set cannot represent is an error.
int decode_backslash_escape(const char **cursor);
[[noreturn]] void fail_unknown_control_char(const char *start, const char *end);

// The yes/no question: 1 yes, 0 no.  Answers yes without asking when input
// is not interactive.
int ask_yes_no(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int ask_yes_no_va(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
// The asking loop itself, reading the answers from INPUT.
int ask_yes_no_from(FILE *input, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));

// Writes TEXT to log_stream with every special character escaped, PREFIX at
// the start and SUFFIX at the end of each line.
void print_trace_escaped(const char *prefix, const char *text, const char *suffix);

// The pager's settings as rows for the set/show engine, in registration
// order.
inline constexpr int pager_setting_count = 6;
extern const setting_registration pager_settings[pager_setting_count];
// Sizes the screen, allocates held_text and queues the pager's settings on
// pending_setting_registrations.
void init_pager_settings();

// The xdb-compatibility commands "am" and "sm", for the command tables to
// register (help class "support") when xdb mode is on.
struct pager_command {
  const char *name;
  void (*function)(const char *args, int from_tty);
  const char *help;
};
void xdb_paging_on(const char *args, int from_tty);
void xdb_paging_off(const char *args, int from_tty);
inline constexpr pager_command xdb_paging_commands[] = {
    {"am", xdb_paging_on, "Enable pagination"},
    {"sm", xdb_paging_off, "Disable pagination"},
};

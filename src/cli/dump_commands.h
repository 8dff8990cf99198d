// The pieces of the dump, append and restore commands: argument scanning
// and files whose release is left to the general clean-up chain, the two
// writers and the two workers.
#pragma once

#include "core/format_cells.h"

#include <cstddef>
#include <cstdio>

struct kaz_file;

// TEXT after its leading blanks and tabs; null stays null.
const char *skip_blanks(const char *text);
// The next blank-delimited word at *CURSOR (which moves past it and the
// blanks after it), tilde-expanded, or a copy of DEFAULT_NAME when no text
// is left ("Missing filename." without a default).  Freed by the clean-ups.
char *scan_filename_with_cleanup(const char **cursor, const char *default_name);
// The next word, or a copy of DEFAULT_TEXT (null without one) when no text
// is left.  Freed by the clean-ups.
char *scan_expression_with_cleanup(const char **cursor, const char *default_text);
// Open files closed by the clean-ups; a failure is an error naming PATH.
std::FILE *fopen_with_cleanup(const char *path, const char *mode);
kaz_file *kaz_openr_with_cleanup(const char *path, const char *target);
kaz_file *kaz_openw_with_cleanup(const char *path, const char *target, const char *mode);
// COUNT bytes to a raw file opened with MODE; any failure, even one seen
// only when the file is closed, is the system's error for PATH.
void dump_binary_file(const char *path, const char *mode, const unsigned char *bytes,
                      std::size_t count);
// COUNT bytes in the section ".newsec" at ADDRESS of a new TARGET file.
void dump_kaz_file(const char *path, const char *mode, const char *target, core_addr address,
                   const unsigned char *bytes, std::size_t count);
// "FILE START STOP" and "FILE EXPRESSION" written with MODE in FORMAT (the
// library's name of an object format; null or "binary" for raw bytes).
void dump_memory_to_file(const char *args, const char *mode, const char *format);
void dump_value_to_file(const char *args, const char *mode, const char *format);
void add_dump_command(const char *name, void (*worker)(const char *, const char *, const char *),
                      const char *doc);
void restore_command(const char *args, int from_tty);

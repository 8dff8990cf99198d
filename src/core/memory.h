// Checked memory and the small string helpers nearly every file uses:
// allocation that never returns null for a non-zero request (running out of
// memory is an internal error once init_allocator has run), an allocating
// printf, a whole-buffer read and counted copies.  It also gathers the
// name, number, file-name and CRC helpers so one include gives all of them.
#pragma once

#include "core/file_names.h"
#include "core/format_cells.h"
#include "core/names.h"
#include "support/checked_memory.h"
#include "support/crc32.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// Installs the internal-error report of running out of memory as the
// checked allocator's (support/checked_memory.h); start-up calls it before
// the first allocation.
void init_allocator();

// Formats into a fresh malloc'd text stored through OUT; returns its length.
int format_alloc(char **out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int format_alloc_va(char **out, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
// The same, owned by a std::string.
std::string format_string(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format_string_va(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Reads until COUNT bytes are in or the file ends: COUNT, the number read
// before the end, or the negative result of a failing read.  Reads broken
// by a signal are repeated.
long read_all_bytes(int fd, void *buffer, std::size_t count);

// Checked memory and the small string helpers nearly every file uses:
// allocation that never returns null for a non-zero request (running out of
// memory is an internal error), an allocating printf, a whole-buffer read
// and counted copies.  It also gathers the name, number, file-name and CRC
// helpers so one include gives all of them.
#pragma once

#include "core/crc32.h"
#include "core/file_names.h"
#include "core/format_cells.h"
#include "core/names.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// A handle of a mapped heap.  The system never uses one: every caller
// passes null and the C library's heap serves every request.
using memory_domain = void *;

void *domain_malloc(memory_domain domain, std::size_t size);
// A null pointer is domain_malloc.
void *domain_realloc(memory_domain domain, void *ptr, std::size_t size);
void *domain_calloc(memory_domain domain, std::size_t count, std::size_t size);
void domain_free(memory_domain domain, void *ptr);

// Null for size 0; otherwise never null.
void *domain_alloc_or_die(memory_domain domain, std::size_t size);
// Size 0 frees PTR and gives null; a null PTR allocates.
void *domain_realloc_or_die(memory_domain domain, void *ptr, std::size_t size);
// Null when COUNT or SIZE is 0; a product that overflows is exhaustion.
void *domain_calloc_or_die(memory_domain domain, std::size_t count, std::size_t size);
void domain_free_if_set(memory_domain domain, void *ptr);

// The allocator and release of the whole system (free with std::free or
// free_if_set).
void *alloc_or_die(std::size_t size);
void *realloc_or_die(void *ptr, std::size_t size);
void *calloc_or_die(std::size_t count, std::size_t size);
void free_if_set(void *ptr);

// The internal error for a failed allocation of SIZE bytes (size 0 or less:
// of an unknown size).
[[noreturn]] void report_memory_exhausted(long size);
// Start-up calls it before the first allocation; there is nothing to set up.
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

// Fresh NUL-terminated copies (malloc'd).
char *copy_counted_string(const char *bytes, std::size_t count);
char *domain_copy_counted_string(memory_domain domain, const char *bytes, std::size_t count);
char *domain_copy_string(memory_domain domain, const char *text);

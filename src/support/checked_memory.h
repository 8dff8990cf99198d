// Checked allocation: requests that never give null for a non-zero size.
// Running out of memory is reported through memory_exhausted_reporter,
// which the debugger's core sets to its internal-error report at start-up
// (init_allocator); until then, and in programs without the core, the
// message goes to standard error and the process aborts.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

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

// The report of a failed allocation of SIZE bytes (size 0 or less: of an
// unknown size); it does not return.
[[noreturn]] void report_memory_exhausted(long size);
// What report_memory_exhausted calls; it must not return.  Null: the
// message on standard error, then abort.
extern void (*memory_exhausted_reporter)(long size);

// Fresh NUL-terminated copies (malloc'd).
char *copy_counted_string(const char *bytes, std::size_t count);
char *domain_copy_counted_string(memory_domain domain, const char *bytes, std::size_t count);
char *domain_copy_string(memory_domain domain, const char *text);

// Owns a block from the allocators above (or malloc): freed with free.
struct free_deleter {
  void operator()(void *block) const { std::free(block); }
};
template <typename T> using unique_malloc_ptr = std::unique_ptr<T, free_deleter>;

// The open-file record: making and deleting it with its pool and section
// index, opening a file by path, descriptor or stream, for writing, empty
// or in memory, and closing it, which writes a file being built and marks a
// written executable executable.

#include "objfile-lib/kaz_arch.h"
#include "objfile-lib/kaz_archive.h"
#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_tables.h"
#include "objfile-lib/kaz_target.h"
#include "support/block_pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned kaz_file_counter = 0;

// The section index the record owns, or null with kaz_err_no_memory.
static kaz_hash_table *new_section_index(std::uint32_t size)
{
  auto *table = new (std::nothrow) kaz_hash_table{};
  if (table == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return nullptr;
  }
  if (!kaz_hash_setup_sized(table, kaz_section_entry_new, size)) {
    delete table;
    return nullptr;
  }
  return table;
}

static void delete_section_index(kaz_hash_table *table)
{
  if (table == nullptr)
    return;
  kaz_hash_release(table);
  delete table;
}

kaz_file *kaz_new_file_record()
{
  auto *file = new (std::nothrow) kaz_file{};
  if (file == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return nullptr;
  }
  file->file_id = kaz_file_counter++;
  file->file_pool = block_pool_create();
  if (file->file_pool == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    delete file;
    return nullptr;
  }
  file->section_index = new_section_index(kaz_section_index_size);
  if (file->section_index == nullptr) {
    block_pool_destroy(file->file_pool);
    delete file;
    return nullptr;
  }
  file->arch_record = &kaz_unknown_arch;
  file->open_direction = kaz_direction_none;
  file->file_format = kaz_format_unknown;
  file->section_list_tail = &file->section_list;
  return file;
}

kaz_file *kaz_new_member_record(kaz_file *archive)
{
  kaz_file *member = kaz_new_file_record();
  if (member == nullptr)
    return nullptr;
  member->parent_archive = archive;
  member->open_direction = kaz_direction_read;
  member->file_vector = archive->file_vector;
  member->vector_defaulted = archive->vector_defaulted;
  return member;
}

void kaz_delete_file_record(kaz_file *file)
{
  delete_section_index(file->section_index);
  if (file->memory_stream != nullptr) {
    std::free(file->memory_stream->buffer);
    delete file->memory_stream;
  }
  block_pool_destroy(file->file_pool);
  delete file;
}

// A record for PATH with the vector TARGET names, or null.
static kaz_file *new_named_record(const char *path, const char *target, kaz_direction direction)
{
  kaz_file *file = kaz_new_file_record();
  if (file == nullptr)
    return nullptr;
  if (kaz_choose_target(target, file) == nullptr) {
    kaz_delete_file_record(file);
    return nullptr;
  }
  file->open_direction = direction;
  file->file_name = path;
  return file;
}

static kaz_file *open_by_path(const char *path, const char *target, kaz_direction direction)
{
  kaz_file *file = new_named_record(path, target, direction);
  if (file == nullptr)
    return nullptr;
  if (kaz_open_file_stream(file) == nullptr) {
    int errnum = errno;
    kaz_record_error(kaz_err_system);
    kaz_delete_file_record(file);
    // The caller reads the reason through kaz_error_text.
    errno = errnum;
    return nullptr;
  }
  return file;
}

kaz_file *kaz_open_for_reading(const char *path, const char *target)
{
  return open_by_path(path, target, kaz_direction_read);
}

kaz_file *kaz_openw(const char *path, const char *target)
{
  return open_by_path(path, target, kaz_direction_write);
}

kaz_file *kaz_fdopenr(const char *path, const char *target, int descriptor)
{
  // A failing descriptor query is a system error; the code stays behind
  // even when the open succeeds.
  kaz_record_error(kaz_err_system);
  int status_flags = fcntl(descriptor, F_GETFL);
  if (status_flags == -1)
    return nullptr;

  const char *mode = "rb";
  kaz_direction direction = kaz_direction_read;
  switch (status_flags & O_ACCMODE) {
  case O_WRONLY:
    // The C library refuses an update mode on a write-only descriptor; "wb"
    // on a descriptor truncates nothing.
    mode = "wb";
    direction = kaz_direction_write;
    break;
  case O_RDWR:
    mode = "r+b";
    direction = kaz_direction_read_write;
    break;
  default:
    break;
  }
  kaz_file *file = new_named_record(path, target, direction);
  if (file == nullptr)
    return nullptr;
  file->file_stream = fdopen(descriptor, mode);
  if (file->file_stream == nullptr) {
    kaz_delete_file_record(file);
    return nullptr;
  }
  // Not in_stream_cache: the cache must never close the caller's descriptor.
  if (!kaz_cache_add(file)) {
    std::fclose(file->file_stream);
    kaz_delete_file_record(file);
    return nullptr;
  }
  file->was_opened = true;
  return file;
}

kaz_file *kaz_open_stream(const char *path, const char *target, std::FILE *stream)
{
  kaz_file *file = new_named_record(path, target, kaz_direction_read);
  if (file == nullptr)
    return nullptr;
  file->file_stream = stream;
  if (!kaz_cache_add(file)) {
    kaz_delete_file_record(file);
    return nullptr;
  }
  return file;
}

// Adds execute permission for everybody the file-creation mask allows.  It
// works on the open descriptor, before the stream is released, so the path
// cannot be swapped for another file in between.
static void make_executable(kaz_file *file)
{
  int fd = -1;
  bool own_fd = false;
  if (file->file_stream != nullptr) {
    fd = fileno(file->file_stream);
  } else if (file->file_name != nullptr) {
    fd = open(file->file_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    own_fd = true;
  }
  if (fd < 0)
    return;
  struct stat status;
  if (fstat(fd, &status) == 0) {
    mode_t mask = umask(0);
    umask(mask);
    // A failure here is not reported: the close still succeeds.
    (void)fchmod(fd, (status.st_mode & 0777) | (0111 & ~mask));
  }
  if (own_fd)
    close(fd);
}

// Releases the stream, marks a written executable and frees the record.
// An archive's members go first; a member leaves its archive's cache.
static bool release_and_delete(kaz_file *file)
{
  if (file->parent_archive != nullptr)
    kaz_member_cache_forget(file->parent_archive, file);
  kaz_archive_close_members(file);
  if (file->open_direction == kaz_direction_write && (file->file_flags & FILE_EXECUTABLE) != 0
      && (file->file_flags & FILE_IN_MEMORY) == 0)
    make_executable(file);
  bool ok = kaz_cache_release(file);
  kaz_delete_file_record(file);
  return ok;
}

// The format's writer for the file's contents, then its clean-up.
static bool write_contents(kaz_file *file)
{
  if (file->file_format > kaz_format_core) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  return file->file_vector->contents_writer[file->file_format](file);
}

bool kaz_close_file(kaz_file *file)
{
  if ((file->open_direction == kaz_direction_write
       || file->open_direction == kaz_direction_read_write)
      && !write_contents(file))
    return false;
  if (!file->file_vector->on_close(file))
    return false;
  return release_and_delete(file);
}

bool kaz_close_file_only(kaz_file *file)
{
  return release_and_delete(file);
}

kaz_file *kaz_new_empty_file(const char *name, const kaz_file *templ)
{
  kaz_file *file = kaz_new_file_record();
  if (file == nullptr)
    return nullptr;
  file->file_name = name;
  if (templ != nullptr)
    file->file_vector = templ->file_vector;
  else if (kaz_default_vectors[0] != nullptr)
    file->file_vector = kaz_default_vectors[0];
  else
    file->file_vector = kaz_target_list[0];
  file->open_direction = kaz_direction_none;
  kaz_assign_format(file, kaz_format_object);
  return file;
}

bool kaz_make_memory_writable(kaz_file *file)
{
  if (file->open_direction != kaz_direction_none) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  auto *memory = new (std::nothrow) kaz_memory_stream{};
  if (memory == nullptr) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  file->memory_stream = memory;
  file->file_flags |= FILE_IN_MEMORY;
  file->open_direction = kaz_direction_write;
  file->file_position = 0;
  return true;
}

bool kaz_make_memory_readable(kaz_file *file)
{
  if (file->open_direction != kaz_direction_write || (file->file_flags & FILE_IN_MEMORY) == 0) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (!write_contents(file) || !file->file_vector->on_close(file))
    return false;

  // Read back as a fresh file: the vector, name, contents and pool stay.
  file->arch_record = &kaz_unknown_arch;
  file->file_position = 0;
  file->file_format = kaz_format_unknown;
  file->parent_archive = nullptr;
  file->member_offset = 0;
  file->was_opened = false;
  file->output_started = false;
  file->file_user_data = nullptr;
  file->format_data = nullptr;
  file->in_stream_cache = false;
  file->file_flags = FILE_IN_MEMORY;
  file->mtime_known = false;
  file->vector_defaulted = true;
  file->open_direction = kaz_direction_read;
  file->symbol_count = 0;
  file->output_symbols = nullptr;
  kaz_reset_section_list(file);
  kaz_recognize_format(file, kaz_format_object);
  return true;
}

void *kaz_pool_alloc(kaz_file *file, std::size_t size)
{
  if (size == 0)
    size = 8;
  if (size > SIZE_MAX - 7) {
    kaz_record_error(kaz_err_no_memory);
    return nullptr;
  }
  size = (size + 7) & ~std::size_t{7};
  void *block = block_pool_alloc(file->file_pool, size);
  if (block == nullptr)
    kaz_record_error(kaz_err_no_memory);
  return block;
}

void *kaz_pool_zalloc(kaz_file *file, std::size_t size)
{
  void *block = kaz_pool_alloc(file, size);
  if (block != nullptr)
    std::memset(block, 0, size);
  return block;
}

void kaz_pool_release(kaz_file *file, void *object)
{
  block_pool_release_to(file->file_pool, object);
}

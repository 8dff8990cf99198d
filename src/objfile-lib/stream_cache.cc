// The stream cache: at most kaz_cache_limit streams are open at once, in a
// ring ordered by use.  A stream the cache opened by path may be closed to
// make room and is reopened and repositioned on its next use; streams the
// caller handed in stay open but still count towards the limit.

#include "objfile-lib/kaz_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

kaz_file *kaz_cache_head = nullptr;
unsigned kaz_cache_count = 0;

static void ring_unlink(kaz_file *file)
{
  file->ring_prev->ring_next = file->ring_next;
  file->ring_next->ring_prev = file->ring_prev;
}

// Puts FILE between the least recently used record and the head, and makes
// it the head.
static void ring_insert_as_head(kaz_file *file)
{
  if (kaz_cache_head == nullptr) {
    file->ring_next = file;
    file->ring_prev = file;
  } else {
    file->ring_next = kaz_cache_head;
    file->ring_prev = kaz_cache_head->ring_prev;
    file->ring_prev->ring_next = file;
    kaz_cache_head->ring_prev = file;
  }
  kaz_cache_head = file;
}

bool kaz_cache_evict()
{
  if (kaz_cache_head == nullptr)
    return true;
  kaz_file *victim = kaz_cache_head->ring_prev;
  while (!victim->in_stream_cache) {
    if (victim == kaz_cache_head)
      return true;
    victim = victim->ring_prev;
  }
  victim->file_position = std::ftell(victim->file_stream);
  return kaz_cache_drop(victim);
}

bool kaz_cache_drop(kaz_file *file)
{
  bool ok = true;
  if (std::fclose(file->file_stream) != 0) {
    kaz_record_error(kaz_err_system);
    ok = false;
  }
  if (file == kaz_cache_head)
    kaz_cache_head = file->ring_next == file ? nullptr : file->ring_next;
  ring_unlink(file);
  file->ring_next = nullptr;
  file->ring_prev = nullptr;
  file->file_stream = nullptr;
  --kaz_cache_count;
  return ok;
}

bool kaz_cache_add(kaz_file *file)
{
  if (file->file_stream == nullptr) {
    kaz_report_assertion("cache", __LINE__);
    return false;
  }
  if (kaz_cache_count >= kaz_cache_limit && !kaz_cache_evict())
    return false;
  ring_insert_as_head(file);
  ++kaz_cache_count;
  return true;
}

bool kaz_cache_release(kaz_file *file)
{
  if ((file->file_flags & FILE_IN_MEMORY) != 0 || file->file_stream == nullptr)
    return true;
  return kaz_cache_drop(file);
}

// A fresh output file.  A non-empty file of the name, or a link, is
// removed and the new file made exclusively, so a link planted in between
// is never followed; anything else that exists (an empty file, a device)
// is opened as it is.
static std::FILE *create_output_stream(const char *path)
{
  struct stat status;
  bool exists = lstat(path, &status) == 0;
  bool replace = exists
                 && (S_ISLNK(status.st_mode) || (S_ISREG(status.st_mode) && status.st_size != 0));
  int fd = -1;
  if (exists && !replace) {
    fd = open(path, O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  } else {
    if (replace && unlink(path) != 0)
      return nullptr;
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0)
    return nullptr;
  std::FILE *stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

std::FILE *kaz_open_file_stream(kaz_file *file)
{
  file->in_stream_cache = true;
  if (kaz_cache_count >= kaz_cache_limit && !kaz_cache_evict())
    return nullptr;

  std::FILE *stream = nullptr;
  switch (file->open_direction) {
  case kaz_direction_none:
  case kaz_direction_read:
    stream = std::fopen(file->file_name, "rb");
    break;
  case kaz_direction_write:
  case kaz_direction_read_write:
    if (file->was_opened) {
      // Reopening after an eviction: keep what was written.
      stream = std::fopen(file->file_name, "r+b");
      if (stream == nullptr)
        stream = create_output_stream(file->file_name);
    } else {
      stream = create_output_stream(file->file_name);
      file->was_opened = true;
    }
    break;
  }
  if (stream == nullptr)
    return nullptr;
  file->file_stream = stream;
  if (!kaz_cache_add(file)) {
    std::fclose(stream);
    file->file_stream = nullptr;
    return nullptr;
  }
  return stream;
}

std::FILE *kaz_cache_lookup_worker(kaz_file *file)
{
  if ((file->file_flags & FILE_IN_MEMORY) != 0)
    kaz_internal_abort("cache", __LINE__, "kaz_cache_lookup_worker");
  // Members share their archive's stream.
  while (file->parent_archive != nullptr)
    file = file->parent_archive;

  if (file->file_stream != nullptr) {
    if (file != kaz_cache_head) {
      ring_unlink(file);
      ring_insert_as_head(file);
    }
    return file->file_stream;
  }
  if (kaz_open_file_stream(file) == nullptr)
    return nullptr;
  if (std::fseek(file->file_stream, file->file_position, SEEK_SET) != 0)
    return nullptr;
  return file->file_stream;
}

std::FILE *kaz_cache_lookup(kaz_file *file)
{
  if (file == kaz_cache_head)
    return file->file_stream;
  return kaz_cache_lookup_worker(file);
}

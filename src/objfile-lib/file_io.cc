// Byte I/O on a kaz_file: reads, writes, seeks and position queries relative
// to an archive member's start, status, size and modification time.  An
// in-memory file is served from its growable buffer; every other file from
// its stream, found (and if need be reopened) through the stream cache.

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>

// The routines below test this before asking the stream cache, since an in-memory file keeps its
// bytes in memory_stream.
static bool in_memory(const kaz_file *file)
{
  return (file->file_flags & FILE_IN_MEMORY) != 0;
}

// Makes the memory stream NEW_SIZE bytes long.  The bytes between the old
// and the new size read as zeros.  When memory runs out the contents are
// left as they were.
static bool grow_memory(kaz_memory_stream *memory, std::size_t new_size)
{
  // The capacity is not stored but recomputed from the size, so a buffer must always be allocated
  // with exactly kaz_memory_capacity(size) bytes. Growth within the same capacity needs no
  // reallocation.
  std::size_t old_capacity = kaz_memory_capacity(memory->size);
  std::size_t new_capacity = kaz_memory_capacity(new_size);
  // A capacity below the requested size means the rounding up overflowed.
  if (new_capacity < new_size) {
    kaz_record_error(kaz_err_no_memory);
    return false;
  }
  if (new_capacity > old_capacity) {
    auto *buffer = static_cast<unsigned char *>(kaz_realloc(memory->buffer, new_capacity));
    if (buffer == nullptr)
      return false;
    memory->buffer = buffer;
  }
  // new_size must not be below the current size, or this subtraction would wrap. Both callers
  // check that first.
  std::memset(memory->buffer + memory->size, 0, new_size - memory->size);
  memory->size = new_size;
  return true;
}

std::size_t kaz_fread(void *buffer, std::size_t size, std::size_t count, std::FILE *stream)
{
  if (size == 0 || count == 0)
    return 0;
  return std::fread(buffer, size, count, stream);
}

// Returns the number of bytes read and moves the position by that many. A short read still
// delivers what there was and records an error, so callers compare the result with count.
std::size_t kaz_read_bytes(void *buffer, std::size_t count, kaz_file *file)
{
  if (in_memory(file)) {
    kaz_memory_stream *memory = file->memory_stream;
    auto position = static_cast<std::size_t>(file->file_position);
    // A position at or past the end gives 0 available bytes instead of a wrapped difference. With
    // size 10 and position 8, a request for 5 copies 2 and leaves the position at 10.
    std::size_t available = position < memory->size ? memory->size - position : 0;
    if (count > available) {
      kaz_record_error(kaz_err_truncated);
      count = available;
    }
    if (count != 0)
      std::memcpy(buffer, memory->buffer + position, count);
    file->file_position += static_cast<long>(count);
    return count;
  }

  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return 0;
  }
  std::size_t got = kaz_fread(buffer, 1, count, stream);
  file->file_position += static_cast<long>(got);
  // Fewer bytes than asked is a system error if the stream reports one, otherwise the file simply
  // ended.
  if (got < count)
    kaz_record_error(std::ferror(stream) ? kaz_err_system : kaz_err_truncated);
  return got;
}

std::size_t kaz_write_bytes(const void *buffer, std::size_t count, kaz_file *file)
{
  if (in_memory(file)) {
    kaz_memory_stream *memory = file->memory_stream;
    auto position = static_cast<std::size_t>(file->file_position);
    // Checked before the addition below, which could otherwise wrap to a small size and let the
    // copy run past the buffer.
    if (count > SIZE_MAX - position) {
      kaz_record_error(kaz_err_no_memory);
      return 0;
    }
    // Writing 5 bytes at position 8 of a 10-byte buffer grows it to 13. If growth fails nothing is
    // written and the position stays.
    if (position + count > memory->size && !grow_memory(memory, position + count))
      return 0;
    if (count != 0)
      std::memcpy(memory->buffer + position, buffer, count);
    file->file_position += static_cast<long>(count);
    return count;
  }

  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return 0;
  }
  std::size_t put = count == 0 ? 0 : std::fwrite(buffer, 1, count, stream);
  file->file_position += static_cast<long>(put);
  if (put < count) {
    errno = ENOSPC;
    kaz_record_error(kaz_err_system);
  }
  return put;
}

// Asks the stream rather than trusting file_position, and refreshes that field with the answer.
// kaz_seek_to uses this to resynchronize after a failed seek.
long kaz_tell_position(kaz_file *file)
{
  if (in_memory(file))
    return file->file_position;
  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return -1;
  }
  long position = std::ftell(stream);
  if (position < 0) {
    kaz_record_error(kaz_err_system);
    return -1;
  }
  // The stream counts from the start of the archive: offset 1068 in a member that begins at 1000
  // is reported as 68.
  if (file->parent_archive != nullptr)
    position -= file->member_offset;
  file->file_position = position;
  return position;
}

int kaz_flush_stream(kaz_file *file)
{
  if (in_memory(file))
    return 0;
  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return EOF;
  }
  return std::fflush(stream);
}

int kaz_stat(kaz_file *file, struct stat *status)
{
  // There is no descriptor to query in memory, so callers must not ask; this aborts instead of
  // returning an error.
  if (in_memory(file))
    kaz_internal_abort("kazio", __LINE__, "kaz_stat");
  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return -1;
  }
  int result = fstat(fileno(stream), status);
  if (result < 0)
    kaz_record_error(kaz_err_system);
  return result;
}

// In memory: a writable file grows to the new position; any other is held
// at its end.
static int seek_in_memory(kaz_file *file, long position, int whence)
{
  long target = position;
  // An overflowing relative seek is turned into a negative target, so the check below rejects both
  // alike and leaves the position unchanged.
  if (whence != 0 && __builtin_add_overflow(file->file_position, position, &target))
    target = -1;
  if (target < 0) {
    kaz_record_error(kaz_err_truncated);
    return -1;
  }
  kaz_memory_stream *memory = file->memory_stream;
  auto wanted = static_cast<std::size_t>(target);
  if (wanted > memory->size) {
    if (file->open_direction == kaz_direction_write
        || file->open_direction == kaz_direction_read_write) {
      if (!grow_memory(memory, wanted))
        return -1;
    } else {
      // The position moves to the end even though the seek fails, so a read that follows finds no
      // bytes.
      file->file_position = static_cast<long>(memory->size);
      kaz_record_error(kaz_err_truncated);
      return -1;
    }
  }
  file->file_position = target;
  return 0;
}

int kaz_seek_to(kaz_file *file, long position, int whence)
{
  // Only 0 (from the start) and 1 (from the current position) are supported; there is no seek
  // relative to the end.
  if (whence != 0 && whence != 1)
    kaz_report_assertion("kazio", __LINE__);
  if (whence == 1 && position == 0)
    return 0;
  if (in_memory(file))
    return seek_in_memory(file, position, whence);

  bool member = file->parent_archive != nullptr;
  // A plain file already at the wanted position skips the stream lookup. Archives and their
  // members always go on to fseek.
  if (!member && file->file_format != kaz_format_archive && whence == 0
      && position == file->file_position)
    return 0;

  std::FILE *stream = kaz_cache_lookup(file);
  if (stream == nullptr) {
    kaz_record_error(kaz_err_system);
    return -1;
  }
  long offset = position;
  // Only absolute positions need the member's start added, so 68 in a member at 1000 seeks to
  // 1068. A relative move is the same distance in either view.
  if (whence == 0 && member)
    offset += file->member_offset;
  int result = std::fseek(stream, offset, whence == 0 ? SEEK_SET : SEEK_CUR);
  if (result != 0) {
    // errno is saved because kaz_tell_position may change it. The error recorded afterwards also
    // replaces one which that call may have recorded.
    int saved = errno;
    kaz_tell_position(file);
    // EINVAL means the position itself was unacceptable, such as one before the start, so it
    // counts as truncation and not as a system failure.
    if (saved == EINVAL) {
      kaz_record_error(kaz_err_truncated);
    } else {
      errno = saved;
      kaz_record_error(kaz_err_system);
    }
    return result;
  }
  if (whence == 0)
    file->file_position = position;
  else
    file->file_position += position;
  return result;
}

std::time_t kaz_modification_time(kaz_file *file)
{
  // A time marked as known takes precedence, for in-memory files too. Otherwise 0 stands for "not
  // available", and no error is recorded here for it.
  if (file->mtime_known)
    return file->mod_time;
  if (in_memory(file))
    return 0;
  std::FILE *stream = kaz_cache_lookup(file);
  struct stat status;
  if (stream == nullptr || fstat(fileno(stream), &status) != 0)
    return 0;
  file->mod_time = status.st_mtime;
  return file->mod_time;
}

// A result of 0 can mean an empty file or a failed query; this function records no error to tell
// them apart.
long kaz_file_size(kaz_file *file)
{
  if (in_memory(file))
    return static_cast<long>(file->memory_stream->size);
  std::FILE *stream = kaz_cache_lookup(file);
  struct stat status;
  if (stream == nullptr || fstat(fileno(stream), &status) != 0)
    return 0;
  return static_cast<long>(status.st_size);
}

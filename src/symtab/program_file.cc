// Finding, opening and recognising a program file, for the exec-file step
// and the symbol-file step alike, and the file the exec step opened lent to
// the symbol step that loads the same name next, so that a program named
// once is searched for, opened and recognised once.

#include "symtab/symtab.h"

#include "core/errors.h"
#include "lineedit/lineedit.h"
#include "objfile-lib/kaz.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The exec step's file.  While it is lent, an objfile reads it too, and
// whichever of the two lets go last closes it.
struct kept_program_file {
  std::string name;  // as the command gave it, until the file is lent
  kaz_file *file = nullptr;
  bool writable = false;
  bool lent = false;
};
kept_program_file kept;

}  // namespace

int open_program_on_path(const char *name, int mode, std::string *full_name)
{
  const char *path = std::getenv("PATH");
  int fd = open_on_search_path(path, 1, name, mode, 0, full_name);
  if (fd < 0) {
    std::string with_exe = std::string(name) + ".exe";
    fd = open_on_search_path(path, 1, with_exe.c_str(), mode, 0, full_name);
  }
  return fd;
}

kaz_file *open_program_file(const char *name, const program_file_request &request)
{
  std::string expanded = tilde_expand_text(name);
  std::string full_name;
  int fd = open_program_on_path(expanded.c_str(), request.mode, &full_name);
  if (fd < 0)
    error_with_errno(expanded.c_str());

  kaz_file *file = kaz_fdopenr(full_name.c_str(), request.target, fd);
  if (!file) {
    close(fd);
    report_error(request.cannot_open, full_name.c_str(), kaz_error_text(kaz_last_error()));
  }
  // The library keeps the caller's name; a copy in the file's own pool
  // lives exactly as long as the file.
  auto *kept_name = static_cast<char *>(kaz_pool_alloc(file, full_name.size() + 1));
  std::memcpy(kept_name, full_name.c_str(), full_name.size() + 1);
  file->file_name = kept_name;
  file->in_stream_cache = request.mode == O_RDONLY;
  if (!kaz_recognize_format(file, kaz_format_object)) {
    std::string text = kaz_error_text(kaz_last_error());
    kaz_close_file(file);
    report_error(request.not_object, full_name.c_str(), text.c_str());
  }
  return file;
}

bool keep_program_file(const char *name, kaz_file *file, bool writable)
{
  bool closed = true;
  if (kept.file && !kept.lent)
    closed = kaz_close_file(kept.file);
  kept = {};
  if (file)
    kept = {name, file, writable, false};
  return closed;
}

kaz_file *lend_program_file(const char *name)
{
  if (!kept.file || kept.writable || kept.lent || kept.name != name)
    return nullptr;
  kept.lent = true;
  kept.name.clear();
  return kept.file;
}

kaz_file *kept_program_file()
{
  return kept.file;
}

bool release_symbol_file(kaz_file *file)
{
  if (file == kept.file && kept.lent) {
    kept.lent = false;
    return true;
  }
  return kaz_close_file(file);
}

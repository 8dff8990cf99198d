// The guard a format recogniser runs under: it saves the parts of the file
// a reader replaces (format data, flags, architecture, sections, entry
// address, symbol count) and puts them back, with the pool memory taken
// since a marker, unless the attempt is kept.  So a file that a format
// refuses is left exactly as it was found.
#pragma once

#include "objfile-lib/kaz_file.h"

struct kaz_target_vector;

class kaz_recognition_attempt {
public:
  explicit kaz_recognition_attempt(kaz_file *file)
      : file_(file), entry_address_(file->entry_address), symbol_count_(file->symbol_count)
  {
  }
  kaz_recognition_attempt(const kaz_recognition_attempt &) = delete;
  kaz_recognition_attempt &operator=(const kaz_recognition_attempt &) = delete;
  ~kaz_recognition_attempt() { undo(); }

  // Saves the file's state and clears it for the reader; false, with the
  // error recorded, when that fails.
  bool start()
  {
    if (!kaz_save_state(file_, &saved_))
      return false;
    active_ = true;
    return true;
  }
  // Pool memory from MARKER on is given back when the attempt is undone.
  void release_from(void *marker) { saved_.marker = marker; }
  // The file is not of the format.
  const kaz_target_vector *reject()
  {
    kaz_record_error(kaz_err_wrong_format);
    return fail();
  }
  // Keeps whatever error the failing call recorded.
  const kaz_target_vector *fail()
  {
    undo();
    return nullptr;
  }
  void keep()
  {
    if (active_)
      kaz_drop_saved_state(file_, &saved_);
    active_ = false;
  }

private:
  kaz_file *file_;
  kaz_saved_state saved_{};
  kaz_vma entry_address_;
  unsigned symbol_count_;
  bool active_ = false;

  void undo()
  {
    if (!active_)
      return;
    kaz_restore_state(file_, &saved_);
    file_->entry_address = entry_address_;
    file_->symbol_count = symbol_count_;
    active_ = false;
  }
};

// Format recognition: which vector reads an opened file.  A named target
// is asked first; otherwise, or when it declines, every vector of the list
// is tried.  The default vector wins at once; archives whose members only
// half fit count when nothing matched outright; several matches are
// ambiguous and can be listed for the user.

#include <cstdlib>
#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_target.h"

namespace {

// The outcome of one search, with room for the outright matches in the
// first half and the archive matches in the second half.
struct search_state {
  kaz_file *file;
  const kaz_target_vector *saved_vector;
  const kaz_target_vector **matching = nullptr;
  const char **names = nullptr;

  ~search_state()
  {
    std::free(matching);
    std::free(names);
  }

  // Every failure leaves the file as it was.
  bool fail()
  {
    file->file_vector = saved_vector;
    file->file_format = kaz_format_unknown;
    return false;
  }

  bool fail_with(kaz_error_code code)
  {
    kaz_record_error(code);
    return fail();
  }
};

bool rewind(kaz_file *file)
{
  return kaz_seek_to(file, 0, 0) == 0;
}

// The first associated vector among the matches wins alone.
const kaz_target_vector *associated_winner(const kaz_target_vector *const *matching,
                                           std::size_t count)
{
  for (const kaz_target_vector *const *a = kaz_associated_vectors; *a != nullptr; a++)
    for (std::size_t i = 0; i < count; i++)
      if (matching[i] == *a)
        return *a;
  return nullptr;
}

} // namespace

bool kaz_recognize_format_in(kaz_file *file, kaz_format format, const char ***names,
                             const kaz_target_vector *const *list,
                             const kaz_target_vector *default_vector)
{
  if (names != nullptr)
    *names = nullptr;
  if (file->open_direction != kaz_direction_read &&
      file->open_direction != kaz_direction_read_write) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // The requested format indexes the vectors' recognisers.
  if (file->file_format >= kaz_format_count || format >= kaz_format_count) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  if (file->file_format != kaz_format_unknown)
    return file->file_format == format;

  std::size_t length = 1;
  for (const kaz_target_vector *const *v = list; *v != nullptr; v++)
    length++;
  search_state state{file, file->file_vector};
  bool keep_matches = names != nullptr || kaz_associated_vectors[0] != nullptr;
  if (keep_matches) {
    state.matching = static_cast<const kaz_target_vector **>(
        kaz_alloc(2 * length * sizeof(const kaz_target_vector *)));
    if (state.matching == nullptr)
      return false;
  }
  if (names != nullptr) {
    state.names = static_cast<const char **>(kaz_alloc(2 * length * sizeof(const char *)));
    if (state.names == nullptr)
      return false;
  }

  file->file_format = format;

  if (!file->vector_defaulted) {
    if (!rewind(file))
      return state.fail();
    const kaz_target_vector *found = file->file_vector->format_recognizer[format](file);
    if (found != nullptr) {
      file->file_vector = found;
      return true;
    }
    // A named target without archives must not let another vector claim
    // the file as an archive.
    if (format == kaz_format_archive && state.saved_vector == &kaz_binary_vector)
      return state.fail_with(kaz_err_unrecognized);
  }

  const kaz_target_vector *match = nullptr;
  const kaz_target_vector *archive_match = nullptr;
  std::size_t count = 0;
  std::size_t archive_count = 0;
  for (const kaz_target_vector *const *v = list; *v != nullptr; v++) {
    // "binary" accepts any file.
    if (*v == &kaz_binary_vector)
      continue;
    file->file_vector = *v;
    if (!rewind(file))
      return state.fail();
    kaz_record_error(kaz_err_wrong_format);
    const kaz_target_vector *found = (*v)->format_recognizer[format](file);
    if (found != nullptr) {
      match = found;
      if (found == default_vector) {
        count = 1;
        break;
      }
      if (keep_matches)
        state.matching[count] = found;
      count++;
      continue;
    }
    kaz_error_code code = kaz_last_error();
    if (code == kaz_err_wrong_member_format || code == kaz_err_ambiguous) {
      if (archive_match == nullptr || archive_match != default_vector)
        archive_match = *v;
      if (keep_matches)
        state.matching[length + archive_count] = *v;
      archive_count++;
    } else if (code != kaz_err_wrong_format) {
      return state.fail();
    }
  }

  if (count == 0) {
    match = archive_match;
    if (archive_match != nullptr && archive_match == default_vector) {
      count = 1;
    } else {
      count = archive_count;
      if (keep_matches)
        std::memmove(state.matching, state.matching + length,
                     archive_count * sizeof(const kaz_target_vector *));
    }
  }

  if (count > 1 && state.matching != nullptr) {
    if (const kaz_target_vector *winner = associated_winner(state.matching, count)) {
      match = winner;
      count = 1;
    }
  }

  if (count == 1) {
    file->file_vector = match;
    return true;
  }
  if (count == 0)
    return state.fail_with(kaz_err_unrecognized);

  state.fail_with(kaz_err_ambiguous);
  if (names != nullptr) {
    for (std::size_t i = 0; i < count; i++)
      state.names[i] = state.matching[i]->vector_name;
    state.names[count] = nullptr;
    *names = state.names;
    state.names = nullptr;
  }
  return false;
}

bool kaz_recognize_format_matches(kaz_file *file, kaz_format format, const char ***names)
{
  return kaz_recognize_format_in(file, format, names, kaz_target_list, kaz_default_vectors[0]);
}

bool kaz_recognize_format(kaz_file *file, kaz_format format)
{
  return kaz_recognize_format_matches(file, format, nullptr);
}

// The library's list of vectors, the default vector, the configuration
// patterns that map a configuration name to a vector, the choice of a
// file's vector by name or "ZUBTARGET", and the assignment of an output
// file's format.

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_target.h"
#include "support/string_helpers.h"

// Maps names to target vectors and sets a file's format through the chosen vector. An exact vector
// name is tried before the configuration patterns. kaz_choose_target stores its result in the
// file, while kaz_choose_default_target changes the shared default that later calls pick up. A
// file needs its vector before kaz_assign_format, which calls through it. Walks of this list stop
// at the null entry, which must stay last.
constinit const kaz_target_vector *const kaz_target_list[] = {
    &kaz_elf32_i386_vector, &kaz_nlm32_i386_vector, &kaz_coff_i386_vector,
    &kaz_aout_i386_vector,  &kaz_elf32_little_vector, &kaz_elf32_big_vector,
    &kaz_srec_vector,       &kaz_symbolsrec_vector, &kaz_tekhex_vector,
    &kaz_binary_vector,     &kaz_ihex_vector,       nullptr,
};
// Counts the terminating null too: 11 vectors give 12.
const std::size_t kaz_target_list_length = std::size(kaz_target_list);

// Slot 0 is the current default and is overwritten by kaz_choose_default_target, which is why the
// array itself is not const.
constinit const kaz_target_vector *kaz_default_vectors[] = {&kaz_elf32_i386_vector, nullptr};

constinit const kaz_target_vector *const kaz_associated_vectors[] = {nullptr};

// In match order: the first matching row wins, so the specific rows come
// before the general ones.
constinit const kaz_config_pattern kaz_config_patterns[] = {
    {"i[3456]86-*-sco3.2v5*coff", &kaz_coff_i386_vector},
    {"i[3456]86-*-sysv4*", nullptr},
    {"i[3456]86-*-unixware*", nullptr},
    {"i[3456]86-*-solaris2*", nullptr},
    {"i[3456]86-*-elf", nullptr},
    {"i[3456]86-*-sco3.2v5*", nullptr},
    {"i[3456]86-*-dgux*", nullptr},
    {"i[3456]86-*-sysv5*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-kaos*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-nto*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-aros*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-chorus*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-sysv*", nullptr},
    {"i[3456]86-*-isc*", nullptr},
    {"i[3456]86-*-sco*", nullptr},
    {"i[3456]86-*-coff", nullptr},
    {"i[3456]86-*-aix*", &kaz_coff_i386_vector},
    {"i[3456]86*-*-rtemscoff*", &kaz_coff_i386_vector},
    {"i[3456]86-*-rtemself*", nullptr},
    {"i[3456]86-*-rtems*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-netbsdelf*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-netware*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-linux-zub*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-zub*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-msdos*", &kaz_aout_i386_vector},
    {"i[3456]86-*-moss*", &kaz_elf32_i386_vector},
    {"i[3456]86-*-beoself*", nullptr},
    {"i[3456]86-*-beos*", &kaz_elf32_i386_vector},
    {"i[3456]86-none-*", &kaz_coff_i386_vector},
    {"i[3456]86-*-aout*", nullptr},
    {"i[3456]86*-*-vsta*", &kaz_aout_i386_vector},
    {"i[3456]86-*-vxworks*", &kaz_aout_i386_vector},
    {"i[3456]86-*-chaos", &kaz_elf32_i386_vector},
    {nullptr, nullptr},
};

const kaz_target_vector *kaz_find_target(const char *name)
{
  if (name != nullptr) {
    for (const kaz_target_vector *const *v = kaz_target_list; *v != nullptr; v++)
      if (std::strcmp(name, (*v)->vector_name) == 0)
        return *v;
    for (const kaz_config_pattern *row = kaz_config_patterns; row->pattern != nullptr; row++) {
      // A result of 0 means the pattern matched.
      if (match_file_pattern(row->pattern, name, 0) != 0)
        continue;
      // A row with a null vector shares the vector of the next row that has one, so rows cannot be
      // moved or inserted without regard to their neighbours. A name that matches the "-elf" row
      // passes the null "sco3.2v5" and "dgux" rows and gets kaz_elf32_i386_vector from "sysv5".
      for (; row->pattern != nullptr; row++)
        if (row->vector != nullptr)
          return row->vector;
      break;
    }
  }
  kaz_record_error(kaz_err_bad_target);
  return nullptr;
}

// The environment is consulted only when NAME is null. No name at all, or "default", selects the
// default vector. For an unknown name the result is null and the file keeps its previous vector,
// though vector_defaulted is already cleared.
const kaz_target_vector *kaz_choose_target(const char *name, kaz_file *file)
{
  if (name == nullptr)
    name = std::getenv("ZUBTARGET");
  if (name == nullptr || std::strcmp(name, "default") == 0) {
    const kaz_target_vector *vector =
        kaz_default_vectors[0] != nullptr ? kaz_default_vectors[0] : kaz_target_list[0];
    file->vector_defaulted = true;
    file->file_vector = vector;
    return vector;
  }
  file->vector_defaulted = false;
  const kaz_target_vector *vector = kaz_find_target(name);
  if (vector != nullptr)
    file->file_vector = vector;
  return vector;
}

bool kaz_choose_default_target(const char *name)
{
  // Naming the current default again succeeds without a search. A null NAME goes on to
  // kaz_find_target, which records kaz_err_bad_target, and the default stays unchanged.
  if (kaz_default_vectors[0] != nullptr && name != nullptr &&
      std::strcmp(kaz_default_vectors[0]->vector_name, name) == 0)
    return true;
  const kaz_target_vector *vector = kaz_find_target(name);
  if (vector == nullptr)
    return false;
  kaz_default_vectors[0] = vector;
  return true;
}

// Returns a null-terminated array allocated for the caller; the strings in it still belong to the
// vectors. Null means the allocation failed.
const char **kaz_target_names()
{
  std::size_t count = kaz_target_list_length - 1;
  auto **names = static_cast<const char **>(kaz_alloc((count + 1) * sizeof(const char *)));
  if (names == nullptr)
    return nullptr;
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; i++)
    if (i == 0 || kaz_target_list[i] != kaz_target_list[0])
      names[n++] = kaz_target_list[i]->vector_name;
  names[n] = nullptr;
  return names;
}

// Calls the predicate in list order and stops at the first non-zero answer. Null means no vector
// was accepted, and no error is recorded for that.
const kaz_target_vector *kaz_search_targets(int (*predicate)(const kaz_target_vector *vector,
                                                             void *data),
                                            void *data)
{
  for (const kaz_target_vector *const *v = kaz_target_list; *v != nullptr; v++)
    if (predicate(*v, data) != 0)
      return *v;
  return nullptr;
}

const char *kaz_format_name(kaz_format format)
{
  static constexpr const char *names[kaz_format_count] = {"unknown", "object", "archive", "core"};
  // The range check keeps a value outside the enumeration from indexing past the four names.
  return format < kaz_format_count ? names[format] : "invalid";
}

bool kaz_assign_format(kaz_file *file, kaz_format format)
{
  // The requested format indexes the vector's initialisers, so it is
  // checked as well as the current one.
  if (file->open_direction == kaz_direction_read ||
      file->open_direction == kaz_direction_read_write || file->file_format >= kaz_format_count ||
      format >= kaz_format_count) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  // A format is set only once. Asking for the same one again succeeds without running the
  // initialiser a second time; asking for another returns false and records no error here.
  if (file->file_format != kaz_format_unknown)
    return file->file_format == format;
  // Set before the call so that the initialiser sees the new format in the file. If it fails, the
  // format goes back to unknown, which lets a later call try again.
  file->file_format = format;
  if (!file->file_vector->format_initializer[format](file)) {
    file->file_format = kaz_format_unknown;
    return false;
  }
  return true;
}

// Pieces of core-note reading that the back ends' note hooks call: the
// thread number of a register set, the register pseudo-sections named per
// thread (and, for the first thread, plainly), and bounded copies of the
// texts a note carries.

#include <cstdio>
#include <cstring>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_bytes.h"

long kaz_elf_thread_number(kaz_file *file)
{
  const elf_file_data *data = elf_data(file);
  return static_cast<long>(data->core_pid) + (static_cast<long>(data->core_lwpid) << 16);
}

namespace {

kaz_section *register_section(kaz_file *file, const char *name, std::uint32_t size,
                              long position)
{
  kaz_section *section = kaz_make_new_section(file, name);
  if (section == nullptr)
    return nullptr;
  section->stored_size = size;
  section->final_size = size;
  section->contents_pos = position;
  section->section_flags = SECTION_HAS_CONTENTS;
  section->align_log2 = 2;
  return section;
}

} // namespace

bool kaz_elf_make_register_section(kaz_file *file, const char *name, std::uint32_t size,
                                   long position)
{
  char text[128];
  std::snprintf(text, sizeof text, "%s/%ld", name, kaz_elf_thread_number(file));
  return kaz_elf_make_named_register_section(file, text, name, size, position);
}

bool kaz_elf_make_named_register_section(kaz_file *file, const char *per_thread,
                                         const char *plain, std::uint32_t size, long position)
{
  // A second set of the same thread is refused, not merged into the first.
  if (kaz_find_section(file, per_thread) != nullptr) {
    kaz_record_error(kaz_err_bad_value);
    return false;
  }
  std::size_t length = std::strlen(per_thread) + 1;
  auto *name = static_cast<char *>(kaz_pool_alloc(file, length));
  if (name == nullptr)
    return false;
  std::memcpy(name, per_thread, length);
  if (register_section(file, name, size, position) == nullptr)
    return false;
  if (kaz_find_section(file, plain) != nullptr)
    return true;
  return register_section(file, plain, size, position) != nullptr;
}

char *kaz_elf_copy_text(kaz_file *file, const void *text, std::size_t maximum)
{
  const auto *bytes = static_cast<const char *>(text);
  std::size_t length = 0;
  while (length < maximum && bytes[length] != '\0')
    length++;
  auto *copy = static_cast<char *>(kaz_pool_alloc(file, length + 1));
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy, bytes, length);
  copy[length] = '\0';
  return copy;
}

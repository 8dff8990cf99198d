// The raw binary format: read, a whole file is one ".data" section with
// symbols for its start, end and size; written, each loadable section lands
// at the distance of its load address from the lowest one.  Only ever
// chosen by name.

#include "objfile-lib/memory_images.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

// Reading and writing take separate paths here. On input, recognition makes the single section and
// keeps it in format_data, from which the symbol reader later takes its size, so recognition has
// to come first. On output, the first store that is not empty fixes the file positions of all
// sections and sets output_started, and later stores reuse those positions. Section addresses must
// therefore be final before the first bytes are stored.
const kaz_target_vector *kaz_binary_recognize(kaz_file *file)
{
  if (file->vector_defaulted) {
    kaz_record_error(kaz_err_wrong_format);
    return nullptr;
  }
  file->symbol_count = 3;
  struct stat status;
  if (kaz_stat(file, &status) != 0) {
    kaz_record_error(kaz_err_system);
    return nullptr;
  }
  kaz_section *data = kaz_make_new_section(file, ".data");
  if (data == nullptr)
    return nullptr;
  data->section_flags = SECTION_ALLOC | SECTION_LOAD | SECTION_DATA | SECTION_HAS_CONTENTS;
  data->section_vma = 0;
  data->section_lma = 0;
  data->stored_size = static_cast<std::uint32_t>(status.st_size);
  data->contents_pos = 0;
  file->format_data = data;
  return file->file_vector;
}

// The section is ignored because the only one starts at file position 0, which makes an offset in
// it a file offset as well.
bool kaz_binary_read_contents(kaz_file *file, kaz_section *, void *buffer, std::size_t offset,
                              std::size_t count)
{
  if (kaz_seek_to(file, static_cast<long>(offset), 0) != 0)
    return false;
  return kaz_read_bytes(buffer, count, file) == count;
}

// Three symbols and the null that ends the array, matching what kaz_binary_read_symtab stores.
long kaz_binary_symtab_space(kaz_file *)
{
  return 4 * static_cast<long>(sizeof(kaz_symbol *));
}

const char *kaz_binary_symbol_name(kaz_file *file, const char *suffix)
{
  // The 10 is made up of _binary_ with 8, the middle underscore and the NUL. For a.bin and start
  // that is 5 + 5 + 10 = 20 bytes, holding _binary_a_bin_start.
  std::size_t size = std::strlen(file->file_name) + std::strlen(suffix) + 10;
  char *name = static_cast<char *>(kaz_pool_alloc(file, size));
  if (name == nullptr)
    return "";
  std::snprintf(name, size, "_binary_%s_%s", file->file_name, suffix);
  for (char *p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // The ranges are spelled out so that the result does not depend on the locale. Slashes and
    // dots in the path become underscores too.
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum)
      *p = '_';
  }
  return name;
}

// ARRAY needs room for four pointers. The symbols come from the file's pool in one block, in the
// fixed order start, end, size.
long kaz_binary_read_symtab(kaz_file *file, kaz_symbol **array)
{
  auto *data = static_cast<kaz_section *>(file->format_data);
  auto *symbols = static_cast<kaz_symbol *>(kaz_pool_zalloc(file, 3 * sizeof(kaz_symbol)));
  if (symbols == nullptr || data == nullptr)
    return 0;
  // The end and size rows hold the same number but differ in section: end moves with the data when
  // it is given an address, while size is absolute and stays a plain count.
  struct {
    const char *suffix;
    std::uint32_t value;
    kaz_section *section;
  } const rows[3] = {{"start", 0, data},
                     {"end", data->stored_size, data},
                     {"size", data->stored_size, &kaz_abs_section}};
  for (int i = 0; i < 3; ++i) {
    symbols[i].symbol_owner = file;
    symbols[i].symbol_name = kaz_binary_symbol_name(file, rows[i].suffix);
    symbols[i].symbol_value = rows[i].value;
    symbols[i].symbol_flags = SYM_GLOBAL;
    symbols[i].symbol_section = rows[i].section;
    array[i] = &symbols[i];
  }
  array[3] = nullptr;
  return 3;
}

namespace {

// True for a section that takes up room in the image: it has bytes, is allocated, is not marked
// never-load and is not empty.
bool placed(const kaz_section *s)
{
  return (s->section_flags & SECTION_HAS_CONTENTS) != 0 && (s->section_flags & SECTION_ALLOC) != 0
         && (s->section_flags & SECTION_NEVER_LOAD) == 0 && s->stored_size > 0;
}

// Fixes every section's file position from its load address, once.
void place_sections(kaz_file *file)
{
  bool found = false;
  kaz_vma low = 0;
  // The found flag is needed because low starts at 0, which no address could be below. Only
  // loadable sections set the base.
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (placed(s) && (s->section_flags & SECTION_LOAD) != 0 && (!found || s->section_lma < low)) {
      low = s->section_lma;
      found = true;
    }
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    // Load addresses 0x1000 and 0x1800 give file positions 0 and 0x800. If no section set a base,
    // the load address itself is the position.
    s->contents_pos = static_cast<long>(s->section_lma) - static_cast<long>(found ? low : 0);
    // An allocated section that is not loadable has no say in the base and can lie below it: 0x800
    // against a base of 0x1000 is shown as 0xfffff800. This only warns.
    if (placed(s) && s->contents_pos < 0)
      kaz_error_hook("Warning: Writing section `%s' to huge (ie negative) file offset 0x%lx.",
                     s->section_name,
                     static_cast<unsigned long>(static_cast<std::uint32_t>(s->contents_pos)));
  }
  file->output_started = true;
}

} // namespace

bool kaz_binary_store_contents(kaz_file *file, kaz_section *section, const void *data,
                               std::size_t offset, std::size_t count)
{
  // An empty store returns before the layout is fixed, so it does not freeze the addresses.
  if (count == 0)
    return true;
  if (!file->output_started)
    place_sections(file);
  // Sections that are neither loadable nor allocated, such as debugging data, have no place in a
  // memory image; their bytes are dropped and the call still succeeds.
  if ((section->section_flags & (SECTION_LOAD | SECTION_ALLOC)) == 0
      || (section->section_flags & SECTION_NEVER_LOAD) != 0)
    return true;
  return kaz_generic_store_contents(file, section, data, offset, count);
}

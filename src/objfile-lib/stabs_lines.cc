// Source lines from ".stab" and ".stabstr": an index of the address ranges
// that each function (or each unit without functions) covers, built once
// per file and sorted, then a walk of the line entries of one range.
// An object's stabs are relocated in memory first.  Entries whose strings
// or fields lie outside the sections are skipped.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_reloc.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

namespace {

constexpr unsigned string_offset_at = 0;
constexpr unsigned type_at = 4;
constexpr unsigned description_at = 6;
constexpr unsigned value_at = 8;

struct stab_reader {
  kaz_file *file;
  const kaz_stab_info *info;

  std::uint8_t type(const unsigned char *stab) const { return stab[type_at]; }
  std::uint32_t value(const unsigned char *stab) const
  {
    return file->file_vector->load32(stab + value_at);
  }
  std::uint16_t description(const unsigned char *stab) const
  {
    return file->file_vector->load16(stab + description_at);
  }
  std::uint32_t string_offset(const unsigned char *stab) const
  {
    return file->file_vector->load32(stab + string_offset_at);
  }
  // The entry's string in the unit whose strings start at BASE, or null
  // when it lies outside the string contents.
  const char *name(const unsigned char *stab, const char *base) const
  {
    // The room left from the unit's base to the end of the strings. With 100 bytes of strings and
    // a base at 40 it is 60: offset 59 is the last one accepted and 60 gives null. The zero byte
    // that read_whole_section puts after the contents ends a string that runs to the last byte.
    std::size_t room = static_cast<std::size_t>(info->string_contents + info->string_size - base);
    std::uint32_t offset = string_offset(stab);
    if (offset >= room)
      return nullptr;
    return base + offset;
  }
  const unsigned char *end() const
  {
    // A partial entry at the end is not read.
    return info->stab_contents + info->stab_size / kaz_stab_entry_size * kaz_stab_entry_size;
  }
};

// Applies the relocations of an object's ".stab" to its contents in
// memory.  Only plain 32-bit words are relocated; a field that does not lie
// inside the contents is skipped.
bool relocate_stabs(kaz_file *file, kaz_section *stab_section, unsigned char *contents,
                    std::uint32_t size, kaz_symbol **symbols)
{
  if ((stab_section->section_flags & SECTION_RELOC) == 0)
    return true;
  long space = kaz_reloc_space_needed(file, stab_section);
  if (space < 0)
    return false;
  std::unique_ptr<kaz_reloc *, decltype(&std::free)> relocs(
      static_cast<kaz_reloc **>(kaz_alloc(static_cast<std::size_t>(space))), &std::free);
  if (relocs == nullptr && space > 0)
    return false;
  long count = kaz_read_relocs(file, stab_section, relocs.get(), symbols);
  if (count < 0)
    return false;
  const kaz_target_vector *v = file->file_vector;
  for (long i = 0; i < count; i++) {
    const kaz_reloc *relocation = relocs.get()[i];
    const kaz_howto *howto = relocation->reloc_howto;
    // Anything but an absolute, unshifted 32-bit word with a full mask fails the whole build,
    // since lookups on half-relocated values would give wrong addresses.
    if (howto->right_shift != 0 || howto->size_code != 2 || howto->bit_width != 32
        || howto->is_pc_relative || howto->bit_offset != 0 || howto->field_mask != 0xffffffff) {
      kaz_error_hook("Unsupported .stab relocation");
      kaz_record_error(kaz_err_bad_operation);
      return false;
    }
    // The offset is compared with the size first, so the subtraction cannot wrap. In 24 bytes,
    // offset 20 leaves 4 and is relocated, while 21 leaves 3 and is skipped.
    if (relocation->reloc_offset > size || size - relocation->reloc_offset < 4)
      continue;
    unsigned char *place = contents + relocation->reloc_offset;
    const kaz_symbol *symbol = *relocation->reloc_symbol_slot;
    // The new field is the part of the old one under the source mask plus the symbol's value, its
    // section's address and the addend, kept modulo 2^32. With a source mask of 0 the old contents
    // do not count.
    std::uint32_t field = (v->load32(place) & howto->source_mask) + symbol->symbol_value
                          + symbol->symbol_section->section_vma
                          + static_cast<std::uint32_t>(relocation->reloc_addend);
    v->store32(field, place);
  }
  return true;
}

// Reads SECTION's stored bytes into the file's pool with one zero byte after them, or gives null.
// *SIZE is set before the checks and does not count the added byte.
unsigned char *read_whole_section(kaz_file *file, kaz_section *section, std::uint32_t *size)
{
  *size = section->stored_size;
  // A size the file cannot hold is refused before anything is allocated.
  long file_size = kaz_file_size(file);
  if (file_size < 0 || section->contents_pos < 0 ||
      static_cast<std::uint64_t>(section->contents_pos) + *size >
          static_cast<std::uint64_t>(file_size))
    return nullptr;
  auto *bytes = static_cast<unsigned char *>(kaz_pool_alloc(file, std::size_t{*size} + 1));
  if (bytes == nullptr)
    return nullptr;
  if (!kaz_read_section_contents(file, section, bytes, 0, *size))
    return nullptr;
  bytes[*size] = 0;
  return bytes;
}

// First pass, which sizes the table for fill_index: one for each function entry and one for each
// source file without functions. Two functions in a.c followed by a b.c without any give 3.
// Unnamed function entries count here too, though fill_index stores none for them.
unsigned count_index_entries(const stab_reader &reader)
{
  unsigned count = 0;
  bool saw_function = true;
  const unsigned char *end = reader.end();
  for (const unsigned char *stab = reader.info->stab_contents; stab < end;
       stab += kaz_stab_entry_size) {
    std::uint8_t type = reader.type(stab);
    if (type == kaz_stab_source_file && reader.string_offset(stab) != 0) {
      if (!saw_function)
        count++;
      saw_function = false;
      // A directory and a file name come as two source-file entries in a row. Stepping over the
      // second keeps the pair one unit; otherwise the first would count as a file without
      // functions.
      if (stab + kaz_stab_entry_size < end &&
          reader.type(stab + kaz_stab_entry_size) == kaz_stab_source_file)
        stab += kaz_stab_entry_size;
    } else if (type == kaz_stab_function) {
      saw_function = true;
      count++;
    }
  }
  if (!saw_function)
    count++;
  return count;
}

// Fills at most LIMIT entries; returns how many were filled.
unsigned fill_index(const stab_reader &reader, kaz_stab_index_entry *table, unsigned limit)
{
  // Second pass, in file order. A new table entry copies the current string base, directory and
  // file name, so close_file has to run before a new source file changes them.
  const kaz_stab_info *info = reader.info;
  const unsigned char *end = reader.end();
  const char *base = info->string_contents;
  // The string size given by the latest unit header. It moves the base at the next header: sizes
  // 100 and 60 put the first unit at 0, the second at 100 and a third at 160.
  std::uint32_t unit_size = 0;
  const char *directory = nullptr;
  const char *file_name = nullptr;
  const unsigned char *file_stab = nullptr;
  bool saw_function = true;
  unsigned filled = 0;

  auto add = [&](kaz_vma start, const unsigned char *stab, const char *function) {
    // The counting pass tests a source file's string offset while this one tests its string, so
    // the two may disagree; the limit keeps the table from overrunning.
    if (filled < limit)
      table[filled++] = {start, stab, base, directory, file_name, function};
  };
  auto close_file = [&] {
    if (!saw_function && file_stab != nullptr)
      add(reader.value(file_stab), file_stab, nullptr);
  };

  for (const unsigned char *stab = info->stab_contents; stab < end; stab += kaz_stab_entry_size) {
    switch (reader.type(stab)) {
    case kaz_stab_unit_header: {
      std::size_t room = static_cast<std::size_t>(info->string_contents + info->string_size - base);
      if (unit_size <= room)
        base += unit_size;
      unit_size = reader.value(stab);
      break;
    }
    case kaz_stab_source_file: {
      const char *name = reader.name(stab, base);
      if (name == nullptr)
        break;
      close_file();
      saw_function = false;
      // An empty name ends a unit. Setting saw_function keeps close_file from adding an entry for
      // the gap up to the next source file.
      if (*name == '\0') {
        directory = nullptr;
        file_name = nullptr;
        file_stab = nullptr;
        saw_function = true;
        break;
      }
      file_stab = stab;
      file_name = name;
      directory = nullptr;
      if (stab + kaz_stab_entry_size < end &&
          reader.type(stab + kaz_stab_entry_size) == kaz_stab_source_file) {
        stab += kaz_stab_entry_size;
        const char *second = reader.name(stab, base);
        if (second != nullptr) {
          directory = name;
          file_name = second;
        }
      }
      break;
    }
    case kaz_stab_included_file: {
      const char *name = reader.name(stab, base);
      if (name != nullptr)
        file_name = name;
      break;
    }
    case kaz_stab_function: {
      saw_function = true;
      const char *name = reader.name(stab, base);
      if (name != nullptr && *name != '\0')
        add(reader.value(stab), stab, name);
      break;
    }
    default:
      break;
    }
  }
  close_file();
  return filled;
}

// Builds the record and its index; false only on a read or relocation
// failure.  A file without stabs gets a record without both sections.
bool build_stab_info(kaz_file *file, kaz_symbol **symbols, kaz_stab_info **out)
{
  // Zeroed, so the index is empty and nothing is cached until set. *OUT is written on success
  // alone: after a failure the caller's slot stays null and its next lookup builds again.
  auto *info = static_cast<kaz_stab_info *>(kaz_pool_zalloc(file, sizeof(kaz_stab_info)));
  if (info == nullptr)
    return false;
  kaz_section *stab_section = kaz_find_section(file, ".stab");
  kaz_section *string_section = kaz_find_section(file, ".stabstr");
  if (stab_section == nullptr || string_section == nullptr) {
    *out = info;
    return true;
  }
  info->stab_contents = read_whole_section(file, stab_section, &info->stab_size);
  if (info->stab_contents == nullptr)
    return false;
  auto *strings = read_whole_section(file, string_section, &info->string_size);
  if (strings == nullptr)
    return false;
  info->string_contents = reinterpret_cast<char *>(strings);
  // Must come before the index is built, which copies start addresses out of the relocated values.
  if (!relocate_stabs(file, stab_section, info->stab_contents, info->stab_size, symbols))
    return false;
  info->stab_section = stab_section;
  info->string_section = string_section;

  stab_reader reader{file, info};
  unsigned count = count_index_entries(reader);
  if (count == 0) {
    *out = info;
    return true;
  }
  auto *table = static_cast<kaz_stab_index_entry *>(
      kaz_pool_zalloc(file, sizeof(kaz_stab_index_entry) * (std::size_t{count} + 1)));
  if (table == nullptr)
    return false;
  unsigned filled = fill_index(reader, table, count);
  // The marker gives the last real range an entry[1], whose start address and first entry bound
  // it. No 32-bit address sorts above its start.
  table[filled++] = {0xffffffffu, reader.end(), info->string_contents, nullptr, nullptr, nullptr};
  std::qsort(table, filled, sizeof table[0], kaz_stab_index_compare);
  info->index_table = table;
  info->index_size = filled;
  *out = info;
  return true;
}

// The index entry whose range holds ADDRESS, or null.  The last entry is
// the end marker and starts no range.
kaz_stab_index_entry *find_range(kaz_stab_info *info, kaz_vma address)
{
  if (info->index_size < 2)
    return nullptr;
  unsigned low = 0;
  // HIGH leaves out the marker, so entry[1] is there for each entry tried. With starts 0x100,
  // 0x200 and the marker, address 0x180 tries entry 1, goes below it and returns entry 0. An
  // address under the first start ends with null.
  unsigned high = info->index_size - 1;
  while (low < high) {
    unsigned middle = low + (high - low) / 2;
    kaz_stab_index_entry *entry = &info->index_table[middle];
    if (address < entry->start_address)
      high = middle;
    else if (address >= entry[1].start_address)
      low = middle + 1;
    else
      return entry;
  }
  return nullptr;
}

bool is_absolute_path(const char *name)
{
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// DIRECTORY + NAME in the record's composed-name buffer, remade only when
// the previous name differs.  The buffer comes from the file's pool and
// only grows, so it goes with the file and repeated lookups stay bounded.
const char *composed_name(kaz_file *file, kaz_stab_info *info, const char *directory,
                          const char *name)
{
  std::size_t directory_length = std::strlen(directory);
  char *previous = info->composed_file_name;
  if (previous != nullptr && std::strncmp(previous, directory, directory_length) == 0 &&
      std::strcmp(previous + directory_length, name) == 0)
    return previous;
  std::size_t length = directory_length + std::strlen(name) + 1;
  if (length > info->composed_capacity) {
    std::size_t capacity = length > 2 * info->composed_capacity ? length : 2 * info->composed_capacity;
    auto *fresh = static_cast<char *>(kaz_pool_alloc(file, capacity));
    if (fresh == nullptr)
      return nullptr;
    info->composed_file_name = fresh;
    info->composed_capacity = capacity;
  }
  // No separator is added, so "/src/" and "a.c" give "/src/a.c". This may overwrite a name
  // returned by an earlier lookup, so callers must not keep that pointer.
  std::memcpy(info->composed_file_name, directory, directory_length);
  std::strcpy(info->composed_file_name + directory_length, name);
  return info->composed_file_name;
}

} // namespace

int kaz_stab_index_compare(const void *a, const void *b)
{
  kaz_vma left = static_cast<const kaz_stab_index_entry *>(a)->start_address;
  kaz_vma right = static_cast<const kaz_stab_index_entry *>(b)->start_address;
  return left < right ? -1 : left > right ? 1 : 0;
}

// False means a failure; an address without a range or a file without stabs returns true with
// *FOUND false and the defaults set here. The record in *INFO_INOUT is built on first use and
// carries the index and the cache to later calls.
bool kaz_stab_nearest_line(kaz_file *file, kaz_symbol **symbols, kaz_section *section,
                           kaz_vma offset, bool *found, const char **file_name_out,
                           const char **function_name_out, unsigned *line_out,
                           kaz_stab_info **info_inout)
{
  *found = false;
  *file_name_out = file->file_name;
  *function_name_out = nullptr;
  *line_out = 0;

  if (*info_inout == nullptr && !build_stab_info(file, symbols, info_inout))
    return false;
  kaz_stab_info *info = *info_inout;
  if (info->stab_section == nullptr || info->string_section == nullptr)
    return true;

  kaz_vma address = offset + section->section_vma;
  stab_reader reader{file, info};
  kaz_stab_index_entry *entry;
  const unsigned char *stab;
  const char *file_name;
  kaz_stab_index_entry *cached = info->cached_index_entry;
  // The last lookup's place is reused when ADDRESS lies between the line entry it settled on and
  // the start of the next range. The walk resumes at that line entry itself, so its line is read
  // again.
  if (cached != nullptr && address >= info->cached_offset && address < cached[1].start_address) {
    entry = cached;
    stab = info->cached_stab;
    file_name = info->cached_file_name;
  } else {
    entry = find_range(info, address);
    if (entry == nullptr)
      return true;
    stab = entry->first_stab + kaz_stab_entry_size;
    file_name = entry->file_name;
  }

  const unsigned char *limit = entry[1].first_stab;
  if (limit > reader.end())
    limit = reader.end();
  bool saw_line = false;
  bool saw_function = false;
  unsigned line = 0;
  for (bool done = false; !done && stab < limit; stab += kaz_stab_entry_size) {
    switch (reader.type(stab)) {
    case kaz_stab_included_file:
      if (reader.value(stab) <= address) {
        const char *name = reader.name(stab, entry->string_base);
        if (name != nullptr) {
          file_name = name;
          line = 0;
        }
      }
      break;
    case kaz_stab_text_line:
    case kaz_stab_data_line:
    case kaz_stab_bss_line: {
      kaz_vma line_address = reader.value(stab);
      // Inside a function the line values are relative to its start: 0x10 in a function at 0x1000
      // means 0x1010. In a unit without functions they are addresses already.
      if (entry->function_name != nullptr)
        line_address += entry->start_address;
      if (!saw_line || line_address <= address) {
        line = reader.description(stab);
        info->cached_stab = stab;
        info->cached_offset = line_address;
        info->cached_file_name = file_name;
        info->cached_index_entry = entry;
      }
      if (line_address > address)
        done = true;
      saw_line = true;
      break;
    }
    case kaz_stab_function:
    case kaz_stab_source_file:
      // One such entry is let pass before any line, since a range opened by a directory entry has
      // the file-name entry right after it. The next one ends the walk.
      if (saw_function || saw_line)
        done = true;
      saw_function = true;
      break;
    default:
      break;
    }
  }

  *found = true;
  *line_out = line;
  // The name can be null here, for a function outside any named source file; the null then
  // replaces the default set at the start.
  if (file_name == nullptr || is_absolute_path(file_name) || entry->directory_name == nullptr) {
    *file_name_out = file_name;
  } else {
    const char *joined = composed_name(file, info, entry->directory_name, file_name);
    if (joined == nullptr)
      return false;
    *file_name_out = joined;
  }
  if (entry->function_name != nullptr) {
    // The strings are the record's own copy, so the name is cut in place.
    char *colon = std::strchr(const_cast<char *>(entry->function_name), ':');
    // A name such as "main:F1" becomes "main". Later lookups find no colon and leave it alone.
    if (colon != nullptr)
      *colon = '\0';
    *function_name_out = entry->function_name;
  }
  return true;
}

namespace {

struct stab_type_row {
  std::uint8_t type;
  const char *name;
};

constexpr stab_type_row stab_type_rows[] = {
    {10, "INDR"},    {20, "SETA"},    {22, "SETT"},    {24, "SETD"},    {26, "SETB"},
    {28, "SETV"},    {30, "WARNING"}, {32, "GSYM"},    {34, "FNAME"},   {36, "FUN"},
    {38, "STSYM"},   {40, "LCSYM"},   {42, "MAIN"},    {44, "ROSYM"},   {48, "PC"},
    {50, "NSYMS"},   {52, "NOMAP"},   {56, "OBJ"},     {60, "OPT"},     {64, "RSYM"},
    {66, "M2C"},     {68, "SLINE"},   {70, "DSLINE"},  {72, "BSLINE"},  {74, "DEFD"},
    {76, "FLINE"},   {80, "EHDECL"},  {84, "CATCH"},   {96, "SSYM"},    {98, "ENDM"},
    {100, "SO"},     {108, "ALIAS"},  {128, "LSYM"},   {130, "BINCL"},  {132, "SOL"},
    {160, "PSYM"},   {162, "EINCL"},  {164, "ENTRY"},  {192, "LBRAC"},  {194, "EXCL"},
    {196, "SCOPE"},  {224, "RBRAC"},  {226, "BCOMM"},  {228, "ECOMM"},  {232, "ECOML"},
    {234, "WITH"},   {240, "NBTEXT"}, {242, "NBDATA"}, {244, "NBBSS"},  {246, "NBSTS"},
    {248, "NBLCS"},  {254, "LENG"},
};

} // namespace

// Null for a type without a row. TYPE is compared at full width, so 36 gives "FUN" while 292 does
// not wrap to it.
const char *kaz_stab_type_name(unsigned type)
{
  for (const auto &row : stab_type_rows)
    if (row.type == type)
      return row.name;
  return nullptr;
}

// What the a.out vector answers about its symbols beyond reading them:
// details and listings with the stab fields, compact (mini) symbols that
// are the raw entries themselves for large tables, and the nearest source
// line from the stabs in the symbol table.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objfile-lib/aout.h"
#include "objfile-lib/kaz_bytes.h"

namespace {

// From this many raw entries on, compact symbols are the raw entries:
// one pointer per symbol would cost more than a megabyte.
constexpr unsigned minisymbol_threshold = 1000000 / 24;

enum : std::uint8_t {
  stab_source_file = 0x64,
  stab_included_file = 0x84,
  stab_text_line = 0x44,
  stab_data_line = 0x46,
  stab_bss_line = 0x48,
  stab_function = 0x24,
};

const aout_symbol *as_aout(const kaz_symbol *symbol)
{
  return reinterpret_cast<const aout_symbol *>(symbol);
}

bool is_absolute_path(const char *name)
{
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

bool ends_in_object_name(const char *name)
{
  std::size_t length = std::strlen(name);
  return length > 1 && std::strcmp(name + length - 2, ".o") == 0;
}

// What the walk over the stabs has found so far.
struct stab_walk {
  const char *directory = nullptr;
  const char *main_file = nullptr;
  const char *current_file = nullptr;
  const char *line_file = nullptr;
  const char *line_directory = nullptr;
  kaz_vma low_line_vma = 0;
  kaz_vma low_function_vma = 0;
  const kaz_symbol *function = nullptr;
  unsigned line = 0;

  // Forgets the line and the function found before VALUE.
  void forget_before(kaz_vma value)
  {
    if (value > low_line_vma) {
      line = 0;
      line_file = nullptr;
    }
    if (value > low_function_vma)
      function = nullptr;
  }
};

// Walks SYMBOLS up to OFFSET of SECTION.
void walk_stabs(kaz_file *file, kaz_section *section, kaz_symbol **symbols, kaz_vma offset,
                stab_walk &w)
{
  for (kaz_symbol **p = symbols; *p != nullptr; p++) {
    const aout_symbol *q = as_aout(*p);
    kaz_vma value = q->symbol.symbol_value;
    switch (q->symbol_type) {
    case N_TEXT:
      // An object file's name starts a new unit.
      if (value <= offset &&
          ((value > w.low_line_vma && (w.line_file != nullptr || w.line != 0)) ||
           (value > w.low_function_vma && w.function != nullptr)) &&
          ends_in_object_name(q->symbol.symbol_name))
        w.forget_before(value);
      break;
    case stab_source_file:
      if (value <= offset)
        w.forget_before(value);
      w.main_file = w.current_file = q->symbol.symbol_name;
      if (p[1] == nullptr)
        return;
      if (as_aout(p[1])->symbol_type != stab_source_file)
        break;
      // A directory and then the file.
      p++;
      w.directory = w.current_file;
      w.main_file = w.current_file = (*p)->symbol_name;
      if (aout_data(file)->text_section != section)
        return;
      break;
    case stab_included_file:
      w.current_file = q->symbol.symbol_name;
      break;
    case stab_text_line:
    case stab_data_line:
    case stab_bss_line:
      if (value >= w.low_line_vma && value <= offset) {
        w.line = q->symbol_desc;
        w.low_line_vma = value;
        w.line_file = w.current_file;
        w.line_directory = w.directory;
      }
      break;
    case stab_function:
      if (value >= w.low_function_vma && value <= offset) {
        w.low_function_vma = value;
        w.function = &q->symbol;
      } else if (value > offset) {
        return;
      }
      break;
    default:
      break;
    }
  }
}

} // namespace

void aout_32_symbol_details(kaz_file *file, kaz_symbol *symbol, kaz_symbol_info *info)
{
  kaz_symbol_summary(file, symbol, info);
  if (info->class_letter != '?')
    return;
  const aout_symbol *native = as_aout(symbol);
  info->class_letter = '-';
  info->stab_type = native->symbol_type;
  info->stab_other = native->symbol_other;
  info->stab_description = native->symbol_desc;
  info->stab_type_name = kaz_stab_type_name(native->symbol_type);
  if (info->stab_type_name == nullptr) {
    static char unnamed[10];
    std::snprintf(unnamed, sizeof unnamed, "(%d)", native->symbol_type);
    info->stab_type_name = unnamed;
  }
}

void aout_32_dump_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int style)
{
  const aout_symbol *native = as_aout(symbol);
  switch (style) {
  case 0:
    if (symbol->symbol_name != nullptr)
      std::fputs(symbol->symbol_name, stream);
    break;
  case 1:
    std::fprintf(stream, "%4x %2x %2x", native->symbol_desc & 0xffff, native->symbol_other & 0xff,
                 native->symbol_type);
    break;
  case 2:
    kaz_print_symbol_flags(file, stream, symbol);
    std::fprintf(stream, " %-5s %04x %02x %02x",
                 symbol->symbol_section != nullptr ? symbol->symbol_section->section_name : "",
                 native->symbol_desc & 0xffff, native->symbol_other & 0xff, native->symbol_type);
    if (symbol->symbol_name != nullptr)
      std::fprintf(stream, " %s", symbol->symbol_name);
    break;
  default:
    break;
  }
}

kaz_line_entry *aout_32_line_numbers(kaz_file *, kaz_symbol *)
{
  return nullptr;
}

long aout_32_load_minisymbols(kaz_file *file, bool dynamic, void **array, unsigned *entry_size)
{
  if (dynamic)
    return kaz_generic_load_minisymbols(file, dynamic, array, entry_size);
  if (!aout_load_external_symbols(file))
    return -1;
  aout_file_data *data = aout_data(file);
  if (data->external_symbol_count < minisymbol_threshold)
    return kaz_generic_load_minisymbols(file, dynamic, array, entry_size);
  // The caller owns the raw entries from here on.
  *array = data->external_symbols;
  *entry_size = aout_symbol_entry_bytes;
  data->external_symbols = nullptr;
  return data->external_symbol_count;
}

kaz_symbol *aout_32_expand_minisymbol(kaz_file *file, bool dynamic, const void *compact,
                                      kaz_symbol *record)
{
  aout_file_data *data = aout_data(file);
  if (dynamic || data->external_symbol_count < minisymbol_threshold)
    return kaz_generic_expand_minisymbol(file, dynamic, compact, record);
  auto *native = reinterpret_cast<aout_symbol *>(record);
  std::memset(native, 0, sizeof *native);
  if (!aout_32_translate_symbols(file, native, static_cast<const unsigned char *>(compact), 1,
                                 data->external_strings, data->external_string_size, false))
    return nullptr;
  return record;
}

bool aout_32_nearest_line(kaz_file *file, kaz_section *section, kaz_symbol **symbols,
                          kaz_vma offset, const char **file_name, const char **function_name,
                          unsigned *line)
{
  *file_name = file->file_name;
  *function_name = nullptr;
  *line = 0;
  stab_walk w;
  if (symbols != nullptr)
    walk_stabs(file, section, symbols, offset, w);
  if (w.line != 0) {
    w.main_file = w.line_file;
    w.directory = w.line_directory;
  }

  bool joined = w.main_file != nullptr && !is_absolute_path(w.main_file) && w.directory != nullptr;
  std::size_t file_length = joined ? std::strlen(w.directory) + std::strlen(w.main_file) : 0;
  // An empty directory and an empty name join to nothing: no text is made.
  joined = joined && file_length != 0;
  const char *function = w.function != nullptr ? w.function->symbol_name : nullptr;
  std::size_t function_length = function != nullptr ? std::strlen(function) : 0;

  aout_file_data *data = aout_data(file);
  std::free(data->line_buffer);
  data->line_buffer = nullptr;
  char *buffer = nullptr;
  // A function whose name is empty still takes the prefix and the NUL.
  if (joined || function != nullptr) {
    buffer = static_cast<char *>(kaz_alloc(file_length + function_length + 3));
    if (buffer == nullptr)
      return false;
    data->line_buffer = buffer;
  }

  if (w.main_file != nullptr) {
    if (!joined) {
      *file_name = w.main_file;
    } else {
      std::snprintf(buffer, file_length + 1, "%s%s", w.directory, w.main_file);
      *file_name = buffer;
      buffer += file_length + 1;
    }
  }
  if (function != nullptr) {
    // The function's symbol name, with the prefix its stab leaves out.
    char prefix = file->file_vector->symbol_prefix_char;
    char *name = buffer;
    if (prefix != '\0')
      *name++ = prefix;
    std::memcpy(name, function, function_length + 1);
    if (char *colon = std::strchr(buffer, ':'))
      *colon = '\0';
    *function_name = buffer;
  }
  *line = w.line;
  return true;
}

// The symbol operations every format shares: local labels, output symbol
// arrays, flag printing, the one-letter symbol classes of symbol listings,
// the generic summary and the compact (one pointer per symbol) arrays.

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "objfile-lib/kaz_bytes.h"
#include "objfile-lib/kaz_section.h"
#include "objfile-lib/kaz_symbol.h"
#include "objfile-lib/kaz_target.h"

// Classifies and reports symbols from their flags and their section. kaz_symbol_class settles
// special sections and weak symbols first, then tries the section's name and, if that gives '?',
// its flags; kaz_symbol_summary builds on the letter it returns. The minisymbol pair shares one
// array layout: the loader fills it with symbol pointers and the expander reads one slot back.
bool kaz_symbol_is_local_label(kaz_file *file, const kaz_symbol *symbol)
{
  // Global, weak and section symbols are ruled out before the name is looked at, so a global
  // symbol is not local even if its name has the local prefix.
  if ((symbol->symbol_flags & (SYM_GLOBAL | SYM_WEAK | SYM_SECTION)) != 0)
    return false;
  if (symbol->symbol_name == nullptr)
    return false;
  return file->file_vector->local_label_test(file, symbol->symbol_name);
}

// Accepted only for an object file whose direction is neither read nor read-write. The array is
// kept by pointer, not copied, so it must stay valid for as long as the file uses it.
bool kaz_set_output_symbols(kaz_file *file, kaz_symbol **symbols, unsigned count)
{
  if (file->file_format != kaz_format_object || file->open_direction == kaz_direction_read ||
      file->open_direction == kaz_direction_read_write) {
    kaz_record_error(kaz_err_bad_operation);
    return false;
  }
  file->output_symbols = symbols;
  file->symbol_count = count;
  return true;
}

// Prints the address, then a space and seven fixed columns, blank where a flag is clear. A symbol
// with just the global and function flags gives 'g', five blanks and 'F'.
void kaz_print_symbol_flags(kaz_file *file, std::FILE *stream, const kaz_symbol *symbol)
{
  kaz_vma value = symbol->symbol_value;
  if (symbol->symbol_section != nullptr)
    value += symbol->symbol_section->section_vma;
  kaz_print_address(file, stream, value);

  std::uint32_t flags = symbol->symbol_flags;
  auto pick = [flags](std::uint32_t bit, char letter) { return (flags & bit) != 0 ? letter : ' '; };
  char scope = ' ';
  // Both scope flags at once is a contradiction, shown as '!' instead of letting one of them win.
  if ((flags & SYM_LOCAL) != 0 && (flags & SYM_GLOBAL) != 0)
    scope = '!';
  else if ((flags & SYM_LOCAL) != 0)
    scope = 'l';
  else if ((flags & SYM_GLOBAL) != 0)
    scope = 'g';
  // Flags that share a column have a priority: debug hides dynamic here, and in the next column
  // function hides file, which hides object.
  char debug = (flags & SYM_DEBUG) != 0 ? 'd' : pick(SYM_DYNAMIC, 'D');
  char kind = (flags & SYM_FUNCTION) != 0 ? 'F' : (flags & SYM_FILE) != 0 ? 'f' : pick(SYM_OBJECT, 'O');
  std::fprintf(stream, " %c%c%c%c%c%c%c", scope, pick(SYM_WEAK, 'w'), pick(SYM_CONSTRUCTOR, 'C'),
               pick(SYM_WARNING, 'W'), pick(SYM_INDIRECT, 'I'), debug, kind);
}

namespace {

struct section_class_row {
  const char *prefix;
  char letter;
};

// The first row whose prefix starts the name wins, so the order matters.
constexpr section_class_row section_class_rows[] = {
    {".bss", 'b'},     {"code", 't'},      {".data", 'd'},  {"*DEBUG*", 'N'},
    {".debug", 'N'},   {".drectve", 'i'},  {".edata", 'e'}, {".fini", 't'},
    {".idata", 'i'},   {".init", 't'},     {".pdata", 'p'}, {".rdata", 'r'},
    {".rodata", 'r'},  {".sbss", 's'},     {".scommon", 'c'}, {".sdata", 'g'},
    {".text", 't'},    {"vars", 'd'},      {"zerovars", 'b'},
};

} // namespace

// Compares only as many characters as the prefix has, so ".text.hot" gives 't' and ".debug_info"
// gives 'N'. '?' means no row fits and tells kaz_symbol_class to try the flags.
char kaz_section_class_by_name(const char *name)
{
  for (const auto &row : section_class_rows)
    if (std::strncmp(name, row.prefix, std::strlen(row.prefix)) == 0)
      return row.letter;
  return '?';
}

char kaz_section_class_by_flags(const kaz_section *section)
{
  std::uint32_t flags = section->section_flags;
  if ((flags & SECTION_CODE) != 0)
    return 't';
  if ((flags & SECTION_DATA) != 0) {
    if ((flags & SECTION_READONLY) != 0)
      return 'r';
    return (flags & SECTION_SHORT_DATA) != 0 ? 'g' : 'd';
  }
  // Reached only without the code and data flags. A section with no contents counts as zero-filled
  // storage, 's' if short and 'b' if not, even when it also has the debug flag.
  if ((flags & SECTION_HAS_CONTENTS) == 0)
    return (flags & SECTION_SHORT_DATA) != 0 ? 's' : 'b';
  if ((flags & SECTION_DEBUG_INFO) != 0)
    return 'N';
  return '?';
}

// The order of the tests decides the letter: a common section wins over everything, and a weak
// undefined symbol gives 'w' or 'v' before the defined weak letters 'W' and 'V' are considered.
char kaz_symbol_class(const kaz_symbol *symbol)
{
  const kaz_section *section = symbol->symbol_section;
  std::uint32_t flags = symbol->symbol_flags;
  if (section != nullptr && (section->section_flags & SECTION_IS_COMMON) != 0)
    return 'C';
  if (section == &kaz_und_section) {
    if ((flags & SYM_WEAK) != 0)
      return (flags & SYM_OBJECT) != 0 ? 'v' : 'w';
    return 'U';
  }
  if (section == &kaz_ind_section)
    return 'I';
  if ((flags & SYM_WEAK) != 0)
    return (flags & SYM_OBJECT) != 0 ? 'V' : 'W';
  if ((flags & (SYM_GLOBAL | SYM_LOCAL)) == 0)
    return '?';

  char letter;
  if (section == &kaz_abs_section)
    letter = 'a';
  else if (section == nullptr)
    return '?';
  else {
    letter = kaz_section_class_by_name(section->section_name);
    if (letter == '?')
      letter = kaz_section_class_by_flags(section);
  }
  // Upper case marks a global symbol: in ".data" a local one is 'd' and a global one 'D'. '?' has
  // no upper case and stays as it is.
  if ((flags & SYM_GLOBAL) != 0)
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return letter;
}

bool kaz_class_is_undefined(char letter)
{
  return letter == 'U' || letter == 'w' || letter == 'v';
}

void kaz_symbol_summary(kaz_file *, kaz_symbol *symbol, kaz_symbol_info *info)
{
  info->class_letter = kaz_symbol_class(symbol);
  // An undefined symbol has no address, so its value is reported as 0. Otherwise the section's
  // address is added: value 0x10 in a section at 0x1000 gives 0x1010.
  if (kaz_class_is_undefined(info->class_letter))
    info->value = 0;
  else
    info->value = symbol->symbol_value +
                  (symbol->symbol_section != nullptr ? symbol->symbol_section->section_vma : 0);
  info->name = symbol->symbol_name;
}

// Returns the symbol count, or -1 with kaz_err_no_symbols whichever step failed. A space of 0
// returns 0 and leaves *array and *entry_size unset; after any other non-negative result the
// caller owns the allocated array.
long kaz_generic_load_minisymbols(kaz_file *file, bool dynamic, void **array,
                                  unsigned *entry_size)
{
  const kaz_target_vector *vector = file->file_vector;
  long space = dynamic ? vector->dyn_symtab_space(file) : vector->symtab_space(file);
  if (space < 0) {
    kaz_record_error(kaz_err_no_symbols);
    return -1;
  }
  if (space == 0)
    return 0;
  auto *symbols = static_cast<kaz_symbol **>(kaz_alloc(static_cast<std::size_t>(space)));
  if (symbols == nullptr) {
    kaz_record_error(kaz_err_no_symbols);
    return -1;
  }
  long count = dynamic ? vector->read_dyn_symtab(file, symbols) : vector->read_symtab(file, symbols);
  if (count < 0) {
    std::free(symbols);
    kaz_record_error(kaz_err_no_symbols);
    return -1;
  }
  *array = symbols;
  *entry_size = sizeof(kaz_symbol *);
  return count;
}

kaz_symbol *kaz_generic_expand_minisymbol(kaz_file *, bool, const void *compact, kaz_symbol *)
{
  kaz_symbol *symbol;
  // COMPACT points at an array slot, not at the symbol, so the pointer is copied out of it. The
  // result is the symbol the loader read, not a new one.
  std::memcpy(&symbol, compact, sizeof symbol);
  return symbol;
}

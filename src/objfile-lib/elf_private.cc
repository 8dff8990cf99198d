// Printing an ELF file's private data (its program headers, its dynamic
// section, its version definitions and references) and one symbol with its
// ELF details, in the fixed layouts a reader of dumps relies on.

#include <cstdio>
#include <cstring>
#include <vector>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_elf_dynamic.h"

namespace {

// Writes text dumps straight to a stdio stream from the per-file ELF record and the section bytes.
// One entry point walks the program headers, then the dynamic section, then the version tables,
// and stops with false at the first part that cannot be read, leaving what was already written.
// The other prints a single symbol and looks up its version name in the same version tables.
// Numbers without a known name are printed in hex rather than treated as errors. Column widths and
// spacing are part of the output format, so changing a format string changes what readers of the
// dump must parse.
constexpr std::uint32_t PF_X = 0x1;
constexpr std::uint32_t PF_W = 0x2;
constexpr std::uint32_t PF_R = 0x4;

struct named_value {
  std::uint32_t value;
  const char *name;
};

// Searched linearly, so the order is free, but each value should occur once because the search
// keeps the last match. A type missing here is printed as its hex number.
constexpr named_value segment_types[] = {
    {0, "NULL"}, {1, "LOAD"},  {2, "DYNAMIC"}, {3, "INTERP"},          {4, "NOTE"},
    {5, "SHLIB"}, {6, "PHDR"}, {7, "TLS"},     {0x6474e550, "EH_FRAME"},
};

// Dynamic tags by their standard names; those whose value is a string of
// the dynamic string table are marked.
struct dynamic_tag {
  std::uint32_t tag;
  const char *name;
  // True when the entry's value is an offset into the string table, to be printed as text; false
  // prints the value itself in hex.
  bool string;
};

// Tag 0 is left out on purpose: it ends the dynamic section, so the dump stops before looking it
// up, and kaz_elf_dynamic_tag_name answers it separately.
constexpr dynamic_tag dynamic_tags[] = {
    {1, "NEEDED", true},          {2, "PLTRELSZ", false},      {3, "PLTGOT", false},
    {4, "HASH", false},           {5, "STRTAB", false},        {6, "SYMTAB", false},
    {7, "RELA", false},           {8, "RELASZ", false},        {9, "RELAENT", false},
    {10, "STRSZ", false},         {11, "SYMENT", false},       {12, "INIT", false},
    {13, "FINI", false},          {14, "SONAME", true},        {15, "RPATH", true},
    {16, "SYMBOLIC", false},      {17, "REL", false},          {18, "RELSZ", false},
    {19, "RELENT", false},        {20, "PLTREL", false},       {21, "DEBUG", false},
    {22, "TEXTREL", false},       {23, "JMPREL", false},       {24, "BIND_NOW", false},
    {25, "INIT_ARRAY", false},    {26, "FINI_ARRAY", false},   {27, "INIT_ARRAYSZ", false},
    {28, "FINI_ARRAYSZ", false},  {29, "RUNPATH", true},       {30, "FLAGS", false},
    {32, "PREINIT_ARRAY", false}, {33, "PREINIT_ARRAYSZ", false},
    {0x6ffffdf8, "CHECKSUM", false}, {0x6ffffdf9, "PLTPADSZ", false},
    {0x6ffffdfa, "MOVEENT", false},  {0x6ffffdfb, "MOVESZ", false},
    {0x6ffffdfc, "FEATURE", false},  {0x6ffffdfd, "POSFLAG_1", false},
    {0x6ffffdfe, "SYMINSZ", false},  {0x6ffffdff, "SYMINENT", false},
    {0x6ffffefa, "CONFIG", true},    {0x6ffffefb, "DEPAUDIT", true},
    {0x6ffffefc, "AUDIT", true},     {0x6ffffefd, "PLTPAD", false},
    {0x6ffffefe, "MOVETAB", false},  {0x6ffffeff, "SYMINFO", false},
    {0x6ffffff0, "VERSYM", false},   {0x6ffffff9, "RELACOUNT", false},
    {0x6ffffffa, "RELCOUNT", false}, {0x6ffffffb, "FLAGS_1", false},
    {0x6ffffffc, "VERDEF", false},   {0x6ffffffd, "VERDEFNUM", false},
    {0x6ffffffe, "VERNEED", false},  {0x6fffffff, "VERNEEDNUM", false},
    {0x7ffffffd, "AUXILIARY", true}, {0x7ffffffe, "USED", false},
    {0x7fffffff, "FILTER", true},
};

} // namespace

// Returns a constant string, or null for a tag outside the table (31, for example), so a caller
// must be ready to format the number itself.
const char *kaz_elf_dynamic_tag_name(std::uint32_t tag)
{
  if (tag == 0)
    return "NULL";
  for (const dynamic_tag &t : dynamic_tags)
    if (t.tag == tag)
      return t.name;
  return nullptr;
}

namespace {

// Rounds down to a power of two: 4096 gives 12, and 12 gives 3 because 8 fits and 16 does not.
// Both 0 and 1 give 0.
unsigned log2_of(std::uint32_t value)
{
  unsigned power = 0;
  // The loop compares the next higher power, 2 << power, with the value. The bound of 31 matters
  // for values from 0x80000000 up: there the shifted 2 would wrap to 0, which is never greater
  // than the value, and the loop would not stop.
  while (power < 31 && (std::uint32_t{2} << power) <= value)
    power++;
  return value <= 1 ? 0 : power;
}

// Expects the program header array to be loaded; kaz_elf_print_private checks that before calling.
void print_program_headers(kaz_file *file, std::FILE *stream)
{
  const elf_file_data *data = elf_data(file);
  std::fputs(kaz_translate("\nProgram Header:\n"), stream);
  for (unsigned i = 0; i < data->header.e_phnum; i++) {
    const elf_program_header &p = data->program_headers[i];
    const char *type = nullptr;
    for (const named_value &t : segment_types)
      if (t.value == p.p_type)
        type = t.name;
    // Lives for the whole iteration because type may point into it until the line is printed. The
    // prefix, 16 hex digits and the terminator fit in 24 bytes.
    char unknown[24];
    if (type == nullptr) {
      std::snprintf(unknown, sizeof unknown, "0x%lx", static_cast<unsigned long>(p.p_type));
      type = unknown;
    }
    std::fprintf(stream, "%8s off    0x", type);
    kaz_print_address(file, stream, p.p_offset);
    std::fputs(" vaddr 0x", stream);
    kaz_print_address(file, stream, p.p_vaddr);
    std::fputs(" paddr 0x", stream);
    kaz_print_address(file, stream, p.p_paddr);
    // The alignment is shown as an exponent: 0x1000 prints as 2**12, and an alignment of 0 looks
    // the same as 1, both 2**0.
    std::fprintf(stream, " align 2**%u\n", log2_of(p.p_align));
    std::fputs("         filesz 0x", stream);
    kaz_print_address(file, stream, p.p_filesz);
    std::fputs(" memsz 0x", stream);
    kaz_print_address(file, stream, p.p_memsz);
    std::fprintf(stream, " flags %c%c%c", (p.p_flags & PF_R) != 0 ? 'r' : '-',
                 (p.p_flags & PF_W) != 0 ? 'w' : '-', (p.p_flags & PF_X) != 0 ? 'x' : '-');
    // Flag bits beyond read, write and execute have no letter, so they follow in hex: 0x100005
    // prints as "r-x 100000".
    if ((p.p_flags & ~std::uint32_t{7}) != 0)
      std::fprintf(stream, " %lx", static_cast<unsigned long>(p.p_flags & ~std::uint32_t{7}));
    std::fputc('\n', stream);
  }
}

// Finds the header whose owner is this very section object, comparing pointers and not names.
// Entry 0 is the reserved null header and is skipped; -1 means no header owns the section.
long header_index_of(kaz_file *file, const kaz_section *section)
{
  const elf_file_data *data = elf_data(file);
  for (unsigned i = 1; i < data->section_header_count; i++)
    if (data->section_headers[i]->owner_section == section)
      return i;
  return -1;
}

// Returns false when the contents cannot be read, no header owns the section, or a string value
// cannot be resolved. The title and any earlier entries have been written by then.
bool print_dynamic_section(kaz_file *file, std::FILE *stream, kaz_section *dynamic)
{
  std::fputs(kaz_translate("\nDynamic Section:\n"), stream);
  std::vector<unsigned char> bytes(dynamic->stored_size);
  if (!bytes.empty() && !kaz_read_section_contents(file, dynamic, bytes.data(), 0, bytes.size()))
    return false;
  long index = header_index_of(file, dynamic);
  if (index < 0)
    return false;
  // In a dynamic section's header, sh_link is the index of the string table that its string-valued
  // entries point into.
  unsigned strings = elf_data(file)->section_headers[index]->sh_link;
  const elf_size_record *sizes = elf_backend(file)->size_record;
  // Only whole entries are decoded: with 8-byte entries, a 20-byte section yields two and the last
  // 4 bytes are ignored.
  for (std::size_t at = 0; at + sizes->dyn_size <= bytes.size(); at += sizes->dyn_size) {
    elf_dyn_entry entry{};
    sizes->dyn_in(file, bytes.data() + at, &entry);
    // A zero tag terminates the array; space reserved after it is not printed.
    if (entry.d_tag == 0)
      break;
    const dynamic_tag *known = nullptr;
    for (const dynamic_tag &t : dynamic_tags)
      if (t.tag == entry.d_tag)
        known = &t;
    char unknown[24];
    // For an unknown tag the pointer is taken before the buffer is filled. That works because the
    // snprintf below runs before name is read.
    const char *name = known != nullptr ? known->name : unknown;
    if (known == nullptr)
      std::snprintf(unknown, sizeof unknown, "0x%lx", static_cast<unsigned long>(entry.d_tag));
    std::fprintf(stream, "  %-11s ", name);
    if (known != nullptr && known->string) {
      const char *text = kaz_elf_string_at(file, strings, entry.d_val);
      if (text == nullptr)
        return false;
      std::fputs(text, stream);
    } else {
      std::fprintf(stream, "0x%lx", static_cast<unsigned long>(entry.d_val));
    }
    std::fputc('\n', stream);
  }
  return true;
}

// Keeps null pointers away from the %s conversions and fputs, where they would be undefined
// behaviour.
const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

// Prints a title for each version section the file has, even if no entries follow. The arrays must
// already be loaded, which kaz_elf_print_private sees to.
void print_versions(kaz_file *file, std::FILE *stream)
{
  const elf_file_data *data = elf_data(file);
  if (data->verdef_index != 0) {
    std::fputs(kaz_translate("\nVersion definitions:\n"), stream);
    // By number: one the file skips leaves a slot no entry filled, and
    // whose chain ends there.
    for (unsigned i = 0; data->verdefs != nullptr && i < data->verdef_count; i++) {
      const elf_verdef *def = &data->verdefs[i];
      if (def->owner == nullptr)
        continue;
      std::fprintf(stream, "%d 0x%2.2x 0x%8.8lx %s\n", def->vd_ndx, def->vd_flags,
                   static_cast<unsigned long>(def->vd_hash), or_empty(def->name));
      // The first auxiliary entry names the definition itself, already printed above, so the
      // indented line starts at the second and appears only if there is one.
      if (def->first_aux != nullptr && def->first_aux->next_aux != nullptr) {
        std::fputc('\t', stream);
        for (const elf_verdaux *aux = def->first_aux->next_aux; aux != nullptr;
             aux = aux->next_aux)
          std::fprintf(stream, "%s ", or_empty(aux->name));
        std::fputc('\n', stream);
      }
    }
  }
  if (data->verneed_index != 0) {
    std::fputs(kaz_translate("\nVersion References:\n"), stream);
    for (const elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need) {
      std::fprintf(stream, kaz_translate("  required from %s:\n"), or_empty(need->file_name));
      for (const elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
        std::fprintf(stream, "    0x%8.8lx 0x%2.2x %2.2d %s\n",
                     static_cast<unsigned long>(aux->vna_hash), aux->vna_flags, aux->vna_other,
                     or_empty(aux->name));
    }
  }
}

// Resolves a symbol's version number to a name, giving an empty string when nothing matches.
// Definitions are tried before references: with three definitions, 0x8003 loses its top bit and
// reads verdefs[2], while 4 is searched for among the references by vna_other.
const char *version_name(const elf_file_data *data, std::uint16_t version)
{
  // The top bit marks a hidden version and is not part of the number.
  unsigned number = version & 0x7fff;
  if (number == 0)
    return "";
  // 0 and 1 are the reserved local and global numbers, so neither is looked up in the tables.
  if (number == 1)
    return "Base";
  if (number <= data->verdef_count)
    return or_empty(data->verdefs[number - 1].name);
  for (const elf_verneed *need = data->verneeds; need != nullptr; need = need->next_need)
    for (const elf_vernaux *aux = need->first_aux; aux != nullptr; aux = aux->next_aux)
      if (aux->vna_other == number)
        return or_empty(aux->name);
  return "";
}

} // namespace

bool kaz_elf_print_private(kaz_file *file, std::FILE *stream)
{
  elf_file_data *data = elf_data(file);
  if (data->program_headers != nullptr && data->header.e_phnum != 0)
    print_program_headers(file, stream);
  if (kaz_section *dynamic = kaz_find_section(file, ".dynamic"))
    if (!print_dynamic_section(file, stream, dynamic))
      return false;
  // The version tables are read on demand, and only when a section exists whose array is still
  // null, so a second dump reuses the first one's result.
  bool unread = (data->verdef_index != 0 && data->verdefs == nullptr)
                || (data->verneed_index != 0 && data->verneeds == nullptr);
  if (unread && !kaz_elf_read_versions(file))
    return false;
  print_versions(file, stream);
  return true;
}

// Mode 0 prints the bare name, mode 1 the value and flags, and any other mode the full line.
void kaz_elf_print_symbol(kaz_file *file, std::FILE *stream, kaz_symbol *symbol, int mode)
{
  const char *name = or_empty(symbol->symbol_name);
  if (mode == 0) {
    std::fputs(name, stream);
    return;
  }
  if (mode == 1) {
    std::fputs("elf ", stream);
    kaz_print_address(file, stream, symbol->symbol_value);
    std::fprintf(stream, " %lx", static_cast<unsigned long>(symbol->symbol_flags));
    return;
  }
  kaz_print_symbol_flags(file, stream, symbol);
  const kaz_section *section = symbol->symbol_section;
  std::fprintf(stream, " %s\t", section != nullptr ? section->section_name : "(*none*)");
  // Valid only if the generic symbol is the leading part of an elf_symbol, so the full line must
  // not be asked for a symbol of another format.
  const auto *elf = reinterpret_cast<const elf_symbol *>(symbol);
  bool common = section != nullptr && (section->section_flags & SECTION_IS_COMMON) != 0;
  // A common symbol has no address yet and ELF keeps its alignment in st_value, so that is shown
  // in the column where other symbols show their size.
  kaz_print_address(file, stream, common ? elf->internal.st_value : elf->internal.st_size);
  const elf_file_data *data = elf_data(file);
  if (data->versym_index != 0 && (data->verdef_index != 0 || data->verneed_index != 0)) {
    const char *version = version_name(data, elf->version);
    // Hidden versions go in parentheses. Both branches fill 13 columns for names of up to 10
    // characters: "V1.0" takes 7 with its space and parentheses, plus 6 spaces of padding here,
    // against 2 + 11 below.
    if ((elf->version & 0x8000) != 0) {
      std::fprintf(stream, " (%s)", version);
      for (std::size_t i = std::strlen(version); i < 10; i++)
        std::fputc(' ', stream);
    } else {
      std::fprintf(stream, "  %-11s", version);
    }
  }
  // The whole byte is compared, not just its visibility bits, so a value with other bits set, such
  // as 0x12, is printed in hex.
  switch (elf->internal.st_other) {
  case 0:
    break;
  case 1:
    std::fputs(" .internal", stream);
    break;
  case 2:
    std::fputs(" .hidden", stream);
    break;
  case 3:
    std::fputs(" .protected", stream);
    break;
  default:
    std::fprintf(stream, " 0x%02x", elf->internal.st_other);
    break;
  }
  std::fprintf(stream, " %s", name);
}

// The symbol table of an ELF file being written: the output symbols are
// ordered locals first, each output section gets its section symbol, and
// ".symtab", ".strtab" and (for indexes from 0xff00 on) ".symtab_shndx"
// are built from them.

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "objfile-lib/elf.h"
#include "objfile-lib/kaz_tables.h"

namespace {

// Section indexes a copied symbol records for an input's symbol, string,
// section-name or extension table, mapped back to the output's own.
enum : std::uint32_t {
  // The values sit above SHN_LORESERVE, apart from ordinary section indexes.
  // kaz_elf_copy_symbol_private stores one in the output symbol's st_shndx, and
  // kaz_elf_write_symbols turns it back into an index through marker_index.
  marker_symtab = 0xff40,
  marker_dynsym = 0xff41,
  marker_strtab = 0xff42,
  marker_shstrtab = 0xff43,
  marker_shndx = 0xff44,
};

// Decides on which side of the local/global split a symbol lands. Undefined and common symbols
// count as global even with neither flag set, which agrees with the binding kaz_elf_write_symbols
// gives them.
bool is_global(const kaz_symbol *symbol)
{
  return (symbol->symbol_flags & (SYM_GLOBAL | SYM_WEAK)) != 0
         || symbol->symbol_section == &kaz_und_section
         || (symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0;
}

// Gives the ELF view of a symbol, or null when its owner is missing, is not ELF or has no format
// data. The cast holds only if symbols owned by an ELF file are allocated as elf_symbol with the
// kaz_symbol at the start.
const elf_symbol *elf_symbol_of(const kaz_symbol *symbol)
{
  const kaz_file *owner = symbol->symbol_owner;
  if (owner == nullptr || !elf_is_elf_file(owner) || owner->format_data == nullptr)
    return nullptr;
  return reinterpret_cast<const elf_symbol *>(symbol);
}

void set_index(kaz_symbol *symbol, std::size_t position)
{
  // ELF keeps entry 0 of a symbol table for the null symbol, so position 0 in the ordered array
  // becomes index 1.
  symbol->symbol_user_data = reinterpret_cast<void *>(static_cast<std::uintptr_t>(position + 1));
}

// Zero means either that the value is no marker or that the output has no such table. The caller
// then falls back to the ordinary section lookup.
std::uint32_t marker_index(const elf_file_data *data, std::uint32_t marker)
{
  switch (marker) {
  case marker_symtab: return data->symtab_index;
  case marker_dynsym: return data->dynsym_index;
  case marker_strtab: return data->strtab_index;
  case marker_shstrtab: return data->shstrtab_index;
  case marker_shndx: return data->shndx_index;
  default: return 0;
  }
}

// A common symbol without an alignment of its own is aligned to its size's
// largest power of two, at most 16.
std::uint32_t common_alignment(std::uint32_t size)
{
  if (size >= 16)
    return 16;
  std::uint32_t power = 1;
  // For size 6 the power goes 1, 2, 4 and stops because 8 exceeds 6. Size 0 yields 1, and the
  // early return for 16 and up also keeps the doubling from overflowing.
  while (power * 2 <= size)
    power *= 2;
  return power;
}

} // namespace

kaz_string_table *kaz_elf_new_string_table()
{
  kaz_string_table *table = kaz_strtab_create();
  if (table == nullptr)
    return nullptr;
  // ELF uses name offset 0 for "no name", so the empty string has to go in before any other. If
  // that fails the half-made table is destroyed and the caller sees only null.
  if (kaz_strtab_put(table, "", false, false) == kaz_strtab_no_index) {
    kaz_strtab_destroy(table);
    return nullptr;
  }
  return table;
}

// Picks a symbol for each output section, counts locals and globals, then builds a new ordered
// array and installs it as the file's output symbols. It must run before kaz_elf_write_symbols,
// which relies on that order and on the local count. Returns false when an allocation fails.
bool kaz_elf_map_symbols(kaz_file *file)
{
  elf_file_data *data = elf_data(file);
  unsigned slots = file->section_total;
  // The zeroed slots matter: a null entry later marks a section that no symbol in the list
  // represents yet.
  auto **section_symbols =
      static_cast<kaz_symbol **>(kaz_pool_zalloc(file, sizeof(kaz_symbol *) * (slots + 1)));
  if (section_symbols == nullptr)
    return false;
  data->section_symbols = section_symbols;
  data->section_symbol_count = slots;

  unsigned count = file->symbol_count;
  kaz_symbol **symbols = file->output_symbols;
  for (unsigned i = 0; i < count; i++) {
    kaz_symbol *symbol = symbols[i];
    // A section symbol with a nonzero value does not stand for the start of its section, so it
    // cannot represent it.
    if ((symbol->symbol_flags & SYM_SECTION) == 0 || symbol->symbol_value != 0)
      continue;
    kaz_section *section = symbol->symbol_section;
    // A symbol of an input section can stand for the output section only if that input was placed
    // at offset 0; elsewhere it would name a point inside.
    if (section->owner_file != file) {
      if (section->offset_in_output != 0 || section->output_section_of == nullptr)
        continue;
      section = section->output_section_of;
    }
    if (section->owner_file == nullptr)
      continue;
    if (section->owner_file != file)
      kaz_report_assertion("elf", __LINE__);
    // When several symbols qualify for one section, the last in the list wins.
    if (section->section_number < slots)
      section_symbols[section->section_number] = symbol;
  }

  unsigned locals = 0;
  unsigned globals = 0;
  for (unsigned i = 0; i < count; i++)
    (is_global(symbols[i]) ? globals : locals)++;
  // Sections still without a symbol get their own, and it is added to the counts, since both the
  // array size and the start of the globals are computed from them.
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (s->section_number < slots && section_symbols[s->section_number] == nullptr) {
      section_symbols[s->section_number] = s->section_symbol;
      (is_global(s->section_symbol) ? globals : locals)++;
    }

  std::size_t total = std::size_t{locals} + globals;
  auto **ordered =
      static_cast<kaz_symbol **>(kaz_pool_alloc(file, sizeof(kaz_symbol *) * (total + 1)));
  if (ordered == nullptr)
    return false;
  std::size_t local_at = 0;
  // Globals start right after the last local. With 3 locals and 2 globals, locals take positions 0
  // to 2 and globals 3 and 4, which set_index records as symbol indexes 1 to 3 and 4 to 5. Within
  // each group the incoming order is kept.
  std::size_t global_at = locals;
  auto place = [&](kaz_symbol *symbol) {
    std::size_t &at = is_global(symbol) ? global_at : local_at;
    set_index(symbol, at);
    ordered[at++] = symbol;
  };
  for (unsigned i = 0; i < count; i++)
    place(symbols[i]);
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section)
    if (s->section_number < slots && section_symbols[s->section_number] == s->section_symbol)
      place(s->section_symbol);
  // The extra slot allocated above holds this terminating null, which symbol_count does not
  // include.
  ordered[total] = nullptr;
  file->output_symbols = ordered;
  file->symbol_count = static_cast<unsigned>(total);
  data->local_symbol_count = locals;
  data->global_symbol_count = globals;

  // A copied group's key symbol is the output symbol of the group's name.
  std::unordered_map<std::string_view, kaz_symbol *> by_name;
  for (kaz_section *s = file->section_list; s != nullptr; s = s->next_section) {
    elf_section_data *own = elf_section_of(s);
    // Only groups that carry a copied name and have no key symbol yet need the lookup.
    if ((s->section_flags & SECTION_GROUP) == 0 || own->copied_group_name == nullptr
        || own->group.key_symbol != nullptr)
      continue;
    // The name map is filled when the first such group turns up, so files without one pay nothing.
    // emplace keeps the first entry for a duplicate name, and since locals come first a local wins
    // over a global of the same name.
    if (by_name.empty())
      for (std::size_t i = 0; i < total; i++)
        if ((ordered[i]->symbol_flags & SYM_SECTION) == 0 && ordered[i]->symbol_name != nullptr)
          by_name.emplace(ordered[i]->symbol_name, ordered[i]);
    auto found = by_name.find(own->copied_group_name);
    // A name without a matching symbol leaves the key symbol null, and the mapping still succeeds.
    if (found != by_name.end())
      own->group.key_symbol = found->second;
  }
  return true;
}

// Encodes the symbols in the order kaz_elf_map_symbols left them and fills the table headers. On
// success the caller receives the string table through strings_out; on failure the table is
// destroyed here and strings_out is not touched.
bool kaz_elf_write_symbols(kaz_file *file, kaz_string_table **strings_out, bool relocatable)
{
  elf_file_data *data = elf_data(file);
  kaz_string_table *strings = kaz_elf_new_string_table();
  if (strings == nullptr)
    return false;
  std::size_t count = file->symbol_count;
  elf_section_header &symtab = data->symtab_header;
  symtab.sh_type = SHT_SYMTAB;
  symtab.sh_entsize = 16;
  symtab.sh_size = static_cast<std::uint32_t>((count + 1) * 16);
  // For a symbol table sh_info is the index of the first non-local symbol. With 3 locals after the
  // null entry that is 4.
  symtab.sh_info = data->local_symbol_count + 1;
  symtab.sh_addralign = 4;
  // Zeroed memory supplies the null symbol: entry 0 is never written below. Two symbols therefore
  // take 3 entries, or 48 bytes.
  symtab.contents = static_cast<unsigned char *>(kaz_pool_zalloc(file, symtab.sh_size));
  unsigned char *extension = nullptr;
  // The extension table runs parallel to the symbol table with one 4-byte word per entry, the null
  // entry included.
  if (data->shndx_index != 0) {
    elf_section_header &shndx = data->shndx_header;
    shndx.sh_type = SHT_SYMTAB_SHNDX;
    shndx.sh_size = static_cast<std::uint32_t>((count + 1) * 4);
    shndx.sh_addralign = 4;
    shndx.sh_entsize = 4;
    shndx.contents = static_cast<unsigned char *>(kaz_pool_zalloc(file, shndx.sh_size));
    extension = shndx.contents;
    if (extension == nullptr) {
      kaz_strtab_destroy(strings);
      return false;
    }
  }
  if (symtab.contents == nullptr) {
    kaz_strtab_destroy(strings);
    return false;
  }

  const elf_size_record *sizes = elf_backend(file)->size_record;
  // Both cursors start past the null entry and must advance together, or extended indexes would go
  // to the wrong symbols.
  unsigned char *out = symtab.contents + 16;
  if (extension != nullptr)
    extension += 4;
  for (std::size_t i = 0; i < count; i++) {
    kaz_symbol *symbol = file->output_symbols[i];
    std::uint32_t flags = symbol->symbol_flags;
    elf_symbol_fields fields{};
    // Local section symbols go out nameless, with st_name left at 0.
    bool local_section = (flags & SYM_SECTION) != 0 && (flags & SYM_GLOBAL) == 0;
    if (!local_section) {
      fields.st_name = kaz_strtab_put(strings, symbol->symbol_name, true, false);
      if (fields.st_name == kaz_strtab_no_index) {
        kaz_strtab_destroy(strings);
        return false;
      }
    }
    const elf_symbol *from = elf_symbol_of(symbol);
    std::uint32_t recorded_index = 0;
    // Size and st_other exist only in the ELF view; a symbol from another format keeps zeros here.
    if (from != nullptr) {
      fields.st_size = from->internal.st_size;
      fields.st_other = from->internal.st_other;
      recorded_index = from->internal.st_shndx;
    }
    kaz_section *section = symbol->symbol_section;
    // For a common symbol symbol_value is the size, while ELF wants the size in st_size and the
    // alignment in st_value. An alignment already recorded in the ELF view is preferred over the
    // computed one.
    if ((section->section_flags & SECTION_IS_COMMON) != 0) {
      fields.st_size = symbol->symbol_value;
      fields.st_value = from != nullptr && from->internal.st_value != 0
                            ? from->internal.st_value
                            : common_alignment(symbol->symbol_value);
      fields.st_shndx = SHN_COMMON;
    } else {
      kaz_vma value = symbol->symbol_value;
      // An input section's symbol is rebased onto its output section. Value 4 in an input placed
      // at 0x20, with the output at 0x1000, gives 0x1024, or 0x24 in relocatable output, where
      // values stay relative to the section.
      if (section->output_section_of != nullptr) {
        value += section->offset_in_output;
        section = section->output_section_of;
      }
      fields.st_value = value + (relocatable ? 0 : section->section_vma);
      long index;
      std::uint32_t marked = 0;
      // Markers are looked for only on absolute symbols, the same kind kaz_elf_copy_symbol_private
      // marks.
      if (from != nullptr && section == &kaz_abs_section)
        marked = marker_index(data, recorded_index);
      if (marked != 0) {
        index = marked;
      } else {
        index = kaz_elf_section_index(file, section);
        // A section the output has no index for may still have a counterpart there, so a section
        // of the same name is tried before giving up.
        if (index == -1) {
          kaz_section *named = section->section_name != nullptr
                                   ? kaz_find_section(file, section->section_name)
                                   : nullptr;
          if (named != nullptr)
            index = kaz_elf_section_index(file, named);
        }
        if (index == -1) {
          kaz_error_hook("Unable to find equivalent output section for symbol '%s' from section "
                         "'%s'",
                         symbol->symbol_name != nullptr ? symbol->symbol_name : "<Local sym>",
                         section->section_name);
          kaz_record_error(kaz_err_bad_operation);
          kaz_strtab_destroy(strings);
          return false;
        }
      }
      fields.st_shndx = static_cast<std::uint32_t>(index);
      // A section of index 0xff00 or more is a real one, not a reserved
      // value: its index goes out through the extension table.
      fields.shndx_extended = index >= SHN_LORESERVE && section != &kaz_abs_section;
    }

    unsigned type = STT_NOTYPE;
    // Thread-local wins over function and object, and the section's flag is enough even if the
    // symbol lacks its own.
    if ((flags & SYM_THREAD_LOCAL) != 0 || (section->section_flags & SECTION_TLS_DATA) != 0)
      type = STT_TLS;
    else if ((flags & SYM_FUNCTION) != 0)
      type = STT_FUNC;
    else if ((flags & SYM_OBJECT) != 0)
      type = STT_OBJECT;
    unsigned bind;
    // The order of these tests settles conflicting flags. Section, common and undefined symbols
    // are handled before the plain binding flags, and weak is tested before global, so a symbol
    // with both goes out weak. Section and file symbols also replace the type chosen above.
    if ((flags & SYM_SECTION) != 0) {
      type = STT_SECTION;
      bind = (flags & SYM_GLOBAL) != 0 ? STB_GLOBAL : STB_LOCAL;
    } else if ((symbol->symbol_section->section_flags & SECTION_IS_COMMON) != 0) {
      bind = STB_GLOBAL;
    } else if (symbol->symbol_section == &kaz_und_section) {
      bind = (flags & SYM_WEAK) != 0 ? STB_WEAK : STB_GLOBAL;
    } else if ((flags & SYM_FILE) != 0) {
      type = STT_FILE;
      bind = STB_LOCAL;
    } else if ((flags & SYM_LOCAL) != 0) {
      bind = STB_LOCAL;
    } else if ((flags & SYM_WEAK) != 0) {
      bind = STB_WEAK;
    } else if ((flags & SYM_GLOBAL) != 0) {
      bind = STB_GLOBAL;
    } else {
      bind = STB_LOCAL;
    }
    // Binding fills the high four bits and type the low four: a global function is (1 << 4) | 2,
    // or 0x12.
    fields.st_info = static_cast<std::uint8_t>((bind << 4) | type);
    sizes->symbol_out(file, &fields, out, extension);
    out += 16;
    if (extension != nullptr)
      extension += 4;
  }

  elf_section_header &strtab = data->strtab_header;
  // The size is final only now, after the loop has added the last symbol name.
  strtab.sh_size = kaz_strtab_total(strings);
  strtab.sh_type = SHT_STRTAB;
  strtab.sh_addralign = 1;
  strtab.sh_flags = strtab.sh_addr = strtab.sh_entsize = strtab.sh_link = strtab.sh_info = 0;
  *strings_out = strings;
  return true;
}

// Keeps an absolute symbol that refers to one of the input's own tables pointing at the matching
// output table. If the input's symbol table is section 30 and the output's is 27, index 30 is
// stored as marker_symtab and written as 27. Symbols it does not apply to are left alone, and the
// result is true in every case.
bool kaz_elf_copy_symbol_private(kaz_file *input, kaz_symbol *input_symbol, kaz_file *output,
                                 kaz_symbol *output_symbol)
{
  if (!elf_is_elf_file(input) || !elf_is_elf_file(output) || elf_data(input) == nullptr
      || input_symbol->symbol_section != &kaz_abs_section)
    return true;
  const elf_file_data *in = elf_data(input);
  auto *from = reinterpret_cast<const elf_symbol *>(input_symbol);
  auto *to = reinterpret_cast<elf_symbol *>(output_symbol);
  std::uint32_t index = from->internal.st_shndx;
  std::uint32_t marker = 0;
  // This exit must precede the comparisons, because index 0 would match a table whose own index is
  // 0.
  if (index == 0)
    return true;
  if (index == in->symtab_index)
    marker = marker_symtab;
  else if (index == in->dynsym_index)
    marker = marker_dynsym;
  else if (index == in->strtab_index)
    marker = marker_strtab;
  else if (index == in->shstrtab_index)
    marker = marker_shstrtab;
  else if (index == in->shndx_index)
    marker = marker_shndx;
  if (marker != 0)
    to->internal.st_shndx = marker;
  return true;
}
